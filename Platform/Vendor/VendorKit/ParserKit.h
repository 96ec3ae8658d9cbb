#pragma once
// What the two stream-parser stand-ins share besides the frame cutter: the set of live handles
// (a stale or foreign handle is refused, not followed) and the records a test scripts, which the
// next frame requests return before anything parsed.
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <vector>

namespace zvkit {

template <class T>
class HandleSet {
public:
    T* Add(T* handle) {
        std::lock_guard<std::mutex> lock(mu_);
        live_.insert(handle);
        return handle;
    }
    // True when it was live; the caller deletes it.
    bool Remove(T* handle) {
        std::lock_guard<std::mutex> lock(mu_);
        return live_.erase(handle) != 0;
    }
    T* Find(void* handle) const {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = live_.find(static_cast<T*>(handle));
        return it == live_.end() ? nullptr : *it;
    }

private:
    mutable std::mutex mu_;
    std::set<T*> live_;
};

// Records of type Record with their result codes, returned in order.
template <class Record>
class ScriptedResults {
public:
    void Push(const Record* record, int result) {
        std::lock_guard<std::mutex> lock(mu_);
        Record r{};
        if (record) r = *record;
        queue_.push_back({r, result});
    }
    // True with the next scripted record copied out and its result.
    bool Pop(Record* out, int* result) {
        std::lock_guard<std::mutex> lock(mu_);
        if (queue_.empty()) return false;
        *out = queue_.front().first;
        *result = queue_.front().second;
        queue_.pop_front();
        return true;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mu_);
        queue_.clear();
    }

private:
    std::mutex mu_;
    std::deque<std::pair<Record, int>> queue_;
};

}  // namespace zvkit
