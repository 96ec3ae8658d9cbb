// The wall keyboard manager: the keyboard record it builds, its two workers over the client SDK's
// test double with the real keyboard SDK, its log lines and its host notification.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HostNotify.h"
#include "MonideskTestUtil.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "VmsclientFake.h"
#include "WallTestUtil.h"
#include "ZVMatrixMoudle/MartixKeyBoard/KeyBoard.h"
#include "ZVWin32Serial.h"

namespace {

using walltest::Eventually;
using walltest::HostLog;

SKeyBoardInfo Keyboard(int vms, int protocol, int use, const char* serial = "9600,8,N,1", int port = 47) {
    SKeyBoardInfo kb{};
    kb.nVMSID = vms;
    snprintf(kb.szKBName, sizeof kb.szKBName, "kb-%d-%d", vms, protocol);
    kb.nKBType = protocol;
    kb.nKBInputType = KB_ACCESS_SERIAL;
    strcpy(kb.szUsrName, "user");
    strcpy(kb.szPsw, "secret");
    kb.nPort = 9100;
    strcpy(kb.szIP, "127.0.0.9");
    kb.nSerialPort = port;
    strcpy(kb.szSerialParam, serial);
    kb.nSerialType = 3;
    kb.nUseType = use;
    return kb;
}

SDevMatrixIDMap MapItem(int device, int channel, const char* ext) {
    SDevMatrixIDMap item{};
    item.iPlatformID = 3;
    item.iDevID = device;
    item.iDevChannelID = channel;
    item.iChannelType = 101;
    strncpy(item.strChannelExtParam, ext, sizeof item.strChannelExtParam - 1);
    return item;
}

TEST(KeyBoardRecord, SerialSettingsTable) {
    struct Case {
        const char* serial;
        int baud, dataBits;
        char parity;
        int stopBits;
    } cases[] = {
        {"9600,8,N,1", 9600, 8, 'N', 1},
        {"19200,7,E,2", 19200, 7, 'E', 2},
        {"", 0, 0, 'N', 1},
        {"9600", 9600, 0, 'N', 1},
        {"9600,8", 9600, 8, 'N', 1},
        {"9600,x,N,2", 9600, 0, 'N', 1},
        {"abc,8,N,2", 0, 0, 'N', 1},
        {"4800,8,o,2", 4800, 8, 'O', 2},
        {"9600,8,X,2", 9600, 8, 'N', 2},
        {"9600,8,,2", 9600, 8, 'N', 1},
        {"9600,8,N,one", 9600, 8, 'N', 1},
        {" 2400, 8,Mark,2", 2400, 8, 'M', 2},
        {"9600,8, E,1", 9600, 8, 'E', 1},
        {"9600, 7 ,  o , 2", 9600, 7, 'O', 2},
        {"9600,8, ,2", 9600, 8, 'N', 1},
        {"99999999999,8,N,1", 2147483647, 8, 'N', 1},
    };
    for (const Case& c : cases) {
        const ZVKB_KEYBOARD_INFO kb = MakeKeyBoardInfo(3, Keyboard(6, KB_PROTOCOL_PELCO_D, 1, c.serial));
        EXPECT_EQ(kb.baudRate, c.baud) << c.serial;
        EXPECT_EQ(kb.dataBits, c.dataBits) << c.serial;
        EXPECT_EQ(kb.parity, c.parity) << c.serial;
        EXPECT_EQ(kb.stopBits, c.stopBits) << c.serial;
    }
    SKeyBoardInfo full = Keyboard(6, KB_PROTOCOL_DONGSHI, 1);
    memset(full.szKBName, 'k', sizeof full.szKBName);
    const ZVKB_KEYBOARD_INFO kb = MakeKeyBoardInfo(5, full);
    EXPECT_EQ(kb.id, 5);
    EXPECT_EQ(kb.matrixServiceId, 6);
    EXPECT_EQ(std::string(kb.name), std::string(127, 'k')) << "cut to the field, terminated";
    EXPECT_EQ(kb.protocol, KB_PROTOCOL_DONGSHI);
    EXPECT_EQ(kb.accessType, KB_ACCESS_SERIAL);
    EXPECT_EQ(kb.comPort, 47);
    EXPECT_STREQ(kb.reservedText1, "127.0.0.9");
    EXPECT_EQ(kb.reservedValue, 9100);
    EXPECT_STREQ(kb.reservedText2, "user");
    EXPECT_STREQ(kb.reservedText3, "secret");
}

void IgnoreEvent(int, int, int, int, int, void*) {}

class KeyBoardWorkers : public ::testing::Test {
protected:
    void SetUp() override {
        vmsfake::Reset();
        CVideoSDKMgt::GetInstance()->SetLoginHandle(&login);
        SetHostNotifyCallBack(&HostLog::Callback, &host);
        ZVWin32_SetComPortDevice(47, "/nonexistent/keyboard");
        ASSERT_EQ(ZVKB_SDK_Init(IgnoreEvent, nullptr), ZVKB_OK);
    }
    void TearDown() override {
        ZVKB_SDK_UnInit();
        ZVWin32_SetComPortDevice(47, nullptr);
        SetHostNotifyCallBack(nullptr, nullptr);
        CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
        vmsfake::Reset();
    }
    template <class T>
    static void Replies(const char* name, const std::vector<T>& records) {
        std::vector<std::string> items;
        for (const T& record : records) items.push_back(vmsfake::RecordBytes(record));
        vmsfake::SetReplies(name, items);
    }
    void List(const std::vector<SKeyBoardInfo>& keyboards) { Replies("GetKeyBoardInfo", keyboards); }
    void Map(const std::vector<SDevMatrixIDMap>& entries) { Replies("GetMatrixIDMap", entries); }
    // Runs the keyboard worker's body here and waits for the map worker it may start.
    void Run(CKeyBoardMgt& mgr) {
        mgr.SaveKBInfo();
        mgr.StopWorkThreads();
    }
    std::string NoKeyboardText() {
        return "{\"action\":\"OcxMessage\",\"code\":20023,\"data\":{\"description\":\"" +
               mdtest::Gbk("未查找到当前电视墙关联矩阵键盘") + "\"},\"ocxID\":\"ocx-kb\"}\n";
    }

    int login = 0;
    HostLog host;
};

TEST_F(KeyBoardWorkers, TheWallsKeyboardsAreCreatedUnderTheirPlaces) {
    mdtest::TraceCapture trace;
    CKeyBoardMgt mgr;
    mgr.SetOcxID("ocx-kb");
    mgr.SetVMSID(6);
    List({Keyboard(6, KB_PROTOCOL_DONGSHI, 1), Keyboard(7, KB_PROTOCOL_DONGSHI, 1),
          Keyboard(6, KB_PROTOCOL_DONGSHI, 0), Keyboard(6, 9999, 1),
          Keyboard(6, KB_PROTOCOL_PELCO_D, 1, "19200,8,E,2")});
    Map({MapItem(5, 2, "{\"basicparam\":{\"matrixid\":7}}")});
    Run(mgr);
    EXPECT_EQ(mgr.GetCreatedKeys(), (std::vector<int>{0, 4})) << "the refused keyboard stays out";
    EXPECT_EQ(vmsfake::CallNames(), (std::vector<std::string>{"GetKeyBoardInfo", "GetMatrixIDMap"}));
    EXPECT_EQ(vmsfake::Calls()[0].login, &login);
    EXPECT_EQ(mgr.GetDevIDByMatrixID(7), "3_#_5_2_101");
    EXPECT_TRUE(host.Texts().empty());

    const std::vector<std::string> want = {
        mdtest::Gbk("创建键盘对象,vmsid[6],键盘ID[0],名称[kb-6-10000],波特率[9600],串口号[47],键盘厂家[10000]"
                    ",接入类型[2]"),
        mdtest::Gbk("创建键盘对象,vmsid[6],键盘ID[3],名称[kb-6-9999],波特率[9600],串口号[47],键盘厂家[9999],"
                    "接入类型[2]"),
        mdtest::Gbk("创建键盘对象失败,错误码[1]"),
        mdtest::Gbk("创建键盘对象失败，错误码[1]"),
        mdtest::Gbk("创建键盘对象,vmsid[6],键盘ID[4],名称[kb-6-10001],波特率[19200],串口号[47],键盘厂家["
                    "10001],接入类型[2]"),
        mdtest::Gbk("保存摄像机信息,nMatrixID[7],UUID[3_#_5_2_101]"),
    };
    EXPECT_EQ(trace.Texts(), want);
    const std::vector<std::string> headers = trace.Headers();
    ASSERT_EQ(headers.size(), want.size());
    EXPECT_EQ(headers[0].find("[./ZVMatrixMoudle/MartixKeyBoard/KeyBoard.cpp] [CKeyBoardMgt::CreateKBObj] ["),
              0u);
    EXPECT_EQ(headers[3].find("[./ZVMatrixMoudle/MartixKeyBoard/KeyBoard.cpp] [CKeyBoardMgt::SaveKBInfo] ["),
              0u);
    EXPECT_EQ(headers[5].find("[./ZVMatrixMoudle/MartixKeyBoard/KeyBoard.cpp] [GetKBDevIDMapFnCB] ["), 0u);

    // A keyboard released behind the manager's back is logged when the manager releases it.
    ASSERT_EQ(ZVKB_SDK_ReleaseKBObj(0), ZVKB_OK);
    EXPECT_EQ(mgr.ReleaseKBObj(), ZVKB_OK);
    EXPECT_TRUE(trace.Has(mdtest::Gbk("释放键盘对象[0]失败")));
    EXPECT_FALSE(trace.Has(mdtest::Gbk("释放键盘对象[4]失败")));
    EXPECT_TRUE(mgr.GetCreatedKeys().empty());
    EXPECT_EQ(ZVKB_SDK_CreateKBObj(MakeKeyBoardInfo(9, Keyboard(6, KB_PROTOCOL_DONGSHI, 1))), ZVKB_ERR_FAILED)
        << "the keyboard SDK is shut down";
    EXPECT_EQ(mgr.GetDevIDByMatrixID(7), "3_#_5_2_101") << "the map stays until the next run";
}

TEST_F(KeyBoardWorkers, NoKeyboardForTheWallTellsTheHost) {
    struct Case {
        const char* what;
        std::vector<SKeyBoardInfo> list;
        int result;
        bool login;
        const char* log;
    } cases[] = {
        {"empty list", {}, 0, true, nullptr},
        {"other walls or not in use",
         {Keyboard(7, KB_PROTOCOL_DONGSHI, 1), Keyboard(6, KB_PROTOCOL_DONGSHI, 0),
          Keyboard(6, KB_PROTOCOL_DONGSHI, 2)},
         0,
         true,
         nullptr},
        {"request failed",
         {Keyboard(6, KB_PROTOCOL_DONGSHI, 1)},
         10006,
         true,
         "获取键盘信息错误，错误码[10006]"},
        {"no login", {Keyboard(6, KB_PROTOCOL_DONGSHI, 1)}, 0, false, "获取键盘信息错误，错误码[10012]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vmsfake::Reset();
        host.texts.clear();
        mdtest::TraceCapture trace;
        CVideoSDKMgt::GetInstance()->SetLoginHandle(c.login ? &login : nullptr);
        List(c.list);
        vmsfake::SetResult("GetKeyBoardInfo", c.result);
        CKeyBoardMgt mgr;
        mgr.SetOcxID("ocx-kb");
        mgr.SetVMSID(6);
        Run(mgr);
        EXPECT_EQ(host.Texts(), std::vector<std::string>{NoKeyboardText()});
        std::vector<std::string> want;
        if (c.log) want.push_back(mdtest::Gbk(c.log));
        want.push_back(mdtest::Gbk("未查找到当前电视墙关联矩阵键盘"));
        EXPECT_EQ(trace.Texts(), want);
        EXPECT_EQ(vmsfake::CallsOf("GetMatrixIDMap").size(), 0u) << "no map request";
        EXPECT_EQ(vmsfake::CallsOf("GetKeyBoardInfo").size(), c.login ? 1u : 0u);
        EXPECT_TRUE(mgr.GetCreatedKeys().empty());
    }
}

TEST_F(KeyBoardWorkers, MapItemsTable) {
    mdtest::TraceCapture trace;
    CKeyBoardMgt mgr;
    EXPECT_EQ(mgr.GetDevIDByMatrixID(1), "") << "before any run";
    Map({MapItem(1, 1, "{\"basicparam\":{\"matrixid\":1}}"),
         MapItem(1, 2, "{\"basicparam\":{\"matrixid\":0}}"),
         MapItem(1, 3, "{\"basicparam\":{\"matrixid\":-4}}"), MapItem(1, 4, "{\"basicparam\":{}}"),
         MapItem(2, 1, "{\"other\":{\"matrixid\":5}}"), MapItem(2, 2, "not json"),
         MapItem(2, 3, "{\"basicparam\":5}"), MapItem(2, 4, "{\"basicparam\":{\"matrixid\":\"6\"}}"),
         MapItem(2, 5, "{\"basicparam\":{\"matrixid\":9.5}}"),
         MapItem(3, 1, "{\"basicparam\":{\"matrixid\":8}}"),
         MapItem(3, 2, "{\"basicparam\":{\"matrixid\":8,\"name\":\"x\"}}")});
    mgr.SaveDevMatrixIDMap();
    EXPECT_EQ(mgr.GetDevIDByMatrixID(1), "3_#_1_1_101");
    EXPECT_EQ(mgr.GetDevIDByMatrixID(8), "3_#_3_2_101") << "the later item wins";
    for (int number : {0, -4, 5, 6, 9, 2}) EXPECT_EQ(mgr.GetDevIDByMatrixID(number), "") << number;
    const std::vector<std::string> want = {
        mdtest::Gbk("保存摄像机信息,nMatrixID[1],UUID[3_#_1_1_101]"),
        mdtest::Gbk("保存摄像机信息,nMatrixID[0],UUID[3_#_1_2_101]"),
        mdtest::Gbk("保存摄像机信息,nMatrixID[-4],UUID[3_#_1_3_101]"),
        mdtest::Gbk("保存摄像机信息,nMatrixID[0],UUID[3_#_1_4_101]"),
        mdtest::Gbk("摄像机矩阵编号不是整数,已忽略,UUID[3_#_2_4_101],参数[{\"basicparam\":{\"matrixid\":\"6\"}}]"),
        mdtest::Gbk("摄像机矩阵编号不是整数,已忽略,UUID[3_#_2_5_101],参数[{\"basicparam\":{\"matrixid\":9.5}}]"),
        mdtest::Gbk("保存摄像机信息,nMatrixID[8],UUID[3_#_3_1_101]"),
        mdtest::Gbk("保存摄像机信息,nMatrixID[8],UUID[3_#_3_2_101]"),
    };
    EXPECT_EQ(trace.Texts(), want);

    // A failed request leaves the map empty until the next run; so does one without a login.
    vmsfake::SetResult("GetMatrixIDMap", 10006);
    mgr.SaveDevMatrixIDMap();
    EXPECT_EQ(mgr.GetDevIDByMatrixID(1), "");
    EXPECT_TRUE(trace.Has(mdtest::Gbk("获取键盘与设备ID映射关系列表失败，错误码[10006]")));
    vmsfake::SetResult("GetMatrixIDMap", 0);
    mgr.SaveDevMatrixIDMap();
    EXPECT_EQ(mgr.GetDevIDByMatrixID(1), "3_#_1_1_101");
    CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
    mgr.SaveDevMatrixIDMap();
    EXPECT_EQ(mgr.GetDevIDByMatrixID(1), "");
    EXPECT_TRUE(trace.Has(mdtest::Gbk("获取键盘与设备ID映射关系列表失败，错误码[10012]")));

    GetKBDevIDMapFnCB(nullptr, &mgr);
    const SDevMatrixIDMap item = MapItem(1, 1, "{\"basicparam\":{\"matrixid\":1}}");
    GetKBDevIDMapFnCB(&item, nullptr);
    GetKeyBoardInfoCallBack(nullptr, &mgr);
}

TEST_F(KeyBoardWorkers, ReleaseWithoutKeyboardsStillShutsTheSdkDown) {
    CKeyBoardMgt mgr;
    EXPECT_EQ(mgr.ReleaseKBObj(), ZVKB_OK);
    EXPECT_EQ(ZVKB_SDK_CreateKBObj(MakeKeyBoardInfo(1, Keyboard(6, KB_PROTOCOL_DONGSHI, 1))),
              ZVKB_ERR_FAILED);
    EXPECT_EQ(ZVKB_SDK_Init(IgnoreEvent, nullptr), ZVKB_OK)
        << "the wall initialises it again for a next start";
}

TEST_F(KeyBoardWorkers, LookupsReleasesAndRestartsRacingTheWorkers) {
    mdtest::TraceCapture trace;
    List({Keyboard(6, KB_PROTOCOL_DONGSHI, 1), Keyboard(6, KB_PROTOCOL_PELCO_D, 1)});
    Map({MapItem(5, 2, "{\"basicparam\":{\"matrixid\":7}}")});
    vmsfake::SetHook("GetMatrixIDMap", [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
    auto mgr = std::make_unique<CKeyBoardMgt>();
    mgr->SetOcxID("ocx-kb");
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) mgr->GetDevIDByMatrixID(7);
    });
    for (int round = 0; round <= 20; ++round) {
        // What the main wall dialog does on each granted control right, and on a release.
        ZVKB_SDK_Init(IgnoreEvent, nullptr);
        mgr->StopWorkThreads();
        mgr->SetVMSID(6);
        mgr->StartKBWorker();
        if (round % 2) mgr->ReleaseKBObj();
    }
    EXPECT_TRUE(Eventually([&] { return !mgr->GetDevIDByMatrixID(7).empty(); }));
    EXPECT_EQ(mgr->GetDevIDByMatrixID(7), "3_#_5_2_101");
    done = true;
    reader.join();
    mgr->StartKBWorker();
    mgr.reset();  // while the worker may still run
    EXPECT_TRUE(host.Texts().empty());
}

}  // namespace
