#pragma once
// Pieces shared by the TV wall's tests: the host notifications received, splices, and waits with
// the tests' bound.
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MonideskTestUtil.h"
#include "ZVGuiDriver.h"
#include "ZVGuiUser.h"
#include "ZVMatrixMoudle/MatrixData/MatrixServiceMange.h"
#include "ZVMatrixMoudle/MatrixSplicer/SplicerCtrl.h"
#include "zv_test_support.h"

namespace walltest {

// Keeps every host notification; the callback may run on any thread.
struct HostLog {
    std::mutex lock;
    std::vector<std::string> texts;
    static void Callback(const char* json, void* user) {
        auto* self = static_cast<HostLog*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        self->texts.emplace_back(json);
    }
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> guard(lock);
        return texts;
    }
};

inline ZV_Matrix_Moudle::SSpliteItem Item(int start, int end, int show, std::vector<int> hidden) {
    ZV_Matrix_Moudle::SSpliteItem item;
    item.start = start;
    item.end = end;
    item.show = show;
    item.hidden = std::move(hidden);
    return item;
}

// The service states of wall 6: master, slave 11 and decoders 101 .. 100 + decoderCount.
inline void SetServices(int master, int slave, int decoders, int decoderCount) {
    CMatrixServiceMange* store = CMatrixServiceMange::GetInstance();
    store->ClearState();
    store->UpdateMasterState(SMatrixSvrState{6, master});
    SMatrixSlaveSvrInfo s{};
    strcpy(s.vmdcsname, "slave-11");
    s.vmsid = 6;
    s.vmdcsid = 11;
    s.online = slave;
    store->UpdateSlaveState(s);
    for (int k = 1; k <= decoderCount; ++k) {
        SMatrixDecoderInfo d{};
        strcpy(d.dcname, ("decoder-" + std::to_string(k)).c_str());
        strcpy(d.vmdcsname, "slave-11");
        d.dcid = 100 + k;
        d.online = decoders;
        store->UpdateDecoderState(d);
    }
}

// Polls until the condition holds, within the tests' bound.
template <typename F>
bool Eventually(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(mdtest::kBoundMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The platform simulator's command on its standard input, answered "ok <command>".
inline void SimulatorCommand(zvtest::ChildProcess& simulator, const std::string& line) {
    simulator.WriteStdin(line + "\n");
    std::string answer;
    ASSERT_TRUE(simulator.ReadLine(answer)) << line;
    ASSERT_EQ(answer, "ok " + line.substr(0, line.find(' '))) << line;
}

// The "Message" of every request CommandID in the simulator's record, one line each, keys sorted.
inline std::vector<std::string> SimulatorReceived(const std::string& record, int command) {
    const auto r = zvtest::RunProcess({zvtest::Python(),
                                       zvtest::SourceDir() + "/tests/Monidesk/ZVMatrixMoudle/wall_peer.py",
                                       "received", record, std::to_string(command)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(r.out.substr(at, end - at));
    return lines;
}

// Pumps the GUI thread's messages for ms of real time.
inline void Pump(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        ZVGui_PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < until);
}

// A band dragged with the left button from one screen point to another, each step pumped.
inline void DragBand(POINT from, POINT to) {
    ZVGui_InjectMouseMove(from.x, from.y);
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, from.x, from.y);
    ZVGui_PumpMessages();
    ZVGui_InjectMouseMove(to.x, to.y);
    ZVGui_PumpMessages();
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, to.x, to.y);
    ZVGui_PumpMessages();
}

// A copy of a picture for people, in the build's test-data folder.
inline void Keep(const std::string& png, const std::string& name) {
    const std::string folder = std::string(ZV_TEST_BUILD_DIR) + "/test-data/wall";
    zvtest::RunProcess({"mkdir", "-p", folder});
    zvtest::RunProcess({"cp", png, folder + "/" + name});
}

// A plain visible top-level window to hold a wall dialog.
inline HWND MakeWallHost(int width, int height) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            return DefWindowProcW(hwnd, message, wParam, lParam);
        };
        wc.lpszClassName = L"WallTestHost";
        registered = RegisterClassW(&wc) != 0;
    }
    return CreateWindowExW(0, L"WallTestHost", L"wall", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width,
                           height, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace walltest
