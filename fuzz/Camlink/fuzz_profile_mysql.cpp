// The ONVIF cameras' profile store read from a camera's MySQL database, as the camera sessions
// read it: a server on 127.0.0.1 speaks the protocol (greeting, login, the character set, the
// select) and answers the select with rows whose packets are the input's bytes as they are, so
// their lengths may lie. The read must end inside the caller's buffer, never report or copy more
// than the row brought, and leave the buffer alone when it fails; a sound row reads back whole.
//
// Input: byte 0: the rows (0 to 3, its low two bits), bit 2 declares the column NOT NULL, bit 3
// answers with two columns; byte 1 the read buffer's size; then the rows' packets separated by
// "\x1e\x1e".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "FuzzInput.h"
#include "FuzzQuiet.h"
#include "onvif/GProfile.h"

namespace {

int g_listener = -1;
int g_port = 0;

std::string LenEnc(uint64_t n) {
    std::string out;
    if (n < 251) {
        out += char(n);
    } else if (n < (1u << 16)) {
        out += '\xfc';
        out.append(reinterpret_cast<const char*>(&n), 2);
    } else if (n < (1u << 24)) {
        out += '\xfd';
        out.append(reinterpret_cast<const char*>(&n), 3);
    } else {
        out += '\xfe';
        out.append(reinterpret_cast<const char*>(&n), 8);
    }
    return out;
}

std::string LenEncText(const std::string& s) {
    return LenEnc(s.size()) + s;
}

std::string Le(uint32_t v, int bytes) {
    return std::string(reinterpret_cast<const char*>(&v), size_t(bytes));
}

class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {}
    ~Connection() { close(fd_); }

    bool Send(const std::string& payload) {
        std::string packet = Le(uint32_t(payload.size()), 3);
        packet += char(seq_++);
        packet += payload;
        return send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL) == ssize_t(packet.size());
    }
    // The next packet's payload; false at the end of the connection.
    bool Read(std::string& payload) {
        char head[4];
        if (!ReadAll(head, 4)) return false;
        const size_t length =
            size_t(uint8_t(head[0])) | size_t(uint8_t(head[1])) << 8 | size_t(uint8_t(head[2])) << 16;
        seq_ = uint8_t(head[3]) + 1;
        payload.resize(length);
        return length == 0 || ReadAll(payload.data(), length);
    }

private:
    bool ReadAll(char* out, size_t n) {
        while (n) {
            const ssize_t got = recv(fd_, out, n, 0);
            if (got <= 0) return false;
            out += got;
            n -= size_t(got);
        }
        return true;
    }
    int fd_;
    uint8_t seq_ = 0;
};

const std::string kOk = std::string("\x00\x00\x00\x02\x00\x00\x00", 7);
const std::string kEof = std::string("\xfe\x00\x00\x02\x00", 5);
const uint16_t kNotNull = 0x0001;

std::string Column(const char* name, uint16_t flags) {
    return LenEncText("def") + LenEncText("profile") + LenEncText("Profile") + LenEncText("Profile") +
           LenEncText(name) + LenEncText(name) + '\x0c' + Le(28, 2) /* gbk */ + Le(65535, 4) +
           '\xfd' /* VAR_STRING */ + Le(flags, 2) + '\x00' + Le(0, 2);
}

struct Answer {
    std::vector<std::string> rows;  // the row packets as they go out
    int columns = 1;
    uint16_t flags = 0;
};

// One camera database: greeting, login, then commands until the client goes.
void Serve(int fd, const Answer& answer) {
    Connection c(fd);
    std::string greeting = "\x0a";
    greeting += std::string("5.5.5-10.11.6-MariaDB") + '\0';
    greeting += Le(7, 4);
    greeting += "abcdefgh";
    greeting += '\0';
    greeting += Le(0xA20F, 2);  // long password, found rows, long flag, with DB, 4.1, transactions, secure
    greeting += '\x21';
    greeting += Le(2, 2);
    greeting += Le(0x000A, 2);  // multi results, plugin auth
    greeting += char(21);
    greeting += std::string(10, '\0');
    greeting += "ijklmnopqrst";
    greeting += '\0';
    greeting += std::string("mysql_native_password") + '\0';
    std::string in;
    if (!c.Send(greeting) || !c.Read(in) || !c.Send(kOk)) return;
    while (c.Read(in)) {
        if (in.empty()) return;
        switch (uint8_t(in[0])) {
            case 0x03:  // COM_QUERY: set names, or the select
                if (in.compare(1, 6, "select") != 0) {
                    if (!c.Send(kOk)) return;
                    break;
                }
                if (!c.Send(LenEnc(uint64_t(answer.columns)))) return;
                for (int i = 0; i < answer.columns; ++i)
                    if (!c.Send(Column("Value", answer.flags))) return;
                if (!c.Send(kEof)) return;
                for (const std::string& row : answer.rows)
                    if (!c.Send(row)) return;
                if (!c.Send(kEof)) return;
                break;
            case 0x01:  // COM_QUIT
                return;
            default:
                if (!c.Send(std::string("\xff\x28\x04#HY000unknown", 15))) return;
                break;
        }
    }
}

// The bytes before a row's value, by the row's first byte (a NULL marker is one byte alone).
size_t HeaderSize(uint8_t first) {
    return first <= 0xfb ? 1 : first == 0xfc ? 3 : first == 0xfd ? 4 : 9;
}

// A row the client must read as it is: one length, exact, that the packet holds to its end.
bool SoundRow(const std::string& row, uint16_t flags, uint64_t* length) {
    if (row.empty() || uint8_t(row[0]) == 0xff || (uint8_t(row[0]) == 0xfe && row.size() <= 8)) return false;
    if (uint8_t(row[0]) == 0xfb) {
        *length = 0;
        return row.size() == 1 && !(flags & kNotNull);
    }
    const size_t header = HeaderSize(uint8_t(row[0]));
    if (row.size() < header) return false;
    uint64_t n = header == 1 ? uint8_t(row[0]) : 0;
    for (size_t i = 1; i < header; ++i) n |= uint64_t(uint8_t(row[i])) << (8 * (i - 1));
    *length = n;
    return n < (1u << 31) && header + n == row.size();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The store prints each failure on stdout, the client library its own on stderr.
    QuietLibraryDiagnostics();
    if (FILE* null = fopen("/dev/null", "w")) stdout = null;
    g_listener = ListenLoopback(&g_port);
    // A camera whose database stops answering is not what is fuzzed here.
    GProfile_SetReadTimeoutForTest(10);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 16)) return 0;
    Answer answer;
    answer.columns = data[0] & 8 ? 2 : 1;
    answer.flags = data[0] & 4 ? kNotNull : 0;
    const int bufferSize = data[1];
    answer.rows = SplitInput(data + 2, size - 2);
    answer.rows.resize(data[0] & 3);

    std::thread server([&] {
        const int fd = accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) abort();
        // The answers go out in small packets: none waits for the client's acknowledgement.
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Serve(fd, answer);
    });
    GProfileHandle* handle = nullptr;
    if (GProfile_OpenDB("pw", &handle, "127.0.0.1", "profile", "root", g_port) != GPROFILE_OK || !handle)
        abort();
    std::vector<char> buffer(size_t(bufferSize) + 1, 'x');
    buffer[size_t(bufferSize)] = '\xaa';
    int length = bufferSize;
    const int r = GProfile_GetStr(handle, &length, "Label", buffer.data(), kGProfileArType);
    if (buffer[size_t(bufferSize)] != '\xaa') abort();
    if (r == GPROFILE_OK) {
        // What was copied is a row's (the first, unless the client took packets before it for
        // something else), behind its length, and that row holds the whole length.
        if (bufferSize < 1 || length < 0) abort();
        const size_t copied = std::min(size_t(length), size_t(bufferSize) - 1);
        if (buffer[copied] != '\0') abort();
        bool from = false;
        for (const std::string& row : answer.rows) {
            if (row.empty()) continue;
            const size_t header = HeaderSize(uint8_t(row[0]));
            from = from || (header + size_t(length) <= row.size() &&
                            memcmp(buffer.data(), row.data() + header, copied) == 0);
        }
        if (!from) abort();
    } else if (r == GPROFILE_ERR_NO_ROW) {
        if (std::string(buffer.data(), size_t(bufferSize)) != std::string(size_t(bufferSize), 'x')) abort();
    } else {
        abort();
    }
    // Sound rows read back: the first one's full length, or no row.
    bool sound = answer.columns == 1;
    uint64_t first = 0;
    for (size_t i = 0; sound && i < answer.rows.size(); ++i) {
        uint64_t n = 0;
        sound = SoundRow(answer.rows[i], answer.flags, &n);
        if (i == 0) first = n;
    }
    if (sound) {
        const int expected = answer.rows.empty() || bufferSize < 1 ? GPROFILE_ERR_NO_ROW : GPROFILE_OK;
        if (r != expected || (r == GPROFILE_OK && uint64_t(length) != first)) abort();
    }
    if (GProfile_CloseDB(handle) != GPROFILE_OK) abort();
    server.join();
    return 0;
}
