// The camera makers' network-library stand-ins read a device's line protocol (replies, audio
// frames) on a reader thread of their link. Here a device on 127.0.0.1 answers each request line
// of a login, a talk, its audio and its end with the next piece of the input, so the replies and
// frames the link reads come from outside bytes, cut where the device's writes cut them.
//
// Input: byte 0 says what the host does after its login (bit 0 a talk, bit 1 audio on it, bit 2
// the talk's end); the rest are the device's answers, separated by "\x1e\x1e".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DeviceLink.h"
#include "FuzzInput.h"
#include "FuzzQuiet.h"

namespace {

volatile size_t g_sink;
int g_listener = -1;
int g_port = 0;

// What the link's reader makes of the bytes the device wrote, kept along as the device writes
// more: whole reply lines, audio frames it skips, or a broken protocol. The same scan the reader
// does, so the device knows whether a request got its reply or would wait for it.
class ReaderModel {
public:
    // Adds bytes written; the number of reply lines they completed.
    int Add(const std::string& bytes) {
        m_in += bytes;
        int replies = 0;
        for (;;) {
            const size_t eol = m_in.find('\n');
            if (eol == std::string::npos) {
                m_broken = m_broken || m_in.size() > 512;
                return replies;
            }
            const std::string line = m_in.substr(0, eol);
            int talk = 0, length = 0;
            if (std::sscanf(line.c_str(), "AUDIO %d %d", &talk, &length) == 2) {
                if (length <= 0 || length > zvkit::DeviceLink::kMaxAudio) {
                    m_broken = true;
                    return replies;
                }
                if (m_in.size() < eol + 1 + size_t(length)) return replies;
                m_in.erase(0, eol + 1 + size_t(length));
                continue;
            }
            m_in.erase(0, eol + 1);
            ++replies;
        }
    }
    bool Broken() const { return m_broken; }

private:
    std::string m_in;
    bool m_broken = false;
};

// Reads one request line (and skips the payload of the host's audio); false at the end.
bool ReadRequest(int fd, std::string& buffered, bool& audio) {
    for (;;) {
        const size_t eol = buffered.find('\n');
        if (eol != std::string::npos) {
            const std::string line = buffered.substr(0, eol);
            int talk = 0, length = 0;
            audio = std::sscanf(line.c_str(), "AUDIO %d %d", &talk, &length) == 2;
            const size_t skip = eol + 1 + (audio && length > 0 ? size_t(length) : 0);
            if (buffered.size() >= skip) {
                buffered.erase(0, skip);
                return true;
            }
        }
        char chunk[4096];
        // The host writes small pieces without waiting for answers (audio, then a request):
        // acknowledged at once, the second one is not held back for the first's acknowledgement.
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffered.append(chunk, size_t(n));
    }
}

// The device: each request line gets the next answer. A request whose answer holds no reply
// line for the link (or a protocol the link gives up on) ends the device's sending, so the link
// sees the end instead of waiting out its time-out.
void Device(int fd, std::vector<std::string> answers) {
    ReaderModel model;
    std::string buffered;
    size_t next = 0;
    bool open = true;
    bool audio = false;
    while (ReadRequest(fd, buffered, audio)) {
        if (audio || !open) continue;
        if (next < answers.size()) {
            const std::string& a = answers[next++];
            if (!a.empty() && send(fd, a.data(), a.size(), MSG_NOSIGNAL) != ssize_t(a.size())) break;
            if (model.Add(a) > 0 && !model.Broken() && next < answers.size()) continue;
        }
        shutdown(fd, SHUT_WR);
        open = false;
    }
    close(fd);
}

// One device thread for the whole run (a thread per input costs more than the input): it takes
// the next input's answers, serves one connection with them and says when it is done.
class DeviceThread {
public:
    DeviceThread() : m_thread([this] { Run(); }) {}
    void Serve(std::vector<std::string> answers) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_answers = std::move(answers);
        m_pending = true;
        m_wake.notify_all();
    }
    void WaitDone() {
        std::unique_lock<std::mutex> lock(m_lock);
        m_wake.wait(lock, [this] { return !m_pending; });
    }
    // Whether the device took the link's connection (it does at once when there is one).
    bool WaitAccepted() {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_wake.wait_for(lock, std::chrono::seconds(10), [this] { return m_accepted; });
    }

private:
    void Run() {
        for (;;) {
            std::vector<std::string> answers;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_wake.wait(lock, [this] { return m_pending; });
                answers = std::move(m_answers);
                m_accepted = false;
            }
            const int fd = accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) abort();
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_accepted = true;
                m_wake.notify_all();
            }
            Device(fd, std::move(answers));
            std::lock_guard<std::mutex> lock(m_lock);
            m_pending = false;
            m_wake.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<std::string> m_answers;
    bool m_pending = false;
    bool m_accepted = false;
    std::thread m_thread;
};

DeviceThread* g_device = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The link reports every broken protocol on stderr.
    QuietLibraryDiagnostics();
    g_listener = ListenLoopback(&g_port);
    // It lives as long as the process, which ends it.
    g_device = new DeviceThread;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t script = data[0];
    g_device->Serve(SplitInput(data + 1, size - 1));
    int error = 0;
    auto link = zvkit::DeviceLink::Login(
        "127.0.0.1", g_port, "admin", "pw",
        [](int, const char* bytes, int length) {
            if (length <= 0 || length > zvkit::DeviceLink::kMaxAudio) abort();
            size_t sum = 0;
            for (int i = 0; i < length; ++i) sum += uint8_t(bytes[i]);
            g_sink = g_sink + sum;
        },
        [] {}, &error);
    // The device waits for a connection: a login that made none cannot happen here. (A device may
    // answer with the same code, "ERR 3", once it has the connection.)
    if (!link && error == zvkit::LINK_ERR_CONNECT && !g_device->WaitAccepted()) abort();
    if (link) {
        g_sink = g_sink + link->Serial().size();
        int talk = -1;
        if (script & 1) talk = link->StartTalk(1, &error);
        if (script & 2) link->SendAudio(talk, "\x01\x02\x03\x04", 4);
        if (script & 4) link->StopTalk(talk);
        link.reset();
    }
    g_device->WaitDone();
    return 0;
}
