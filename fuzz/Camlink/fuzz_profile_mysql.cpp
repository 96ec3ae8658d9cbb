// The ONVIF cameras' profile store read from a camera's MySQL database, as the camera sessions
// read it: a server on 127.0.0.1 speaks the protocol (greeting, login, the character set, the
// prepared select) and answers the select with the rows the input gives, each NULL or a value of
// any bytes. The read must end inside the caller's buffer and report the value's full length or a
// missing row. (Rows whose lengths lie are not sent: the client library reads such a binary row's
// lengths unchecked, past what it received.)
//
// Input: byte 0: the rows (0 to 3, its low two bits); byte 1 the read buffer's size; then the rows'
// values separated by "\x1e\x1e" (a value that is exactly "\x00" is NULL).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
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

std::string Column(const char* name) {
    return LenEncText("def") + LenEncText("profile") + LenEncText("Profile") + LenEncText("Profile") +
           LenEncText(name) + LenEncText(name) + '\x0c' + Le(28, 2) /* gbk */ + Le(65535, 4) +
           '\xfd' /* VAR_STRING */ + Le(0, 2) + '\x00' + Le(0, 2);
}

// One camera database: greeting, login, then commands until the client goes.
void Serve(int fd, const std::vector<std::string>& rows) {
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
            case 0x03:  // COM_QUERY: set names
                if (!c.Send(kOk)) return;
                break;
            case 0x16: {  // COM_STMT_PREPARE: one column, three parameters
                const bool select = in.find("select") != std::string::npos;
                std::string ok("\x00", 1);
                ok += Le(1, 4) + Le(select ? 1 : 0, 2) + Le(select ? 3 : 4, 2) + '\0' + Le(0, 2);
                if (!c.Send(ok)) return;
                for (int i = 0; i < (select ? 3 : 4); ++i)
                    if (!c.Send(Column("?"))) return;
                if (!c.Send(kEof)) return;
                if (select && (!c.Send(Column("Value")) || !c.Send(kEof))) return;
                break;
            }
            case 0x17: {  // COM_STMT_EXECUTE: the rows
                if (!c.Send(LenEnc(1)) || !c.Send(Column("Value")) || !c.Send(kEof)) return;
                for (const std::string& v : rows) {
                    std::string row;
                    if (v == std::string(1, '\0')) {
                        row = std::string("\x00\x04", 2);  // the NULL bit of the first column
                    } else {
                        row = std::string("\x00\x00", 2) + LenEncText(v);
                    }
                    if (!c.Send(row)) return;
                }
                if (!c.Send(kEof)) return;
                break;
            }
            case 0x19:  // COM_STMT_CLOSE: no answer
                break;
            case 0x1a:  // COM_STMT_RESET
                if (!c.Send(kOk)) return;
                break;
            case 0x01:  // COM_QUIT
                return;
            default:
                if (!c.Send(std::string("\xff\x28\x04#HY000unknown", 15))) return;
                break;
        }
    }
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
    if (size < 2 || size > (1u << 20)) return 0;
    const size_t count = data[0] & 3;
    const int bufferSize = data[1];
    std::vector<std::string> values = SplitInput(data + 2, size - 2);
    values.resize(count);

    std::thread server([&] {
        const int fd = accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) abort();
        // The answers go out in small packets: none waits for the client's acknowledgement.
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Serve(fd, values);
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
        if (!memchr(buffer.data(), 0, size_t(bufferSize)) || strlen(buffer.data()) > size_t(length)) abort();
        // The value is the first row's as it was sent (NULL reads as empty).
        if (!values.empty() && values[0] != std::string(1, '\0') && size_t(length) != values[0].size())
            abort();
    } else if (r != GPROFILE_ERR_NO_ROW) {
        abort();
    }
    if (GProfile_CloseDB(handle) != GPROFILE_OK) abort();
    server.join();
    return 0;
}
