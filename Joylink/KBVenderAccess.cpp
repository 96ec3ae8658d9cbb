#include "KBVenderAccess.h"

#include <new>

#include "JoylinkCommon.h"
#include "KBSerialAccess.h"

namespace {

// The keyboard whose bytes this thread hands on, and one that its callback released meanwhile.
thread_local CKBVenderAccess* t_delivering = nullptr;
thread_local CKBVenderAccess* t_released = nullptr;

}  // namespace

CKBVenderAccess::~CKBVenderAccess() {
    CloseConnect();
}

int CKBVenderAccess::InitConnect(ZVKB_KEYBOARD_INFO info) {
    m_info = info;
    if (info.accessType != KB_ACCESS_SERIAL) {
        KBLog("创建键盘对象失败,键盘ID：%d\n (%s %d) ", info.id, Operation("InitConnect").c_str(), __LINE__);
        return 0;
    }
    m_pConnection.reset(new (std::nothrow) CKBSerialAccess);
    if (!m_pConnection) {
        KBLog("创建键盘对象失败,键盘ID：%d\n (%s %d) ", info.id, Operation("InitConnect").c_str(), __LINE__);
        return 0;
    }
    m_connectThread.Start(&CKBVenderAccess::ConnectThreadProc, this);
    return 0;
}

void CKBVenderAccess::ConnectThreadProc(CZVThread*, void* user) {
    auto* keyboard = static_cast<CKBVenderAccess*>(user);
    if (!keyboard || !keyboard->m_pConnection) return;
    if (keyboard->m_pConnection->InitConnect(SerialDataCallBack, keyboard, keyboard->m_info) != 0) {
        // No call of the API can return this any more: the log is the only place it shows.
        KBLog("打开键盘串口失败,键盘ID:%d,串口号:COM%d\n (%s %d) ", keyboard->m_info.id,
              keyboard->m_info.comPort, keyboard->Operation("ConnectThreadProc").c_str(), __LINE__);
    }
}

int CKBVenderAccess::CloseConnect() {
    m_bClosed = true;
    // The worker may still be opening the port: let it finish first, so the port cannot open
    // behind the close.
    m_connectThread.Stop();
    m_connectThread.Join();
    if (m_pConnection) m_pConnection->CloseConnect();
    return 0;
}

void SerialDataCallBack(int, const char* data, int length, void* user) {
    if (!user) return;
    t_delivering = static_cast<CKBVenderAccess*>(user);
    t_delivering->InputData(data, length);
    t_delivering = nullptr;
    delete t_released;
    t_released = nullptr;
}

void DisposeKeyboard(std::unique_ptr<CKBVenderAccess> keyboard) {
    if (!keyboard) return;
    keyboard->CloseConnect();
    if (keyboard.get() == t_delivering) t_released = keyboard.release();
}
