#pragma once
// Pieces shared by the TV wall's end-to-end tests: a host window, a pump that lets real time
// pass, pictures kept for people, and the requests the platform simulator recorded.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ZVAfx.h"
#include "ZVGuiDriver.h"
#include "zv_test_support.h"

namespace wallpeer {

inline LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A visible popup at (0, 0) standing for the host's window.
inline HWND MakeHost(int width, int height) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = L"WallPeerHost";
        registered = RegisterClassW(&wc) != 0;
    }
    return CreateWindowExW(0, L"WallPeerHost", L"wall", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width,
                           height, nullptr, nullptr, nullptr, nullptr);
}

// Pumps the GUI thread's messages for ms of real time.
inline void Pump(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        ZVGui_PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < until);
}

// A copy of the picture for people, in the build's test-data folder.
inline void Keep(const std::string& png, const std::string& name) {
    const std::string folder = std::string(ZV_TEST_BUILD_DIR) + "/test-data/wall";
    zvtest::RunProcess({"mkdir", "-p", folder});
    zvtest::RunProcess({"cp", png, folder + "/" + name});
}

// The "Message" of every request CommandID the simulator recorded into the record file, one line
// each, keys sorted.
inline std::vector<std::string> Received(const std::string& record, int command) {
    const zvtest::ProcessResult r = zvtest::RunProcess(
        {zvtest::Python(), zvtest::SourceDir() + "/tests/Monidesk/ZVMatrixMoudle/wall_peer.py", "received",
         record, std::to_string(command)});
    std::vector<std::string> lines;
    if (r.exitCode != 0) return {"wall_peer.py failed: " + r.err};
    size_t at = 0;
    for (size_t end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(r.out.substr(at, end - at));
    return lines;
}

}  // namespace wallpeer
