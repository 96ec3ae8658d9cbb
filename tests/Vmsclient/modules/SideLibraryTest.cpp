// Result maps, the server/analyzer and enhancer bindings, and what callers get when a side
// library is missing.
#include "ModuleTree.h"
#include "ModulesDoubles.h"
#include "modules/ConvertTaskMap.h"
#include "modules/DeviceVoiceTalk.h"
#include "modules/Enhancer.h"
#include "modules/ServerLibrary.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

using namespace VMSCLIENT;

// Every row runs one map on one input, so a changed code is a changed row. MapServerError shifts
// its small codes by 10038 (1 gives 10039, 12 gives 10050, 15 gives 10053), and from 16 on that
// shift no longer applies: 16 comes back as it went in, like -1. The other two maps turn unlisted
// codes into 2, as 9 and -1 do for the converter and 0 does for the analyzer.
TEST(SideLibrary, ResultMaps) {
    struct {
        int (*map)(int);
        int in;
        int out;
    } cases[] = {
        {MapServerError, 0, 0},          {MapServerError, 1, 10039},     {MapServerError, 12, 10050},
        {MapServerError, 15, 10053},     {MapServerError, 16, 16},       {MapServerError, 10001, 10001},
        {MapServerError, 10004, 10004},  {MapServerError, 10005, 10006}, {MapServerError, 10006, 10007},
        {MapServerError, 10010, 10010},  {MapServerError, 10017, 10015}, {MapServerError, 10018, 10056},
        {MapServerError, 10019, 6},      {MapServerError, 10020, 10057}, {MapServerError, 10024, 10061},
        {MapServerError, 10025, 10017},  {MapServerError, 10026, 10054}, {MapServerError, 10027, 10011},
        {MapServerError, -1, -1},        {MapConverterError, 0, 0},      {MapConverterError, 1, 1},
        {MapConverterError, 2, 10013},   {MapConverterError, 3, 10069},  {MapConverterError, 4, 10064},
        {MapConverterError, 5, 10072},   {MapConverterError, 6, 10071},  {MapConverterError, 9, 2},
        {MapConverterError, -1, 2},      {MapAnalyzerError, 1, 0},       {MapAnalyzerError, -101, 10057},
        {MapAnalyzerError, -100, 10063}, {MapAnalyzerError, 0, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(c.map(c.in), c.out) << c.in;
}

// The module folder exists but is empty, so each loader reports 1 and leaves its struct unloaded.
// The calls after that must answer from the struct alone, without reaching through an entry that
// was never bound.
TEST(SideLibrary, MissingLibrariesMakeEveryDependentCallReturn10001) {
    ModuleTree tree;  // empty module folder
    ServerLibrary server;
    EXPECT_EQ(LoadServerLibrary(server, tree.Folder()), 1);
    EXPECT_FALSE(server.loaded);
    void* analyzer = nullptr;
    EXPECT_EQ(CreateAnalyzerStream(server, 4864, &analyzer), 10001);
    EXPECT_EQ(AnalyzerInput(server, analyzer, "x", 1), 10001);
    // The stream is still null here, yet the answer is 10001. With the library loaded a null
    // stream gives 10057, so the check for the library comes before the one for the stream.
    EXPECT_EQ(DestroyAnalyzerStream(server, analyzer), 10001);
    UnInitServerLibrary(server);  // nothing loaded: no call

    CConvertTaskMap tasks;
    EXPECT_EQ(tasks.LoadConverterLibrary(tree.Folder()), 1);
    const ZVFV_CONVERT_PARAM task{"in.qrf", "out.avi", nullptr};
    // An odd start value, so that the check below can tell an untouched id from one set to 0.
    int id = -7;
    EXPECT_EQ(tasks.Start(&task, &id, nullptr, nullptr), 10001);
    EXPECT_EQ(id, -7);
    // A null task is refused as a bad argument even with no converter loaded: this check runs
    // ahead of the one that gives 10001.
    EXPECT_EQ(tasks.Start(nullptr, &id, nullptr, nullptr), 10013);

    EnhancerLibrary enhancer;
    EXPECT_EQ(LoadEnhancerLibrary(enhancer, tree.Folder()), 1);
    const std::string out = tree.Folder() + "out/x.jpg";
    EXPECT_EQ(RunEnhancer(enhancer, "in.jpg", out.c_str(), 0, 0, 10, 10, 1), 10001);
    EXPECT_EQ(RunEnhancerEx(enhancer, "in.jpg", out.c_str(), 0, 0, 10, 10, DefaultEnhancerParam()), 10001);

    // No plug-ins were loaded into this manager, so the talk fails on the plug-in lookup. The same
    // device type does start a talk in TalkFixture, where a plug-in accepts its stream type.
    CDeviceSDKManager none;
    CDeviceTalkSlot slot;
    int handle = 0;
    EXPECT_EQ(slot.Start(none, &handle, "10.0.0.1", 8000, "u", "p", 150001), 10067);
}

// One ServerLibrary goes through all the loads, so the test also shows that a load that ended in 1
// can be repeated on the same struct once the analyzer is there.
TEST(SideLibrary, ServerLibraryWithAnalyzerLoadsAndUninits) {
    ModuleTree tree;
    tree.Put(MODTEST_SERVER, "libZVServerSDK.so");
    ServerLibrary server;
    // Without the analyzer the server entries stay usable but the binding is not loaded.
    EXPECT_EQ(LoadServerLibrary(server, tree.Folder()), 1);
    EXPECT_FALSE(server.loaded);
    EXPECT_NE(server.SSOpen, nullptr);
    EXPECT_NE(server.VODSPlayCtrl, nullptr);

    tree.Put(MODTEST_ANALYZER, "libFluxscan.so");
    EXPECT_EQ(LoadServerLibrary(server, tree.Folder()), 0);
    EXPECT_TRUE(server.loaded);
    EXPECT_EQ(LoadServerLibrary(server, tree.Folder()), 0);  // once loaded, a no-op
    // The counter lives in the server copy itself. Two loads times two init calls make 4; a third
    // load that did its work again would make it 6.
    auto inits = reinterpret_cast<int (*)()>(Sym(server.serverModule, "ServerDouble_Inits"));
    EXPECT_EQ(inits(), 4);  // SSInit and VODSInit, by each of the two loads that reached them

    void* a = nullptr;
    EXPECT_EQ(CreateAnalyzerStream(server, 4864, &a), 0);
    EXPECT_EQ(AnalyzerInput(server, a, "abc", 3), 0);
    // An empty input is an error, not a quiet success: length 0 gives 2, while the same stream
    // took three bytes just before.
    EXPECT_EQ(AnalyzerInput(server, a, "abc", 0), 2);
    EXPECT_EQ(DestroyAnalyzerStream(server, a), 0);
    // The analyzer double takes stream type 4864 but not 17. 10063 is the code that
    // MapAnalyzerError gives for -100.
    EXPECT_EQ(CreateAnalyzerStream(server, 17, &a), 10063);
    EXPECT_EQ(DestroyAnalyzerStream(server, nullptr), 10057);

    UnInitServerLibrary(server);
    EXPECT_FALSE(server.loaded);
    // The module pointer must outlive the uninit, since the counter is read through it. The count
    // covers the whole test: 2 calls against 4 inits, so only the final UnInitServerLibrary made
    // them.
    EXPECT_EQ(reinterpret_cast<int (*)()>(Sym(server.serverModule, "ServerDouble_Uninits"))(), 2);
}

TEST(SideLibrary, ServerLibraryWithoutAnEntryIsRefused) {
    ModuleTree tree;
    tree.Put(MODTEST_ANALYZER, "libZVServerSDK.so");  // a library, but no SS entries
    ServerLibrary server;
    EXPECT_EQ(LoadServerLibrary(server, tree.Folder()), 1);
    // Opening the file is not enough; the missing entries make the load fail. Unlike the case
    // without an analyzer, SSInit is null afterwards.
    EXPECT_EQ(server.SSInit, nullptr);
}

namespace {

// Loads a fresh copy of the enhancer double for each test, so its call count starts anew. Last()
// reads back what the double received, and the Put helpers build the record it should have
// received, byte by byte.
struct EnhancerFixture : ::testing::Test {
    ModuleTree tree;
    EnhancerLibrary lib;
    void SetUp() override {
        tree.Put(MODTEST_ENHANCER, "Clarifix/libClarifix.so");
        ASSERT_EQ(LoadEnhancerLibrary(lib, tree.Folder()), 0);  // its failing init still loads
    }
    EnhancerDoubleCall Last() {
        EnhancerDoubleCall c{};
        reinterpret_cast<EnhancerDouble_LastFn>(Sym(lib.module, "EnhancerDouble_Last"))(&c);
        return c;
    }
    // Fields are written by byte offset, not through the struct, so a shifted member in the real
    // record shows up as a mismatch. The type of the value picks the overload and thus the width:
    // 8 bytes for a double, 4 for an int32_t.
    static void Put(unsigned char* bytes, size_t offset, double v) { memcpy(bytes + offset, &v, sizeof v); }
    static void Put(unsigned char* bytes, size_t offset, int32_t v) { memcpy(bytes + offset, &v, sizeof v); }
};

}  // namespace

TEST_F(EnhancerFixture, SimpleRequestSendsTheExactRecordAndRegion) {
    const std::string out = tree.Folder() + "a/b/c/out.jpg";
    EXPECT_EQ(RunEnhancer(lib, "in.jpg", out.c_str(), 1, 2, 3, 4, 2), 0);
    EXPECT_TRUE(std::filesystem::is_directory(tree.Folder() + "a/b/c"));
    EnhancerDoubleCall c = Last();
    EXPECT_EQ(c.calls, 1);
    // Arguments three, four, six, five: x, y, width, height.
    EXPECT_EQ(c.x, 1);
    EXPECT_EQ(c.y, 2);
    EXPECT_EQ(c.width, 4);
    EXPECT_EQ(c.height, 3);
    EXPECT_EQ(c.mode, 3);
    // The whole record is compared, so each byte not set below must arrive as zero. Here only the
    // type (2) at offset 0, 0.3 at 8 and 30.0 at 96 may differ from zero.
    unsigned char expected[104] = {};
    Put(expected, 0, int32_t{2});
    Put(expected, 8, 0.3);
    Put(expected, 96, 30.0);
    EXPECT_EQ(memcmp(c.param, expected, sizeof expected), 0);

    // A result path needs a folder part: a bare file name is refused just like an empty or a null
    // path.
    struct {
        const char* result;
        int algorithm;
        int code;
    } refused[] = {{"out.jpg", 1, 1}, {"", 1, 1}, {nullptr, 1, 1}};
    for (const auto& r : refused)
        EXPECT_EQ(RunEnhancer(lib, "in.jpg", r.result, 0, 0, 1, 1, r.algorithm), r.code);
    EXPECT_EQ(RunEnhancer(lib, "in.jpg", out.c_str(), 0, 0, 1, 1, 4), 1);  // no simple form
    EXPECT_EQ(RunEnhancer(lib, "in.jpg", out.c_str(), 0, 0, 1, 1, 10), 39);
    EXPECT_EQ(RunEnhancer(lib, "fail.jpg", out.c_str(), 0, 0, 1, 1, 7), 1);
    // Seven requests were made but the double saw two, the first one and one more. The other five
    // were turned down before the library was called.
    EXPECT_EQ(Last().calls, 2);
}

TEST_F(EnhancerFixture, ExtendedRequestPassesOnlyTheAlgorithmsFields) {
    JYR_IET_PARAM caller;
    // Filling the caller's record with a non-zero pattern makes any field that is passed on
    // without belonging to the algorithm visible in the comparison.
    memset(&caller, 0x5a, sizeof caller);  // values everywhere
    caller.type = 3;
    caller.focalFactor = 7;
    const float lens[4] = {0.5f, -0.25f, 0.125f, 2.0f};
    memcpy(caller.lensCoefficients, lens, sizeof lens);
    const std::string out = tree.Folder() + "x/out.jpg";
    EXPECT_EQ(RunEnhancerEx(lib, "in.jpg", out.c_str(), 5, 6, 7, 8, caller), 0);
    unsigned char expected[104] = {};
    Put(expected, 0, int32_t{3});
    Put(expected, 36, int32_t{7});
    // Four floats take 16 bytes, offsets 52 to 67. The 30.0 at offset 96 is expected too, though
    // this caller never sets such a value.
    memcpy(expected + 52, lens, sizeof lens);
    Put(expected, 96, 30.0);
    EXPECT_EQ(memcmp(Last().param, expected, sizeof expected), 0);

    // The same record is used again, so the focal factor and lens values of type 3 are still in
    // it. They must arrive as zero now, with only the two blur fields passed on.
    caller.type = 9;
    caller.blurLength = 4.5;
    caller.blurAngle = 30.0;
    EXPECT_EQ(RunEnhancerEx(lib, "in.jpg", out.c_str(), 5, 6, 7, 8, caller), 0);
    memset(expected, 0, sizeof expected);
    Put(expected, 0, int32_t{9});
    Put(expected, 72, 4.5);
    Put(expected, 80, 30.0);
    Put(expected, 96, 30.0);
    EXPECT_EQ(memcmp(Last().param, expected, sizeof expected), 0);

    caller.type = 12;
    EXPECT_EQ(RunEnhancerEx(lib, "in.jpg", out.c_str(), 5, 6, 7, 8, caller), 39);
}
