#pragma once
// Shared by the converter's tests: what a reader delivered, what a conversion reported, QRF files
// with the makers' stream header, and a working folder that is also the process's, so that the
// converter's "./log" lands in it.
#include "Recaster.h"
#include "RecordsTestSupport.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace rctest {

// One call of a reader's callback.
struct Delivery {
    bool frame = false;
    std::string data;
    ZVFV_FRAME_INFO info{};
    int percent = 0;
    int error = 0;
};

// Collects a reader's calls until its end: a call without a frame record, or a frame at 100 %.
class ReadLog {
public:
    static int Callback(CIFileReader* reader, unsigned char* data, int length, ZVFV_FRAME_INFO* info,
                        int percent, int error, void* user);
    bool WaitEnd(std::chrono::milliseconds limit = std::chrono::seconds(60));
    std::vector<Delivery> Calls();
    std::vector<Delivery> Frames();

    // Set to close the reader from inside its first call.
    bool closeFromCallback = false;

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Delivery> calls_;
    bool ended_ = false;
};

// Reads the whole file through ZVFV_ReadOpen; the open result goes to *openResult.
std::vector<Delivery> ReadFile(const std::string& path, int* openResult = nullptr);

struct Progress {
    int percent;
    int error;
};

// What a conversion reported.
class ProgressLog {
public:
    static int Callback(CConvertTask* task, int percent, int error, void* user);
    // Until the end: 100, or an error.
    bool WaitEnd(std::chrono::milliseconds limit = std::chrono::seconds(120));
    std::vector<Progress> Reports();

    // Stop the task from inside its first report; the end is then the return of that stop.
    bool stopFromCallback = false;
    std::chrono::milliseconds delay{0};

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Progress> reports_;
    bool ended_ = false;
};

// ZVFV_Start, the wait for the end, ZVFV_Stop. Returns ZVFV_Start's result.
int Convert(const std::string& source, const std::string& target, std::vector<Progress>* reports = nullptr,
            const char* extra = nullptr);


// The 40-byte stream header of the makers' streams for a picture size.
std::string VendorHeader(int width, int height, int frameRate = 25, int codec = 17);
// A QRF of the libx264 clip of the records tests: a stream-header frame (when given), then its 50
// access units at 25 fps, with the index.
std::string ClipQrf(uint32_t codec, const std::string& streamHeader = {});
// A QRF of small pictures (a key one every 25) at one time stamp a second, with the index: a
// conversion long enough to be stopped in its course.
std::string LongQrf(uint32_t pictures = 400);
// The local epoch seconds of the time as the converter's date-time reads it (no daylight saving).
int64_t LocalEpoch(int year, int month, int day, int hour, int minute, int second);

// A fresh folder that is the working directory while it lives.
class WorkDir {
public:
    WorkDir();
    ~WorkDir();
    const std::string& path() const { return dir_.path(); }
    std::string File(const std::string& name) const { return dir_.File(name); }

private:
    zvtest::TempDir dir_;
    std::string previous_;
};

// The library started, in a working folder of the test's own.
class RecasterFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ZVFV_Init(), ZVFV_OK); }
    void TearDown() override { EXPECT_EQ(ZVFV_CleanUp(), ZVFV_OK); }
    // Writes the file into the folder; its path.
    std::string Put(const std::string& name, const std::string& bytes) {
        const std::string path = work.File(name);
        zvtest::WriteFile(path, bytes);
        return path;
    }

    WorkDir work;
};

}  // namespace rctest
