#pragma once
// The fake JYRH camera of tests/support driven from a test: started on 127.0.0.1 (port 0), its
// record read back, its stdin commands answered.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "zv_test_support.h"

namespace camtest {

// A port of 127.0.0.1 that the test holds for its life: bound, with address reuse, and not
// listening. Nothing else is given it meanwhile; connections to it are refused until the one the
// test hands it to listens on it (the network service and socat bind with address reuse too).
class HeldPort {
public:
    // address: where connections will go (a port held on 127.0.0.1 says nothing of 127.0.0.2).
    explicit HeldPort(const char* address = "127.0.0.1") {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, address, &a.sin_addr);
        socklen_t size = sizeof a;
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~HeldPort() {
        if (m_fd >= 0) close(m_fd);
    }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// The text of a field of one JSON record line: a string without its quotes, or a number, list or
// literal as written. "" when absent.
inline std::string Field(const std::string& line, const std::string& key) {
    const std::string tag = "\"" + key + "\": ";
    size_t at = line.find(tag);
    if (at == std::string::npos) return "";
    at += tag.size();
    if (line[at] == '"') {
        const size_t end = line.find('"', at + 1);
        return line.substr(at + 1, end - at - 1);
    }
    if (line[at] == '[') return line.substr(at, line.find(']', at) - at + 1);
    size_t end = at;
    while (end < line.size() && line[end] != ',' && line[end] != '}') ++end;
    return line.substr(at, end - at);
}

inline long FieldInt(const std::string& line, const std::string& key) {
    return std::stol(Field(line, key));
}

class FakeCamera {
public:
    bool Start(std::vector<std::string> options = {}) {
        std::vector<std::string> argv = {zvtest::Python(),
                                         zvtest::SourceDir() + "/tests/support/jyrh_camera.py", "--record",
                                         m_dir.File("record.jsonl")};
        argv.insert(argv.end(), options.begin(), options.end());
        m_port = m_child.StartServer(argv);
        return m_port > 0;
    }
    int port() const { return m_port; }
    // A stdin command; true when the camera answered "ok".
    bool Command(const std::string& line) {
        m_child.WriteStdin(line + "\n");
        std::string answer;
        return m_child.ReadLine(answer, 20000) && answer == "ok";
    }
    std::vector<std::string> Records(const std::string& event) {
        std::vector<std::string> out;
        const std::string all = zvtest::ReadFile(m_dir.File("record.jsonl"));
        size_t at = 0;
        for (size_t end; (end = all.find('\n', at)) != std::string::npos; at = end + 1) {
            std::string line = all.substr(at, end - at);
            if (Field(line, "event") == event) out.push_back(line);
        }
        return out;
    }
    // Waits (bounded) until pred holds on the records of the event.
    template <class Pred>
    bool WaitRecords(const std::string& event, Pred pred, int timeoutMs = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!pred(Records(event))) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    void Stop() { m_child.Stop(); }

private:
    zvtest::TempDir m_dir;
    zvtest::ChildProcess m_child;
    int m_port = 0;
};

}  // namespace camtest
