// The Internet library stand-in against a python peer on 127.0.0.1: bodies streamed in small reads,
// the headers it sends, redirects, status codes, errors and the receive time-out.
#include "WinINet.h"

#include "ZVWin32Base.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class WinINet : public ::testing::Test {
protected:
    void SetUp() override {
        port_ = peer_.StartServer(
            {zvtest::Python(), zvtest::SourceDir() + "/tests/Platform/Vendor/WinINet/http_peer.py"});
        ASSERT_GT(port_, 0);
        session_ = InternetOpenA("Testing", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
        ASSERT_NE(session_, nullptr);
    }
    void TearDown() override {
        if (session_) {
            EXPECT_TRUE(InternetCloseHandle(session_));
        }
        peer_.Stop();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    HINTERNET Open(const std::string& path, DWORD flags = 0, const char* headers = nullptr) {
        return InternetOpenUrlA(session_, Url(path).c_str(), headers, headers ? static_cast<DWORD>(-1) : 0,
                                flags, 0);
    }
    // The whole body in reads of `chunk` bytes; each read gives at most that many.
    static std::string ReadAll(HINTERNET h, DWORD chunk = 1024) {
        std::string body;
        std::string buf(chunk, '\0');
        for (;;) {
            DWORD got = 0;
            EXPECT_TRUE(InternetReadFile(h, buf.data(), chunk, &got)) << GetLastError();
            EXPECT_LE(got, chunk);
            if (got == 0) break;
            body.append(buf.data(), got);
        }
        return body;
    }
    static DWORD Status(HINTERNET h) {
        DWORD status = 0, size = sizeof(status);
        EXPECT_TRUE(
            HttpQueryInfoA(h, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr));
        return status;
    }

    zvtest::ChildProcess peer_;
    int port_ = 0;
    HINTERNET session_ = nullptr;
};

TEST_F(WinINet, BodyComesInSmallReadsWithItsStatus) {
    HINTERNET h = Open("/big?n=3000000");
    ASSERT_NE(h, nullptr) << GetLastError();
    EXPECT_EQ(Status(h), 200u);
    const std::string body = ReadAll(h);
    ASSERT_EQ(body.size(), 3000000u);
    bool same = true;
    for (size_t i = 0; i < body.size() && same; ++i)
        same = static_cast<unsigned char>(body[i]) == ((i * 7 + 3) & 0xFF);
    EXPECT_TRUE(same);
    DWORD got = 1;
    char c;
    EXPECT_TRUE(InternetReadFile(h, &c, 1, &got));
    EXPECT_EQ(got, 0u) << "the end stays the end";

    // The status as text: too small a buffer gives the size it needs.
    char text[8];
    DWORD size = 3;
    EXPECT_FALSE(HttpQueryInfoA(h, HTTP_QUERY_STATUS_CODE, text, &size, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, 4u);
    EXPECT_TRUE(HttpQueryInfoA(h, HTTP_QUERY_STATUS_CODE, text, &size, nullptr));
    EXPECT_STREQ(text, "200");
    EXPECT_EQ(size, 3u);
    EXPECT_FALSE(HttpQueryInfoA(h, 1, text, &size, nullptr)) << "only the status is known";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_HEADER_NOT_FOUND));
    EXPECT_TRUE(InternetCloseHandle(h));
}

TEST_F(WinINet, SendsTheAgentCacheHeadersAndExtraLinesAndFollowsRedirects) {
    struct Case {
        const char* what;
        const char* path;
        DWORD flags;
        const char* headers;
        std::vector<std::string> present, absent;
    } cases[] = {
        {"reload",
         "/echo",
         INTERNET_FLAG_RELOAD,
         nullptr,
         {"User-Agent: Testing", "Cache-Control: no-cache", "Pragma: no-cache"},
         {}},
        {"plain, with extra lines",
         "/echo",
         0,
         "X-One: 1\r\nX-Two: 2\r\n",
         {"User-Agent: Testing", "X-One: 1", "X-Two: 2"},
         {"Cache-Control", "Pragma"}},
        {"redirected", "/redirect", 0, nullptr, {"User-Agent: Testing"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HINTERNET h = Open(c.path, c.flags, c.headers);
        ASSERT_NE(h, nullptr) << GetLastError();
        EXPECT_EQ(Status(h), 200u);
        const std::string body = ReadAll(h, 7);
        for (const std::string& s : c.present)
            EXPECT_NE(body.find(s), std::string::npos) << s << " in\n" << body;
        for (const std::string& s : c.absent)
            EXPECT_EQ(body.find(s), std::string::npos) << s << " in\n" << body;
        InternetCloseHandle(h);
    }
}

TEST_F(WinINet, StatusCodesOpenAndErrorsFail) {
    for (int code : {404, 500, 204}) {
        HINTERNET h = Open("/status/" + std::to_string(code));
        ASSERT_NE(h, nullptr) << code;
        EXPECT_EQ(Status(h), static_cast<DWORD>(code));
        InternetCloseHandle(h);
    }
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    struct Case {
        std::string url;
        DWORD error;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x", ERROR_INTERNET_CANNOT_CONNECT},
        {"file:///etc/hostname", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {"ftp://127.0.0.1/x", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {"http://", ERROR_INTERNET_INVALID_URL},
        {"", ERROR_INTERNET_INVALID_URL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InternetOpenUrlA(session_, c.url.c_str(), nullptr, 0, 0, 0), nullptr) << c.url;
        EXPECT_EQ(GetLastError(), c.error) << c.url;
    }
    // Handles of the wrong kind or already closed.
    HINTERNET h = Open("/echo");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(InternetOpenUrlA(h, Url("/echo").c_str(), nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    DWORD got = 0;
    char buf[4];
    EXPECT_FALSE(InternetReadFile(session_, buf, sizeof(buf), &got));
    EXPECT_TRUE(InternetCloseHandle(h));
    EXPECT_FALSE(InternetCloseHandle(h));
    EXPECT_FALSE(InternetReadFile(h, buf, sizeof(buf), &got));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Redirects are followed hop by hop; once on https a redirect back to http is refused, as the
// system's library refuses it. The TLS peer's certificate is trusted through SSL_CERT_FILE.
TEST_F(WinINet, RedirectsNeverLeaveHttpsOnceThere) {
    zvtest::TempDir dir;
    const std::string cert = dir.File("cert.pem"), key = dir.File("key.pem");
    const auto made = zvtest::RunProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                          "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                          "subjectAltName=IP:127.0.0.1"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    zvtest::ChildProcess tlsPeer;
    const int tlsPort = tlsPeer.StartServer(
        {zvtest::Python(), zvtest::SourceDir() + "/tests/Platform/Vendor/WinINet/http_peer.py", "--tls", cert, key});
    ASSERT_GT(tlsPort, 0);
    setenv("SSL_CERT_FILE", cert.c_str(), 1);
    const std::string http = Url(""), https = "https://127.0.0.1:" + std::to_string(tlsPort);
    auto go = [](const std::string& base, const std::string& to) {
        std::string hex;
        for (unsigned char c : to) {
            char two[3];
            snprintf(two, sizeof two, "%02x", c);
            hex += two;
        }
        return base + "/goto/" + hex;
    };
    struct Case {
        const char* what;
        std::string url;
        DWORD error;  // 0: opens and reaches /echo
    } cases[] = {
        {"https", https + "/echo", 0},
        {"https to https", go(https, https + "/echo"), 0},
        {"http to https", go(http, https + "/echo"), 0},
        {"https to http", go(https, http + "/echo"), ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR},
        {"http to https to http", go(http, go(https, http + "/echo")), ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR},
        {"https to a relative path", go(https, "/echo"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HINTERNET h = InternetOpenUrlA(session_, c.url.c_str(), nullptr, 0, 0, 0);
        if (c.error) {
            EXPECT_EQ(h, nullptr);
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        ASSERT_NE(h, nullptr) << GetLastError();
        EXPECT_EQ(Status(h), 200u);
        EXPECT_NE(ReadAll(h).find("User-Agent: Testing"), std::string::npos);
        InternetCloseHandle(h);
    }
    unsetenv("SSL_CERT_FILE");
    // Without the peer's certificate trusted, https does not open at all.
    EXPECT_EQ(InternetOpenUrlA(session_, (https + "/echo").c_str(), nullptr, 0, 0, 0), nullptr);
    tlsPeer.Stop();
}

// The announced body length, as text or number; none for a body without one.
TEST_F(WinINet, ContentLengthIsAnsweredWhenAnnounced) {
    HINTERNET h = Open("/big?n=5000");
    ASSERT_NE(h, nullptr);
    char text[32] = {};
    DWORD size = sizeof(text);
    ASSERT_TRUE(HttpQueryInfoA(h, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr));
    EXPECT_EQ(std::string(text, size), "5000");
    DWORD number = 0;
    size = sizeof(number);
    ASSERT_TRUE(HttpQueryInfoA(h, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &number, &size, nullptr));
    EXPECT_EQ(number, 5000u);
    InternetCloseHandle(h);
    h = Open("/stall-body");
    ASSERT_NE(h, nullptr);
    size = sizeof(number);
    ASSERT_TRUE(HttpQueryInfoA(h, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &number, &size, nullptr));
    EXPECT_EQ(number, 100u);
    InternetCloseHandle(h);
}

// A Content-Length that is no number that fits is refused, not read as no length at all.
TEST_F(WinINet, ContentLengthThatDoesNotParseIsRefused) {
    const struct {
        const char* length;
        bool opens;
    } cases[] = {
        {"10", true},
        {" 10 ", true},
        {"99999999999999999999", false},
        {"18446744073709551616", false},
        {"9223372036854775808", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::string hex;
        for (const char* p = c.length; *p; ++p) {
            char two[3];
            snprintf(two, sizeof(two), "%02x", static_cast<unsigned char>(*p));
            hex += two;
        }
        HINTERNET h = Open("/length?" + hex);
        if (c.opens) {
            ASSERT_NE(h, nullptr) << GetLastError();
            EXPECT_EQ(ReadAll(h), "0123456789");
        } else {
            EXPECT_EQ(h, nullptr);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_INVALID_SERVER_RESPONSE));
        }
        if (h) InternetCloseHandle(h);
    }
}

// A peer that stops sending, or redirects slowly: the open or the read ends with the time-out
// instead of waiting on.
TEST_F(WinINet, ReceiveTimeOutEndsStalledTransfers) {
    DWORD ms = 300;
    ASSERT_TRUE(InternetSetOptionA(session_, INTERNET_OPTION_CONNECT_TIMEOUT, &ms, sizeof(ms)));
    ASSERT_TRUE(InternetSetOptionA(session_, INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, sizeof(ms)));
    EXPECT_FALSE(InternetSetOptionA(session_, 99, &ms, sizeof(ms)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_OPTION));

    EXPECT_EQ(Open("/stall-head"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));

    HINTERNET h = Open("/stall-body");
    ASSERT_NE(h, nullptr) << GetLastError();
    char buf[64];
    DWORD got = 0;
    ASSERT_TRUE(InternetReadFile(h, buf, sizeof(buf), &got));
    EXPECT_EQ(std::string(buf, got), "0123456789");
    EXPECT_FALSE(InternetReadFile(h, buf, sizeof(buf), &got));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    // A URL handle takes its own receive time-out.
    ms = 100;
    EXPECT_TRUE(InternetSetOptionA(h, INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, sizeof(ms)));
    EXPECT_FALSE(InternetSetOptionA(h, INTERNET_OPTION_CONNECT_TIMEOUT, &ms, sizeof(ms)));
    EXPECT_FALSE(InternetReadFile(h, buf, sizeof(buf), &got));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    InternetCloseHandle(h);

    // Redirects share the open's time: hops of 200 ms each, none slow on its own, end together
    // after the connect and receive time-outs (600 ms), not after every hop's own.
    h = Open("/slow?hops=1&ms=100");
    ASSERT_NE(h, nullptr) << GetLastError();
    EXPECT_NE(ReadAll(h).find("User-Agent: Testing"), std::string::npos);
    InternetCloseHandle(h);
    EXPECT_EQ(Open("/slow?hops=6&ms=200"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
}

}  // namespace

namespace {

// The size of the gzip stream of `mib` MiB of zeros, as the peer sends it.
size_t GzipSize(int mib) {
    const auto r = zvtest::RunProcess(
        {zvtest::Python(), "-c",
         "import sys, zlib\n"
         "z = zlib.compressobj(9, zlib.DEFLATED, 31)\n"
         "print(len(b''.join(z.compress(b'\\0' * (1 << 20)) for _ in range(" +
             std::to_string(mib) + ")) + z.flush()))"});
    return static_cast<size_t>(std::stoull(r.out));
}

}  // namespace

// A body the server compressed is never inflated here, where no cap could count it: a compressed
// transfer encoding (which nobody asked for) is refused, a compressed content comes as its bytes.
// Chunks are still put together.
TEST_F(WinINet, CompressedBodiesAreNeverInflated) {
    for (const char* as : {"te", "te-chunked"}) {
        SCOPED_TRACE(as);
        HINTERNET h = Open(std::string("/gzip?as=") + as + "&mib=256");
        EXPECT_EQ(h, nullptr) << "256 MiB from 256 KiB";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_INVALID_SERVER_RESPONSE));
        if (h) InternetCloseHandle(h);
    }
    HINTERNET h = Open("/gzip?as=ce&mib=16");
    ASSERT_NE(h, nullptr) << GetLastError();
    const std::string body = ReadAll(h, 65536);
    EXPECT_EQ(body.size(), GzipSize(16));
    EXPECT_EQ(body.substr(0, 2), "\x1f\x8b") << "the gzip stream itself";
    InternetCloseHandle(h);

    h = Open("/chunked");
    ASSERT_NE(h, nullptr) << GetLastError();
    std::string want;
    for (int i = 0; i < 1000; ++i) want += "0123456789";
    EXPECT_EQ(ReadAll(h), want);
    InternetCloseHandle(h);
}

namespace {

// Inside the child of the test below: a network of its own with only the loopback, whose name
// server (127.0.0.1:53, bound here) takes every question and answers none.
int UnansweredNameChild() {
    const int dns = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (dns < 0 || bind(dns, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        fprintf(stderr, "no name server port\n");
        return 2;
    }
    HINTERNET session = InternetOpenA("Testing", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    DWORD ms = 1000;
    InternetSetOptionA(session, INTERNET_OPTION_CONNECT_TIMEOUT, &ms, sizeof(ms));
    InternetSetOptionA(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, sizeof(ms));
    const auto start = std::chrono::steady_clock::now();
    HINTERNET h = InternetOpenUrlA(session, "http://never-answered.example/p.jpg", nullptr, 0, 0, 0);
    const DWORD error = GetLastError();
    const long long took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    InternetCloseHandle(session);
    printf("opened %d error %u took %lld\n", h != nullptr, error, took);
    // The open's own bound is its connect and receive time-outs (2 s); the name server's retries
    // would hold it 10 s and more.
    return h == nullptr && took < 5000 ? 0 : 1;
}

}  // namespace

// A name the name server never answers ends the open at its time-out: the lookup still running is
// left behind, not waited for.
TEST(WinINetNames, AnUnansweredNameEndsTheOpenAtItsTimeOut) {
    if (getenv("ZV_WININET_DNS_CHILD")) {
        const int rc = UnansweredNameChild();
        fflush(stdout);
        _exit(rc);
    }
    zvtest::TempDir dir;
    zvtest::WriteFile(dir.File("resolv.conf"), "nameserver 127.0.0.1\noptions timeout:5 attempts:3\n");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // A mount and network namespace of its own, so that neither the name server nor the system's
    // resolver settings change for anyone else.
    const auto r = zvtest::RunProcess(
        {"unshare", "-m", "-n", "sh", "-c",
         "ip link set lo up && mount --bind \"$1\" /etc/resolv.conf && exec \"$2\" "
         "--gtest_filter=WinINetNames.AnUnansweredNameEndsTheOpenAtItsTimeOut",
         "sh", dir.File("resolv.conf"), self},
        "", {"ZV_WININET_DNS_CHILD=1"});
    if (r.out.find("opened") == std::string::npos && r.exitCode != 0 && r.exitCode != 1)
        GTEST_SKIP() << "no namespaces here (" << r.err << ")";
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}
