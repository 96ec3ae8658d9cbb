// File to AVI (mode 2) on JYRH, program-stream and raw sources: progress, packets and key flags
// against ffmpeg, refused sources, and stopping a running conversion.
#include "AviTestMedia.h"
#include "AvimuxTestSupport.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using muxtest::Handle;
using muxtest::ProgressLog;

bool IsIdr(const std::string& unit) {
    return unit.find(std::string("\0\0\1\x65", 4)) != std::string::npos;
}

struct Source {
    std::string name;
    std::string path;
    std::vector<std::string> units;  // the access units the AVI must hold
};

// The sources are made once per program, when a test first asks for them.
class AvimuxFileToAvi : public ::testing::Test {
protected:
    static void TearDownTestSuite() {
        sources_.clear();
        delete dir_;
        dir_ = nullptr;
    }
    static zvtest::TempDir& Dir() {
        if (!dir_) dir_ = new zvtest::TempDir;
        return *dir_;
    }
    static const Source& Raw() {
        if (sources_.empty()) {
            const std::string raw = avitest::MakeH264Clip(Dir().path(), "raw", "352x288", 60);
            sources_.push_back({"raw Annex B", raw, avitest::AccessUnits(raw)});
        }
        return sources_.front();
    }
    static const std::vector<Source>& All() {
        if (sources_.size() > 1) return sources_;
        const Source raw = Raw();
        const std::string& d = Dir().path();
        // Four slices a picture, and the SPS only in front of the first picture.
        const std::string sliced =
            avitest::MakeH264Clip(d, "sliced", "352x288", 36, {"-x264-params", "slices=4"});
        std::vector<std::string> slicedUnits = avitest::AccessUnits(sliced);
        std::string once;
        for (size_t i = 0; i < slicedUnits.size(); ++i) {
            std::string& unit = slicedUnits[i];
            if (i > 0 && (unit[4] & 31) == 7)
                unit = std::string(1, '\0') + unit.substr(unit.find(std::string("\0\0\1\x65", 4)));
            once += unit;
        }
        const std::string onceFile = Dir().File("once.h264");
        zvtest::WriteFile(onceFile, once);
        sources_.push_back({"raw, sliced, one SPS", onceFile, slicedUnits});

        const std::string ps = Dir().File("ps.mpg");
        avitest::Ffmpeg({"-f", "h264", "-i", raw.path, "-c", "copy", "-f", "mpeg", ps});
        sources_.push_back({"MPEG-PS", ps, raw.units});

        // More than the 10 MiB work buffer, so that the source is read in pieces.
        const std::string big =
            avitest::MakeH264Clip(d, "big", "1920x1080", 80, {"-preset", "ultrafast", "-qp", "4"});
        const std::string jyrh = Dir().File("big.jyrh");
        const auto r = zvtest::RunProcess(
            {zvtest::Python(), zvtest::SourceDir() + "/tests/Common/Media/Avimux/jyrh_stream.py", big, jyrh});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        sources_.push_back({"JYRH, 1080p", jyrh, avitest::AccessUnits(big)});
        return sources_;
    }

    static zvtest::TempDir* dir_;
    static std::vector<Source> sources_;
    zvtest::TempDir out_;
};
zvtest::TempDir* AvimuxFileToAvi::dir_ = nullptr;
std::vector<Source> AvimuxFileToAvi::sources_;

TEST_F(AvimuxFileToAvi, ProgressToOneHundredOnceAndTheSourcePackets) {
    ASSERT_GT(zvtest::ReadFile(All().back().path).size(), static_cast<size_t>(JYR_TRANS_BUFFER_SIZE));
    for (const Source& source : All()) {
        SCOPED_TRACE(source.name);
        const std::string avi = out_.File("out.avi");
        ProgressLog progress;
        {
            Handle handle;
            ASSERT_EQ(JyrTrans_SetProgressCB(handle.get(), &ProgressLog::Callback, progress.user()),
                      JYR_TRANS_OK);
            ASSERT_EQ(JyrTrans_Start(handle.get(), source.path.c_str(), avi.c_str()), JYR_TRANS_OK);
            ASSERT_TRUE(progress.WaitForEnd());
            EXPECT_EQ(JyrTrans_Stop(handle.get()), JYR_TRANS_OK);
        }
        const std::vector<unsigned> reports = progress.Reports();
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        EXPECT_EQ(std::count(reports.begin(), reports.end(), 100u), 1);
        EXPECT_EQ(reports.back(), 100u);

        std::vector<std::string> md5s;
        std::vector<bool> keys;
        for (const std::string& unit : source.units) {
            md5s.push_back(avitest::Md5(unit));
            keys.push_back(IsIdr(unit));
        }
        EXPECT_EQ(avitest::PacketMd5s(avi), md5s);
        EXPECT_EQ(avitest::KeyFlags(avi), keys);
        EXPECT_EQ(avitest::ProbeVideo(avi, true).at("nb_read_frames"), std::to_string(source.units.size()));
    }
}

TEST_F(AvimuxFileToAvi, RefusedSourcesLeaveNoTarget) {
    const std::string empty = out_.File("empty.h264");
    zvtest::WriteFile(empty, "");
    const std::string noSps = out_.File("nosps.h264");
    zvtest::WriteFile(noSps, muxtest::Slice(1, 5000) + muxtest::Slice(5, 5000));
    const std::string noSystemHeader = out_.File("nobb.mpg");
    zvtest::WriteFile(noSystemHeader,
                      muxtest::PsPack(0, false, muxtest::Sps(22, 18, false) + muxtest::Slice(5, 900)));
    for (const std::string& path : {out_.File("missing.h264"), empty, noSps, noSystemHeader}) {
        SCOPED_TRACE(path);
        const std::string avi = out_.File("refused.avi");
        Handle handle;
        EXPECT_EQ(JyrTrans_Start(handle.get(), path.c_str(), avi.c_str()), JYR_TRANS_E_FAIL);
        EXPECT_EQ(::access(avi.c_str(), F_OK), -1);
    }
}

// A target that is the source file, by its name, another path or a link, is refused before the
// source is read or anything is written, and the source stays as it was.
TEST_F(AvimuxFileToAvi, ATargetThatIsTheSourceIsRefused) {
    const std::string source = out_.File("source.h264");
    zvtest::WriteFile(source, zvtest::ReadFile(Raw().path));
    const std::string md5 = avitest::Md5(zvtest::ReadFile(source));
    ASSERT_EQ(symlink(source.c_str(), out_.File("link.h264").c_str()), 0);
    ASSERT_EQ(link(source.c_str(), out_.File("hard.avi").c_str()), 0);
    for (const std::string& target : {source, out_.File("./source.h264"), out_.File("link.h264"), out_.File("hard.avi")}) {
        SCOPED_TRACE(target);
        Handle handle;
        EXPECT_EQ(JyrTrans_Start(handle.get(), source.c_str(), target.c_str()), JYR_TRANS_E_FAIL);
        EXPECT_EQ(avitest::Md5(zvtest::ReadFile(source)), md5);
    }
}

// A conversion slowed by its progress callback, ended between two units.
TEST_F(AvimuxFileToAvi, StopAndReleaseEndARunningConversion) {
    const Source& source = Raw();
    for (bool releaseOnly : {false, true}) {
        SCOPED_TRACE(releaseOnly ? "Release alone" : "Stop, then Release");
        const std::string avi = out_.File("stopped.avi");
        ProgressLog progress;
        progress.delay = std::chrono::milliseconds(100);
        int h = -1;
        ASSERT_EQ(JyrTrans_Create(&h, JYR_TRANS_PARA{28}), JYR_TRANS_OK);
        ASSERT_EQ(JyrTrans_SetProgressCB(h, &ProgressLog::Callback, progress.user()), JYR_TRANS_OK);
        ASSERT_EQ(JyrTrans_Start(h, source.path.c_str(), avi.c_str()), JYR_TRANS_OK);
        EXPECT_TRUE(progress.WaitForFirst());  // the release comes either way: the log is this scope's
        if (!releaseOnly) {
            EXPECT_EQ(JyrTrans_Stop(h), JYR_TRANS_OK);
        }
        EXPECT_EQ(JyrTrans_Release(h), JYR_TRANS_OK);
        const std::vector<unsigned> reports = progress.Reports();
        EXPECT_LT(reports.size(), source.units.size());
        EXPECT_EQ(std::count(reports.begin(), reports.end(), 100u), 0);
        // What was written is a finished file.
        const auto probe = avitest::ProbeVideo(avi, true);
        EXPECT_EQ(probe.at("codec_name"), "h264");
        EXPECT_GE(std::stoi(probe.at("nb_read_frames")), 1);
        // The handle is free again.
        int again = -1;
        ASSERT_EQ(JyrTrans_Create(&again, JYR_TRANS_PARA{28}), JYR_TRANS_OK);
        EXPECT_EQ(JyrTrans_Release(again), JYR_TRANS_OK);
    }
}

struct StopFromCallback {
    std::atomic<int> handle{-1};
    std::atomic<int> calls{0};
    std::atomic<long> stopResult{99};
    std::atomic<long> releaseResult{99};
    static void Callback(int handle, unsigned int* /*percent*/, long user) {
        auto* self = reinterpret_cast<StopFromCallback*>(user);
        if (self->calls++ == 0) {
            self->stopResult = JyrTrans_Stop(handle);
            self->releaseResult = JyrTrans_Release(handle);
        }
    }
};

TEST_F(AvimuxFileToAvi, StopFromTheProgressCallback) {
    const std::string avi = out_.File("inside.avi");
    StopFromCallback state;
    int h = -1;
    ASSERT_EQ(JyrTrans_Create(&h, JYR_TRANS_PARA{28}), JYR_TRANS_OK);
    ASSERT_EQ(JyrTrans_SetProgressCB(h, &StopFromCallback::Callback, reinterpret_cast<long>(&state)),
              JYR_TRANS_OK);
    ASSERT_EQ(JyrTrans_Start(h, Raw().path.c_str(), avi.c_str()), JYR_TRANS_OK);
    for (int i = 0; i < 60000 && state.calls == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Release from this thread waits for the conversion, which ends after its first unit.
    EXPECT_EQ(JyrTrans_Release(h), JYR_TRANS_OK);
    EXPECT_EQ(state.calls, 1);
    EXPECT_EQ(state.stopResult, JYR_TRANS_OK);
    EXPECT_EQ(state.releaseResult, JYR_TRANS_E_FAIL);  // a handle cannot free itself from its callback
    EXPECT_EQ(avitest::ProbeVideo(avi, true).at("nb_read_frames"), "1");
}

// Conversions whose first progress reports stop each other: no stop waits for the other
// conversion, which is in its own report stopping another. All end between two units, no report
// comes once the stop has returned, and the host's Release finishes each file. Freeing or starting
// a handle from inside another handle's report is refused, as from inside its own.
TEST_F(AvimuxFileToAvi, ConversionsStoppedFromEachOthersProgressBothStop) {
    const Source& source = Raw();
    // Two stop each other; three stop round a ring (each the next), so that every stop is asked of
    // a conversion that is itself inside its report stopping a third.
    for (const int count : {2, 3}) {
        SCOPED_TRACE(count);
        struct Ring {
            int count = 0;
            std::atomic<int> handle[3] = {-1, -1, -1};
            std::atomic<int> entered{0};
            std::atomic<int> done{0};
            std::atomic<int> calls[3] = {0, 0, 0};
            std::atomic<bool> stopReturned[3] = {false, false, false};
            std::atomic<int> callsAfterStop[3] = {0, 0, 0};
            std::atomic<long> stopResult[3] = {99, 99, 99};
            std::atomic<long> releaseResult[3] = {99, 99, 99};
            std::atomic<long> startResult[3] = {99, 99, 99};
            std::string source, avi[3];
        } ring;
        ring.count = count;
        struct Side {
            Ring* ring;
            int index;
        } sides[3] = {{&ring, 0}, {&ring, 1}, {&ring, 2}};
        auto callback = [](int, unsigned int*, long user) {
            auto* side = reinterpret_cast<Side*>(user);
            Ring& r = *side->ring;
            const int self = side->index, other = (side->index + 1) % r.count;
            if (r.stopReturned[self]) ++r.callsAfterStop[self];
            if (r.calls[self]++ != 0) return;
            // All are inside their first reports before any stops another.
            ++r.entered;
            zvtest::WaitAtMost([&] { return r.entered.load() == r.count; }, std::chrono::seconds(10));
            r.stopResult[self] = JyrTrans_Stop(r.handle[other]);
            r.stopReturned[other] = true;
            r.releaseResult[self] = JyrTrans_Release(r.handle[other]);
            r.startResult[self] = JyrTrans_Start(r.handle[other], r.source.c_str(), r.avi[other].c_str());
            // None returns before all have stopped: each stop is asked while the other runs.
            ++r.done;
            zvtest::WaitAtMost([&] { return r.done.load() == r.count; }, std::chrono::seconds(10));
        };
        ring.source = source.path;
        for (int i = 0; i < count; ++i) {
            ring.avi[i] = out_.File("crossed" + std::to_string(count) + "-" + std::to_string(i) + ".avi");
            int h = -1;
            ASSERT_EQ(JyrTrans_Create(&h, JYR_TRANS_PARA{28}), JYR_TRANS_OK);
            ring.handle[i] = h;
            ASSERT_EQ(JyrTrans_SetProgressCB(h, callback, reinterpret_cast<long>(&sides[i])), JYR_TRANS_OK);
        }
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(JyrTrans_Start(ring.handle[i], source.path.c_str(), ring.avi[i].c_str()), JYR_TRANS_OK);
        zvtest::WaitOrEnd([&] { return ring.done.load() == count; }, std::chrono::seconds(20), "stopping each other");
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(JyrTrans_Release(ring.handle[i]), JYR_TRANS_OK);
            EXPECT_EQ(ring.stopResult[i].load(), JYR_TRANS_OK);
            EXPECT_EQ(ring.releaseResult[i].load(), JYR_TRANS_E_FAIL);
            EXPECT_EQ(ring.startResult[i].load(), JYR_TRANS_E_FAIL);
            EXPECT_EQ(ring.callsAfterStop[i].load(), 0);
            const auto probe = avitest::ProbeVideo(ring.avi[i], true);
            EXPECT_EQ(probe.at("codec_name"), "h264");
            EXPECT_GE(std::stoi(probe.at("nb_read_frames")), 1);
            EXPECT_LT(std::stoi(probe.at("nb_read_frames")), int(source.units.size()));
        }
    }
}

}  // namespace
