#include "JyrTransHandleTable.h"

#include <algorithm>

namespace jyrtrans {

JyrTransHandleTable::JyrTransHandleTable() {
    for (int i = 0; i < JYR_TRANS_MAX_HANDLES; ++i) {
        free_.push_back(i);
        records_[static_cast<size_t>(i)].SetIndex(i);
    }
}

int JyrTransHandleTable::Take() {
    std::lock_guard<std::mutex> lock(mu_);
    if (free_.empty()) return -1;
    const int handle = free_.front();
    free_.pop_front();
    used_.push_back(handle);
    taken_[static_cast<size_t>(handle)] = true;
    return handle;
}

CJyrTransHandle* JyrTransHandleTable::Get(int handle) {
    if (handle < 0 || handle >= JYR_TRANS_MAX_HANDLES) return nullptr;
    std::lock_guard<std::mutex> lock(mu_);
    return taken_[static_cast<size_t>(handle)] ? &records_[static_cast<size_t>(handle)] : nullptr;
}

bool JyrTransHandleTable::Give(int handle) {
    if (handle < 0 || handle >= JYR_TRANS_MAX_HANDLES) return false;
    std::lock_guard<std::mutex> lock(mu_);
    const auto it = std::find(used_.begin(), used_.end(), handle);
    if (it == used_.end()) return false;
    used_.erase(it);
    free_.push_back(handle);
    taken_[static_cast<size_t>(handle)] = false;
    return true;
}

namespace {
// Made when the library is loaded and destroyed when it is unloaded; destroying a record ends its
// conversion and finishes its AVI file.
JyrTransHandleTable g_table;
}  // namespace

JyrTransHandleTable& HandleTable() {
    return g_table;
}

}  // namespace jyrtrans
