// The wall's control right as the platform's lock pushes and the preemption panel change it, with
// the library loaded as its host loads it and the platform simulator behind the client SDK: a move
// of one wall's lock ends the control of that wall only, and a take of the panel that the platform
// grants after the wall was given up is given back.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DeskTree.h"
#include "InProcHost.h"
#include "MonideskError.h"
#include "ZVGuiDriver.h"
#include "zv_test_support.h"

namespace walllock {

constexpr int kBoundMs = 30000;
// The wall the simulator lays out and the host takes.
constexpr int kWall = 6;

// The control request answered by another user's hold of the wall.
constexpr const char* kHeldByOther =
    "{\"message\": {\"iOperResult\": 42, \"szIP\": \"127.0.0.1\", \"uiPort\": 9000, \"stUserInfo\": "
    "{\"szUserName\": \"other\", \"iUserLevel\": 1}}}";

class MonideskWallLock : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    }

    // A fresh simulator and the wall taken by the host and laid out.
    void OpenLaidOutWall() {
        zvtest::WriteFile(record, "");
        simulator = std::make_unique<zvtest::ChildProcess>();
        const int port =
            sim().StartServer({zvtest::Python(), SimulatorScript(), "--devices", "2", "--record", record});
        ASSERT_GT(port, 0);
        int live = 0;
        OpenWall(tree, host, sim(), port, true, live, wall);
        if (HasFatalFailure()) return;
        // The live window gives the wall the host window's room (the panel is clicked there).
        ASSERT_EQ(DESK_EXPORT(tree, ZV_Live_OnSize)(live, 10, 10), 0);
        ASSERT_TRUE(host.PumpUntil([&] { return LaidOut(); }, kBoundMs)) << "the wall was not laid out";
    }

    // On a laid-out wall, another user's move of the lock and the host's take (which meets the other
    // user's hold) bring up the preemption panel, whose take is then answered grantDelayMs late. The
    // panel, or null (with a failure) when it did not show.
    HWND PanelAfterAMove(int grantDelayMs);

    void CloseAll() {
        EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
        EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kBoundMs));
        simulator.reset();
    }

    // Whether window 1 of screen 1 of the wall is there (the wall is laid out).
    bool LaidOut() {
        char* out = nullptr;
        const int rc = DESK_EXPORT(tree, ZV_Matrix_GetMatrixWndInfoByIndex)(wall, 1, 1, &out);
        const bool there = rc == 0 && out && *out;
        free(out);
        return there;
    }

    // From now on the platform answers cmd by rule (a JSON object, as the scenario's "commands" hold).
    void SetRule(int cmd, const std::string& rule) {
        sim().WriteStdin("rule " + std::to_string(cmd) + " " + rule + "\n");
        std::string line;
        while (sim().ReadLine(line, zvtest::kPeerStartMs) && line != "ok rule") {
        }
    }

    // The platform tells every client that another user took the lock of wall wallId (none named
    // when below 0).
    void MoveLock(int wallId) {
        const std::string target =
            wallId < 0 ? "{\"iOperType\": 3}"
                       : "{\"iOperType\": 3, \"iPlatformID\": 1, \"iDevID\": " + std::to_string(wallId) +
                             ", \"iChnID\": -1}";
        sim().WriteStdin("push {\"SessionId\": 0, \"CommandID\": 794, \"Message\": {\"stOperLockDeviceInfo\": " +
                       target +
                       ", \"szReason\": \"\", \"stLockUserInfo\": {\"szUserName\": \"other\", \"iUserLevel\": 1}, "
                       "\"iMonolizeType\": 1}}\n");
    }

    // How many times the simulator's record holds the command cmd at or after the byte from.
    size_t Asked(int cmd, size_t from) {
        const std::string text = zvtest::ReadFile(record);
        const std::string key = "[\"CommandID\", " + std::to_string(cmd) + "]";
        size_t n = 0;
        for (size_t at = text.find(key, from); at != std::string::npos; at = text.find(key, at + 1)) ++n;
        return n;
    }
    size_t RecordSize() { return zvtest::ReadFile(record).size(); }

    // The login the simulator names as the holder of the wall ("-" for none, "" without an answer).
    std::string Holder() {
        sim().WriteStdin("wallholder " + std::to_string(kWall) + "\n");
        const std::string prefix = "holder " + std::to_string(kWall) + " ";
        std::string line;
        while (sim().ReadLine(line, zvtest::kPeerStartMs))
            if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
        return "";
    }

    // The codes of the host's notices of that action, in order.
    std::vector<int> Codes(const std::string& action) {
        std::vector<int> codes;
        for (const HostNotice& n : host.Notices()) {
            if (n.action != action) continue;
            const size_t key = n.json.find("\"code\"");
            codes.push_back(key == std::string::npos ? -1 : std::atoi(n.json.c_str() + n.json.find(':', key) + 1));
        }
        return codes;
    }

    DeskTree tree;
    const std::string record = tree.DataFolder() + "/record.jsonl";
    std::unique_ptr<zvtest::ChildProcess> simulator;  // one a row
    zvtest::ChildProcess& sim() { return *simulator; }
    InProcHost host{tree};
    int wall = -1;
};

// Every client hears of every wall's lock. While the host holds wall 6, a move of another wall's
// lock leaves the control as it is: no "ReleaseMatrixCtrl", no request of the wall again, and the
// close gives the lock back. A move of wall 6's own lock, or one whose push
// names no wall, ends the control: the host hears 20025, the wall is asked for again (an offer),
// and the close gives nothing back (the platform took the lock itself).
TEST_F(MonideskWallLock, AMoveOfAWallsLockEndsOnlyThatWallsControl) {
    auto close = DESK_EXPORT(tree, ZV_Matrix_UnInitMainWnd);
    const struct {
        const char* name;
        int movedWall;  // -1: the push names no wall
        bool ends;
    } rows[] = {
        {"another wall's lock", 7, false},
        {"this wall's lock", kWall, true},
        {"a lock push that names no wall", -1, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OpenLaidOutWall();
        if (HasFatalFailure()) return;
        const size_t from = RecordSize();
        const size_t released = Codes("ReleaseMatrixCtrl").size();
        const int offers = host.Count("MatrixByPreemption");
        SetRule(825, kHeldByOther);
        MoveLock(row.movedWall);
        if (row.ends) {
            EXPECT_TRUE(host.PumpUntil([&] { return host.Count("MatrixByPreemption") > offers; }, kBoundMs))
                << "no offer of the wall after the move " << host.Actions();
        } else {
            // Room for the notice to end the control and for the request of the wall again.
            host.PumpFor(1500);
        }
        std::vector<int> want(row.ends ? 1 : 0, MD_MATRIX_RELEASED);
        const std::vector<int> codes = Codes("ReleaseMatrixCtrl");
        EXPECT_EQ(std::vector<int>(codes.begin() + static_cast<long>(released), codes.end()), want)
            << host.Actions();
        EXPECT_EQ(Asked(825, from), row.ends ? 1u : 0u) << zvtest::ReadFile(record).substr(from);
        const size_t closing = RecordSize();
        EXPECT_EQ(close(wall), 0);
        // The close's unlock goes from a worker.
        if (row.ends) {
            host.PumpFor(500);
            EXPECT_EQ(Asked(790, closing), 0u) << "the moved lock was given back";
        } else {
            EXPECT_TRUE(host.PumpUntil([&] { return Asked(790, closing) == 1; }, kBoundMs))
                << "the close did not give the held wall back";
        }
        CloseAll();
    }
}

// The platform grants the host's take of wall 6 and another user takes the wall's lock right behind
// that grant, so its notice comes before the take is done with. Whichever the library sees first,
// the move ends the control: the host hears "ReleaseMatrixCtrl" once, the wall is asked for again
// and meets the other user's hold (an offer), and the close gives nothing back. The take answers 0
// when it was done before the move's turn, else 20001 with nothing built.
TEST_F(MonideskWallLock, AMoveRightBehindATakesGrantEndsTheControl) {
    auto take = DESK_EXPORT(tree, ZV_Matrix_GetMatrixCtrlRight);
    auto release = DESK_EXPORT(tree, ZV_Martix_ReleaseMartixCtrl);
    auto close = DESK_EXPORT(tree, ZV_Matrix_UnInitMainWnd);
    const struct {
        const char* name;
        bool fromHostThread;
    } rows[] = {
        {"a take from a host thread", true},
        {"a take on the host's GUI thread", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OpenLaidOutWall();
        if (HasFatalFailure()) return;
        ASSERT_EQ(release(wall), 0);
        ASSERT_TRUE(host.PumpUntil([&] { return Holder() == "-"; }, kBoundMs)) << "the release did not go out";
        sim().WriteStdin("wallsteal " + std::to_string(kWall) + " other\n");
        std::string line;
        while (sim().ReadLine(line, zvtest::kPeerStartMs) && line != "ok wallsteal") {
        }
        const size_t from = RecordSize();
        const size_t released = Codes("ReleaseMatrixCtrl").size();
        const int offers = host.Count("MatrixByPreemption");
        std::atomic<int> answer{-1};
        if (row.fromHostThread) {
            std::thread caller([&] { answer = take(wall, kWall); });
            EXPECT_TRUE(host.PumpUntil([&] { return answer.load() != -1; }, kBoundMs));
            caller.join();
        } else {
            answer = take(wall, kWall);
        }
        EXPECT_TRUE(answer.load() == 0 || answer.load() == MD_WND_NOT_FOUND) << answer.load();
        EXPECT_TRUE(host.PumpUntil([&] { return host.Count("MatrixByPreemption") > offers; }, kBoundMs))
            << "the wall was not asked for again after the move " << host.Actions();
        EXPECT_EQ(Asked(825, from), 2u) << zvtest::ReadFile(record).substr(from);
        const std::vector<int> codes = Codes("ReleaseMatrixCtrl");
        EXPECT_EQ(std::vector<int>(codes.begin() + static_cast<long>(released), codes.end()),
                  std::vector<int>{MD_MATRIX_RELEASED})
            << host.Actions();
        const size_t closing = RecordSize();
        EXPECT_EQ(close(wall), 0);
        host.PumpFor(500);
        EXPECT_EQ(Asked(790, closing), 0u) << "the moved lock was given back";
        EXPECT_EQ(Holder(), "-1") << "the other user lost the wall";
        CloseAll();
    }
}

namespace {

// The visible preemption panel among the host window's descendants, or null.
HWND VisiblePanel(HWND hostWindow) {
    struct Find {
        HWND found = nullptr;
    } find;
    EnumChildWindows(
        hostWindow,
        [](HWND w, LPARAM p) -> BOOL {
            wchar_t text[32] = {};
            GetWindowTextW(w, text, 32);
            if (std::wstring(text) == L"电视墙抢占" && IsWindowVisible(w)) {
                reinterpret_cast<Find*>(p)->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.found;
}

// A click on the panel's painted button (centred, 15 to 40 pixels above its bottom), as the user
// makes it.
void ClickPreempt(InProcHost& host, HWND panel) {
    RECT client{};
    GetClientRect(panel, &client);
    POINT p{(client.left + client.right) / 2, client.bottom - 27};
    ClientToScreen(panel, &p);
    ZVGui_InjectMouseMove(p.x, p.y);
    ZVGui_InjectClick(p.x, p.y);
    host.PumpFor(50);
}

}  // namespace

HWND MonideskWallLock::PanelAfterAMove(int grantDelayMs) {
    auto take = DESK_EXPORT(tree, ZV_Matrix_GetMatrixCtrlRight);
    const int offers = host.Count("MatrixByPreemption");
    SetRule(825, kHeldByOther);
    MoveLock(kWall);
    if (!host.PumpUntil([&] { return host.Count("MatrixByPreemption") > offers; }, kBoundMs)) {
        ADD_FAILURE() << "no offer after the move " << host.Actions();
        return nullptr;
    }
    // The host's own take meets the hold too: its offer has no countdown.
    EXPECT_EQ(take(wall, kWall), 0);
    if (!host.PumpUntil([&] { return host.Count("MatrixByPreemption") > offers + 1; }, kBoundMs)) {
        ADD_FAILURE() << "no offer of the host's take " << host.Actions();
        return nullptr;
    }
    HWND panel = nullptr;
    EXPECT_TRUE(host.PumpUntil([&] { return (panel = VisiblePanel(host.Window())) != nullptr; }, kBoundMs));
    SetRule(790, "{\"delay_ms\": [" + std::to_string(grantDelayMs) + ", " + std::to_string(grantDelayMs) + "]}");
    return panel;
}

// The platform moved wall 6's lock to another user; the host asks for the wall again, meets the
// other user's hold and presses the panel's preempt button. The platform grants that take late,
// after the host released the wall or closed the dialog: nobody uses the grant, so it is given back
// (the platform names no holder afterwards). Without a release or close the take stands: the host
// hears "MatrixPreemption" 0 and no unlock goes out.
TEST_F(MonideskWallLock, ThePanelsTakeGrantedAfterAReleaseOrCloseIsGivenBack) {
    auto release = DESK_EXPORT(tree, ZV_Martix_ReleaseMartixCtrl);
    auto close = DESK_EXPORT(tree, ZV_Matrix_UnInitMainWnd);
    enum Act { kNothing, kRelease, kClose };
    const struct {
        const char* name;
        Act act;  // what the host does while the take is out
    } rows[] = {
        {"nothing while the take is out", kNothing},
        {"released while the take is out", kRelease},
        {"closed while the take is out", kClose},
    };
    constexpr int kGrantDelayMs = 1200;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OpenLaidOutWall();
        if (HasFatalFailure()) return;
        // The take is granted (the simulator gives the wall to this login at once) and answered late.
        HWND panel = PanelAfterAMove(kGrantDelayMs);
        ASSERT_NE(panel, nullptr);
        const size_t from = RecordSize();
        ClickPreempt(host, panel);
        ASSERT_TRUE(host.PumpUntil([&] { return Asked(790, from) == 1; }, kBoundMs))
            << "the panel's take was not asked " << host.Actions();
        if (row.act == kRelease) {
            EXPECT_EQ(release(wall), 0);
        } else if (row.act == kClose) {
            EXPECT_EQ(close(wall), 0);
        }
        if (row.act == kNothing) {
            EXPECT_TRUE(host.PumpUntil([&] { return !Codes("MatrixPreemption").empty(); }, kBoundMs))
                << host.Actions();
            EXPECT_EQ(Codes("MatrixPreemption"), std::vector<int>{0});
            host.PumpFor(500);
            EXPECT_EQ(Asked(790, from), 1u) << "the take that stands was given back";
            EXPECT_NE(Holder(), "-");
        } else {
            EXPECT_TRUE(host.PumpUntil([&] { return Asked(790, from) == 2; }, kBoundMs))
                << "the late grant was not given back; record after:\n"
                << zvtest::ReadFile(record).substr(from) << "\nhost: " << host.Actions();
            // Room for the answer of the give-back and for one more unlock that should not come.
            host.PumpFor(kGrantDelayMs + 500);
            EXPECT_EQ(Asked(790, from), 2u) << zvtest::ReadFile(record).substr(from);
            EXPECT_EQ(Holder(), "-") << "the platform still names this login as the wall's holder";
            if (row.act == kRelease) {
                // The close has nothing left to give back.
                EXPECT_EQ(close(wall), 0);
                host.PumpFor(500);
                EXPECT_EQ(Asked(790, from), 2u) << zvtest::ReadFile(record).substr(from);
            }
        }
        CloseAll();
    }
}

// Another user takes the wall's lock while the preemption panel's take is out: a move told before the
// grant's answer comes, or right behind it, ends the control the grant gives as it ends a held one
// (the host hears the release once).
TEST_F(MonideskWallLock, AMoveAroundThePanelsGrantEndsTheControl) {
    const struct {
        const char* name;
        int grantDelayMs;  // the panel's take (790) is answered that late; the move is told meanwhile
    } rows[] = {
        {"move told while the grant's answer is on its way", 400},
        {"move told right behind the grant", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OpenLaidOutWall();
        if (HasFatalFailure()) return;
        HWND panel = PanelAfterAMove(row.grantDelayMs);
        ASSERT_NE(panel, nullptr);
        const size_t released = Codes("ReleaseMatrixCtrl").size();
        const size_t from = RecordSize();
        ClickPreempt(host, panel);
        ASSERT_TRUE(host.PumpUntil([&] { return Asked(790, from) > 0; }, kBoundMs)) << "the panel's take was not asked";
        if (row.grantDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(row.grantDelayMs / 2));
        MoveLock(kWall);
        // The release is heard once, whichever of the grant and the move came first.
        EXPECT_TRUE(host.PumpUntil([&] { return Codes("ReleaseMatrixCtrl").size() > released; }, kBoundMs))
            << "the move around the panel's grant ended no control: " << host.Actions();
        host.PumpFor(500);
        const std::vector<int> codes = Codes("ReleaseMatrixCtrl");
        EXPECT_EQ(std::vector<int>(codes.begin() + static_cast<long>(released), codes.end()),
                  std::vector<int>{MD_MATRIX_RELEASED});
        CloseAll();
    }
}

}  // namespace walllock
