#pragma once
// The 100 Avimux handles: a handle is its record's index. Free indices are taken from the front
// and given back at the end, so that a freed handle is taken last.
#include "CJyrTransHandle.h"

#include <array>
#include <deque>
#include <mutex>
#include <vector>

namespace jyrtrans {

class JyrTransHandleTable {
public:
    JyrTransHandleTable();
    // -1 when every handle is taken.
    int Take();
    // The record of a taken handle; null for any other value.
    CJyrTransHandle* Get(int handle);
    // Gives a taken handle back; false for any other value.
    bool Give(int handle);

private:
    std::mutex mu_;
    std::deque<int> free_;
    std::vector<int> used_;
    std::array<bool, JYR_TRANS_MAX_HANDLES> taken_{};
    std::array<CJyrTransHandle, JYR_TRANS_MAX_HANDLES> records_;
};

JyrTransHandleTable& HandleTable();

}  // namespace jyrtrans
