#pragma once
// Joylink's keyboard manager: the keyboards by id. Used from the caller's threads and from the
// keyboards' callbacks.
#include <map>
#include <memory>
#include <mutex>

#include "KBVenderAccess.h"
#include "ZVKB_SDK.h"

class CKeyBoardMgt {
public:
    CKeyBoardMgt() = default;
    ~CKeyBoardMgt();
    CKeyBoardMgt(const CKeyBoardMgt&) = delete;
    CKeyBoardMgt& operator=(const CKeyBoardMgt&) = delete;

    // Opens the SDK log in <module folder>Log/ZVKBSDK; false when it is already open or fails.
    bool Init();
    int CreateKBObj(const ZVKB_KEYBOARD_INFO& info);
    int ReleaseKBObj(int id);
    // Closes and frees every keyboard, then the SDK log.
    void UnInit();

    CKBVenderAccess* Current() const { return m_pCurrent; }

private:
    // The map and m_pCurrent; never held while a keyboard closes (its reader may be calling back).
    std::mutex m_lock;
    CKBVenderAccess* m_pCurrent = nullptr;  // the keyboard created last
    std::map<int, std::unique_ptr<CKBVenderAccess>> m_keyboards;
};
