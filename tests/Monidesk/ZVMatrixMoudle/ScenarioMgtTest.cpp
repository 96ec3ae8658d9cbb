// The scenario manager over the client SDK's test double: loading, the host's operations and their
// refusals, state pushes, the editor's checks and the texts the host receives.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "GuiTestSupport.h"
#include "MonideskTestUtil.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "VmsclientFake.h"
#include "WallTestUtil.h"
#include "ZVMatrixMoudle/MatrixData/MatrixServiceMange.h"
#include "ZVMatrixMoudle/MatrixScenario/MatrixScenarioMgt.h"
#include "ZVWin32CodePage.h"

namespace {

// Each screen gets one window and the single channel id * 10, so screen 2 shows channel 20. The
// poll interval and the mode are the same for every plan built here.
ScenarioPlan Plan(int id, int wall, const char* name, int ctrl, int start, int run, std::vector<int> screens) {
    ScenarioPlan p;
    p.scenarioId = id;
    p.wallId = wall;
    strncpy(p.name, name, sizeof p.name - 1);
    p.ctrlType = ctrl;
    p.startTime = start;
    p.runTime = run;
    p.pollInterval = 20;
    p.configMode = 2;
    for (int s : screens) p.screens[s] = ScenarioScreen{s, 1, {s * 10}};
    return p;
}

// Local seconds of a date in the fixed zone.
long long Local(int y, int mo, int d, int h, int mi, int s) {
    // mktime reads the fields as local time, so this gives the intended value only after SetUp has
    // set the zone. tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // A negative value leaves it to mktime to work out whether daylight saving applies.
    t.tm_isdst = -1;
    return mktime(&t);
}

// The manager, the SDK double and the master state are shared by the whole process, so both SetUp
// and TearDown clear them; otherwise one test's plans or calls would leak into the next. Tests put
// plans in either through Load, which takes the real loading path, or through StorePlan, which
// bypasses the SDK.
class ScenarioMgt : public guitest::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // The list texts contain local times, so a fixed zone keeps them equal on every machine.
        // tzset makes the C library pick up the changed variable.
        setenv("TZ", "Asia/Shanghai", 1);
        tzset();
        mgr->CleanUp();
        vmsfake::Reset();
        CVideoSDKMgt::GetInstance()->SetLoginHandle(&login);
        // The second value, 1, marks the master of wall 6 as online. With 0 the export refuses
        // every operation, as a later test checks.
        CMatrixServiceMange::GetInstance()->UpdateMasterState(SMatrixSvrState{6, 1});
        // The wall id comes with a load (an empty one here, unheard).
        mgr->InitScenarioList(6);
        // The loader runs on its own thread. It has to finish before the Reset below, or its SDK
        // calls could land in the log that the test counts.
        mgr->WaitLoader();
        vmsfake::Reset();
        // Set after the first load, so that load's list text does not reach the log and a test
        // starts with no texts.
        mgr->SetHostCallBack(&walltest::HostLog::Callback, &host);
    }
    void TearDown() override {
        mgr->CleanUp();
        // The host log is a member of the fixture, so the manager must let go of its address
        // before the fixture is destroyed.
        mgr->SetHostCallBack(nullptr, nullptr);
        CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
        CMatrixServiceMange::GetInstance()->ClearState();
        vmsfake::Reset();
        GuiTest::TearDown();
    }
    // A load of the wall with the plans and states given.
    void Load(const std::vector<MatrixScenarioInfo>& plans, const std::vector<MatrixScenarioState>& states) {
        std::vector<std::string> items, stateItems;
        for (const auto& p : plans) items.push_back(vmsfake::RecordBytes(p));
        for (const auto& s : states) stateItems.push_back(vmsfake::RecordBytes(s));
        // Both replies must be in place before InitScenarioList, since the loader may ask for them
        // at once.
        vmsfake::SetReplies("GetMatrixScenario_V4", items);
        vmsfake::SetReplies("GetScenarioState_V4", stateItems);
        mgr->InitScenarioList(6);
        mgr->WaitLoader();
    }
    // An empty string stands for "nothing was sent", which lets the case tables expect silence
    // with the same comparison as a text.
    std::string Last() {
        auto texts = host.Texts();
        return texts.empty() ? std::string() : texts.back();
    }

    CMatrixScenarioMgt* mgr = CMatrixScenarioMgt::GetInstance();
    walltest::HostLog host;
    int login = 0;
};

MatrixScenarioInfo Record(int id, int wall, const char* name, int ctrl, int start, int run,
                          MatrixScenarioScreen* screens, int count) {
    // The zeroed record leaves a terminator after the name, because strncpy copies at most size -
    // 1 bytes. The screens pointer is stored as given, so the caller's array must outlive the
    // record.
    MatrixScenarioInfo r{};
    r.scenarioid = id;
    r.vmsid = wall;
    strncpy(r.name, name, sizeof r.name - 1);
    r.ctrltype = ctrl;
    r.starttime = start;
    r.runtime = run;
    r.pollinterval = 30;
    r.configmode = 2;
    r.screennum = count;
    r.screens = screens;
    return r;
}

TEST_F(ScenarioMgt, ALoadListsTheStoredWallsPlansAscendingWithTheirTexts) {
    int channels[] = {5, 6};
    MatrixScenarioScreen screens[] = {{2, 4, 2, channels}};
    const int start = int(Local(2024, 3, 5, 8, 7, 9));
    Load({Record(12, 6, "timed", 2, start, 3600, screens, 1), Record(3, 6, "manual", 1, 0, 0, nullptr, 0),
          Record(7, 9, "other wall", 1, 0, 0, nullptr, 0), Record(4, 6, "odd", 5, 0, 0, nullptr, 0)},
         {{12, 1}, {3, 0}});
    ASSERT_EQ(host.Texts().size(), 1u);
    // The texts are compared byte for byte. Plan 4 has no state record and is listed as 3, and its
    // control type 5 yields no time fields. Plan 3 is started by hand and has them empty. For plan
    // 12 the end is start + 3600 s, 08:07:09 to 09:07:09; the end is zero-padded, while the start
    // is not and carries a trailing blank.
    EXPECT_EQ(Last(),
              "{\"action\":\"GetMatrixScenarioList\",\"code\":0,\"data\":["
              "{\"nScenarioID\":3,\"nState\":1,\"szEndTime\":\"\",\"szScenarioName\":\"manual\",\"szStartTime\":\"\"},"
              "{\"nScenarioID\":4,\"nState\":3,\"szScenarioName\":\"odd\"},"
              "{\"nScenarioID\":12,\"nState\":2,\"szEndTime\":\"2024/03/05 09:07:09\",\"szScenarioName\":\"timed\","
              "\"szStartTime\":\"2024/3/5 8:7:9 \"}],\"ocxID\":\"\"}\n");
    // Other walls' plans are kept for the checks, and the screens came along.
    ScenarioPlan plan;
    ASSERT_TRUE(mgr->GetPlan(7, plan));
    ASSERT_TRUE(mgr->GetPlan(12, plan));
    EXPECT_EQ(plan.screens.at(2).channels, (std::vector<int>{5, 6}));
    EXPECT_EQ(plan.screens.at(2).wndNum, 4);
    // The next id is the highest stored id plus one, here 12 + 1; gaps such as 5 or 6 are not
    // filled.
    EXPECT_EQ(mgr->NextScenarioId(), 13);
    // The query carries 0 and not the wall id: plan 7 of wall 9 arrives too, and is left out only
    // when the list is built.
    EXPECT_EQ(vmsfake::CallsOf("GetMatrixScenario_V4").at(0).ints, (std::vector<long long>{0}));

    // A failed load still lists (nothing); without a host nothing is sent and a new load may start.
    vmsfake::SetResult("GetMatrixScenario_V4", 10006);
    mgr->InitScenarioList(6);
    mgr->WaitLoader();
    EXPECT_EQ(Last(), "{\"action\":\"GetMatrixScenarioList\",\"code\":0,\"data\":[],\"ocxID\":\"\"}\n");
    // The one call comes from the first load. When the plan query fails, the loader does not go on
    // to ask for states.
    EXPECT_TRUE(vmsfake::CallsOf("GetScenarioState_V4").size() == 1u);
    mgr->SetHostCallBack(nullptr, nullptr);
    mgr->InitScenarioList(6);
    mgr->WaitLoader();
    mgr->InitScenarioList(6);
    mgr->WaitLoader();
    // Four queries: the first load, the failed one and the two without a host. The last two would
    // not both count if a load with no host left the manager marked as busy.
    EXPECT_EQ(vmsfake::CallsOf("GetMatrixScenario_V4").size(), 4u);
    EXPECT_EQ(host.Texts().size(), 2u);
}

TEST_F(ScenarioMgt, OperationsAndTheirRefusals) {
    struct Case {
        const char* what;
        int op, id;
        int sdkResult;
        int result;
        std::string note;  // the last host text, "" for none
        const char* sdkCall;
    };
    // The host receives its texts in GBK while this source holds UTF-8, so the expected
    // description is converted before comparing.
    const auto refusal = [&](int code, const char* text) {
        return "{\"action\":\"OcxMessage\",\"code\":" + std::to_string(code) + ",\"data\":{\"description\":\"" +
               mdtest::Gbk(text) + "\"}" + ",\"ocxID\":\"\"}\n";
    };
    // Operation 2 deletes, 3 starts and 4 stops. A null sdkCall means that the manager decides
    // from its own map and never asks the platform. A refusal based on the plan's state sends the
    // host a notice; an unknown id or a refusal by the platform shows only in the result.
    const Case cases[] = {
        {"start running", 3, 1, 0, 20007, refusal(20007, "预案已是执行状态，不可再执行"), nullptr},
        {"stop stopped", 4, 2, 0, 20008, refusal(20008, "预案已是停止状态，不可再停止"), nullptr},
        {"stop waiting", 4, 3, 0, 20008, refusal(20008, "预案是等待状态，不可停止"), nullptr},
        {"delete running", 2, 1, 0, 20007, refusal(20007, "预案正在执行，请停止后删除"), nullptr},
        {"delete unknown", 2, 99, 0, 20009, "", nullptr},
        {"start unknown", 3, 99, 0, 20010, "", nullptr},
        {"start refused by the platform", 3, 2, 10006, 20010, "", "OperMatrixScenario"},
        {"stop refused by the platform", 4, 1, 10006, 20010, "", "OperMatrixScenario"},
        {"delete refused by the platform", 2, 2, 10006, 20010, "", "AddMatrixScenario_V4"},
        {"start", 3, 2, 0, 0, "", "OperMatrixScenario"},
        {"stop", 4, 1, 0, 0, "", "OperMatrixScenario"},
        {"delete", 2, 2, 0, 0, "{\"action\":\"MatrixDeleteScenario\",\"code\":0,\"data\":{\"nScenarioID\":2},\"ocxID\":\"\"}\n",
         "AddMatrixScenario_V4"},
        {"unknown operation", 9, 2, 0, 0, "", nullptr},
    };
    for (const Case& c : cases) {
        // Each case starts from the same three plans, since a successful delete removes one of
        // them.
        mgr->CleanUp();
        vmsfake::Reset();
        mgr->StorePlan(Plan(1, 6, "running", 1, 0, 0, {1}), SCENARIO_RUNNING);
        mgr->StorePlan(Plan(2, 6, "stopped", 1, 0, 0, {2}), SCENARIO_STOPPED);
        mgr->StorePlan(Plan(3, 6, "waiting", 2, 2000000000, 600, {3}), SCENARIO_WAITING);
        {
            std::lock_guard<std::mutex> guard(host.lock);
            host.texts.clear();
        }
        if (c.sdkCall) vmsfake::SetResult(c.sdkCall, c.sdkResult);
        EXPECT_EQ(mgr->OperMatrixScenario(c.op, c.id), c.result) << c.what;
        EXPECT_EQ(Last(), c.note) << c.what;
        // The export's own answer is 0 whatever the outcome.
        EXPECT_EQ(vmsfake::CallNames().size(), c.sdkCall ? 1u : 0u) << c.what;
        if (c.sdkCall) {
            const vmsfake::Call call = vmsfake::Calls().at(0);
            EXPECT_EQ(call.name, c.sdkCall) << c.what;
            EXPECT_EQ(call.login, &login);
            // Starting and stopping pass wall, plan id and operation. A delete travels through
            // AddMatrixScenario_V4, with other arguments.
            if (call.name == "OperMatrixScenario")
                EXPECT_EQ(call.ints, (std::vector<long long>{6, c.id, c.op})) << c.what;
            else
                EXPECT_EQ(call.ints, (std::vector<long long>{7})) << c.what;
        }
    }
    // A successful delete forgets the plan, a refused one keeps it.
    ScenarioPlan plan;
    // The last case, an unknown operation, changed nothing, so all three plans are still stored
    // and the double answers with success.
    EXPECT_TRUE(mgr->GetPlan(2, plan));
    mgr->OperMatrixScenario(2, 2);
    EXPECT_FALSE(mgr->GetPlan(2, plan));
    EXPECT_EQ(mgr->GetPlanIds(), (std::vector<int>{1, 3}));
}

TEST_F(ScenarioMgt, TheExportAnswersOnlyWhetherTheMasterIsOnline) {
    mgr->StorePlan(Plan(1, 6, "running", 1, 0, 0, {1}), SCENARIO_RUNNING);
    mdtest::TraceCapture trace;
    // The inner operation yields 20007 for a running plan, but the export answers 0 and the host
    // learns of the refusal from the notice alone.
    EXPECT_EQ(mgr->Matrix_OprMatrixScenario(3, "1"), 0);  // refused with a notice, answered 0
    EXPECT_EQ(host.Texts().size(), 1u);
    // The plan may be named by a bare number or by an object with nScenarioID; both forms reach
    // the same plan.
    EXPECT_EQ(mgr->Matrix_OprMatrixScenario(4, "{\"nScenarioID\":1}"), 0);
    EXPECT_EQ(vmsfake::CallsOf("OperMatrixScenario").at(0).ints, (std::vector<long long>{6, 1, 4}));
    EXPECT_EQ(mgr->Matrix_OprMatrixScenario(17, "1"), 0);
    EXPECT_TRUE(trace.Has(ZV_A("未知操作类型[17]")));
    // Modifying a running plan is refused with code 1.
    EXPECT_EQ(mgr->Matrix_OprMatrixScenario(1, "1"), 0);
    EXPECT_EQ(Last(), "{\"action\":\"OcxMessage\",\"code\":1,\"data\":{\"description\":\"" +
                          mdtest::Gbk("该预案正在执行，请停止后进行修改") + "\"},\"ocxID\":\"\"}\n");
    // A refused modification opens no editor.
    EXPECT_EQ(mgr->GetEditor(), nullptr);

    CMatrixServiceMange::GetInstance()->UpdateMasterState(SMatrixSvrState{6, 0});
    // Clears the earlier calls, so the empty log below shows that an offline master is noticed
    // before the SDK is asked.
    vmsfake::Reset();
    EXPECT_EQ(mgr->Matrix_OprMatrixScenario(4, "1"), 20011);
    EXPECT_TRUE(vmsfake::Calls().empty());
}

TEST_F(ScenarioMgt, StatePushesReachTheHostForKnownPlans) {
    mgr->StorePlan(Plan(5, 6, "p", 1, 0, 0, {1}), -1);
    struct Case {
        MatrixScenarioState push;
        std::string text;
    };
    // The reported nState is the pushed state plus one: 0 becomes 1 with the start action, 1 and 2
    // become 2 and 3 with the stop action.
    const Case cases[] = {
        {{6, 0}, ""},  // not a plan of the map
        {{5, 0}, "{\"action\":\"MatrixStartScenario\",\"code\":0,\"data\":{\"nScenarioID\":5,\"nState\":1},\"ocxID\":\"\"}\n"},
        {{5, 1}, "{\"action\":\"MatrixStopScenario\",\"code\":0,\"data\":{\"nScenarioID\":5,\"nState\":2},\"ocxID\":\"\"}\n"},
        {{5, 2}, "{\"action\":\"MatrixStopScenario\",\"code\":0,\"data\":{\"nScenarioID\":5,\"nState\":3},\"ocxID\":\"\"}\n"},
        {{5, 7}, ""},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard<std::mutex> guard(host.lock);
            host.texts.clear();
        }
        mgr->UpdateScenarioState(c.push);
        EXPECT_EQ(Last(), c.text) << c.push.scenarioid << "/" << c.push.state;
    }
    EXPECT_EQ(mgr->GetScenarioState(5), 7);  // stored, not reported
    mdtest::TraceCapture trace;
    // The push for plan 6 was dropped, not stored. A plan without a state reads as stopped and
    // leaves a trace.
    EXPECT_EQ(mgr->GetScenarioState(6), SCENARIO_STOPPED);
    EXPECT_TRUE(trace.Has(ZV_A("未查找到相关预案的状态[6]")));
}

TEST_F(ScenarioMgt, ScreenConflictsAskTheUser) {
    const int t = 1700000000;
    mgr->InitScenarioList(6);  // stores the wall id
    // A load replaces the plan map, so it must be over before the plans below are stored.
    mgr->WaitLoader();
    mgr->StorePlan(Plan(10, 6, "a", 2, t, 3600, {2, 5}), SCENARIO_WAITING);
    mgr->StorePlan(Plan(11, 6, "b", 2, t + 1800, 600, {5, 7}), SCENARIO_WAITING);
    mgr->StorePlan(Plan(12, 6, "manual", 1, 0, 0, {1}), SCENARIO_STOPPED);
    mgr->StorePlan(Plan(13, 9, "other wall", 2, t, 3600, {3}), SCENARIO_WAITING);
    // Static, so the script below can read it without a capture; only a lambda without captures
    // converts to the plain function pointer.
    static int answer;
    ZVGui_SetModalScript([](const ZVGuiModalInfo*, void*) { return answer; }, nullptr);
    struct Case {
        int start, run, id;
        std::vector<int> screens;
        int answer;
        int result;
        const char* box;  // UTF-8; null for none
    };
    // In the first case t + 100 to t + 2100 meets plan 10 (t to t + 3600) and plan 11 (t + 1800 to
    // t + 2400). Screen 5 is in both but is named once, screen 1 belongs to a manual plan and
    // screen 3 to another wall. The second case ends at t + 700 and names the screens in the order
    // asked. OK gives 0, Cancel 1.
    const Case cases[] = {
        {t + 100, 2000, 0, {1, 2, 3, 5, 7}, IDCANCEL, 1, "2,5,7, 以上屏幕在同一时间段被其他预案引用，确定要继续？"},
        {t + 100, 600, 0, {5, 2}, IDOK, 0, "5,2, 以上屏幕在同一时间段被其他预案引用，确定要继续？"},
        {t - 100, 101, 0, {2}, IDCANCEL, 1, "2, 以上屏幕在同一时间段被其他预案引用，确定要继续？"},
        {t - 100, 100, 0, {2}, IDCANCEL, 0, nullptr},   // ends as the other starts
        {t + 3600, 600, 0, {2}, IDCANCEL, 0, nullptr},  // starts as the other ends
        {t + 100, 600, 10, {2}, IDCANCEL, 0, nullptr},  // the plan itself
        {0, 0, 0, {1, 2, 5}, IDCANCEL, 0, nullptr},     // by hand
        // Differences beyond the int range: 64-bit arithmetic finds no overlap.
        {-2000000000, 2147483647, 0, {2}, IDCANCEL, 0, nullptr},
    };
    for (const Case& c : cases) {
        ZVGui_ClearModalLog();
        answer = c.answer;
        EXPECT_EQ(mgr->CheckScreenConflict(c.start, c.run, c.id, c.screens), c.result) << c.start;
        ASSERT_EQ(ZVGui_GetModalLogCount(), c.box ? 1 : 0) << c.start;
        if (!c.box) continue;
        ZVGuiModalRecord r{};
        ZVGui_GetModalLogEntry(0, &r);
        EXPECT_STREQ(r.text, c.box);
        EXPECT_STREQ(r.caption, "提示");
        // The low four bits hold the button set; the mask leaves out the icon and other flags.
        EXPECT_EQ(r.flags & 0xF, UINT(MB_OKCANCEL));
    }
    // Starting checks the stored plan's own time and screens.
    ZVGui_ClearModalLog();
    answer = IDCANCEL;
    // Plan 11 shares screen 5 with plan 10 during its whole run. Cancelling the question ends the
    // start with 20010 before the SDK is called.
    EXPECT_EQ(mgr->OperMatrixScenario(3, 11), 20010);
    EXPECT_EQ(ZVGui_GetModalLogCount(), 1);
    EXPECT_TRUE(vmsfake::CallsOf("OperMatrixScenario").empty());
    // Plan 12 is started by hand, has no time range to compare and goes straight to the platform.
    EXPECT_EQ(mgr->OperMatrixScenario(3, 12), 0);
    ZVGui_SetModalScript(nullptr, nullptr);
}

TEST_F(ScenarioMgt, NamesWithIllegalCharactersOrInUse) {
    const std::wstring illegal = L" /\\:*?\"<>|@\uFFE5#%&~\u300A\u300B";
    ASSERT_EQ(illegal.size(), 18u);
    for (wchar_t c : illegal)
        EXPECT_TRUE(CMatrixScenarioMgt::HasIllegalChar(L"预案" + std::wstring(1, c) + L"一")) << int(c);
    // The check covers exact characters: the full-width ＃ passes although the ASCII # is illegal.
    for (const wchar_t* fine : {L"预案一", L"plan_1-(A)", L"！，。＃", L"$^+=[]{};'.,"})
        EXPECT_FALSE(CMatrixScenarioMgt::HasIllegalChar(fine)) << ZVWideToAnsi(fine);

    // The plan holds its name in the ANSI code page, while IsNameUsed takes wide text, so this
    // also covers the conversion between them.
    mgr->StorePlan(Plan(4, 9, ZV_A("夜间预案"), 1, 0, 0, {1}), -1);
    EXPECT_TRUE(mgr->IsNameUsed(5, L"夜间预案"));  // any wall
    EXPECT_FALSE(mgr->IsNameUsed(4, L"夜间预案"));  // the plan itself
    mgr->StorePlan(Plan(6, 6, "Night", 1, 0, 0, {1}), -1);
    // Names differing only in case count as different.
    EXPECT_FALSE(mgr->IsNameUsed(5, L"night"));
    EXPECT_EQ(mgr->NextScenarioId(), 7);
    mgr->CleanUp();
    EXPECT_EQ(mgr->NextScenarioId(), 1);
}

// Pushes and loads on other threads while the GUI thread reads: run under the thread checker.
TEST_F(ScenarioMgt, PushesRaceLoadsAndReads) {
    std::vector<MatrixScenarioInfo> plans;
    for (int i = 1; i <= 20; ++i) plans.push_back(Record(i, 6, "p", 1, 0, 0, nullptr, 0));
    Load(plans, {});
    std::atomic<bool> stop{false};
    std::thread pusher([&] {
        // Cycles through plans 1 to 20 and the states 0 to 2, so pushes hit plans that a load may
        // be replacing at that moment.
        for (int n = 0; !stop; ++n) mgr->UpdateScenarioState(MatrixScenarioState{n % 20 + 1, n % 3});
    });
    std::thread loader([&] {
        // The loads are requested without waiting, so requests also arrive while an earlier load
        // is still running.
        for (int n = 0; n < 30; ++n) {
            mgr->InitScenarioList(6);
            std::this_thread::yield();
        }
    });
    for (int n = 0; n < 300; ++n) {
        (void)mgr->GetPlanIds();
        (void)mgr->IsNameUsed(0, L"q");
        (void)mgr->GetScenarioState(n % 20 + 1);
        (void)mgr->NextScenarioId();
    }
    // The loader is joined first, which keeps the pushes going throughout its requests; only then
    // is the pusher told to stop.
    loader.join();
    stop = true;
    pusher.join();
    // The last load can outlive the thread that requested it, and must be done before the texts
    // are counted. Their number depends on timing, so only a lower bound is checked.
    mgr->WaitLoader();
    EXPECT_GE(host.Texts().size(), 2u);
}

}  // namespace
