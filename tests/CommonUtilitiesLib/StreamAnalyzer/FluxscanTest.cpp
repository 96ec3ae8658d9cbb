// Fluxscan through Vmsclient's binding, loaded from a module folder of its own with the stand-ins
// of the makers' stream parsers beside it: frames of ffmpeg-made clips against ffprobe's packets,
// the mapping of the parsers' records, frame dates, the parser reset rule and the error answers.
#include "AnalyzeData.h"
#include "Fluxscan.h"
#include "StandInControl.h"
#include "StreamParser.h"
#include "VendorMedia.h"
#include "modules/ServerLibrary.h"

#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

#include <unistd.h>

using namespace vendortest;

namespace {

namespace fs = std::filesystem;
// Put in a frame's fields before a call: finding -7 there afterwards shows that the analyzer did
// not write that field, which a plain zero could not show.
constexpr int kUnchanged = -7;

// One module folder for the whole program: a second copy of Fluxscan would be given the first
// copy's parsers, which the loader already holds under the same names.
struct Modules {
    Modules() {
        for (const char* name : {"libFluxscan.so", "libStreamParser.so", "libAnalyzeData.so"})
            fs::copy_file(BinDir() + name, folder + name);
        lib.folder = folder;
        loaded = VMSCLIENT::LoadAnalyzerLibrary(lib);
        parser = std::make_unique<StandIn>(folder + "libStreamParser.so", "StreamParser");
        hik = std::make_unique<StandIn>(folder + "libAnalyzeData.so", "AnalyzeData");
    }
    // Must stay above `folder`: members are initialised in the order they are declared, and
    // `folder` is built from this one's path.
    zvtest::TempDir dir;
    const std::string folder = dir.path() + "/";
    VMSCLIENT::ServerLibrary lib;
    // Stays -1 until the constructor has the loader's answer; SetUp lets a test run only when it
    // is 0.
    int loaded = -1;
    std::unique_ptr<StandIn> parser, hik;
};

class FluxscanTest : public ::testing::Test {
protected:
    static Modules& M() {
        static Modules* modules = new Modules;  // its libraries stay loaded for the program
        return *modules;
    }
    void SetUp() override {
        ASSERT_EQ(M().loaded, 0);
        parser->Reset();
        hik->Reset();
        fs::remove(folder + "StreamAnalyzer.log");
        queueFrame = parser->Sym<void (*)(const SP_FRAME_INFO*, int)>("StreamParserTest_Queue");
        queuePacket = hik->Sym<void (*)(const ANALYZE_PACKET_INFO*, int)>("AnalyzeDataTest_Queue");
    }

    // Gives null when creation fails, since the EXPECT only records the failure; callers check the
    // pointer before using it. The caller also has to give the analyzer back through
    // DestroyAnalyzerStream.
    CIStreamAnalyzer* Create(int type) {
        void* a = nullptr;
        EXPECT_EQ(VMSCLIENT::CreateAnalyzerStream(lib, type, &a), 0) << type;
        return static_cast<CIStreamAnalyzer*>(a);
    }
    // Calls the library's export directly, whose answers run the other way from the binding's:
    // here 1 means the block was taken and 0 that it was not, while VMSCLIENT::AnalyzerInput
    // answers 0 for success.
    int Input(CIStreamAnalyzer* a, const std::string& bytes) {
        return lib.ZVANA_InputData(a, bytes.data(), static_cast<int>(bytes.size()));
    }
    // Every frame the analyzer holds now; the data is copied out.
    std::vector<std::pair<ZVANA_FRAME_INFO, std::string>> Drain(CIStreamAnalyzer* a) {
        std::vector<std::pair<ZVANA_FRAME_INFO, std::string>> frames;
        for (;;) {
            // A fresh frame with fresh markers in each round, so a field the analyzer leaves alone
            // cannot carry a value over from the frame before.
            ZVANA_FRAME_INFO f{};
            f.reserved = f.codec = kUnchanged;
            if (lib.ZVANA_GetOneFrame(a, &f) != 1) return frames;
            // Holds only where both pointers name the same bytes. The record test, which gives the
            // two buffers different contents, therefore calls ZVANA_GetOneFrame itself.
            EXPECT_EQ(f.data2, f.data);
            // Built from pointer and length because video data may contain zero bytes, and copied
            // because later calls may reuse the analyzer's buffer.
            frames.emplace_back(f, std::string(f.data, static_cast<size_t>(f.length)));
        }
    }
    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        std::istringstream in(zvtest::ReadFile(folder + "StreamAnalyzer.log"));
        // getline cuts at the line feed only, so a carriage return stays at the end of each line;
        // the patterns that match whole log lines end in \r for that reason.
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    zvtest::TempDir dir;  // the test's own files
    // These references reach into the shared Modules object, so a failure planned through `parser`
    // or `hik` acts on the one loaded copy of that library. `dir` above is a different folder from
    // the one the modules lie in.
    const std::string& folder = M().folder;
    VMSCLIENT::ServerLibrary& lib = M().lib;
    std::unique_ptr<StandIn>& parser = M().parser;
    std::unique_ptr<StandIn>& hik = M().hik;
    void (*queueFrame)(const SP_FRAME_INFO*, int) = nullptr;
    void (*queuePacket)(const ANALYZE_PACKET_INFO*, int) = nullptr;
};

TEST_F(FluxscanTest, FramesOfAClipMatchFfprobesPackets) {
    const std::string path = MakeH264(dir, "clip.h264", 352, 288, 40);
    ASSERT_FALSE(path.empty());
    const std::string clip = zvtest::ReadFile(path);
    // One flag per packet, in stream order. The count is asserted because the flags are later
    // indexed by frame number.
    const std::vector<bool> keys = ProbeKeyFlags(path);
    ASSERT_EQ(keys.size(), 40u);
    // Whatever type within a family is asked for, the frames name the family's last one as their
    // source: 5120 gives 5124 and 4864 gives 4868. Only the second family needs a stream header
    // before the clip.
    const struct {
        int type;
        int source;
        bool header;
    } cases[] = {{5120, 5124, false}, {5124, 5124, false}, {4864, 4868, true}, {4868, 4868, true}};
    for (const auto& c : cases) {
        // Taken before creation because undated frames carry the analyzer's start time, which must
        // fall between `before` and `after`.
        const time_t before = std::time(nullptr);
        CIStreamAnalyzer* a = Create(c.type);
        ASSERT_NE(a, nullptr);
        std::vector<std::pair<ZVANA_FRAME_INFO, std::string>> frames;
        const std::string header = StreamHeader(352, 288, 25);
        if (c.header) {
            ASSERT_EQ(Input(a, header), 1);
            frames = Drain(a);
        }
        // The blocks pay no heed to frame borders, so the parser has to join frames across calls.
        // A clip of 2500 bytes would go in as 1000, 1000, 500 and then 0 bytes. The vector the
        // lambda returns lives until the loop ends.
        for (const std::string& block : [&] {
                 std::vector<std::string> blocks;
                 for (size_t i = 0; i < clip.size(); i += 1000) blocks.push_back(clip.substr(i, 1000));
                 blocks.push_back({});  // the end of the stream
                 return blocks;
             }()) {
            ASSERT_EQ(VMSCLIENT::AnalyzerInput(lib, a, block.data(), static_cast<int>(block.size())), 0);
            // Drained after every block, so frames are collected as soon as they are complete and
            // stay in stream order across the blocks.
            for (auto& f : Drain(a)) frames.push_back(std::move(f));
        }
        const time_t after = std::time(nullptr);
        EXPECT_EQ(VMSCLIENT::DestroyAnalyzerStream(lib, a), 0);

        // Number of leading frames that are not packets of the clip. With a header it becomes 1,
        // so frames[1] is compared with keys[0].
        size_t first = 0;
        if (c.header) {
            ASSERT_FALSE(frames.empty());
            EXPECT_EQ(frames[0].first.kind, ZVANA_KIND_HEADER);
            EXPECT_EQ(frames[0].first.codec, 4868);
            EXPECT_EQ(frames[0].second, header);
            first = 1;
        }
        ASSERT_EQ(frames.size() - first, keys.size()) << c.type;
        std::string joined;
        for (size_t i = first; i < frames.size(); ++i) {
            const ZVANA_FRAME_INFO& f = frames[i].first;
            EXPECT_EQ(f.kind, keys[i - first] ? ZVANA_KIND_KEY_VIDEO : ZVANA_KIND_VIDEO)
                << c.type << " #" << i;
            EXPECT_EQ(f.codec, 17);
            EXPECT_EQ(f.vendorValue, 25);  // the frame rate, from the stream's parameters or header
            EXPECT_EQ(f.sourceStreamType, c.source);
            EXPECT_EQ(f.reserved, kUnchanged);
            EXPECT_EQ(f.length2, f.length);
            EXPECT_GE(f.timeSec, before);  // no dates in these streams: the analyzer's start
            EXPECT_LE(f.timeSec, after);
            joined += frames[i].second;
        }
        EXPECT_EQ(joined, clip) << c.type;  // the frames cut the clip without losing a byte
    }
}

TEST_F(FluxscanTest, CreationAndNullAnswers) {
    void* a = nullptr;
    // The accepted types lie inside 5120 to 5124 and 4864 to 4868. The refused ones are the direct
    // neighbours of both ranges (5119, 5125, 4863, 4869) and 17, which is a codec number in the
    // frames but no stream type.
    const struct {
        int type;
        int result;
    } types[] = {{5122, 0},     {4865, 0},     {17, 10063},  {5119, 10063},
                 {5125, 10063}, {4863, 10063}, {4869, 10063}};
    for (const auto& c : types) {
        a = nullptr;
        EXPECT_EQ(VMSCLIENT::CreateAnalyzerStream(lib, c.type, &a), c.result) << c.type;
        // Checks both directions: success must give an object, and a refusal must leave the
        // pointer null.
        EXPECT_EQ(a != nullptr, c.result == 0) << c.type;
        if (a) {
            EXPECT_EQ(VMSCLIENT::DestroyAnalyzerStream(lib, a), 0);
        }
    }
    // Only the second maker's analyzers make a parser at once; the first maker's wait for the header.
    EXPECT_EQ(CountCalls(parser->Calls(), "SP_CreateParser"), 1);
    // The one parser made, for type 5122, went away with its analyzer.
    EXPECT_EQ(CountCalls(parser->Calls(), "SP_Destroy"), 1);
    EXPECT_EQ(CountCalls(hik->Calls(), "HIKANA_CreateStreamEx"), 0);
    // A parser that cannot be made: nothing is left behind.
    parser->Fail("SP_CreateParser", 1);
    a = nullptr;
    // Goes past the binding to see the export's own answer. The planned failure hits the
    // SP_CreateParser call that this creation makes.
    EXPECT_EQ(lib.ZVANA_CreateStream(5120, &a, 786432), ZVANA_ERR_CREATE);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(lib.ZVANA_CreateStream(5120, nullptr, 786432), ZVANA_ERR_CREATE);

    EXPECT_EQ(lib.ZVANA_Destory(nullptr), ZVANA_ERR_NULL);
    // For the same null analyzer the binding answers with a code of its own, 10057, and the export
    // with ZVANA_ERR_NULL.
    EXPECT_EQ(VMSCLIENT::DestroyAnalyzerStream(lib, nullptr), 10057);
    EXPECT_EQ(lib.ZVANA_InputData(nullptr, "x", 1), ZVANA_ERR_NULL);
    ZVANA_FRAME_INFO f{};
    EXPECT_EQ(lib.ZVANA_GetOneFrame(nullptr, &f), ZVANA_ERR_NULL);
    // The planned failure is used up by the first ZVANA_Init, which reports 0; the second call
    // goes through and reports 1.
    parser->Fail("SP_Init", 1);
    EXPECT_EQ(lib.ZVANA_Init(), 0);
    EXPECT_EQ(lib.ZVANA_Init(), 1);
}

TEST_F(FluxscanTest, TheFirstMakersAnalyzerOpensOnAWholeHeaderOnly) {
    CIStreamAnalyzer* a = Create(4864);
    ASSERT_NE(a, nullptr);
    const std::string header = StreamHeader(352, 288, 25);
    // A first block shorter than a header, or one that is no header, opens nothing.
    EXPECT_EQ(Input(a, header.substr(0, 39)), 0);
    // A header is 40 bytes. With 39 the analyzer gives up on the length alone, before it asks the
    // analysis library for a stream.
    EXPECT_EQ(CountCalls(hik->Calls(), "HIKANA_CreateStreamEx"), 0);
    EXPECT_EQ(Input(a, std::string(40, 'x')), 0);
    // Forty bytes pass the length check, so a stream is tried this time, and the refusal comes
    // after that.
    EXPECT_EQ(CountCalls(hik->Calls(), "HIKANA_CreateStreamEx"), 1);
    ZVANA_FRAME_INFO f{};
    EXPECT_EQ(lib.ZVANA_GetOneFrame(a, &f), 0);
    // Take hands over the recorded calls and empties the record, while Calls leaves it as it is.
    // Emptying it here means the next Take holds only what the good header causes.
    hik->Take();
    // The two refusals did not use the analyzer up: the same object still opens once a whole
    // header comes.
    EXPECT_EQ(Input(a, header), 1);
    std::vector<std::string> calls = hik->Take();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "HIKANA_CreateStreamEx(786432)");
    // rfind with position 0 tests for a prefix. Only the start and the end of the call text are
    // compared, as the arguments between them are not fixed by the test.
    EXPECT_EQ(calls[1].rfind("HIKANA_InputData(", 0), 0u);
    EXPECT_EQ(calls[1].substr(calls[1].size() - 4), ",40)");  // the header goes in as the first block
    ASSERT_EQ(Drain(a).size(), 1u);
    // Drops the calls made while draining, so that exactly three are left to count after the
    // refused block: the input, the error query and the clearing, in that order.
    hik->Take();

    // A block the analysis library refuses is logged, and its buffer cleared.
    hik->Fail("HIKANA_InputData", 1);
    EXPECT_EQ(Input(a, std::string(100, '\0')), 0);
    calls = hik->Take();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].rfind("HIKANA_GetLastErrorH(", 0), 0u);
    EXPECT_EQ(calls[2].rfind("HIKANA_ClearBuffer(", 0), 0u);
    const std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), 1u);
    // regex_match has to cover the whole line: date and time, two spaces, the message spelled as
    // the library writes it, and the closing carriage return.
    EXPECT_TRUE(std::regex_match(log[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  )"
                                                    R"(CHiKSteramAnalyzer Input Data Fail! Ret:99\r)")))
        << log[0];
    EXPECT_EQ(VMSCLIENT::DestroyAnalyzerStream(lib, a), 0);
    EXPECT_EQ(CountCalls(hik->Calls(), "HIKANA_Destroy"), 1);
}

TEST_F(FluxscanTest, SecondMakersRecordsMapToKindsAndCodecs) {
    CIStreamAnalyzer* a = Create(5121);
    ASSERT_NE(a, nullptr);
    // Two different texts, so that swapped buffers would be noticed: 4 bytes for the body and 11
    // for the framed one. The lengths set below are sizeof minus 1, which leaves out the
    // terminating zero.
    static const char payload[] = "body", framed[] = "framed body";
    // For record type 1, subtype 0 gives kind 1 and the other subtypes tried give kind 2;
    // encodings 1 and 3 give codec 16, 2 and 4 give 17. Type 2 gives kind 3 with an audio codec by
    // encoding. An encoding without a mapping, such as 9 or 99, still yields a frame but leaves
    // the codec field alone. Type 3, or a record lacking either buffer, yields none.
    const struct {
        int type, subtype, encoding;
        bool first, second;  // buffers present
        int kind, codec;     // kind -1: skipped
    } cases[] = {
        {1, 0, 1, true, true, 1, 16},          {1, 1, 3, true, true, 2, 16},
        {1, 0, 2, true, true, 1, 17},          {1, 7, 4, true, true, 2, 17},
        {1, 0, 9, true, true, 1, kUnchanged},  {2, 0, 7, true, true, 3, 769},
        {2, 0, 8, true, true, 3, 776},         {2, 0, 11, true, true, 3, 772},
        {2, 0, 14, true, true, 3, 770},        {2, 0, 22, true, true, 3, 771},
        {2, 0, 23, true, true, 3, 774},        {2, 0, 31, true, true, 3, 777},
        {2, 0, 99, true, true, 3, kUnchanged}, {3, 0, 2, true, true, -1, 0},
        {1, 0, 2, false, true, -1, 0},         {1, 0, 2, true, false, -1, 0},
    };
    // Gives each record a frame rate of its own, so vendorValue proves that the frame came from
    // this row's record and not from an earlier one.
    int number = 0;
    for (const auto& c : cases) {
        SP_FRAME_INFO r{};
        r.frameType = c.type;
        r.frameSubType = c.subtype;
        r.encodeType = c.encoding;
        r.frameBuffer = c.first ? framed : nullptr;
        r.frameLength = sizeof framed - 1;
        r.bodyBuffer = c.second ? payload : nullptr;
        r.bodyLength = sizeof payload - 1;
        r.frameRate = ++number;
        queueFrame(&r, SP_OK);
        ZVANA_FRAME_INFO f{};
        f.codec = f.reserved = kUnchanged;
        const int got = lib.ZVANA_GetOneFrame(a, &f);
        const std::string what = std::to_string(c.type) + "/" + std::to_string(c.encoding);
        if (c.kind < 0) {
            EXPECT_EQ(got, 0) << what;  // skipped; the parser then asks for data
            continue;
        }
        ASSERT_EQ(got, 1) << what;
        EXPECT_EQ(f.kind, c.kind) << what;
        EXPECT_EQ(f.codec, c.codec) << what;
        EXPECT_EQ(f.vendorValue, number) << what;
        EXPECT_EQ(f.sourceStreamType, 5124) << what;
        // Compares pointers, not text: the frame hands on the record's own buffers, the body as
        // `data` and the framed bytes as `data2`. The caller must therefore not keep them longer
        // than the parser does.
        EXPECT_EQ(f.data, payload);
        EXPECT_EQ(f.length, 4);
        EXPECT_EQ(f.data2, framed);
        EXPECT_EQ(f.length2, 11);
        EXPECT_EQ(f.reserved, kUnchanged);
    }
    EXPECT_EQ(VMSCLIENT::DestroyAnalyzerStream(lib, a), 0);
}

TEST_F(FluxscanTest, FirstMakersPacketsMapToKindsAndCodecs) {
    CIStreamAnalyzer* a = Create(4866);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(Input(a, StreamHeader(352, 288, 25)), 1);
    // The header comes out as a frame first. Left in place, it would be taken for the answer to
    // the first queued packet.
    ASSERT_EQ(Drain(a).size(), 1u);
    static const char payload[] = "packet";
    // Packet types 0, 1, 3 and 10 become kinds 0, 1, 2 and 3, with type 0 carrying the stream type
    // 4868 as its codec. Type 2 is passed over, and so is a packet without a buffer or with length
    // 0, even when its type is a known one.
    const struct {
        int type;
        bool buffer;
        uint32_t length;
        int kind, codec;  // kind -1: skipped
    } cases[] = {{0, true, 6, 0, 4868}, {1, true, 6, 1, 17},  {3, true, 6, 2, 17}, {10, true, 6, 3, 770},
                 {2, true, 6, -1, 0},   {1, false, 6, -1, 0}, {1, true, 0, -1, 0}};
    int number = 0;
    for (const auto& c : cases) {
        ANALYZE_PACKET_INFO p{};
        p.packetType = c.type;
        p.buffer = c.buffer ? payload : nullptr;
        p.length = c.length;
        p.frameRate = ++number;
        queuePacket(&p, ANALYZE_OK);
        ZVANA_FRAME_INFO f{};
        const int got = lib.ZVANA_GetOneFrame(a, &f);
        if (c.kind < 0) {
            EXPECT_EQ(got, 0) << c.type;
            continue;
        }
        ASSERT_EQ(got, 1) << c.type;
        EXPECT_EQ(f.kind, c.kind) << c.type;
        EXPECT_EQ(f.codec, c.codec) << c.type;
        EXPECT_EQ(f.vendorValue, number) << c.type;
        EXPECT_EQ(f.sourceStreamType, 4868);
        EXPECT_EQ(f.data, payload);
        // These packets have a single buffer, so both pairs of pointer and length describe the
        // same 6 bytes, unlike the other family's records.
        EXPECT_EQ(f.data2, payload);
        EXPECT_EQ(f.length, 6);
        EXPECT_EQ(f.length2, 6);
    }
    EXPECT_EQ(VMSCLIENT::DestroyAnalyzerStream(lib, a), 0);
}

TEST_F(FluxscanTest, FrameDatesCountOnlyAfter1900) {
    static const char payload[] = "x";
    // The order matters, since an ignored date falls back on what came before it. 1900 leaves the
    // start time, 2021 is taken, year 0 keeps the 2021 time, and 1902 is taken again. The last one
    // lies before 1970 and so gives a negative time, about -2145916800, which just fits the 32
    // bits of `times`: their lowest value falls in December 1901.
    const struct {
        int year, month, day, hour, minute, second;
    } dates[] = {{1900, 5, 6, 7, 8, 9}, {2021, 5, 6, 7, 8, 9}, {0, 0, 0, 0, 0, 0}, {1902, 1, 1, 0, 0, 0}};
    for (const int type : {5120, 4864}) {
        const time_t before = std::time(nullptr);
        CIStreamAnalyzer* a = Create(type);
        ASSERT_NE(a, nullptr);
        // Taken right after creation and not after the frames, which pins the undated frame to the
        // moment the analyzer was made.
        const time_t after = std::time(nullptr);
        if (type == 4864) {
            ASSERT_EQ(Input(a, StreamHeader(352, 288, 25)), 1);
            // Removes the header frame, so that `times` gets exactly one entry per date.
            ASSERT_EQ(Drain(a).size(), 1u);
        }
        std::vector<int32_t> times;
        for (const auto& d : dates) {
            if (type == 5120) {
                SP_FRAME_INFO r{};
                r.frameType = SP_FRAME_VIDEO;
                r.encodeType = SP_ENCODE_H264;
                r.frameBuffer = r.bodyBuffer = payload;
                r.frameLength = r.bodyLength = 1;
                r.year = d.year, r.month = d.month, r.day = d.day, r.hour = d.hour, r.minute = d.minute,
                r.second = d.second;
                queueFrame(&r, SP_OK);
            } else {
                ANALYZE_PACKET_INFO p{};
                p.packetType = ANALYZE_PACKET_KEY_VIDEO;
                p.buffer = payload;
                p.length = 1;
                p.year = d.year, p.month = d.month, p.day = d.day, p.hour = d.hour, p.minute = d.minute,
                p.second = d.second;
                queuePacket(&p, ANALYZE_OK);
            }
            ZVANA_FRAME_INFO f{};
            ASSERT_EQ(lib.ZVANA_GetOneFrame(a, &f), 1);
            times.push_back(f.timeSec);
        }
        // 1900 or earlier keeps the start time, then the last date that counted (daylight saving off).
        EXPECT_GE(times[0], before) << type;
        EXPECT_LE(times[0], after) << type;
        EXPECT_EQ(times[1], LocalEpoch(2021, 5, 6, 7, 8, 9, 0)) << type;
        EXPECT_EQ(times[2], times[1]) << type;
        EXPECT_EQ(times[3], LocalEpoch(1902, 1, 1, 0, 0, 0, 0)) << type;
        EXPECT_EQ(VMSCLIENT::DestroyAnalyzerStream(lib, a), 0);
    }
}

TEST_F(FluxscanTest, SecondMakersParserIsReplacedAfterAnErrorOrAHundredMebibytesWithoutAFrame) {
    constexpr int kMiB = 1 << 20;
    // The largest single feed below. The feed lambda passes a length into this buffer without
    // checking it, so no call may ask for more than 60 MiB.
    const std::string big(60 * kMiB, '\0');
    static const char payload[] = "x";
    SP_FRAME_INFO frame{};
    frame.frameType = SP_FRAME_VIDEO;
    frame.encodeType = SP_ENCODE_H264;
    frame.frameBuffer = frame.bodyBuffer = payload;
    frame.frameLength = frame.bodyLength = 1;
    parser->Set("discardInput", 1);  // taken and dropped: only the analyzer's count matters here
    CIStreamAnalyzer* a = Create(5123);
    ASSERT_NE(a, nullptr);
    auto feed = [&](int mebibytes) { return lib.ZVANA_InputData(a, big.data(), mebibytes * kMiB); };
    // Each replacement destroys the old parser once, so the SP_Destroy calls since SetUp count the
    // replacements while the analyzer lives.
    auto resets = [&] { return CountCalls(parser->Calls(), "SP_Destroy"); };
    ZVANA_FRAME_INFO f{};

    // A frame in between: 120 MiB in all, but never 100 without a frame.
    ASSERT_EQ(feed(60), 1);
    // Fetching this frame sets the byte count back to 0, so the second 60 MiB leave it at 60 and
    // not at 120.
    queueFrame(&frame, SP_OK);
    EXPECT_EQ(lib.ZVANA_GetOneFrame(a, &f), 1);
    ASSERT_EQ(feed(60), 1);
    EXPECT_EQ(lib.ZVANA_GetOneFrame(a, &f), 0);
    EXPECT_EQ(resets(), 0);
    EXPECT_TRUE(LogLines().empty());

    // 101 MiB without a frame, and the parser asks for more: it is replaced.
    ASSERT_EQ(feed(41), 1);
    EXPECT_EQ(lib.ZVANA_GetOneFrame(a, &f), 0);
    EXPECT_EQ(resets(), 1);
    // One parser from the creation of the analyzer and one from the replacement.
    EXPECT_EQ(CountCalls(parser->Calls(), "SP_CreateParser"), 2);
    std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(log[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  DaHuaSteramAnalyzer Reset )"
                                            R"(Handle SP_GetOneFrame Ret:14,nDebug:105906176\r)")))
        << log[0];
    // The count starts again: 60 MiB more is no reason.
    ASSERT_EQ(feed(60), 1);
    EXPECT_EQ(lib.ZVANA_GetOneFrame(a, &f), 0);
    EXPECT_EQ(resets(), 1);

    // Any other answer replaces it at once.
    queueFrame(nullptr, SP_ERR_OVERFLOW);
    EXPECT_EQ(lib.ZVANA_GetOneFrame(a, &f), 0);
    EXPECT_EQ(resets(), 2);
    log = LogLines();
    ASSERT_EQ(log.size(), 2u);
    // 62914560 is 60 * 1048576: the bytes fed since the last replacement, which shows that the
    // count had started again there.
    EXPECT_NE(log[1].find("Ret:3,nDebug:62914560"), std::string::npos) << log[1];

    // A replacement that cannot be made leaves the analyzer idle.
    parser->Fail("SP_CreateParser", 1);
    queueFrame(nullptr, SP_ERR_OVERFLOW);
    EXPECT_EQ(lib.ZVANA_GetOneFrame(a, &f), 0);
    // Empties the record, so the check below shows that neither the input nor the frame request
    // reached the parser library any more. Destroying the idle analyzer still succeeds.
    parser->Take();
    EXPECT_EQ(feed(1), 0);
    EXPECT_EQ(lib.ZVANA_GetOneFrame(a, &f), 0);
    EXPECT_TRUE(parser->Take().empty());
    EXPECT_EQ(VMSCLIENT::DestroyAnalyzerStream(lib, a), 0);
}

}  // namespace

namespace {

// The fuzz target's seeds, among them inputs that once broke the analyzer, fed as the target
// feeds them (byte 0 bit 0: the family; the stream from byte 2 on), here in the sanitizer runs too.
TEST_F(FluxscanTest, FuzzSeedsRunThroughBothFamilies) {
    // Counts only the seeds long enough to be fed. The check at the end keeps the test from
    // passing on an empty corpus folder.
    int seeds = 0;
    for (const auto& entry : fs::directory_iterator(zvtest::SourceDir() + "/fuzz/Fluxscan/corpus")) {
        const std::string bytes = zvtest::ReadFile(entry.path().string());
        // The first two bytes are not part of the stream, and substr(2) would throw on a shorter
        // input.
        if (bytes.size() < 2) continue;
        ++seeds;
        CIStreamAnalyzer* a = Create(bytes[0] & 1 ? 4864 : 5120);
        ASSERT_NE(a, nullptr);
        const std::string stream = bytes.substr(2);
        size_t out = 0;
        // Steps of 40 bytes match the length of a stream header, so a seed that starts with one
        // delivers it whole in the first block, as the header family needs.
        for (size_t at = 0; at <= stream.size(); at += 40) {
            const std::string block = stream.substr(at, 40);  // the last one is empty: the end
            // The answer is left unchecked, since a seed may well be refused; what counts is that
            // the run survives and the bound below holds.
            lib.ZVANA_InputData(a, block.data(), static_cast<int>(block.size()));
            for (const auto& f : Drain(a)) out += f.second.size();
        }
        // Frames are cut out of the input, so together they can never hold more bytes than went
        // in.
        EXPECT_LE(out, stream.size()) << entry.path();
        EXPECT_EQ(VMSCLIENT::DestroyAnalyzerStream(lib, a), 0);
    }
    EXPECT_GE(seeds, 4);
}

// The module folder the tests share is kept for the program's life and goes when it ends.
TEST(FluxscanModules, TheSharedModuleFolderGoesWithTheProgram) {
    zvtest::TempDir tmp;
    char self[4096] = {};
    // readlink writes no terminating zero. The zeroed array and the size given as one less than
    // the array keep `self` a proper string.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // Runs this same program again as a child, because the folder can only be seen to go once a
    // process has ended. The filter picks a test that loads the modules and leaves this one out,
    // so the child does not start further children. TMPDIR points the child's temporary folders
    // into `tmp`.
    const zvtest::ProcessResult r =
        zvtest::RunProcess({self, "--gtest_filter=FluxscanTest.CreationAndNullAnswers"}, "", {"TMPDIR=" + tmp.path()});
    // Checked first: a child that failed before making its folder would leave `tmp` empty too and
    // prove nothing.
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(fs::is_empty(tmp.path())) << "left in the temporary folder";
}

}  // namespace
