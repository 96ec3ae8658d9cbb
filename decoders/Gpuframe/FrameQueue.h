/*
 * A first-in, first-out ring and a separate flag table share one mutex, which each method that
 * touches them takes for itself. An answer from Full or InUse can therefore be outdated by the
 * time the caller acts on it.
 */
#pragma once
// The display queue between the video parser's display callback and the picture mapping: a ring
// of 20 display records, and one in-use flag per decoder picture index.
#include <cstdint>
#include <mutex>

struct DisplayRecord {
    int pictureIndex;
    int progressiveFrame;
    int topFieldFirst;
    int repeatFirstField;
    int64_t timestamp;
};

class FrameQueue {
public:
    static constexpr int kCapacity = 20;

    bool ValidIndex(int index) const { return index >= 0 && index < kCapacity; }

    // An index outside 0 to 19 is ignored here and reads as not in use in InUse.
    void SetInUse(int index, bool inUse) {
        std::lock_guard<std::mutex> guard(lock_);
        if (ValidIndex(index)) inUse_[index] = inUse;
    }
    bool InUse(int index) const {
        std::lock_guard<std::mutex> guard(lock_);
        return ValidIndex(index) && inUse_[index];
    }
    bool Full() const {
        std::lock_guard<std::mutex> guard(lock_);
        return count_ == kCapacity;
    }
    bool Push(const DisplayRecord& record) {
        std::lock_guard<std::mutex> guard(lock_);
        if (count_ == kCapacity) return false;
        // The write slot follows from the oldest record: with readPos_ 18 and count_ 3 it is 21 %
        // 20 = 1.
        records_[(readPos_ + count_) % kCapacity] = record;
        ++count_;
        return true;
    }
    bool Pop(DisplayRecord* record) {
        std::lock_guard<std::mutex> guard(lock_);
        if (count_ == 0) return false;
        *record = records_[readPos_];
        // In-use flags are left alone; only SetInUse changes them.
        readPos_ = (readPos_ + 1) % kCapacity;
        --count_;
        return true;
    }

private:
    mutable std::mutex lock_;
    int readPos_ = 0;
    int count_ = 0;
    DisplayRecord records_[kCapacity]{};
    bool inUse_[kCapacity]{};
};
