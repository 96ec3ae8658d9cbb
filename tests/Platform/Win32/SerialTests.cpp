// The serial calls against a socat pair of pseudo-terminals with a python3 peer on the far end.
#include "ZVWin32Base.h"
#include "ZVWin32Error.h"
#include "ZVWin32Serial.h"
#include "ZVWin32Sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <vector>
#include <unistd.h>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "zv_serial_support.h"

namespace {

constexpr int kPort = 41;  // "COM41": any number the tests map to their own device

bool Eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

HANDLE OpenCom(int port, DWORD flags = FILE_FLAG_OVERLAPPED) {
    const std::string name = "COM" + std::to_string(port);
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
}

std::string MessageOf(DWORD code) {
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
    return text;
}

TEST(SerialSettings, BuildCommDcbTakesTheModeTextAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool accepted;
        DWORD baud;
        BYTE parity;
        BYTE dataBits;
        BYTE stopBits;
    };
    const Case cases[] = {
        {"baud=9600 parity=N data=8 stop=1", true, 9600, NOPARITY, 8, ONESTOPBIT},
        {"baud=19200 parity=E data=7 stop=2", true, 19200, EVENPARITY, 7, TWOSTOPBITS},
        {"baud=115200 parity=o data=5 stop=1.5", true, 115200, ODDPARITY, 5, ONE5STOPBITS},
        {"parity=M", true, 1200, MARKPARITY, 6, TWOSTOPBITS},  // keys left out keep their value
        {"  baud=300   parity=s  ", true, 300, SPACEPARITY, 6, TWOSTOPBITS},
        {"baud=19200 parity=", false},  // what a parity byte of 0 leaves of the text
        {"baud=9600 parity=x data=8 stop=1", false},
        {"baud=9600 parity=NE", false},
        {"data=9", false},
        {"data=4", false},
        {"stop=3", false},
        {"baud=0", false},
        {"baud=-9600", false},
        {"baud=96k", false},
        {"speed=9600", false},
        {"baud", false},
    };
    for (const Case& c : cases) {
        DCB dcb{};
        dcb.BaudRate = 1200;
        dcb.ByteSize = 6;
        dcb.StopBits = TWOSTOPBITS;
        dcb.Parity = NOPARITY;
        dcb.fOutX = 1;
        const DCB before = dcb;
        SetLastError(ERROR_SUCCESS);
        const BOOL ok = BuildCommDCB(c.text, &dcb);
        EXPECT_EQ(ok != FALSE, c.accepted) << c.text;
        if (!c.accepted) {
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.text;
            EXPECT_EQ(memcmp(&dcb, &before, sizeof dcb), 0) << c.text << ": a refused text leaves the DCB";
            continue;
        }
        EXPECT_EQ(dcb.BaudRate, c.baud) << c.text;
        EXPECT_EQ(dcb.Parity, c.parity) << c.text;
        EXPECT_EQ(dcb.ByteSize, c.dataBits) << c.text;
        EXPECT_EQ(dcb.StopBits, c.stopBits) << c.text;
        EXPECT_EQ(dcb.fOutX, 0u) << c.text << ": flow control off";
        EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_ENABLE) << c.text;
    }
}

TEST(SerialSettings, SystemMessageTexts) {
    EXPECT_EQ(MessageOf(ERROR_INVALID_PARAMETER), "The parameter is incorrect.\r\n");
    EXPECT_EQ(MessageOf(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified.\r\n");

    char small[8];
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, 0, small,
                             sizeof small, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    char text[256];
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 123456, 0, text, sizeof text, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
}

TEST(SerialOpen, NamesAndDevicesThatDoNotOpen) {
    zvtest::TempDir dir;
    zvtest::WriteFile(dir.File("plain"), "not a terminal");
    struct Case {
        const char* name;
        const char* device;  // mapped for the port of the name
        DWORD error;
    };
    const Case cases[] = {
        {"LPT1", nullptr, ERROR_FILE_NOT_FOUND},
        {"COM", nullptr, ERROR_FILE_NOT_FOUND},
        {"COM4x", nullptr, ERROR_FILE_NOT_FOUND},
        {"COM0", nullptr, ERROR_FILE_NOT_FOUND},  // no default device below COM1
        {"COM42", "/nonexistent/tty", ERROR_FILE_NOT_FOUND},
        {"COM43", "plain", ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        if (c.device) {
            const std::string path = c.device[0] == '/' ? c.device : dir.File(c.device);
            ZVWin32_SetComPortDevice(atoi(c.name + 3), path.c_str());
        }
        const HANDLE h = CreateFileA(c.name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OVERLAPPED, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
}

// A port tried again and again (a line that stays away) tells each reason for a failed open once,
// on stderr; an open that works forgets the reason.
TEST(SerialOpen, RepeatedFailuresAreToldOncePerReason) {
    zvtest::TempDir dir;
    zvtest::WriteFile(dir.File("plain"), "not a terminal");
    zvtest::PtyPair pty;
    ASSERT_TRUE(pty.ok()) << "socat";
    struct Step {
        std::string device;
        int opens;
        size_t told;  // lines on stderr for the port after the step's opens
    };
    const Step steps[] = {
        {"/nonexistent/tty", 5, 1},
        {dir.File("plain"), 3, 2},
        {"/nonexistent/tty", 3, 3},
        {pty.nearEnd(), 1, 3},
        {"/nonexistent/tty", 3, 4},
    };
    const std::string log = dir.File("stderr");
    fflush(stderr);
    const int saved = dup(2);
    const int file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_TRUE(saved >= 0 && file >= 0);
    dup2(file, 2);
    close(file);
    std::vector<size_t> told;
    for (const Step& step : steps) {
        ZVWin32_SetComPortDevice(44, step.device.c_str());
        for (int i = 0; i < step.opens; ++i) {
            const HANDLE h = CreateFileA("COM44", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_OVERLAPPED, nullptr);
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
        fflush(stderr);
        const std::string text = zvtest::ReadFile(log);
        size_t lines = 0;
        for (size_t at = text.find("CreateFile(COM44)"); at != std::string::npos;
             at = text.find("CreateFile(COM44)", at + 1))
            ++lines;
        told.push_back(lines);
    }
    dup2(saved, 2);
    close(saved);
    ZVWin32_SetComPortDevice(44, nullptr);
    for (size_t i = 0; i < told.size(); ++i) EXPECT_EQ(told[i], steps[i].told) << steps[i].device;
}

class SerialLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty_.ok()) << "socat";
        peer_ = std::make_unique<zvtest::SerialPeer>(pty_.farEnd());
        ASSERT_TRUE(peer_->ok());
        ZVWin32_SetComPortDevice(kPort, pty_.nearEnd().c_str());
        port_ = OpenCom(kPort);
        ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
        event_ = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        ov_.hEvent = event_;
    }
    void TearDown() override {
        if (port_ != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(port_));
        }
        if (event_) CloseHandle(event_);
        ZVWin32_SetComPortDevice(kPort, nullptr);
    }
    bool Signalled(DWORD ms = 10000) { return WaitForSingleObject(event_, ms) == WAIT_OBJECT_0; }
    DWORD InQueue() {
        COMSTAT stat{};
        DWORD errors = 0;
        return ClearCommError(port_, &errors, &stat) ? stat.cbInQue : 0;
    }

    zvtest::PtyPair pty_;
    std::unique_ptr<zvtest::SerialPeer> peer_;
    HANDLE port_ = INVALID_HANDLE_VALUE;
    HANDLE event_ = nullptr;
    OVERLAPPED ov_{};
};

TEST_F(SerialLine, SettingsReachTheTerminal) {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port_, &dcb));
    ASSERT_TRUE(BuildCommDCB("baud=19200 parity=O data=7 stop=2", &dcb));
    ASSERT_TRUE(SetCommState(port_, &dcb));
    // A pseudo-terminal keeps the speed, the stop bits and the parity sense, but its driver forces
    // cs8 and -parenb whatever is asked.
    const std::set<std::string> stty = zvtest::SttyWords(pty_.nearEnd());
    for (const char* flag :
         {"19200", "parodd", "cstopb", "-icanon", "-echo", "-opost", "-ixon", "-crtscts"}) {
        EXPECT_TRUE(stty.count(flag)) << flag;
    }
    DCB back{};
    ASSERT_TRUE(GetCommState(port_, &back));
    EXPECT_EQ(back.BaudRate, 19200u);
    EXPECT_EQ(back.StopBits, TWOSTOPBITS);
    EXPECT_EQ(back.Parity, stty.count("parenb") ? ODDPARITY : NOPARITY) << "the state the terminal has";

    // Speeds termios does not have and stop bits the data bits cannot have are refused.
    DCB bad = back;
    bad.BaudRate = 14400;
    EXPECT_FALSE(SetCommState(port_, &bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    bad = back;
    bad.ByteSize = 8;
    bad.StopBits = ONE5STOPBITS;
    EXPECT_FALSE(SetCommState(port_, &bad));
}

TEST_F(SerialLine, SecondOpenOfTheDeviceIsRefused) {
    EXPECT_EQ(OpenCom(kPort), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(SerialLine, PendingReadEndsWithTheArrivingBytes) {
    char buffer[64] = {};
    DWORD got = 99;
    SetEvent(event_);
    EXPECT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, &ov_));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_EQ(WaitForSingleObject(event_, 0), WAIT_TIMEOUT) << "the start of the read resets its event";
    EXPECT_FALSE(GetOverlappedResult(port_, &ov_, &got, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);

    ASSERT_TRUE(peer_->Write("xyz"));
    ASSERT_TRUE(Signalled());
    ASSERT_TRUE(GetOverlappedResult(port_, &ov_, &got, TRUE));
    EXPECT_EQ(std::string(buffer, got), "xyz");

    // Bytes already queued complete a read at once.
    ASSERT_TRUE(peer_->Write("12345"));
    ASSERT_TRUE(Eventually([&] { return InQueue() == 5; }));
    ASSERT_TRUE(ReadFile(port_, buffer, 3, &got, &ov_));
    EXPECT_EQ(std::string(buffer, got), "123");
    ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &got, &ov_));
    EXPECT_EQ(std::string(buffer, got), "45");
}

TEST_F(SerialLine, ReadTimeOutEndsWithNothing) {
    COMMTIMEOUTS timeouts{0, 0, 30, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(port_, &timeouts));
    char buffer[8];
    DWORD got = 99;
    EXPECT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, &ov_));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    ASSERT_TRUE(GetOverlappedResult(port_, &ov_, &got, TRUE));
    EXPECT_EQ(got, 0u);

    timeouts = COMMTIMEOUTS{0xFFFFFFFFu, 0, 0, 0, 0};  // return at once with what is there
    ASSERT_TRUE(SetCommTimeouts(port_, &timeouts));
    EXPECT_TRUE(ReadFile(port_, buffer, sizeof buffer, &got, &ov_));
    EXPECT_EQ(got, 0u);
}

TEST_F(SerialLine, CommEventWaitsForReceivedBytes) {
    DWORD events = 0xFFFF;
    EXPECT_FALSE(WaitCommEvent(port_, &events, &ov_)) << "no mask set";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR | EV_CTS));
    DWORD mask = 0;
    ASSERT_TRUE(GetCommMask(port_, &mask));
    EXPECT_EQ(mask, EV_RXCHAR | EV_CTS);

    EXPECT_FALSE(WaitCommEvent(port_, &events, &ov_));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    OVERLAPPED other{};
    DWORD otherEvents = 0;
    EXPECT_FALSE(WaitCommEvent(port_, &otherEvents, &other)) << "one wait at a time";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    ASSERT_TRUE(peer_->Write("abc"));
    ASSERT_TRUE(Signalled());
    EXPECT_EQ(events, EV_RXCHAR);
    EXPECT_TRUE(Eventually([&] { return InQueue() == 3; }));

    // Received bytes still waiting end the next wait at once.
    events = 0;
    EXPECT_TRUE(WaitCommEvent(port_, &events, &ov_));
    EXPECT_EQ(events, EV_RXCHAR);

    // A new mask ends a pending wait with no event.
    ASSERT_TRUE(PurgeComm(port_, PURGE_RXCLEAR));
    EXPECT_EQ(InQueue(), 0u);
    EXPECT_FALSE(WaitCommEvent(port_, &events, &ov_));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR));
    ASSERT_TRUE(Signalled());
    EXPECT_EQ(events, 0u);
    EXPECT_FALSE(SetCommMask(port_, 0x10000));
}

TEST_F(SerialLine, PurgeAndCloseEndPendingOperations) {
    char buffer[8];
    DWORD got = 0;
    EXPECT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, &ov_));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    ASSERT_TRUE(PurgeComm(port_, PURGE_RXABORT));
    ASSERT_TRUE(Signalled());
    EXPECT_FALSE(GetOverlappedResult(port_, &ov_, &got, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    EXPECT_FALSE(PurgeComm(port_, 0x10));

    ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR));
    DWORD events = 0;
    EXPECT_FALSE(WaitCommEvent(port_, &events, &ov_));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    ASSERT_TRUE(CloseHandle(port_));
    EXPECT_TRUE(Signalled(0)) << "closing the port finishes its pending wait";
    EXPECT_EQ(ov_.Internal, ERROR_OPERATION_ABORTED);
    EXPECT_FALSE(ClearCommError(port_, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(port_));
    port_ = INVALID_HANDLE_VALUE;
}

TEST_F(SerialLine, LargeWriteGoesOutWholeAndInOrder) {
    std::string data(100000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    DWORD sent = 0;
    const BOOL atOnce = WriteFile(port_, data.data(), static_cast<DWORD>(data.size()), &sent, &ov_);
    // The terminal holds a few kilobytes: the rest waits for the peer to read.
    ASSERT_FALSE(atOnce);
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    const std::string received = peer_->Read(data.size(), 20000);
    ASSERT_TRUE(GetOverlappedResult(port_, &ov_, &sent, TRUE));
    EXPECT_EQ(sent, data.size());
    EXPECT_TRUE(received == data) << "received " << received.size() << " bytes";
}

// The far end goes away with a comm wait and a read pending: both end with ERROR_GEN_FAILURE,
// later operations fail at once, the dead descriptor is no longer polled (the process stays idle)
// and the handle still closes.
TEST_F(SerialLine, HangUpEndsPendingOperationsAndStopsPolling) {
    ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR));
    DWORD events = 0xFF;
    EXPECT_FALSE(WaitCommEvent(port_, &events, &ov_));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    const HANDLE readEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED readOv{};
    readOv.hEvent = readEvent;
    char buffer[8];
    DWORD got = 0;
    EXPECT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, &readOv));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);

    peer_.reset();
    pty_.Stop();
    EXPECT_TRUE(Signalled()) << "the pending comm wait ends";
    EXPECT_FALSE(GetOverlappedResult(port_, &ov_, &got, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_EQ(events, 0u);
    EXPECT_EQ(WaitForSingleObject(readEvent, 10000), WAIT_OBJECT_0) << "the pending read ends";
    EXPECT_FALSE(GetOverlappedResult(port_, &readOv, &got, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);

    const char byte = 'x';
    OVERLAPPED other{};
    DWORD sent = 0;
    struct Call {
        const char* what;
        std::function<BOOL()> call;
    };
    const Call later[] = {
        {"WaitCommEvent", [&] { return WaitCommEvent(port_, &events, &other); }},
        {"ReadFile", [&] { return ReadFile(port_, buffer, sizeof buffer, &got, &other); }},
        {"WriteFile", [&] { return WriteFile(port_, &byte, 1, &sent, &other); }},
    };
    for (const Call& c : later) {
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE) << c.what;
    }
    EXPECT_LT(zvtest::CpuSecondsOver(1500), 0.4) << "the I/O thread spins on the hung-up line";
    CloseHandle(readEvent);
}

// A terminal comes up cooked (canonical input, echo, CR/LF and flow-control translation); a COM
// handle is binary from its open, before and without any SetCommState, and keeps the line's speed
// and stop bits.
TEST(SerialOpen, LineIsBinaryFromTheOpenAndKeepsItsSpeed) {
    zvtest::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    zvtest::SerialPeer peer(pty.farEnd());
    ASSERT_TRUE(peer.ok());
    ASSERT_EQ(zvtest::RunProcess({"stty", "-F", pty.nearEnd(), "4800", "cstopb"}).exitCode, 0);
    const std::set<std::string> before = zvtest::SttyWords(pty.nearEnd());
    ASSERT_TRUE(before.count("icanon") && before.count("echo")) << "the line starts cooked";

    ZVWin32_SetComPortDevice(kPort, pty.nearEnd().c_str());
    const HANDLE h = OpenCom(kPort);
    ZVWin32_SetComPortDevice(kPort, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    const std::set<std::string> stty = zvtest::SttyWords(pty.nearEnd());
    for (const char* word : {"4800", "cstopb", "-icanon", "-echo", "-isig", "-iexten", "-opost", "-icrnl",
                             "-inlcr", "-igncr", "-istrip", "-ixon", "-ixoff", "cread"}) {
        EXPECT_TRUE(stty.count(word)) << word;
    }
    DCB dcb{};
    ASSERT_TRUE(GetCommState(h, &dcb));
    EXPECT_EQ(dcb.BaudRate, 4800u);
    EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);

    // Every byte value both ways, unchanged, and nothing the line received goes back to the peer.
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED ov{};
    ov.hEvent = event;
    COMMTIMEOUTS timeouts{0, 0, 500, 0, 2000};  // a read that gets nothing ends, so a test that fails ends
    ASSERT_TRUE(SetCommTimeouts(h, &timeouts));
    ASSERT_TRUE(peer.Write(all));
    std::string received;
    for (int i = 0; i < 20 && received.size() < all.size(); ++i) {
        char buffer[512];
        DWORD got = 0;
        if (!ReadFile(h, buffer, sizeof buffer, &got, &ov)) {
            ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
            ASSERT_TRUE(GetOverlappedResult(h, &ov, &got, TRUE));
        }
        received.append(buffer, got);
    }
    EXPECT_EQ(zvtest::ToHex(received), zvtest::ToHex(all));
    EXPECT_EQ(peer.Read(1, 300), "") << "echoed";
    DWORD sent = 0;
    if (!WriteFile(h, all.data(), static_cast<DWORD>(all.size()), &sent, &ov)) {
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        ASSERT_TRUE(GetOverlappedResult(h, &ov, &sent, TRUE));
    }
    EXPECT_EQ(sent, all.size());
    EXPECT_EQ(zvtest::ToHex(peer.Read(all.size() + 16, 2000)), zvtest::ToHex(all));
    EXPECT_TRUE(CloseHandle(h));
    CloseHandle(event);
}

TEST(SerialOpen, EnvironmentNamesTheDevice) {
    zvtest::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    setenv("ZV_COM44", pty.nearEnd().c_str(), 1);
    const HANDLE h = OpenCom(44);
    unsetenv("ZV_COM44");
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_TRUE(CloseHandle(h));
}

TEST(SerialOpen, PortWithoutOverlappedFlagBlocks) {
    zvtest::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    zvtest::SerialPeer peer(pty.farEnd());
    ASSERT_TRUE(peer.ok());
    ZVWin32_SetComPortDevice(kPort, pty.nearEnd().c_str());
    const HANDLE h = OpenCom(kPort, 0);
    ZVWin32_SetComPortDevice(kPort, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::thread writer([&] { peer.Write("hi"); });
    char buffer[4];
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &got, nullptr));
    writer.join();
    EXPECT_EQ(std::string(buffer, got).substr(0, 1), "h");
    DWORD sent = 0;
    EXPECT_TRUE(WriteFile(h, "ok", 2, &sent, nullptr));
    EXPECT_EQ(sent, 2u);
    EXPECT_EQ(peer.Read(2), "ok");
    EXPECT_TRUE(CloseHandle(h));
}

}  // namespace
