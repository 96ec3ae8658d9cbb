/*
 * Plays the server side of the protocol on a loopback port picked by the kernel. The constructor
 * prepares the tree reply, opens the listener and only then starts one thread, which polls the
 * connections, cuts the received bytes into requests and answers each before reading on. The tree
 * body is never changed after that, so it is sent straight from the member without a copy per
 * request. The stop flag and the two counters are atomics because the owner's thread and the
 * serving thread share them.
 */
#include "TreeReplier.h"

#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

namespace benchtree {

namespace {

// The simulator's names in GBK: 平台, 区域, 设备, 通道.
const char kPlatform[] = "\xC6\xBD\xCC\xA8";
const char kDomain[] = "\xC7\xF8\xD3\xF2";
const char kDevice[] = "\xC9\xE8\xB1\xB8";
const char kChannel[] = "\xCD\xA8\xB5\xC0";

// Counts the calling thread alone, from its start, so Answer must call it on the serving thread.
double ThreadCpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The tree is itself JSON but travels as a string inside the reply's JSON, so {"iNodeType": 98}
// has to go out as {\"iNodeType\": 98}. Only quotes and backslashes are handled; a control
// character in the text would pass through unescaped.
std::string Escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string Frame(const std::string& body) {
    return "ZVZov: RESPONSE\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Repeats writev until every part is out, changing the caller's iov array on the way. With parts
// of 100 and 1000 bytes and 300 written, the first part is dropped and the second moves on by 200,
// leaving 800.
bool WriteAll(int fd, iovec* iov, int count) {
    while (count > 0) {
        ssize_t n = writev(fd, iov, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        while (count > 0 && size_t(n) >= iov->iov_len) {
            n -= ssize_t(iov->iov_len);
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<char*>(iov->iov_base) + n;
            iov->iov_len -= size_t(n);
        }
    }
    return true;
}

// Gives 0 for a missing key, a value that is not a number, or a null object, which lets Answer
// pass a Message that was not found.
int Number(cJSON* object, const char* key) {
    cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsNumber(item) ? item->valueint : 0;
}

}  // namespace

Shape ShapeFor(int nodes) {
    // The argument only picks one of two shapes: 1 + 25 + 25 * 250 * 16 = 100026 nodes, or 1 + 4 +
    // 4 * 156 * 16 = 9989.
    return nodes >= 100000 ? Shape{25, 250, 15} : Shape{4, 156, 15};
}

std::string TreeText(const Shape& s) {
    const int platform = 1;
    std::string t;
    t.reserve(size_t(s.Nodes()) * 110);
    // Leaves the object's brace open, so the caller must either add "children" or close it.
    auto node = [&t](const std::string& id, const std::string& name, int type, bool status) {
        t += "{\"szNodeId\": \"" + id + "\", \"szNodeName\": \"" + name +
             "\", \"iNodeType\": " + std::to_string(type);
        if (status) t += ", \"iNodeStatus\": 1";
    };
    const std::string p = std::to_string(platform);
    node(p + "_0_0_0_98", kPlatform + p, 98, false);
    t += ", \"children\": [";
    for (int d = 1; d <= s.domains; ++d) {
        if (d > 1) t += ", ";
        const std::string ds = std::to_string(d);
        node(p + "_" + ds + "_#_#_99", kDomain + ds, 99, false);
        t += ", \"children\": [";
        for (int v = 1; v <= s.devices; ++v) {
            if (v > 1) t += ", ";
            // Device numbers run on across domains while channel numbers restart: with 156 devices
            // per domain, the first device of domain 2 is 157 and its id is 1_2_157_#_100.
            const std::string dev = std::to_string((d - 1) * s.devices + v);
            node(p + "_" + ds + "_" + dev + "_#_100", kDevice + dev, 100, true);
            t += ", \"children\": [";
            for (int c = 1; c <= s.channels; ++c) {
                if (c > 1) t += ", ";
                const std::string cs = std::to_string(c);
                node(p + "_" + ds + "_" + dev + "_" + cs + "_101", kChannel + dev + "-" + cs, 101, true);
                t += "}";
            }
            t += "]}";
        }
        t += "]}";
    }
    t += "]}";
    return t;
}

TreeReplier::TreeReplier(std::string tree) : m_tree(std::move(tree)) {
    // Everything after the SessionId's value; the value itself is written per request.
    m_treeBody =
        ", \"SrcPlatformID\": 1, \"SysID\": 0, \"DstPlatformID\": 1, \"DstID\": 0, \"CommandID\": 706, "
        "\"Message\": {\"iOperResult\": 0, \"root\": \"" +
        Escaped(m_tree) + "\"}}";
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in the address is 0, so bind takes a free one and getsockname reads it back. On
    // failure m_port stays 0 and no thread is started.
    if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(m_listen, 16) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return;
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

TreeReplier::~TreeReplier() {
    m_stop = true;
    // The thread must end before the listener it polls is closed. It notices m_stop within about
    // 100 ms when idle, the poll timeout.
    if (m_thread.joinable()) m_thread.join();
    if (m_listen >= 0) close(m_listen);
}

void TreeReplier::Serve() {
    std::map<int, std::string> pending;  // bytes received per connection
    while (!m_stop) {
        // Rebuilt each round with the listener at index 0. A connection accepted below is
        // therefore first polled in the next round, and erasing from pending does not disturb the
        // loop over fds.
        std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
        for (auto& [fd, bytes] : pending) fds.push_back({fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 100) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            int fd = accept(m_listen, nullptr, nullptr);
            if (fd >= 0) pending[fd];
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            const int fd = fds[i].fd;
            char buf[65536];
            ssize_t n = read(fd, buf, sizeof buf);
            // A hang-up or socket error reported by poll also ends here, through the result of
            // read.
            if (n <= 0) {
                close(fd);
                pending.erase(fd);
                continue;
            }
            std::string& in = pending[fd];
            in.append(buf, size_t(n));
            // One read may hold several requests or part of one, so complete requests are answered
            // in turn and the rest stays in the buffer.
            for (;;) {
                size_t end = in.find("\r\n\r\n");
                if (end == std::string::npos) break;
                size_t at = in.find("Content-Length: ");
                // 16 is the length of "Content-Length: ". A match beyond the header's end belongs
                // to a body and is ignored, giving length 0.
                size_t length = at < end ? size_t(atol(in.c_str() + at + 16)) : 0;
                if (in.size() < end + 4 + length) break;
                Answer(fd, in.substr(end + 4, length));
                in.erase(0, end + 4 + length);
            }
        }
    }
    for (auto& [fd, bytes] : pending) close(fd);
}

void TreeReplier::Answer(int fd, const std::string& request) {
    cJSON* req = cJSON_ParseWithLength(request.data(), request.size());
    if (!req) return;
    const int command = Number(req, "CommandID");
    const int session = Number(req, "SessionId");
    cJSON* message = cJSON_GetObjectItemCaseSensitive(req, "Message");
    const int dataType = Number(message, "iDataTypeVersion");
    cJSON_Delete(req);
    if (command == 0) return;  // heartbeat
    char id[16];
    // Session 42 becomes "42" and three blanks, which JSON allows before the comma. An id of more
    // than five characters widens the frame, and Content-Length follows because it is taken from
    // head.size().
    snprintf(id, sizeof id, "%-5d", session);  // padded with blanks: the frame's length stays fixed
    const std::string head = "{\"SessionId\": " + std::string(id);
    if (command == 705) {
        const std::string header = "ZVZov: RESPONSE\r\nContent-Type: application/json\r\nContent-Length: " +
                                   std::to_string(head.size() + m_treeBody.size()) + "\r\n\r\n" + head;
        iovec iov[2] = {{const_cast<char*>(header.data()), header.size()},
                        {const_cast<char*>(m_treeBody.data()), m_treeBody.size()}};
        WriteAll(fd, iov, 2);
        // Stored before the count is raised, so a reader who sees the new count also sees CPU time
        // that includes this tree. The client may hold the whole reply before either changes.
        m_serverCpu = ThreadCpuSeconds();
        ++m_answered;
        return;
    }
    std::string reply;
    if (command == 1)
        reply = "\"CommandID\": 2, \"Message\": {\"iOperResult\": 0, \"iPlatformID\": 1, \"iLoginID\": 1}}";
    else if (command == 550)
        reply = "\"CommandID\": 551, \"Message\": {\"iOperResult\": 0, \"iDataTypeVersion\": " +
                std::to_string(dataType) + ", \"iDataVersion\": " + std::to_string(100 + dataType) + "}}";
    else
        reply = "\"CommandID\": " + std::to_string(command + 1) + ", \"Message\": {\"iOperResult\": 0}}";
    const std::string frame = Frame(head + ", " + reply);
    iovec iov{const_cast<char*>(frame.data()), frame.size()};
    WriteAll(fd, &iov, 1);
}

}  // namespace benchtree
