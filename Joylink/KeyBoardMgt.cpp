#include "KeyBoardMgt.h"

#include <new>

#include "DongShiAccess.h"
#include "JoylinkCommon.h"
#include "PelcoDAccess.h"
#include "PelcoPAccess.h"
#include "ZVWin32Path.h"

CKeyBoardMgt::~CKeyBoardMgt() {
    UnInit();
}

bool CKeyBoardMgt::Init() {
    // A folder its user cannot write (a system install) moves the log to the user's data folder.
    return InitSDKLog(ZVLogFolder(GetModulePath(), "Log/ZVKBSDK"));
}

int CKeyBoardMgt::CreateKBObj(const ZVKB_KEYBOARD_INFO& info) {
    static const char* const kOperation = "CKeyBoardMgt::CreateKBObj";
    // Held throughout: making a keyboard only starts its connect worker, nothing that calls back.
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_keyboards.count(info.id)) {
        // A second keyboard under one id could never be released: refuse it before it opens a port.
        KBLog("键盘ID:%d已存在,创建键盘对象失败\n (%s %d) ", info.id, kOperation, __LINE__);
        return ZVKB_ERR_FAILED;
    }
    std::unique_ptr<CKBVenderAccess> keyboard;
    switch (info.protocol) {
        case KB_PROTOCOL_DONGSHI:
            keyboard.reset(new (std::nothrow) CDongShiAccess);
            if (!keyboard) KBLog("创建东视键盘实例失败,键盘ID:%d\n (%s %d) ", info.id, kOperation, __LINE__);
            break;
        case KB_PROTOCOL_PELCO_D:
            keyboard.reset(new (std::nothrow) CPelcoDAccess);
            if (!keyboard)
                KBLog("创建Pelco_D协议键盘实例失败,键盘ID:%d\n (%s %d) ", info.id, kOperation, __LINE__);
            break;
        case KB_PROTOCOL_PELCO_P:
            keyboard.reset(new (std::nothrow) CPelcoPAccess);
            if (!keyboard)
                KBLog("创建Pelco_P协议键盘实例失败,键盘ID:%d\n (%s %d) ", info.id, kOperation, __LINE__);
            break;
        default:
            KBLog("键盘协议不存在失败,键盘ID:%d\n (%s %d) ", info.id, kOperation, __LINE__);
            return ZVKB_ERR_FAILED;
    }
    if (!keyboard) return ZVKB_ERR_FAILED;
    m_pCurrent = keyboard.get();
    keyboard->InitConnect(info);
    m_keyboards.emplace(info.id, std::move(keyboard));
    return ZVKB_OK;
}

int CKeyBoardMgt::ReleaseKBObj(int id) {
    std::unique_ptr<CKBVenderAccess> keyboard;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_keyboards.find(id);
        if (it == m_keyboards.end()) {
            KBLog("ID:%d键盘不存在\n (%s %d) ", id, "CKeyBoardMgt::ReleaseKBObj", __LINE__);
            return ZVKB_ERR_FAILED;
        }
        keyboard = std::move(it->second);
        m_keyboards.erase(it);
        if (m_pCurrent == keyboard.get()) m_pCurrent = nullptr;
    }
    DisposeKeyboard(std::move(keyboard));
    KBLog("释放键盘对象成功，键盘ID：%d\n (%s %d) ", id, "CKeyBoardMgt::ReleaseKBObj", __LINE__);
    return ZVKB_OK;
}

void CKeyBoardMgt::UnInit() {
    // Every keyboard, not only the last one: the readers of the others would call freed objects.
    // The log goes last, since the keyboards' threads log until they are joined.
    std::map<int, std::unique_ptr<CKBVenderAccess>> keyboards;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        keyboards.swap(m_keyboards);
        m_pCurrent = nullptr;
    }
    for (auto& entry : keyboards) DisposeKeyboard(std::move(entry.second));
    UnInitSDKLog();
}
