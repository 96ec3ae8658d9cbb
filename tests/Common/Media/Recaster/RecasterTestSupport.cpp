/*
 * Runs the library's reads and conversions to their end for the tests and builds the QRF bytes
 * they work on. Both logs follow one scheme: the static callback gets its log back through the
 * user pointer, appends the call under the mutex and marks the end, which wakes WaitEnd. ReadFile
 * and Convert keep their log on the stack, so they wait, then close or stop, and only then let it
 * go. ClipQrf and LongQrf hand synthetic frames to rectest::BuildQrf.
 */
#include "RecasterTestSupport.h"

#include "QrfFormat.h"
#include "VendorStreamHeader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

namespace rctest {

int ReadLog::Callback(CIFileReader* reader, unsigned char* data, int length, ZVFV_FRAME_INFO* info,
                      int percent, int error, void* user) {
    auto* self = static_cast<ReadLog*>(user);
    Delivery d;
    // A record without bytes is logged but is no frame, and it ends the read only at 100.
    d.frame = data && length > 0 && info;
    if (d.frame) {
        d.data.assign(reinterpret_cast<const char*>(data), size_t(length));
        d.info = *info;
    }
    d.percent = percent;
    d.error = error;
    bool close = false;
    {
        std::lock_guard<std::mutex> g(self->mu_);
        self->calls_.push_back(d);
        close = self->closeFromCallback;
        // Cleared under the lock that read it, so that a single call does the close.
        self->closeFromCallback = false;
        if (!close && (!info || percent == 100)) self->ended_ = true;
        self->cv_.notify_all();
    }
    if (close) {
        // The waiter is woken once the close has been asked, not before.
        EXPECT_EQ(ZVFV_ReadClose(reader), ZVFV_OK);
        std::lock_guard<std::mutex> g(self->mu_);
        self->ended_ = true;
        self->cv_.notify_all();
    }
    return 0;
}

bool ReadLog::WaitEnd(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> g(mu_);
    // The predicate also catches an end that came before the wait; false means the limit ran out.
    return cv_.wait_for(g, limit, [&] { return ended_; });
}

std::vector<Delivery> ReadLog::Calls() {
    std::lock_guard<std::mutex> g(mu_);
    return calls_;
}

std::vector<Delivery> ReadLog::Frames() {
    std::vector<Delivery> frames;
    // Calls() returns a copy, so moving the frames out of it leaves the log whole.
    for (Delivery& d : Calls())
        if (d.frame) frames.push_back(std::move(d));
    return frames;
}

std::vector<Delivery> ReadFile(const std::string& path, int* openResult) {
    ReadLog log;
    CIFileReader* reader = nullptr;
    const int rc = ZVFV_ReadOpen(path.c_str(), &ReadLog::Callback, &log, &reader);
    if (openResult) *openResult = rc;
    // A failed open and a read without calls both give an empty list; *openResult tells them
    // apart.
    if (rc != ZVFV_OK) return {};
    EXPECT_TRUE(log.WaitEnd()) << path;
    EXPECT_EQ(ZVFV_ReadClose(reader), ZVFV_OK);
    return log.Calls();
}

int ProgressLog::Callback(CConvertTask* task, int percent, int error, void* user) {
    auto* self = static_cast<ProgressLog*>(user);
    // The log may be gone as soon as the waiter is woken: read what is needed first, and when
    // this report stops the task, wake the waiter only once the stop has been made.
    bool stop = false;
    std::chrono::milliseconds delay{};
    {
        std::lock_guard<std::mutex> g(self->mu_);
        self->reports_.push_back({percent, error});
        stop = self->stopFromCallback;
        self->stopFromCallback = false;
        delay = self->delay;
        if (!stop && (percent == 100 || error != 0)) self->ended_ = true;
        // Notified with the mutex held: the waiter cannot return, and destroy the log, before this
        // block is left.
        self->cv_.notify_all();
    }
    if (delay.count()) std::this_thread::sleep_for(delay);
    if (stop) {
        EXPECT_EQ(ZVFV_Stop(task), ZVFV_OK);
        std::lock_guard<std::mutex> g(self->mu_);
        self->ended_ = true;
        self->cv_.notify_all();
    }
    return 0;
}

bool ProgressLog::WaitEnd(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> g(mu_);
    return cv_.wait_for(g, limit, [&] { return ended_; });
}

std::vector<Progress> ProgressLog::Reports() {
    std::lock_guard<std::mutex> g(mu_);
    return reports_;
}

int Convert(const std::string& source, const std::string& target, std::vector<Progress>* reports,
            const char* extra) {
    ProgressLog log;
    const ZVFV_CONVERT_PARAM param{source.c_str(), target.c_str(), extra};
    CConvertTask* task = nullptr;
    const int rc = ZVFV_Start(&param, &ProgressLog::Callback, &log, &task);
    if (rc == ZVFV_OK) {
        EXPECT_TRUE(log.WaitEnd()) << source;
        EXPECT_EQ(ZVFV_Stop(task), ZVFV_OK);
    } else {
        EXPECT_EQ(task, nullptr);
    }
    // A conversion that starts and then fails shows only in these reports, as rc stays ZVFV_OK;
    // after a failed start rc holds the error.
    if (reports) *reports = log.Reports();
    return rc;
}

std::string VendorHeader(int width, int height, int frameRate, int codec) {
    VENDOR_STREAM_HEADER h{};
    memcpy(h.magic, VENDOR_STREAM_MAGIC, 4);
    h.version = 1;
    h.videoCodec = codec;
    h.width = width;
    h.height = height;
    h.frameRate = frameRate;
    // The length is explicit because the header holds zero bytes.
    return std::string(reinterpret_cast<const char*>(&h), sizeof h);
}

std::string ClipQrf(uint32_t codec, const std::string& streamHeader) {
    const std::vector<rectest::AccessUnit> units =
        rectest::SplitAccessUnits(zvtest::ReadFile(rectest::H264Clip()));
    EXPECT_EQ(units.size(), 50u);
    std::vector<rectest::SynthFrame> frames;
    if (!streamHeader.empty()) frames.push_back({qrf::kFrameStreamHeader, false, 1000, streamHeader});
    // Units 0 to 24 get stamp 1000 and 25 to 49 get 1001; the header frame shares 1000 with the
    // first second.
    for (size_t i = 0; i < units.size(); ++i)
        frames.push_back({qrf::kFrameVideo, units[i].key, uint32_t(1000 + i / 25), units[i].bytes});
    return rectest::BuildQrf(frames, true, codec);
}

std::string LongQrf(uint32_t pictures) {
    std::vector<rectest::SynthFrame> frames;
    // 400 pictures give stamps 0 to 15, each beginning with a key picture. The start code needs
    // its length of 5, since it begins with zero bytes.
    for (uint32_t i = 0; i < pictures; ++i)
        frames.push_back(
            {qrf::kFrameVideo, i % 25 == 0, i / 25, std::string("\0\0\0\1\x65", 5) + std::string(2000, 'f')});
    return rectest::BuildQrf(frames, true);
}

int64_t LocalEpoch(int year, int month, int day, int hour, int minute, int second) {
    struct tm tm {};
    // Years count from 1900 and months from 0: January 2017 is 117 and 0.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = 0;
    return int64_t(mktime(&tm));
}

WorkDir::WorkDir() {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) previous_ = cwd;
    EXPECT_EQ(chdir(dir_.path().c_str()), 0);
}

WorkDir::~WorkDir() {
    // Runs before dir_ is destroyed, so the process has left the folder by then; previous_ is
    // empty when getcwd failed.
    if (!previous_.empty()) {
        EXPECT_EQ(chdir(previous_.c_str()), 0);
    }
}

}  // namespace rctest
