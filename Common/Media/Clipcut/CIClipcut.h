#pragma once
// The editor behind a Clipcut handle.
#include "Clipcut.h"

class CIClipcut {
public:
    CIClipcut() = default;
    virtual ~CIClipcut() = default;
    CIClipcut(const CIClipcut&) = delete;
    CIClipcut& operator=(const CIClipcut&) = delete;

    virtual int Start() = 0;
    virtual int Stop() = 0;
};
