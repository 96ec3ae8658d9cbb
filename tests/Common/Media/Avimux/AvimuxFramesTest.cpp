// Units to frames (mode 1): how each framing is cut, the frame records and their time stamps,
// per-handle time, and the cutter's own calls.
#include "AviTestMedia.h"
#include "AvimuxTestSupport.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using muxtest::Frame;
using muxtest::FrameLog;
using muxtest::Handle;

// Feeds H.264 data to JyrTrans handles and checks the frames that come back through the frame
// callback. The suite makes one clip and cuts it into access units, which the tests only read and
// wrap in the framing they need: raw, JYRH or program stream. A unit is delivered only when the
// start of the next one has arrived, so the last one fed is expected to be missing. Tests look at
// the log straight after the last Input without waiting, so they rely on delivery inside the
// feeding call. The later tests call the cutter directly, or call the interface again from inside
// a callback, on one handle and across several.
class AvimuxUnitsToFrames : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Held by pointer so that the directory can be removed when the suite ends. The members
        // are static because GoogleTest builds a new fixture object for each test, and the clip
        // should be encoded once.
        dir_ = new zvtest::TempDir;
        clip_ = avitest::MakeH264Clip(dir_->path(), "clip", "352x288", 48);
        units_ = avitest::AccessUnits(clip_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Byte 4 is the first one after a four-byte start code, and its low five bits are the NAL unit
    // type, where 7 is an SPS: 0x67 & 31 = 7. The size check keeps the index inside short units.
    static bool HasSps(const std::string& unit) { return unit.size() > 4 && (unit[4] & 31) == 7; }
    static void StartFrames(Handle& handle, FrameLog& log) {
        ASSERT_EQ(JyrTrans_SetDecFrmCB(handle.get(), &FrameLog::Callback, log.user()), JYR_TRANS_OK);
        // With neither a source nor a target path, the handle takes its data from Input and hands
        // frames to the callback.
        ASSERT_EQ(JyrTrans_Start(handle.get(), nullptr, nullptr), JYR_TRANS_OK);
    }

    static zvtest::TempDir* dir_;
    static std::string clip_;
    static std::vector<std::string> units_;
};
zvtest::TempDir* AvimuxUnitsToFrames::dir_ = nullptr;
std::string AvimuxUnitsToFrames::clip_;
std::vector<std::string> AvimuxUnitsToFrames::units_;

TEST_F(AvimuxUnitsToFrames, RawUnitsRunFromOneSpsToTheNext) {
    // The group arithmetic below and the use of units_[12] in CutterCalls depend on this length:
    // 48 pictures make four groups of 12.
    ASSERT_EQ(units_.size(), 48u);
    Handle handle;
    FrameLog log;
    StartFrames(handle, log);
    for (size_t i = 0; i < units_.size(); ++i) {
        EXPECT_EQ(handle.Input(units_[i]), JYR_TRANS_OK);
        if (i == 0) {
            EXPECT_TRUE(log.frames.empty()) << "the first call only finds the framing";
        }
    }
    // A group of 12 pictures a unit; the last group waits for an SPS that never comes.
    ASSERT_EQ(log.frames.size(), 3u);
    for (size_t g = 0; g < 3; ++g) {
        SCOPED_TRACE(g);
        const Frame& f = log.frames[g];
        std::string group;
        // The SPS in unit 12 closes units 0 to 11, the one in 24 closes 12 to 23, and the one in
        // 36 closes 24 to 35.
        for (size_t i = 12 * g; i < 12 * (g + 1); ++i) group += units_[i];
        EXPECT_EQ(f.data, group);
        EXPECT_EQ(f.info.frameKind, JYR_FRAME_KEY);
        EXPECT_EQ(f.info.mediaType, JYR_MEDIA_VIDEO);
        // Time advances by 40 ms, one picture at 25 a second, for each frame delivered and not for
        // each picture inside it. The third frame is stamped 80 although it begins with picture
        // 24.
        EXPECT_EQ(f.info.timeStamp, static_cast<int64_t>(40 * g));
        EXPECT_EQ(f.info.frameRate, 25);
        EXPECT_EQ(f.info.width, 352);
        EXPECT_EQ(f.info.height, 288);
        EXPECT_EQ(f.info.sampleRate, 0);
        EXPECT_EQ(f.handle, handle.get());
    }
}

TEST_F(AvimuxUnitsToFrames, JyrhFramesOneByOne) {
    Handle handle;
    FrameLog log;
    StartFrames(handle, log);
    for (size_t i = 0; i < units_.size(); ++i) handle.Input(muxtest::JyrhFrame(units_[i], 40 * i, i));
    // JYRH units are cut one by one, so 48 inputs give 47 frames; the last is still waiting for a
    // successor.
    ASSERT_EQ(log.frames.size(), units_.size() - 1);
    for (size_t i = 0; i < log.frames.size(); ++i) {
        SCOPED_TRACE(i);
        const Frame& f = log.frames[i];
        EXPECT_EQ(f.data, units_[i]);
        const bool key = HasSps(units_[i]);
        EXPECT_EQ(f.info.frameKind, key ? JYR_FRAME_KEY : JYR_FRAME_OTHER);
        EXPECT_EQ(f.info.timeStamp, static_cast<int64_t>(40 * i));
        // Rate and size are expected only on units that carry an SPS; the others report 0.
        EXPECT_EQ(f.info.frameRate, key ? 25 : 0);
        EXPECT_EQ(f.info.width, key ? 352 : 0);
    }
}

TEST_F(AvimuxUnitsToFrames, ProgramStreamClockAndAudio) {
    // Packs a second apart from a clock reference of 900000 (10 s); a system header marks the key ones.
    const std::string sps = muxtest::Sps(22, 18, true, 1, 50);
    const std::string audio(320, '\x66');
    std::vector<std::string> packs;
    for (int i = 0; i < 4; ++i) {
        const bool key = i % 2 == 0;
        // The slice length varies with i, so a frame delivered out of turn would not match its
        // expected data.
        const std::string video = key ? sps + muxtest::Slice(5, 3000) : muxtest::Slice(1, 700 + i);
        packs.push_back(muxtest::PsPack(900000 + 90000ull * i, key, video, audio));
    }
    Handle handle;
    FrameLog log;
    StartFrames(handle, log);
    for (const std::string& pack : packs) handle.Input(pack);
    // Three units were cut; each gives its audio packet, then its video.
    ASSERT_EQ(log.frames.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Frames come in pairs, so pack 1 is found at index 2 for audio and 3 for video.
        const Frame& a = log.frames[2 * i];
        EXPECT_EQ(a.info.mediaType, JYR_MEDIA_AUDIO);
        EXPECT_EQ(a.info.frameKind, JYR_FRAME_KEY);
        EXPECT_EQ(a.data, audio);
        // Program-stream time is in whole seconds: for pack 1 the clock is 990000, and 990000 /
        // 90000 = 11.
        EXPECT_EQ(a.info.timeStamp, 10 + i);
        EXPECT_EQ(a.info.sampleRate, 8000);
        EXPECT_EQ(a.info.bitsPerSample, 16);
        EXPECT_EQ(a.info.channels, 1);
        const Frame& v = log.frames[2 * i + 1];
        const bool key = i % 2 == 0;
        EXPECT_EQ(v.info.mediaType, JYR_MEDIA_VIDEO);
        EXPECT_EQ(v.info.frameKind, key ? JYR_FRAME_KEY : JYR_FRAME_OTHER);
        EXPECT_EQ(v.info.timeStamp, 10 + i);
        EXPECT_EQ(v.data, key ? sps + muxtest::Slice(5, 3000) : muxtest::Slice(1, 700 + i));
        // The SPS gives 22 macroblocks of 16 pixels, so 352, and a rate of 50 / (2 * 1) = 25.
        EXPECT_EQ(v.info.width, key ? 352 : 0);
        EXPECT_EQ(v.info.frameRate, key ? 25 : 0);
    }
}

TEST_F(AvimuxUnitsToFrames, FfmpegProgramStreamPacks) {
    const std::string ps = dir_->File("clip.mpg");
    avitest::Ffmpeg({"-f", "h264", "-i", clip_, "-c", "copy", "-f", "mpeg", ps});
    const std::string bytes = zvtest::ReadFile(ps);
    Handle handle;
    FrameLog log;
    StartFrames(handle, log);
    // Pieces smaller than a pack, so that no cut unit waits behind another.
    for (size_t at = 0; at < bytes.size(); at += 1000) handle.Input(bytes.substr(at, 1000));
    std::string video;
    int64_t last = 0;
    for (const Frame& f : log.frames) {
        ASSERT_EQ(f.info.mediaType, JYR_MEDIA_VIDEO);
        EXPECT_GE(f.info.timeStamp, last);
        last = f.info.timeStamp;
        video += f.data;
    }
    // Everything but the last pack, in order: the clip's bytes.
    const std::string raw = zvtest::ReadFile(clip_);
    // The prefix comparison alone would also pass for an empty or very short result, so this first
    // limits what may be missing to less than 4096 bytes.
    ASSERT_GT(video.size(), raw.size() - 4096);
    EXPECT_EQ(video, raw.substr(0, video.size()));
}

TEST_F(AvimuxUnitsToFrames, EachHandleKeepsItsOwnTime) {
    Handle raw, ps;
    FrameLog rawLog, psLog;
    StartFrames(raw, rawLog);
    StartFrames(ps, psLog);
    const std::string video = muxtest::Sps(22, 18, true, 1, 50) + muxtest::Slice(5, 500);
    for (size_t i = 0; i < units_.size(); ++i) {
        // The two handles are fed in turn inside one loop, so time kept in common would mix. The
        // first must count 0, 40, 80 in milliseconds while the other follows its packs with 10,
        // 11, 12 in seconds.
        raw.Input(muxtest::JyrhFrame(units_[i]));
        ps.Input(muxtest::PsPack(900000 + 90000ull * i, true, video));
    }
    ASSERT_EQ(rawLog.frames.size(), units_.size() - 1);
    for (size_t i = 0; i < rawLog.frames.size(); ++i)
        EXPECT_EQ(rawLog.frames[i].info.timeStamp, static_cast<int64_t>(40 * i));
    ASSERT_EQ(psLog.frames.size(), units_.size() - 1);
    for (size_t i = 0; i < psLog.frames.size(); ++i)
        EXPECT_EQ(psLog.frames[i].info.timeStamp, static_cast<int64_t>(10 + i));
}

TEST_F(AvimuxUnitsToFrames, CutterCalls) {
    Handle handle;
    FrameLog log;
    StartFrames(handle, log);
    unsigned char out[64];
    // Goes in as the room in the buffer and comes back as the size of the unit, so it has to be
    // set again before another call.
    unsigned long length = sizeof out;
    EXPECT_EQ(JyrTrans_GetOneFrame(handle.get(), out, nullptr), JYR_TRANS_E_NULL);
    EXPECT_EQ(JyrTrans_GetOneFrame(handle.get(), nullptr, &length), JYR_TRANS_E_NULL);
    EXPECT_EQ(JyrTrans_GetOneFrame(handle.get(), out, &length), JYR_TRANS_E_FAIL);  // framing unknown

    // A start code split across two calls is found with the second.
    const std::string first = units_[0] + units_[1] + units_[12];
    std::string junk(40, '\x11');
    junk += std::string("\0\0", 2);
    EXPECT_EQ(JyrTrans_GetFrmType(handle.get(), reinterpret_cast<unsigned char*>(junk.data()), junk.size()),
              0);
    // Drops the two zero bytes that already ended junk. The four-byte start code is then complete
    // only across both calls, as 00 00 and 00 01.
    std::string rest = first.substr(2);
    EXPECT_EQ(JyrTrans_GetFrmType(handle.get(), reinterpret_cast<unsigned char*>(rest.data()), rest.size()),
              3);

    // A unit larger than the caller's buffer stays buffered.
    length = sizeof out;
    EXPECT_EQ(JyrTrans_GetOneFrame(handle.get(), out, &length), JYR_TRANS_E_TOO_LARGE);
    std::vector<unsigned char> big(1 << 16);
    length = static_cast<unsigned long>(big.size());
    ASSERT_EQ(JyrTrans_GetOneFrame(handle.get(), big.data(), &length), JYR_TRANS_OK);
    // Units 0 and 12 begin with an SPS and unit 1 does not, so the cut falls after unit 1. The
    // junk in front of the first start code must not show up, and the refused call before must
    // have taken nothing away.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(big.data()), length), units_[0] + units_[1]);
    length = static_cast<unsigned long>(big.size());
    EXPECT_EQ(JyrTrans_GetOneFrame(handle.get(), big.data(), &length), JYR_TRANS_E_FAIL);  // no next SPS yet

    // Units under 5 bytes are ignored; more than the work buffer holds is refused.
    EXPECT_EQ(JyrTrans_DealData_H264(handle.get(), JYR_DATA_TYPE_STREAM, big.data(), 4), JYR_TRANS_OK);
    // Units fetched with GetOneFrame go to the caller's buffer and not to the callback, and the
    // four-byte input produced no frame either.
    EXPECT_TRUE(log.frames.empty());
    std::vector<unsigned char> huge(JYR_TRANS_BUFFER_SIZE + 1);
    // A fresh handle, so that the refusal comes from the size alone and not from what the first
    // handle has buffered.
    Handle other;
    ASSERT_EQ(JyrTrans_Start(other.get(), nullptr, nullptr), JYR_TRANS_OK);
    EXPECT_EQ(JyrTrans_GetFrmType(other.get(), huge.data(), huge.size()), JYR_TRANS_E_TOO_LARGE);
}

struct Reentry {
    // 99 marks a call that was never made.
    long setResult = 99, startResult = 99, releaseResult = 99, stopResult = 99;
    int frames = 0;
    static void Callback(int handle, JYR_FRM_INFO* /*info*/, long user) {
        auto* self = reinterpret_cast<Reentry*>(user);
        // Only the first frame makes the calls. Start and Release are to be refused because the
        // handle is running and inside its callback, so Stop, which ends that, comes last.
        if (self->frames++) return;
        self->setResult = JyrTrans_SetDecFrmCB(handle, &Callback, user);
        self->startResult = JyrTrans_Start(handle, nullptr, nullptr);
        self->releaseResult = JyrTrans_Release(handle);
        self->stopResult = JyrTrans_Stop(handle);
    }
};

TEST_F(AvimuxUnitsToFrames, CallsFromTheFrameCallback) {
    Handle handle;
    Reentry state;
    ASSERT_EQ(JyrTrans_SetDecFrmCB(handle.get(), &Reentry::Callback, reinterpret_cast<long>(&state)),
              JYR_TRANS_OK);
    ASSERT_EQ(JyrTrans_Start(handle.get(), nullptr, nullptr), JYR_TRANS_OK);
    // Input is expected to keep returning OK after the callback has stopped the handle on the
    // first frame; the later units are just not delivered.
    for (const std::string& unit : units_) EXPECT_EQ(handle.Input(muxtest::JyrhFrame(unit)), JYR_TRANS_OK);
    EXPECT_EQ(state.setResult, JYR_TRANS_OK);
    EXPECT_EQ(state.startResult, JYR_TRANS_E_FAIL);
    EXPECT_EQ(state.releaseResult, JYR_TRANS_E_FAIL);
    EXPECT_EQ(state.stopResult, JYR_TRANS_OK);
    // Stopped inside the first frame: nothing more is delivered.
    EXPECT_EQ(state.frames, 1);
}

// Handles fed by host threads of their own, whose first frames stop each other (two) or the next
// round a ring (three), each from inside its frame callback while the handle it stops is inside
// its own: no stop waits, every feeding call returns, and no frame of a stopped handle comes once
// its stop has returned.
TEST_F(AvimuxUnitsToFrames, HandlesStoppedFromEachOthersFramesAllStop) {
    for (const int count : {2, 3}) {
        SCOPED_TRACE(count);
        struct Ring {
            int count = 0;
            // Plain ints are enough here: they are written before the feeding threads are created
            // and only read afterwards.
            int handle[3] = {-1, -1, -1};
            std::atomic<int> entered{0};
            std::atomic<int> done{0};
            std::atomic<int> frames[3] = {0, 0, 0};
            std::atomic<bool> stopReturned[3] = {false, false, false};
            std::atomic<int> framesAfterStop[3] = {0, 0, 0};
            std::atomic<long> stopResult[3] = {99, 99, 99};
            std::atomic<int> fed{0};
        } ring;
        ring.count = count;
        struct Side {
            Ring* ring;
            int index;
        } sides[3] = {{&ring, 0}, {&ring, 1}, {&ring, 2}};
        auto callback = [](int, JYR_FRM_INFO*, long user) {
            auto* side = reinterpret_cast<Side*>(user);
            Ring& r = *side->ring;
            // With two handles the order is 0, 1, 0; with three it is 0, 1, 2, 0.
            const int self = side->index, next = (side->index + 1) % r.count;
            // Checked before anything else, so that a frame that begins after this handle's stop
            // has returned is counted, including a second one that the next line would drop.
            if (r.stopReturned[self]) ++r.framesAfterStop[self];
            if (r.frames[self]++ != 0) return;
            ++r.entered;
            // Holds the first frames until each handle is inside its own callback. The wait has a
            // limit, so a handle that never gets here leads to a failed check and not to a hang.
            zvtest::WaitAtMost([&] { return r.entered.load() == r.count; }, std::chrono::seconds(10));
            r.stopResult[self] = JyrTrans_Stop(r.handle[next]);
            // Set only after Stop has returned, because a frame still under way before that is
            // allowed.
            r.stopReturned[next] = true;
            ++r.done;
            // Keeps this handle inside its callback until the other stops have returned too, so
            // that no stop gets an easy case where its target has already left.
            zvtest::WaitAtMost([&] { return r.done.load() == r.count; }, std::chrono::seconds(10));
        };
        Handle handles[3];
        // Each handle is set up and started before any feeding begins, because the callbacks look
        // up their neighbour in ring.handle.
        for (int i = 0; i < count; ++i) {
            ring.handle[i] = handles[i].get();
            ASSERT_EQ(JyrTrans_SetDecFrmCB(ring.handle[i], callback, reinterpret_cast<long>(&sides[i])),
                      JYR_TRANS_OK);
            ASSERT_EQ(JyrTrans_Start(ring.handle[i], nullptr, nullptr), JYR_TRANS_OK);
        }
        // The callback runs inside Input and waits there for the other handles, so each handle
        // needs a feeding thread of its own; one shared thread would never bring them all into
        // their callbacks together.
        std::vector<std::thread> feeders;
        for (int i = 0; i < count; ++i)
            feeders.emplace_back([&, i] {
                for (size_t u = 0; u < units_.size(); ++u)
                    handles[i].Input(muxtest::JyrhFrame(units_[u], uint32_t(40 * u), uint32_t(u)));
                ++ring.fed;
            });
        // 30 seconds leave room for the two 10-second waits a first frame may use up. Waiting here
        // before the joins matters because join itself has no time limit.
        zvtest::WaitOrEnd([&] { return ring.fed.load() == count; }, std::chrono::seconds(30), "feeding");
        for (std::thread& t : feeders) t.join();
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(ring.stopResult[i].load(), JYR_TRANS_OK);
            EXPECT_EQ(ring.framesAfterStop[i].load(), 0);
            // Stopping a handle that its neighbour has already stopped must still return OK.
            EXPECT_EQ(JyrTrans_Stop(ring.handle[i]), JYR_TRANS_OK);
        }
    }
}

}  // namespace
