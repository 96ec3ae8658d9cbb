// The splicer control: its record texts, the roads it takes, and its info worker, over the client
// SDK's test double and the splicer SDK without a port.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include "MonideskTestUtil.h"
#include "ZVWin32Serial.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "VmsclientFake.h"
#include "WallTestUtil.h"
#include "ZVMatrixMoudle/MatrixSplicer/SplicerCtrl.h"

using walltest::Eventually;
using walltest::Item;
using ZV_Matrix_Moudle::CSplicerCtrl;
using ZV_Matrix_Moudle::SSpliteItem;

namespace {

// Checks the splicer control from its text parsers up to its worker thread. The helpers print
// parsed maps and lists as text, so a table row can hold the whole expected result. The control
// tests hand over a record through the info callback, initialise, send deals and shut down, in
// that order, since a deal before initialisation is refused. The record's usetype picks the road:
// 0 leads to the client SDK's double, which records the calls, and 1 to the splicer SDK on a port
// that cannot open. The double and the login handle outlive a test, so the fixture resets both.
std::string ScreenMap(const char* text) {
    std::map<int, int> map;
    ZV_Matrix_Moudle::ParseSplicerScreen(text, map);
    std::ostringstream out;
    for (const auto& [window, channel] : map) out << window << ":" << channel << " ";
    return out.str();
}

std::string MatrixMap(const char* text) {
    std::map<int, ZV_Matrix_Moudle::SMatrixChannel> map;
    ZV_Matrix_Moudle::ParseMatrixScreen(text, map);
    std::ostringstream out;
    for (const auto& [window, c] : map) {
        // The window number is held twice, as the map's key and inside the channel, and the two
        // must agree.
        EXPECT_EQ(c.window, window);
        out << window << ":" << c.input << "/" << c.output << " ";
    }
    return out.str();
}

std::string Splices(const std::list<SSpliteItem>& list) {
    std::ostringstream out;
    for (const SSpliteItem& s : list) {
        out << s.start << "," << s.end << "," << s.show << "[";
        for (int h : s.hidden) out << h << " ";
        out << "] ";
    }
    return out.str();
}

std::string SpliceList(const char* text) {
    std::list<SSpliteItem> list;
    ZV_Matrix_Moudle::ParseSpliteInfo(text, list);
    return Splices(list);
}

TEST(SplicerTexts, ScreenMapTable) {
    // An item is a channel of two hexadecimal digits, a comma and a window, and the map runs from
    // window to channel: "0A,1;" gives 1:10.
    const std::pair<const char*, const char*> cases[] = {
        {"0A,1;0b,2;", "1:10 2:11 "},
        {"0A,1;0b,2", "1:10 "},  // an item counts with its ';'
        {";0A,1;", ""},          // an empty item ends the list
        {"0A,1;;0B,2;", "1:10 "},
        {",1;0A,2;", "2:10 "},         // ',' first: skipped
        {"0A;0B,2;", "2:11 "},         // no ',': skipped
        {"A,1;0C,3;", "3:12 "},        // one digit: refused
        {"0G,1;Z9,2;0f,3;", "3:15 "},  // not hexadecimal: refused
        {"0A,1;0C,1;", "1:12 "},       // a later item replaces
        {"FF,x;", "0:255 "},           // no number reads 0
        {"0A1,5;", "5:10 "},           // the first two characters are the code
        {"", ""},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(ScreenMap(text), want) << text;
}

TEST(SplicerTexts, MatrixMapTable) {
    // An item is input, output, window, and the map is keyed by the window: "3,7,1;" gives 1:3/7.
    // A missing window reads 0, an item that starts with a comma or has none is skipped, and an
    // empty item ends the list.
    const std::pair<const char*, const char*> cases[] = {
        {"3,7,1;", "1:3/7 "},
        {"3,7,1;4,8,1;", "1:4/8 "},
        {"3,7;", "0:3/7 "},
        {",7,1;5,6,2;", "2:5/6 "},
        {"37;", ""},
        {"3,7,1", ""},
        {"a,b,c;", "0:0/0 "},
        {"-1,9,3;", "3:-1/9 "},
        {"1,2,3;;4,5,6;", "3:1/2 "},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(MatrixMap(text), want) << text;
}

TEST(SplicerTexts, SpliceListTableAndRoundTrips) {
    // An item is start, end and show, then "||" and the hidden indexes. A missing show index reads
    // 0, as in "0,1||1,;".
    const std::pair<const char*, const char*> cases[] = {
        {"0,3,0||1,2,3,;", "0,3,0[1 2 3 ] "},
        {"0,3,0||1,2,3;", "0,3,0[1 2 ] "},  // each hidden index needs its ','
        {"0,3,0;", ""},                     // without "||": refused
        {"0,3,0||;", "0,3,0[] "},
        {"1,2,1||2,;5,6,5||6,;", "1,2,1[2 ] 5,6,5[6 ] "},
        {";0,1,0||1,;", ""},
        {"0,1||1,;", "0,1,0[1 ] "},
        {"0,3,0||1,2,3,", ""},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(SpliceList(text), want) << text;

    // Only texts in the formatter's own form come back unchanged, with a comma after each hidden
    // index. "0,3,0||1,2,3;" would not, because its 3 is lost in parsing.
    for (const char* text : {"0,3,0||1,2,3,;", "", "1,2,1||2,;5,6,5||6,;", "4,7,5||-1,;", "0,0,0||;"}) {
        std::list<SSpliteItem> list;
        ZV_Matrix_Moudle::ParseSpliteInfo(text, list);
        EXPECT_EQ(ZV_Matrix_Moudle::FormatSpliteInfo(list), text);
    }
}

// Windows 1 to 4 get splicer channels 10 to 13, matrix inputs 1 to 4 and matrix outputs 11 to 14.
// Splices count windows from 0, so index 1 in the stored splice means window 2. The numbers in the
// logged errors further down follow from these texts.
SplicerInfo SplicerRecord(int usetype, const char* param = "1,9600,0,0") {
    SplicerInfo info{};
    info.id = 4;
    strcpy(info.name, "splicer");
    info.vmsid = 6;
    info.address = 2;
    info.usetype = usetype;
    strcpy(info.param, param);
    strcpy(info.splicerscreen, "0A,1;0B,2;0C,3;0D,4;");
    strcpy(info.matrixscreen, "1,11,1;2,12,2;3,13,3;4,14,4;");
    strcpy(info.spliteinfo, "0,1,0||1,;");
    return info;
}

class SplicerCtrlRoads : public ::testing::Test {
protected:
    void SetUp() override { vmsfake::Reset(); }
    void TearDown() override {
        // The handle may point at this fixture's login member, so it has to be taken back before
        // the fixture is destroyed.
        CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
        vmsfake::Reset();
    }
    // Only its address is used, as a login handle that is not null.
    int login = 0;
};

TEST_F(SplicerCtrlRoads, EveryDealWaitsForInitialisation) {
    mdtest::TraceCapture trace;
    CSplicerCtrl ctrl;
    ZV_Matrix_Moudle::GetSplicerInfoCallBack(nullptr, &ctrl);
    const SplicerInfo info = SplicerRecord(2);
    ZV_Matrix_Moudle::GetSplicerInfoCallBack(&info, nullptr);
    EXPECT_FALSE(ctrl.HasSplicerInfo()) << "a null record or control is ignored";
    EXPECT_EQ(ctrl.DealStartSplite(Item(0, 1, 0, {1})), 1);
    EXPECT_EQ(ctrl.DealStopSplite(Item(0, 1, 0, {1})), 1);
    EXPECT_EQ(ctrl.DealOpenSplicer(), 1);
    EXPECT_EQ(ctrl.DealCloseSplicer(), 1);
    // Counts the exact line, so four matches for four deals show that each refusal is logged.
    size_t lines = 0;
    for (const std::string& text : trace.Texts()) lines += text == mdtest::Gbk("没有初始化拼接模块");
    EXPECT_EQ(lines, 4u);
    EXPECT_EQ(ctrl.UnInitSplicerCtrl(), 0);
    EXPECT_TRUE(vmsfake::Calls().empty()) << "an uninitialised control stores nothing";
}

TEST_F(SplicerCtrlRoads, ThePlatformRoadPassesSplicesAndResultsThrough) {
    CSplicerCtrl ctrl;
    const SplicerInfo info = SplicerRecord(0);
    ZV_Matrix_Moudle::GetSplicerInfoCallBack(&info, &ctrl);
    EXPECT_TRUE(ctrl.HasSplicerInfo());
    ASSERT_EQ(ctrl.InitSplicerCtrl(), 0);
    std::list<SSpliteItem> list;
    // The record does carry a splice, "0,1,0||1,;", but on this road it does not become active.
    ctrl.GetSpliteList(list);
    EXPECT_TRUE(list.empty()) << "the last splices are the local road's";

    // The braces run all four deals, left to right, before the loop body checks the first result.
    for (int result : {ctrl.DealStartSplite(Item(0, 3, 0, {1, 2, 3})), ctrl.DealStopSplite(Item(0, 3, 0, {})),
                       ctrl.DealOpenSplicer(), ctrl.DealCloseSplicer()})
        EXPECT_EQ(result, 10012) << "no login";
    EXPECT_TRUE(vmsfake::Calls().empty());

    CVideoSDKMgt::GetInstance()->SetLoginHandle(&login);
    // A value set for one call only: 42 must come back from the stop while the other deals still
    // return 0.
    vmsfake::SetResult("StopSplite_V4", 42);
    EXPECT_EQ(ctrl.DealStartSplite(Item(0, 3, 2, {1, 2, 3})), 0);
    EXPECT_EQ(ctrl.DealStopSplite(Item(4, 5, 4, {})), 42);
    EXPECT_EQ(ctrl.DealOpenSplicer(), 0);
    EXPECT_EQ(ctrl.DealCloseSplicer(), 0);
    const auto calls = vmsfake::Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].name, "StartSplite_V4");
    EXPECT_EQ(calls[0].login, &login);
    // The order is start, end, show, the number of hidden indexes, then the indexes. Show index 2
    // is also in the hidden list and still goes through, since this road leaves the windows
    // unchecked.
    EXPECT_EQ(calls[0].ints, (std::vector<long long>{0, 3, 2, 3, 1, 2, 3}));
    EXPECT_EQ(calls[1].name, "StopSplite_V4");
    // Indexes 4 and 5 would be windows 5 and 6, which the record does not have, and the call is
    // made all the same. An empty hidden list is sent as a count of 0.
    EXPECT_EQ(calls[1].ints, (std::vector<long long>{4, 5, 4, 0}));
    EXPECT_EQ(calls[2].name, "OpenSplite_V4");
    EXPECT_EQ(calls[3].name, "CloseSplite_V4");
    EXPECT_EQ(ctrl.UnInitSplicerCtrl(), 0);
    EXPECT_EQ(vmsfake::Calls().size(), 4u) << "the platform road stores no splices";
    EXPECT_FALSE(ctrl.HasSplicerInfo()) << "reset";
    EXPECT_EQ(ctrl.DealOpenSplicer(), 1);
}

TEST_F(SplicerCtrlRoads, TheLocalRoadChecksWindowsBeforeSendingAnything) {
    mdtest::TraceCapture trace;
    // Points port 47 at a path that does not exist, so opening it fails whatever hardware the
    // machine has. The mapping outlasts the control and is removed at the end of the test.
    ZVWin32_SetComPortDevice(47, "/nonexistent/splicer");
    CSplicerCtrl ctrl;
    const SplicerInfo info = SplicerRecord(1, "47,9600,0,0");
    ZV_Matrix_Moudle::GetSplicerInfoCallBack(&info, &ctrl);
    EXPECT_EQ(ctrl.InitSplicerCtrl(), 1) << "the splicer's port does not open";
    EXPECT_TRUE(trace.Has(mdtest::Gbk("拼接器对象,ID[4],创建失败,错误码[1]")));
    // The 9,9,9 entry is a marker: finding it after the call shows that GetSpliteList adds to the
    // caller's list and does not empty it.
    std::list<SSpliteItem> list{Item(9, 9, 9, {})};
    ctrl.GetSpliteList(list);
    EXPECT_EQ(Splices(list), "0,1,0[1 ] 9,9,9[] ") << "the last splices become the active ones, in front";
    // Initialised again (the wall laid out once more): the last splice is active once.
    EXPECT_EQ(ctrl.InitSplicerCtrl(), 1);
    list.clear();
    ctrl.GetSpliteList(list);
    EXPECT_EQ(Splices(list), "0,1,0[1 ] ");

    // Start 0 and end 3 are windows 1 and 4, both known; show index 4 would be window 5, which the
    // record lacks.
    EXPECT_EQ(ctrl.DealStartSplite(Item(0, 3, 4, {1})), 1);
    EXPECT_TRUE(
        trace.Has(mdtest::Gbk("ID[4],窗口索引无效,开始窗口索引[0],结束窗口索引[3],显示窗口索引[4],")));
    // One unknown hidden index refuses the whole splice, even though index 1 in the same list is
    // valid.
    EXPECT_EQ(ctrl.DealStartSplite(Item(0, 3, 0, {7, 1})), 1);
    EXPECT_TRUE(trace.Has(mdtest::Gbk("ID[4],窗口索引[7]无效")));
    // An index becomes a window number by adding 1, which would overflow here, so it must be
    // refused before the addition.
    EXPECT_EQ(ctrl.DealStartSplite(Item(0, 3, 0, {INT_MAX})), 1) << "no window number past INT_MAX";
    // Windows known, but the splicer SDK has no splicer 4: its answer comes back.
    EXPECT_EQ(ctrl.DealStartSplite(Item(0, 3, 0, {1, 2})), 18);
    // Show index 0 is window 1 with matrix input 1, and hidden index 1 is window 2 with matrix
    // output 12. The shown picture is thus switched to the hidden window's output.
    EXPECT_TRUE(
        trace.Has(mdtest::Gbk("开始拼接,ID[4],矩阵切换指令执行出错,输入通道[1],输出通道[12],错误码[18]")));
    EXPECT_EQ(ctrl.DealOpenSplicer(), 18);
    EXPECT_TRUE(trace.Has(mdtest::Gbk("打开拼接器,ID[4],指令执行出错,错误码[18]")));
    EXPECT_EQ(ctrl.DealCloseSplicer(), 18);
    EXPECT_TRUE(trace.Has(mdtest::Gbk("关闭拼接器,ID[4],指令执行出错,错误码[18]")));
    // Stopping gives hidden window 2 its own input back, 2 to output 12, and ends the splice over
    // channels 10 to 11. Both errors are logged, so one failed command does not keep the other
    // from being tried.
    EXPECT_EQ(ctrl.DealStopSplite(Item(0, 1, 0, {1})), 18);
    EXPECT_TRUE(
        trace.Has(mdtest::Gbk("停止拼接,ID[4],矩阵切换指令执行出错,输入通道[2],输出通道[12],错误码[18]")));
    EXPECT_TRUE(
        trace.Has(mdtest::Gbk("停止拼接,ID[4],拼接指令执行出错,开始通道[10],结束通道[11],错误码[18]")));
    // The empty list also shows that the failed start of 0 to 3 was never added to the active
    // splices.
    list.clear();
    ctrl.GetSpliteList(list);
    EXPECT_EQ(Splices(list), "") << "a failed stop still forgets the splice";

    // Shutdown stores the active splices; without a login that fails and is logged.
    EXPECT_EQ(ctrl.UnInitSplicerCtrl(), 0);
    // The failed save does not reach the caller, as the shutdown still returns 0. It is attempted
    // even though no splice is active any more.
    EXPECT_TRUE(trace.Has(mdtest::Gbk("保存最后的拼接结果失败,ID[4],销毁失败,错误码[10012]")));
    list.clear();
    ctrl.GetSpliteList(list);
    EXPECT_TRUE(list.empty());
    ZVWin32_SetComPortDevice(47, nullptr);
}

TEST_F(SplicerCtrlRoads, TheInfoWorkerRacingTheWallDialog) {
    mdtest::TraceCapture trace;
    CVideoSDKMgt::GetInstance()->SetLoginHandle(&login);
    const SplicerInfo info = SplicerRecord(0);
    // The worker's request is answered with the raw bytes of this record.
    vmsfake::SetReplies("GetSplicerInfo_V4", {vmsfake::RecordBytes(info)});
    CSplicerCtrl ctrl;
    std::atomic<bool> done{false};
    // Stands for the wall dialog: it reads and deals while the worker may be storing new info.
    // Results are ignored because they depend on timing.
    std::thread gui([&] {
        while (!done) {
            std::list<SSpliteItem> list;
            ctrl.GetSpliteList(list);
            ctrl.HasSplicerInfo();
            ctrl.DealOpenSplicer();
            ctrl.ParseSpliteCfgInfo();
        }
    });
    // Repeated starts without a pause let a new request come while an earlier one may still be
    // running.
    for (int i = 0; i < 30; ++i) ctrl.StartGetSplicerInfo();
    // The record arrives on the worker's thread, so the test has to poll for it before it can
    // initialise.
    EXPECT_TRUE(Eventually([&] { return ctrl.HasSplicerInfo(); }));
    EXPECT_EQ(ctrl.InitSplicerCtrl(), 0);
    // The thread uses ctrl and done by reference, so it must end before the shutdown and before
    // these locals go away.
    done = true;
    gui.join();
    EXPECT_EQ(ctrl.UnInitSplicerCtrl(), 0);

    vmsfake::SetResult("GetSplicerInfo_V4", 10006);
    // Called directly, without the worker, so the outcome can be checked at once.
    ctrl.GetSplicerInfo();
    EXPECT_TRUE(trace.Has(mdtest::Gbk("获取拼接器信息失败!,错误码[10006]")));
    EXPECT_FALSE(ctrl.HasSplicerInfo());
}

}  // namespace
