// The TV wall's services over the client SDK against the platform simulator: the wall list and
// channel entries, service states pushed by the platform, the splicer on both roads (the local
// one on a socat pty with a python3 peer checking every frame), and keyboards opened from the
// platform's list on ptys.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "HostNotify.h"
#include "KeyboardVectors.h"
#include "MonideskTestUtil.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "WallTestUtil.h"
#include "ZVMatrixMoudle/MartixKeyBoard/KeyBoard.h"
#include "ZVMatrixMoudle/MatrixData/MatrixInfoMgt.h"
#include "ZVMatrixMoudle/MatrixData/MatrixServiceMange.h"
#include "ZVMatrixMoudle/MatrixSplicer/SplicerCtrl.h"
#include "zv_com_line.h"
#include "zv_test_support.h"

using walltest::Eventually;
using walltest::HostLog;
using walltest::Item;
using ZV_Matrix_Moudle::CSplicerCtrl;
using ZV_Matrix_Moudle::SSpliteItem;

namespace {

std::string Script() {
    return zvtest::SourceDir() + "/tests/Monidesk/ZVMatrixMoudle/wall_peer.py";
}

// What the window registry's status router does with the pushed service states.
void StatusRouter(void*, const MatrixSynInfo* info, int, void*) {
    CMatrixServiceMange* store = CMatrixServiceMange::GetInstance();
    // The type code chooses the struct, and the length has to equal its size before the cast; a
    // record that fails either check is dropped silently. The store comes from the singleton, so
    // the user pointer given at registration is not read.
    if (info->iOperType == 0 && info->length == sizeof(SMatrixSvrState))
        store->UpdateMasterState(*static_cast<const SMatrixSvrState*>(info->data));
    if (info->iOperType == 5 && info->length == sizeof(SMatrixSlaveSvrInfo))
        store->UpdateSlaveState(*static_cast<const SMatrixSlaveSvrInfo*>(info->data));
    if (info->iOperType == 2 && info->length == sizeof(SMatrixDecoderInfo))
        store->UpdateDecoderState(*static_cast<const SMatrixDecoderInfo*>(info->data));
}

// Fixture for the tests in this file. Start brings up the simulator with a scenario and logs the
// SDK in; Command makes the simulator act during a test, and Received reads back what reached it.
class WallPeer : public ::testing::Test {
protected:
    // Returns void because the ASSERT macros need that. Each test calls it itself, since each has
    // its own scenario and some need their ptys up before it.
    void Start(const std::string& scenario) {
        zvtest::WriteFile(Scenario(), scenario);
        // Two devices with four channels each make eight channels. The keyboard test counts on
        // this: matrix number 7 is device 2, channel 3 (4 + 3), and number 9 finds nothing.
        port =
            simulator.StartServer({zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py",
                                   "--platform-id", "3", "--devices", "2", "--channels", "4", "--scenario",
                                   Scenario(), "--record", dir.File("record.jsonl")});
        ASSERT_GT(port, 0);
        ASSERT_EQ(ROZediv_SDK_Init(), 0);
        ASSERT_EQ(ROZediv_SDK_Login(&login, "127.0.0.1", port, "user", "pass", 0), 0);
        CVideoSDKMgt::GetInstance()->SetLoginHandle(login);
    }
    void TearDown() override {
        // CVideoSDKMgt is a singleton that outlives the test, so it has to give up the handle
        // before the logout ends it.
        CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
        SetHostNotifyCallBack(nullptr, nullptr);
        // login is still null when Start stopped before the login.
        if (login) ROZediv_SDK_Logout(login);
        ROZediv_SDK_UnInit();
        simulator.Stop();
    }
    std::string Scenario() const { return dir.File("scenario.json"); }
    void Command(const std::string& line) { walltest::SimulatorCommand(simulator, line); }
    // One text for each recorded request with this command number, so a test can count requests or
    // compare their bodies.
    std::vector<std::string> Received(int command) {
        return walltest::SimulatorReceived(dir.File("record.jsonl"), command);
    }

    // Declared first and so destroyed last: the simulator writes its record into this directory.
    zvtest::TempDir dir;
    zvtest::ChildProcess simulator;
    int port = 0;
    void* login = nullptr;
};

TEST_F(WallPeer, WallListChannelEntriesAndServiceStates) {
    std::string longName;
    // Seventy characters of three UTF-8 bytes each, 210 bytes in all, put a long multibyte name
    // into the list next to the short ones.
    for (int i = 0; i < 70; ++i) longName += "墙";
    Start(R"({"ocx": "wall-ocx", "wall": {"walls": [
        {"id": 9, "name": "大屏-九", "grid": [1, 1]},
        {"id": 6, "name": "wall-6"},
        {"id": 9, "name": "second nine"},
        {"id": 3, "name": ")" +
          longName + R"("}]}})");
    CMatrixInfoMgt* info = CMatrixInfoMgt::GetInstance();
    // The singleton may still hold walls from an earlier test, and the wait below would then
    // succeed on old data.
    info->ReplaceMatrixInfo({});
    info->SetOcxParam(R"({"ocxID":"wall-ocx"})");
    info->StartGetMatrixInfo();
    std::string split;
    // The fetch runs in the background, so the test polls until wall 6 has its layout; the same
    // call fills split.
    ASSERT_TRUE(Eventually([&] { return info->GetSplitScreenCfg(6, split) == 1; }));
    // The scenario gives wall 6 no grid, so the layout checked here comes from the simulator's
    // default.
    EXPECT_NE(split.find("<SCREEN4><CONFIG SCREENID=\"4\" WNDNUM=\"4\""), std::string::npos) << split;

    HostLog host;
    ASSERT_EQ(info->GetMatrixInfoList(&HostLog::Callback, &host), 0);
    ASSERT_EQ(host.Texts().size(), 1u);
    // The list goes over as hex so that its quotes and non-ASCII bytes survive the command line.
    // The script compares it with the scenario file and prints equal on success.
    const auto compared =
        zvtest::RunProcess({zvtest::Python(), Script(), "list", Scenario(), mdtest::Hex(host.Texts()[0])});
    EXPECT_EQ(compared.out, "equal\n") << compared.err;

    // Screen 2 of wall 6 is fed by slave service 11 through decoder 102; the wall window's check
    // follows the states the platform pushes.
    std::string name;
    MatrixWndBinding entry;
    ASSERT_EQ(info->GetScreenChnCfg(6, 2, name, entry), 1);
    EXPECT_EQ(name, "wall-6");
    EXPECT_EQ(std::make_tuple(entry.SCREENID, entry.VMDCSID, entry.DCID, entry.CHN),
              std::make_tuple(2, 11, 102, 2));
    // This failed lookup is handed the same entry, and the checks below still read slave 11 and
    // decoder 102 from it, so a miss must leave the entry as it was.
    EXPECT_EQ(info->GetScreenChnCfg(9, 2, name, entry), 0) << "wall 9 has one screen";

    CMatrixServiceMange* store = CMatrixServiceMange::GetInstance();
    store->ClearState();
    // Registered after the clearing and before the first command, so that the store holds just
    // what this test pushes.
    ASSERT_EQ(ROZediv_SDK_SetMatrixStatusSynNotify(StatusRouter, store), 0);
    Command("wallstate slave 11 1");
    Command("wallstate decoder 102 1");
    Command("wallstate master 6 1");
    std::string slaveName, decoderName;
    // The slave needs no wait of its own, because its state was sent before the two awaited here.
    ASSERT_TRUE(Eventually([&] {
        return store->GetMasterState() == 1 &&
               store->GetDecoderState(entry.VMDCSID, entry.DCID, decoderName) == 1;
    }));
    EXPECT_EQ(decoderName, "decoder-2");
    EXPECT_EQ(store->GetSlaveState(entry.VMDCSID, slaveName), 1);
    EXPECT_EQ(slaveName, "slave-11");
    Command("wallstate slave 11 0");
    ASSERT_TRUE(Eventually([&] { return store->GetSlaveState(11, slaveName) == 0; }));
    // Checked without a wait: once the slave reads 0, its decoder must already be gone as well.
    EXPECT_EQ(store->GetDecoderState(11, 102, decoderName), 0);
    Command("wallstate slave 11 1");
    ASSERT_TRUE(Eventually([&] { return store->GetSlaveState(11, slaveName) == 1; }));
    EXPECT_EQ(store->GetDecoderState(11, 102, decoderName), 0) << "the decoder went with its slave";
    Command("wallstate master 6 0");
    ASSERT_TRUE(Eventually([&] { return store->GetMasterState() == 0; }));
    // Both singletons are left empty for the tests that follow.
    store->ClearState();
    info->ReplaceMatrixInfo({});
}

TEST_F(WallPeer, LocalSplicerFramesAndTheLastSplicesAcrossAShutdown) {
    // The number is the first field of the splicer's param, and the line has to exist before the
    // splicer opens it.
    zvtest::ComLine line(31);
    ASSERT_TRUE(line.ok());
    // A matrixscreen entry reads input, output, screen; splicerscreen gives the splicer's code for
    // a screen in hex. Items count windows from 0, so window 2 is the third entry: input -1,
    // output 23, code 0C. The address 5 comes back in each matrix frame.
    Start(R"({"wall": {"splicer": {"usetype": 1, "id": 2, "param": "31,19200,0,0", "address": 5,
        "splicerscreen": "0A,1;0B,2;0C,3;0D,4;", "matrixscreen": "1,21,1;2,22,2;-1,23,3;4,24,4;"}}})");
    mdtest::TraceCapture trace;
    // Each call takes the next frame from the peer, so the order of these calls is also the order
    // required on the line.
    auto expectFrame = [&](const std::string& frame) {
        const std::string answer = line.peer->Command("frame " + frame);
        EXPECT_EQ(answer.rfind("match ", 0), 0u) << frame << ": " << answer;
    };
    {
        // The scope ends this controller before the next one opens the same line.
        CSplicerCtrl ctrl;
        ctrl.StartGetSplicerInfo();
        ASSERT_TRUE(Eventually([&] { return ctrl.HasSplicerInfo(); }));
        ASSERT_EQ(ctrl.InitSplicerCtrl(), 0);
        EXPECT_TRUE(zvtest::SttyWords(line.pty.nearEnd()).count("19200"))
            << "the port runs at the record's speed";

        // The shown window's input goes to every covered window, then the block is spliced.
        ASSERT_EQ(ctrl.DealStartSplite(Item(0, 3, 0, {1, 2, 3})), 0);
        // Window 0 is shown and has input 1, which goes to outputs 22, 23 and 24 of windows 1 to
        // 3. Its own output 21 gets no frame.
        expectFrame("matrix 5 1 22");
        expectFrame("matrix 5 1 23");
        expectFrame("matrix 5 1 24");
        // Codes 0A to 0D are 10 to 13 in decimal; the last field is 1 to join the block and 0 to
        // release it.
        expectFrame("splice 10 13 1");
        ASSERT_EQ(ctrl.DealOpenSplicer(), 0);
        expectFrame("power 1");

        // Window 3 has no valid input of its own: its switch fails and the stop goes on.
        EXPECT_EQ(ctrl.DealStopSplite(Item(0, 3, 0, {1, 2, 3})), 0);
        // The stop gives each covered window its own input back: 2 to output 22 and 4 to output
        // 24. Input -1 for output 23 sends no frame and leaves only the log line checked below.
        expectFrame("matrix 5 2 22");
        expectFrame("matrix 5 4 24");
        expectFrame("splice 10 13 0");
        EXPECT_TRUE(trace.Has(
            mdtest::Gbk("停止拼接,ID[2],矩阵切换指令执行出错,输入通道[-1],输出通道[23],错误码[6]")));

        // This splice is not stopped, so it is the one stored at the shutdown.
        ASSERT_EQ(ctrl.DealStartSplite(Item(0, 1, 0, {1})), 0);
        expectFrame("matrix 5 1 22");
        expectFrame("splice 10 11 1");

        // The host asks for the wall it holds once more: the record is fetched and the wall laid
        // out again, and the splicer in use goes on on its line.
        ctrl.StartGetSplicerInfo();
        ASSERT_TRUE(Eventually([&] { return ctrl.HasSplicerInfo(); }));
        EXPECT_EQ(ctrl.InitSplicerCtrl(), 0);
        // This line in the log would mean that the second init tried to create the splicer again
        // instead of keeping the one in use.
        EXPECT_FALSE(trace.Has(mdtest::Gbk("拼接器对象,ID[2],创建失败,错误码[6]")));
        ASSERT_EQ(ctrl.DealCloseSplicer(), 0);
        expectFrame("power 0");
        EXPECT_EQ(ctrl.UnInitSplicerCtrl(), 0);
    }
    // The stored text reads start 0, end 1, shown 0, then the hidden windows after the bars. The
    // block from 0 to 3 is missing because it was stopped.
    EXPECT_EQ(Received(1117), std::vector<std::string>{R"({"szLastSplite":"0,1,0||1,;"})"});

    // The next start finds the stored splice active again.
    CSplicerCtrl next;
    next.StartGetSplicerInfo();
    ASSERT_TRUE(Eventually([&] { return next.HasSplicerInfo(); }));
    ASSERT_EQ(next.InitSplicerCtrl(), 0);
    std::list<SSpliteItem> active;
    next.GetSpliteList(active);
    ASSERT_EQ(active.size(), 1u);
    // The stored text 0,1,0||1, has to come back as the same item that was started before the
    // shutdown.
    EXPECT_EQ(
        std::make_tuple(active.front().start, active.front().end, active.front().show, active.front().hidden),
        std::make_tuple(0, 1, 0, std::vector<int>{1}));
    // An empty answer shows that the stored splice was taken over without sending its frames
    // again.
    EXPECT_EQ(line.peer->Command("read 64 200"), "data ") << "nothing else was sent";
    EXPECT_EQ(next.UnInitSplicerCtrl(), 0);
    // The second shutdown stores once more, as its splice is still active.
    EXPECT_EQ(Received(1117).size(), 2u);
    EXPECT_EQ(Received(1105).size(), 0u) << "the local road leaves the platform out";
}

TEST_F(WallPeer, PlatformSplicerRoad) {
    // With usetype 0 the same calls become requests to the platform, and no serial line is set up.
    Start(R"({"wall": {"splicer": {"usetype": 0}}})");
    CSplicerCtrl ctrl;
    ctrl.StartGetSplicerInfo();
    ASSERT_TRUE(Eventually([&] { return ctrl.HasSplicerInfo(); }));
    ASSERT_EQ(ctrl.InitSplicerCtrl(), 0);
    EXPECT_EQ(ctrl.DealStartSplite(Item(0, 3, 2, {1, 2, 3})), 0);
    EXPECT_EQ(ctrl.DealStopSplite(Item(0, 3, 2, {1, 2, 3})), 0);
    EXPECT_EQ(ctrl.DealOpenSplicer(), 0);
    EXPECT_EQ(ctrl.DealCloseSplicer(), 0);
    EXPECT_EQ(ctrl.UnInitSplicerCtrl(), 0);
    // Compared as text, so the order of the keys counts. Window 2 is both the shown one and in the
    // hidden list, and the list goes out unchanged.
    const std::string splice = R"({"end":3,"hidewnd":[1,2,3],"show":2,"start":0})";
    // Start and stop carry the same body and differ only in the command number.
    EXPECT_EQ(Received(1105), std::vector<std::string>{splice});
    EXPECT_EQ(Received(1107), std::vector<std::string>{splice});
    EXPECT_EQ(Received(1109).size(), 1u);
    EXPECT_EQ(Received(1111).size(), 1u);
    EXPECT_EQ(Received(1117).size(), 0u) << "nothing stored on the platform road";
}

// Keyboard events, by keyboard id.
struct Events {
    // Guards byId, which the callback fills while the test polls it.
    std::mutex lock;
    std::map<int, std::vector<kbtest::Command>> byId;
    static void Callback(int id, int, int command, int param1, int param2, void* user) {
        auto* self = static_cast<Events*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        self->byId[id].emplace_back(command, param1, param2);
    }
    // Returns a copy made under the lock, so the caller can walk it while events still come in. An
    // id without events gives an empty list.
    std::vector<kbtest::Command> Of(int id) {
        std::lock_guard<std::mutex> guard(lock);
        return byId[id];
    }
    // Without the answers to probes still on their way.
    std::vector<kbtest::Command> After(int id, int probeCommand) {
        std::vector<kbtest::Command> out;
        // Of takes the lock itself; holding it here too would deadlock, as std::mutex is not
        // recursive.
        for (const kbtest::Command& c : Of(id))
            if (std::get<0>(c) != probeCommand) out.push_back(c);
        return out;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(lock);
        byId.clear();
    }
};

// The keyboard opens its port on a worker of its own and drops what came before: sends the probe
// until the keyboard answers.
bool Probe(Events& events, int id, zvtest::ComLine& line, const std::string& probe) {
    return Eventually([&] {
        // The probe may go out several times before the first answer, so more answers can follow
        // later; After filters those out. The id must have no events yet, or the wait ends at
        // once.
        line.peer->Write(probe);
        return !events.Of(id).empty();
    });
}

TEST_F(WallPeer, KeyboardsFromThePlatformsListResolveCamerasThroughTheMatrixMap) {
    // Only these two ports get a pty, since the other two entries of the list must not be opened.
    zvtest::ComLine pelco(42), dongshi(44);
    ASSERT_TRUE(pelco.ok() && dongshi.ok());
    // Places 0 to 3: the first entry belongs to wall 7 and the third has nUseType 0, which leaves
    // places 1 and 3 for wall 6.
    Start(R"({"wall": {"keyboards": [
        {"nVMSID": 7, "szKBName": "other wall", "nKBType": 10000, "nKBInputType": 2, "nSerialPort": 41,
         "szSerialParam": "9600,8,N,1", "nUseType": 1},
        {"nVMSID": 6, "szKBName": "pelco", "nKBType": 10001, "nKBInputType": 2, "nSerialPort": 42,
         "szSerialParam": "9600,8,N,1", "nUseType": 1},
        {"nVMSID": 6, "szKBName": "spare", "nKBType": 10000, "nKBInputType": 2, "nSerialPort": 43,
         "szSerialParam": "9600,8,N,1", "nUseType": 0},
        {"nVMSID": 6, "szKBName": "desk", "nKBType": 10000, "nKBInputType": 2, "nSerialPort": 44,
         "szSerialParam": "19200,8,N,1", "nUseType": 1}]}})");
    // Declared before the manager, so it is still alive while the manager's keyboards can call
    // back into it.
    Events events;
    ASSERT_EQ(ZVKB_SDK_Init(&Events::Callback, &events), ZVKB_OK);
    CKeyBoardMgt mgr;
    mgr.SetOcxID("ocx-kb");
    // A stop with nothing running must do no harm, and the start below has to work after it.
    mgr.StopWorkThreads();
    mgr.SetVMSID(6);
    ASSERT_EQ(mgr.StartKBWorker(), 1);
    // The seventh video channel of the tree (device 2, channel 3) has matrix number 7.
    ASSERT_TRUE(Eventually([&] { return !mgr.GetDevIDByMatrixID(7).empty(); }));
    // Platform 3, device 2 and channel 3 show up in the node's name.
    EXPECT_EQ(mgr.GetDevIDByMatrixID(7), "3_#_2_3_101");
    EXPECT_EQ(mgr.GetCreatedKeys(), (std::vector<int>{1, 3})) << "keys are places in the list";
    EXPECT_EQ(Received(1018).size(), 1u);
    EXPECT_EQ(Received(1020).size(), 1u);

    // A Pelco-D frame on the second keyboard's line comes under its place in the list.
    ASSERT_TRUE(Probe(events, 1, pelco, kbtest::PelcoD(1, 0, 0x08, 0, 0x3F)));
    // Only the first event is compared because repeated probes can add more. The tilt speed 0x3F
    // in the frame is reported as 25.
    EXPECT_EQ(events.Of(1).front(), (kbtest::Command{KB_CMD_PTZ_UP, 0, 25}));

    // The operator on the DongShi keyboard selects screen 2 and calls camera 7 onto it: the wall
    // finds the camera's node through the map.
    ASSERT_TRUE(Probe(events, 3, dongshi, kbtest::Number("1") + kbtest::Key(0x11)));
    // Drops the answers to the probe that are already here; After skips the ones that arrive
    // later.
    events.Clear();
    ASSERT_TRUE(dongshi.peer->Write(kbtest::Number("2") + kbtest::Key(0x10) + kbtest::Number("7") +
                                    kbtest::Key(0x0D)));
    // Waits for two events other than the probe's, so a late mode answer cannot be taken for one
    // of them.
    ASSERT_TRUE(Eventually([&] { return events.After(3, KB_CMD_SET_MODE).size() >= 2; }));
    const std::vector<kbtest::Command> got = events.After(3, KB_CMD_SET_MODE);
    EXPECT_EQ(got[0], (kbtest::Command{KB_CMD_SELECT_SCREEN, 0, 2}));
    // The camera command carries camera 7 first and then screen 2, which the keyboard remembered
    // from the selection before it.
    EXPECT_EQ(got[1], (kbtest::Command{KB_CMD_CAMERA_TO_SCREEN, 7, 2}));
    EXPECT_EQ(mgr.GetDevIDByMatrixID(std::get<1>(got[1])), "3_#_2_3_101");
    EXPECT_EQ(mgr.GetDevIDByMatrixID(9), "") << "only eight channels";

    EXPECT_EQ(mgr.ReleaseKBObj(), ZVKB_OK);
    EXPECT_TRUE(mgr.GetCreatedKeys().empty());
}

TEST_F(WallPeer, NoKeyboardOfTheWallInThePlatformsList) {
    Start(R"({"wall": {"keyboards": [{"nVMSID": 7, "szKBName": "other wall", "nKBType": 10000,
        "nKBInputType": 2, "nSerialPort": 41, "szSerialParam": "9600,8,N,1", "nUseType": 1}]}})");
    HostLog host;
    // Set before the worker starts, so that its message cannot be missed.
    SetHostNotifyCallBack(&HostLog::Callback, &host);
    // No keyboard is opened in this test, so no event callback is given.
    ASSERT_EQ(ZVKB_SDK_Init(nullptr, nullptr), ZVKB_OK);
    CKeyBoardMgt mgr;
    mgr.SetOcxID("ocx-kb");
    mgr.SetVMSID(6);
    ASSERT_EQ(mgr.StartKBWorker(), 1);
    ASSERT_TRUE(Eventually([&] { return !host.Texts().empty(); }));
    // The worker is stopped before the texts are compared, so the exact comparison also proves
    // that the message came just once.
    mgr.StopWorkThreads();
    EXPECT_EQ(host.Texts(),
              std::vector<std::string>{
                  "{\"action\":\"OcxMessage\",\"code\":20023,\"data\":{\"description\":\"" +
                  mdtest::Gbk("未查找到当前电视墙关联矩阵键盘") + "\"},\"ocxID\":\"ocx-kb\"}\n"});
    EXPECT_EQ(Received(1020).size(), 0u) << "no map without a keyboard";
    EXPECT_EQ(mgr.ReleaseKBObj(), ZVKB_OK);
}

}  // namespace
