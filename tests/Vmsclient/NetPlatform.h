#pragma once
// The platform simulator for the client core's network tests, with its record of received
// messages and an optional socat relay in front of it that a test kills and restarts.
#include "sessions/PlatformMessage.h"
#include "zv_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vmstest {

using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

inline bool CanConnect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// The simulator, its record of received messages, and an optional relay in front of it.
class Platform {
public:
    bool Start(std::vector<std::string> extra = {}, const std::string& scenario = "") {
        std::vector<std::string> argv = {zvtest::Python(),
                                         zvtest::SourceDir() + "/tests/support/bms_simulator.py", "--record",
                                         m_dir.File("record.jsonl")};
        if (!scenario.empty()) {
            zvtest::WriteFile(m_dir.File("scenario.json"), scenario);
            argv.insert(argv.end(), {"--scenario", m_dir.File("scenario.json")});
        }
        argv.insert(argv.end(), extra.begin(), extra.end());
        m_port = m_sim.StartServer(argv);
        return m_port > 0;
    }
    int port() const { return m_port; }

    // socat on relayPort (the port this platform holds when 0) forwarding to the simulator.
    int StartRelay(int relayPort = 0) {
        if (!relayPort) relayPort = m_relayPort.port();
        if (!m_relay.Start({"socat",
                            "TCP-LISTEN:" + std::to_string(relayPort) + ",bind=127.0.0.1,reuseaddr,fork",
                            "TCP:127.0.0.1:" + std::to_string(m_port)}) ||
            !m_relay.WaitListening(relayPort))
            return 0;
        return relayPort;
    }
    void StopRelay() { m_relay.Stop(); }
    void Stop() {
        m_relay.Stop();
        m_sim.Stop();
    }
    // The platform closes every client connection.
    void Close() {
        m_sim.WriteStdin("close\n");
        std::string line;
        m_sim.ReadLine(line, 5000);
    }
    void Push(const std::string& text, int times = 1) {
        // Written at once: the platform sends them back to back, however slow this machine is.
        std::string lines;
        for (int i = 0; i < times; ++i) lines += "push " + text + "\n";
        m_sim.WriteStdin(lines);
        std::string line;
        for (int i = 0; i < times; ++i) m_sim.ReadLine(line, 5000);
    }

    // The messages received so far, as parsed record lines.
    std::vector<JsonPtr> Records() {
        std::vector<JsonPtr> out;
        std::string all = zvtest::ReadFile(m_dir.File("record.jsonl"));
        size_t at = 0;
        while (at < all.size()) {
            size_t end = all.find('\n', at);
            if (end == std::string::npos) break;
            if (cJSON* j = cJSON_Parse(all.substr(at, end - at).c_str())) out.emplace_back(j);
            at = end + 1;
        }
        return out;
    }
    std::vector<JsonPtr> RecordsOf(int command) {
        std::vector<JsonPtr> out;
        for (auto& r : Records())
            if (PairInt(Pairs(r.get()), "CommandID") == command) out.push_back(std::move(r));
        return out;
    }

    static cJSON* Pairs(cJSON* record) { return cJSON_GetObjectItem(record, "pairs"); }
    static std::vector<std::string> Keys(cJSON* pairs) {
        std::vector<std::string> keys;
        cJSON* p = nullptr;
        cJSON_ArrayForEach(p, pairs) keys.push_back(cJSON_GetArrayItem(p, 0)->valuestring);
        return keys;
    }
    static cJSON* Pair(cJSON* pairs, const char* key) {
        cJSON* p = nullptr;
        cJSON_ArrayForEach(p, pairs) if (std::string(cJSON_GetArrayItem(p, 0)->valuestring) ==
                                         key) return cJSON_GetArrayItem(p, 1);
        return nullptr;
    }
    static double PairInt(cJSON* pairs, const char* key) {
        cJSON* v = Pair(pairs, key);
        return cJSON_IsNumber(v) ? v->valuedouble : -1;
    }
    static std::string PairText(cJSON* pairs, const char* key) {
        cJSON* v = Pair(pairs, key);
        return cJSON_IsString(v) ? v->valuestring : "";
    }

private:
    zvtest::TempDir m_dir;
    zvtest::ChildProcess m_sim;
    // Held for the platform's life: a relay started again comes back on the same port.
    zvtest::HeldPort m_relayPort;
    zvtest::ChildProcess m_relay;
    int m_port = 0;
};

// Net events as they arrive, with the time of each.
struct NetEvents {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::pair<int, std::chrono::steady_clock::time_point>> events;
    static void Callback(void*, int event, void* user) {
        auto* self = static_cast<NetEvents*>(user);
        std::lock_guard<std::mutex> g(self->mu);
        self->events.emplace_back(event, std::chrono::steady_clock::now());
        self->cv.notify_all();
    }
    // The time the event-th entry arrived with that value, waiting up to timeoutMs.
    bool WaitFor(int event, int timeoutMs, std::chrono::steady_clock::time_point* when = nullptr) {
        std::unique_lock<std::mutex> lk(mu);
        bool ok = cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
            for (auto& e : events)
                if (e.first == event) return true;
            return false;
        });
        if (ok && when)
            for (auto& e : events)
                if (e.first == event) *when = e.second;
        return ok;
    }
    void Clear() {
        std::lock_guard<std::mutex> g(mu);
        events.clear();
    }
};

}  // namespace vmstest
