#pragma once
// A keyboard object: its record, its serial connection, opened by a connect worker, and the
// protocol that turns the received bytes into keyboard commands (InputData, in the subclasses).
#include <atomic>
#include <memory>
#include <string>

#include "JoylinkCommon.h"
#include "KBAccess.h"
#include "ZVKB_SDK.h"
#include "MonideskBase/CZVThread.h"

class CKBVenderAccess {
public:
    CKBVenderAccess() = default;
    // Closes the connection and joins its threads.
    virtual ~CKBVenderAccess();
    CKBVenderAccess(const CKBVenderAccess&) = delete;
    CKBVenderAccess& operator=(const CKBVenderAccess&) = delete;

    // Keeps the record; for the serial access type creates the connection and starts the worker
    // that opens it. 0.
    virtual int InitConnect(ZVKB_KEYBOARD_INFO info);
    // Joins the connect worker, then closes the connection (reader stopped, port closed); no command
    // is reported after it. 0.
    virtual int CloseConnect();
    // Takes received bytes: 0, or -1 when they do not fit into the receive buffer (dropped).
    virtual int InputData(const char* data, int length) = 0;

    int Id() const { return m_info.id; }

protected:
    // The class name in the log texts ("CDongShiAccess").
    virtual const char* ClassName() const = 0;
    // The command to the registered callback, under this keyboard's id.
    // None once closed: a callback that released this keyboard gets no more of the bytes at hand.
    void Report(int command, int param1, int param2) {
        if (!m_bClosed) ::ReportKBEvent(m_info.id, command, param1, param2);
    }

    ZVKB_KEYBOARD_INFO m_info;

private:
    static void ConnectThreadProc(CZVThread* thread, void* user);
    std::string Operation(const char* name) const { return std::string(ClassName()) + "::" + name; }

    std::atomic<bool> m_bClosed{false};
    CZVThread m_connectThread;
    std::unique_ptr<CKBAccess> m_pConnection;
};

// The receive sink of every keyboard's port: user is the keyboard object.
void SerialDataCallBack(int port, const char* data, int length, void* user);
// Closes and frees a released keyboard. From inside its own callback it is only closed there, and
// freed once its received bytes are handed on.
void DisposeKeyboard(std::unique_ptr<CKBVenderAccess> keyboard);
