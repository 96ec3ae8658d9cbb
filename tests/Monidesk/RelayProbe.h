#pragma once
// Shared by the end-to-end tests of the video windows: the start of a python peer (the platform
// simulator, a relay of one looping clip: python's ts_relay.py) and the pixels of a PNG read back
// by the standard-library decoder.
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "zv_test_support.h"

namespace relayprobe {

// A peer that fails ends, and its closed output ends the wait for its port.
using zvtest::kPeerStartMs;

// Starts a peer that prints its port as its first line (the platform simulator); its port, 0 when
// it did not start.
inline int StartPeer(zvtest::ChildProcess& peer, const std::vector<std::string>& argv) {
    if (!peer.Start(argv)) return 0;
    std::string line;
    if (!peer.ReadLine(line, kPeerStartMs)) return 0;
    return std::atoi(line.c_str());
}

// Starts the relay of the clip on the port (0: any free one); its port, 0 when it did not start.
inline int StartRelay(zvtest::ChildProcess& relay, const std::string& clip, int port = 0) {
    std::vector<std::string> argv = {zvtest::Python(), zvtest::SourceDir() + "/tests/support/ts_relay.py", clip};
    if (port) argv.insert(argv.end(), {"--port", std::to_string(port)});
    if (!relay.Start(argv)) return 0;
    std::string line;
    if (!relay.ReadLine(line, kPeerStartMs) || line.rfind("PORT ", 0) != 0) return 0;
    return std::atoi(line.c_str() + 5);
}

// Starts the platform simulator with that many devices, the first channel of device 1 played from
// the relay on relayPort (the scenario is written into the folder data), more options after; its
// port, 0 when it did not start.
inline int StartSimulatorWithCamera1(zvtest::ChildProcess& sim, const std::string& data, int relayPort, int devices,
                                     const std::vector<std::string>& more = {}) {
    const std::string scenario = data + "/scenario.json";
    zvtest::WriteFile(scenario,
                      "{\"live_urls\": {\"#_#_1_1_#\": \"tcp://127.0.0.1:" + std::to_string(relayPort) + "\"}}");
    std::vector<std::string> argv = {zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py",
                                     "--devices", std::to_string(devices), "--scenario", scenario};
    argv.insert(argv.end(), more.begin(), more.end());
    return StartPeer(sim, argv);
}

// The "rrggbb" of the points of the PNG.
inline std::vector<std::string> Pixels(const std::string& png, const std::vector<std::pair<int, int>>& points) {
    std::vector<std::string> argv = {zvtest::Python(),
                                     zvtest::SourceDir() + "/tests/Monidesk/Exports/png_pixels.py", png};
    for (auto [x, y] : points) argv.push_back(std::to_string(x) + "," + std::to_string(y));
    const zvtest::ProcessResult r = zvtest::RunProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace relayprobe
