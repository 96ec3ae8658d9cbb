#pragma once
// Mosaicer's manager: the splicers by id behind a reader/writer lock. Creating, releasing and
// shutting down write; the frame operations read, so frames for different splicers go out at once.
#include <map>
#include <memory>

#include "SplicerVenderAccess.h"
#include "ZVSPLICER_SDK.h"
#include "MonideskBase/RWLockObject.h"

class CSplicerMgt {
public:
    CSplicerMgt() = default;
    ~CSplicerMgt();
    CSplicerMgt(const CSplicerMgt&) = delete;
    CSplicerMgt& operator=(const CSplicerMgt&) = delete;

    // Opens the library's log facade (made once): 0, 34 or 36.
    int Init();
    // Closes and frees every splicer.
    void UnInit();
    int CreateObj(const ZVSPLICER_INFO* info);
    int ReleaseObj(int splicerId);
    int MatixSwitch(int splicerId, int input, int output);
    int StartSplite(int splicerId, int startChannel, int endChannel);
    int StopSplite(int splicerId, int startChannel, int endChannel);
    int OpenSplite(int splicerId);
    int CloseSplite(int splicerId);

private:
    using RangeFrame = int (CSplicerVenderAccess::*)(int, int, int);
    using PowerFrame = int (CSplicerVenderAccess::*)(int);
    int SendRange(RangeFrame frame, int splicerId, int first, int second, const char* paramText,
                  const char* missingText);
    int SendPower(PowerFrame frame, int splicerId, const char* paramText, const char* missingText);

    CRWLockObject m_lock;
    std::map<int, std::unique_ptr<CSplicerVenderAccess>> m_splicers;
};
