// The COM port with its reader thread, over socat pty pairs with a python3 peer on the far end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SerialPort.h"
#include "ZVWin32Base.h"
#include "zv_com_line.h"
#include "zv_serial_support.h"

namespace {

// The expected report and debug texts below contain this number as "7", so a change here must be
// made there too.
constexpr int kPort = 7;
constexpr int kOtherPort = 8;
constexpr DWORD kEvents = EV_RXCHAR | EV_CTS;

// Everything a sink was handed, with the port number and user value of each call.
struct Received {
    // Guards the fields below, because the sink is called from the port's reader thread while the
    // test waits. Tests read the fields without it only after Close has ended the reader.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> blocks;
    std::vector<int> ports;
    std::vector<void*> users;
    size_t bytes = 0;

    // The user value must be the Received itself. Tests declare it before the port, so it is
    // destroyed after the port and outlives the last call.
    static void Sink(int port, const char* data, int length, void* user) {
        auto* self = static_cast<Received*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        // Built from pointer and length, so zero bytes in the data are kept.
        self->blocks.emplace_back(data, static_cast<size_t>(length));
        self->ports.push_back(port);
        self->users.push_back(user);
        self->bytes += static_cast<size_t>(length);
        self->changed.notify_all();
    }
    size_t Bytes() {
        std::lock_guard<std::mutex> lock(mutex);
        return bytes;
    }
    bool WaitBytes(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        // The 20 seconds only bound a failing test; the wait ends as soon as enough bytes are
        // counted, and gives false if they never come.
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return bytes >= count; });
    }
    std::string All() {
        std::lock_guard<std::mutex> lock(mutex);
        std::string all;
        for (const std::string& b : blocks) all += b;
        return all;
    }
};

// The debug texts of the process, in order.
struct DebugTexts {
    // The sink belongs to the whole process and the destructor clears it instead of restoring an
    // earlier one, so two of these must not be alive at once.
    DebugTexts() { ZVWin32_SetDebugSink(&DebugTexts::Sink, this); }
    ~DebugTexts() { ZVWin32_SetDebugSink(nullptr, nullptr); }
    static void Sink(const char* text, void* user) {
        auto* self = static_cast<DebugTexts*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->texts.emplace_back(text);
    }
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> lock(mutex);
        return texts;
    }
    std::mutex mutex;
    std::vector<std::string> texts;
};

using Line = zvtest::ComLine;

TEST(SerialPort, LineSettingsReachTheTerminal) {
    // Pairs the arguments of Open with what must come out at both ends: the fields of the port's
    // DCB and the words that stty prints for the terminal.
    struct Case {
        int baud;
        char parity;
        int dataBits;
        int stopBits;
        BYTE dcbParity;
        BYTE dcbStopBits;
        std::vector<const char*> stty;
    };
    // A pseudo-terminal keeps the speed, stop bits and parity sense, while its driver forces cs8 and
    // -parenb: the DCB shows the rest of what was applied.
    const Case cases[] = {
        {19200, 'E', 7, 2, EVENPARITY, TWOSTOPBITS, {"19200", "-parodd", "cstopb"}},
        {9600, 'O', 8, 1, ODDPARITY, ONESTOPBIT, {"9600", "parodd", "-cstopb"}},
        {115200, 'N', 8, 1, NOPARITY, ONESTOPBIT, {"115200", "-parenb", "cs8", "-cstopb"}},
    };
    for (const Case& c : cases) {
        Line line(kPort);
        ASSERT_TRUE(line.ok());
        CSerialPort port;
        ASSERT_TRUE(
            port.Open(nullptr, nullptr, kPort, c.baud, c.parity, c.dataBits, c.stopBits, kEvents, 512));
        const std::set<std::string> stty = zvtest::SttyWords(line.pty.nearEnd());
        // For 7 data bits with even parity the terminal can only prove 19200, even sense and two
        // stop bits; the 7 and the parity itself are checked in the DCB below.
        for (const char* word : c.stty) EXPECT_TRUE(stty.count(word)) << c.baud << c.parity << ": " << word;
        // Raw mode without flow control: line editing, echo, output changes or XON/XOFF would
        // alter or swallow binary bytes on their way.
        for (const char* word : {"-icanon", "-echo", "-opost", "-ixon", "-crtscts", "clocal"}) {
            EXPECT_TRUE(stty.count(word)) << word;
        }
        const DCB dcb = port.GetDCB();
        EXPECT_EQ(dcb.BaudRate, static_cast<DWORD>(c.baud));
        EXPECT_EQ(dcb.Parity, c.dcbParity);
        EXPECT_EQ(dcb.ByteSize, c.dataBits);
        EXPECT_EQ(dcb.StopBits, c.dcbStopBits);
        EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_ENABLE);
        EXPECT_EQ(dcb.fBinary, 1u);
        EXPECT_EQ(port.GetEventMask(), kEvents);
        EXPECT_EQ(port.GetWriteBufferSize(), 512);
        EXPECT_EQ(port.Close(), 1);
    }
}

// A setting that is refused must cost neither the port nor the line's earlier settings: Open still
// succeeds, the refusal is reported once, and bytes still arrive.
TEST(SerialPort, SettingsNotGivenOrNotTakenLeaveThePortOpenAndTalking) {
    struct Case {
        const char* what;
        int baud;
        char parity;
        int dataBits;
        const char* refusedStep;  // the step reported, or null
        int speed;                // the line's speed afterwards: the one given, or the one it had
    };
    // The line runs at 4800 before each open; a value of 0 is not given and leaves the line's own.
    const Case cases[] = {
        {"parity byte 0", 19200, '\0', 8, nullptr, 19200},
        {"baud and data bits 0", 0, 'N', 0, nullptr, 4800},
        {"a speed the line cannot take", 9601, 'N', 8, "SetCommState()", 4800},
        {"data bits the line cannot take", 9600, 'N', 9, "BuildCommDCB()", 4800},
    };
    for (const Case& c : cases) {
        Line line(kPort);
        ASSERT_TRUE(line.ok());
        {
            // Closed at the end of this block, so the port under test opens a line that nobody
            // else holds and that still runs at 4800.
            CSerialPort before;
            ASSERT_TRUE(before.Open(nullptr, nullptr, kPort, 4800, 'N', 8, 1, kEvents, 512));
        }
        DebugTexts debug;
        std::vector<std::string> reported;
        Received received;
        CSerialPort port;
        port.SetReportSink([](const char* text,
                              void* user) { static_cast<std::vector<std::string>*>(user)->push_back(text); },
                           &reported);
        ASSERT_TRUE(
            port.Open(&Received::Sink, &received, kPort, c.baud, c.parity, c.dataBits, 1, kEvents, 512))
            << c.what;
        // The step refused also decides what is lost: with 9 data bits the DCB is never built, so
        // the valid speed 9600 given with them is not applied either and the line stays at 4800.
        const std::string warning =
            c.refusedStep
                ? std::string("WARNING:  ") + c.refusedStep +
                      " Failed with the following error: \nThe parameter is incorrect.\r\n\nPort: 7\n"
                : std::string();
        // Compared before the reader starts, while only this thread has used the port, so the list
        // needs no lock.
        EXPECT_EQ(reported, c.refusedStep ? std::vector<std::string>{warning} : std::vector<std::string>{})
            << c.what;
        if (c.refusedStep) {
            // The same text goes to the debug output, ahead of the one about the finished
            // initialisation.
            EXPECT_EQ(debug.Texts().at(0), warning) << c.what;
        }
        EXPECT_EQ(port.GetDCB().BaudRate, static_cast<DWORD>(c.speed)) << c.what;
        EXPECT_TRUE(zvtest::SttyWords(line.pty.nearEnd()).count(std::to_string(c.speed))) << c.what;
        ASSERT_TRUE(port.StartReader()) << c.what;
        // The sink hears the line once the reader runs (bytes before its start are purged).
        for (int i = 0; i < 100 && received.Bytes() == 0; ++i) {
            ASSERT_TRUE(line.peer->Write("ping"));
            std::unique_lock<std::mutex> lock(received.mutex);
            received.changed.wait_for(lock, std::chrono::milliseconds(100),
                                      [&] { return received.bytes > 0; });
        }
        EXPECT_GT(received.Bytes(), 0u) << c.what;
        EXPECT_EQ(port.Close(), 1);
    }
}

TEST(SerialPort, MissingDeviceGivesFalse) {
    // Points the port number at a path that cannot be opened. The mapping outlives the port
    // object, hence the reset at the end of the test.
    ZVWin32_SetComPortDevice(kPort, "/nonexistent/ttyX");
    DebugTexts debug;
    CSerialPort port;
    EXPECT_FALSE(port.Open(&Received::Sink, nullptr, kPort, 9600, 'N', 8, 1, kEvents, 512));
    EXPECT_FALSE(port.StartReader());
    EXPECT_FALSE(port.Write("x", 1));
    // Closing a port that never opened counts as success, as does closing it again.
    EXPECT_EQ(port.Close(), 1);
    EXPECT_EQ(port.Close(), 1);
    // The index is evaluated only if the check fails, when there is at least one text; gtest does
    // not run the message part otherwise.
    EXPECT_TRUE(debug.Texts().empty()) << debug.Texts()[0];
    ZVWin32_SetComPortDevice(kPort, nullptr);
}

TEST(SerialPort, DebugTextsOfAStartAndAnEnd) {
    Line line(kPort);
    ASSERT_TRUE(line.ok());
    DebugTexts debug;
    {
        // The inner block destroys the port before the texts are compared, so whatever its
        // destructor writes counts as well. The refused second start, the second Close and the
        // destructor must add nothing to the three texts.
        CSerialPort port;
        ASSERT_TRUE(port.Open(nullptr, nullptr, kPort, 9600, 'N', 8, 1, kEvents, 512));
        ASSERT_TRUE(port.StartReader());
        EXPECT_FALSE(port.StartReader()) << "one reader per port";
        EXPECT_EQ(port.Close(), 1);
        EXPECT_EQ(port.Close(), 1);
    }
    const std::vector<std::string> expected = {
        "Initialisation for communicationport 7 completed.\nUse Startmonitor to communicate.\n",
        "Thread started\n", "Thread ended\n"};
    EXPECT_EQ(debug.Texts(), expected);
}

TEST(SerialPort, ReceivedBytesReachEachPortsSinkInOrder) {
    Line line(kPort), other(kOtherPort);
    ASSERT_TRUE(line.ok() && other.ok());
    Received received, otherReceived;
    CSerialPort port, otherPort;
    ASSERT_TRUE(port.Open(&Received::Sink, &received, kPort, 115200, 'N', 8, 1, kEvents, 512));
    ASSERT_TRUE(otherPort.Open(&Received::Sink, &otherReceived, kOtherPort, 9600, 'N', 8, 1, kEvents, 512));
    // Both readers run before either peer writes, since bytes that arrive earlier are purged.
    ASSERT_TRUE(port.StartReader() && otherPort.StartReader());

    std::string data(5000, '\0');
    // As 31 is odd, each run of 256 bytes holds every byte value once, control characters and zero
    // included. The term i / 256 shifts each run by one, so byte 0 is 0 and byte 256 is 1, and a
    // lost or swapped run cannot go unnoticed.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 31 + i / 256) & 0xFF);
    ASSERT_TRUE(line.peer->Write(data));
    ASSERT_TRUE(other.peer->Write("abc"));
    ASSERT_TRUE(received.WaitBytes(data.size()));
    ASSERT_TRUE(otherReceived.WaitBytes(3));
    port.Close();
    otherPort.Close();

    EXPECT_TRUE(received.All() == data) << "received " << received.bytes << " bytes";
    // With blocks of at most 512 bytes, nine hold 4608 and so 5000 bytes need ten or more.
    EXPECT_GE(received.blocks.size(), 10u);
    for (size_t i = 0; i < received.blocks.size(); ++i) {
        EXPECT_LE(received.blocks[i].size(), 512u);
        EXPECT_EQ(received.ports[i], kPort);
        EXPECT_EQ(received.users[i], &received);
    }
    // Three bytes arriving at once are one block.
    ASSERT_EQ(otherReceived.blocks.size(), 1u);
    EXPECT_EQ(otherReceived.blocks[0], "abc");
    EXPECT_EQ(otherReceived.ports[0], kOtherPort);
}

TEST(SerialPort, FramesGoOutInTheOrderTheyWereQueued) {
    Line line(kPort);
    ASSERT_TRUE(line.ok());
    CSerialPort port;
    EXPECT_FALSE(port.Write("early", 5)) << "not open yet";
    // The write buffer of 16 bytes is the longest frame accepted: 17 bytes are refused below,
    // while "frame19;" with 8 fits.
    ASSERT_TRUE(port.Open(nullptr, nullptr, kPort, 9600, 'N', 8, 1, kEvents, 16));
    ASSERT_TRUE(port.StartReader());
    EXPECT_FALSE(port.Write(std::string(17, 'x').data(), 17)) << "longer than the write buffer";
    EXPECT_FALSE(port.Write("", 0));
    EXPECT_FALSE(port.Write(nullptr, 3));
    std::string expected;
    // Twenty frames stay far below the queue's limit of 128, so none may be dropped and all 150
    // bytes must come out in order.
    for (int i = 0; i < 20; ++i) {
        const std::string frame = "frame" + std::to_string(i) + ";";
        ASSERT_TRUE(port.Write(frame.data(), static_cast<int>(frame.size())));
        expected += frame;
    }
    EXPECT_EQ(line.peer->Read(expected.size(), 10000), expected);
    port.Close();
    EXPECT_FALSE(port.Write("late", 4));
}

TEST(SerialPort, SuspendHoldsTheBytesUntilResume) {
    Line line(kPort);
    ASSERT_TRUE(line.ok());
    DebugTexts debug;
    Received received;
    CSerialPort port;
    ASSERT_TRUE(port.Open(&Received::Sink, &received, kPort, 9600, 'N', 8, 1, kEvents, 512));
    ASSERT_TRUE(port.StartReader());
    // Suspend must have taken effect when it returns, because the peer writes straight afterwards
    // and a single byte handed on would fail the test.
    EXPECT_EQ(port.Suspend(), 1);
    ASSERT_TRUE(line.peer->Write("held"));
    // Gives a reader that wrongly still runs the time to deliver; a check made at once would pass
    // in any case.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(received.Bytes(), 0u);
    EXPECT_EQ(port.Resume(), 1);
    ASSERT_TRUE(received.WaitBytes(4));
    EXPECT_EQ(received.All(), "held");
    const std::vector<std::string> texts = debug.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Thread suspended\n"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Thread resumed\n"), texts.end());
}

TEST(SerialPort, CloseWhileBytesStreamInAndFramesGoOut) {
    Line line(kPort);
    ASSERT_TRUE(line.ok());
    Received received;
    CSerialPort port;
    ASSERT_TRUE(port.Open(&Received::Sink, &received, kPort, 115200, 'N', 8, 1, kEvents, 512));
    ASSERT_TRUE(port.StartReader());
    ASSERT_EQ(line.peer->Command("flood"), "ok");
    // Waits until the reader is in full flow, so that Close meets it at work and not idle.
    ASSERT_TRUE(received.WaitBytes(20000));
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        // The thread number is captured by value, as the loop changes it while the threads run.
        // Everything else is shared by reference and lives until the joins.
        writers.emplace_back([&, t] {
            const std::string frame(7, static_cast<char>('a' + t));
            while (!stop) port.Write(frame.data(), 7);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The writers are stopped only after Close returns, so their calls overlap it and go on
    // against a closed port. From their start to the joins only EXPECT is used: an early return
    // would destroy running threads and end the process.
    EXPECT_EQ(port.Close(), 1);
    stop = true;
    for (auto& w : writers) w.join();
    // Finding "ok " at position 0 means the answer starts with it; the rest of the answer is not
    // compared.
    EXPECT_EQ(line.peer->Command("stop").rfind("ok ", 0), 0u);
}

// Closes the port on a thread of its own: whether it returned within a deadline that only ends
// the test (the line is let go to end a close that waits for it).
bool ClosesWhileStalled(CSerialPort& port, int stalledFd) {
    std::promise<int> closed;
    std::future<int> done = closed.get_future();
    std::thread closer([&] { closed.set_value(port.Close()); });
    const bool returned = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Output is let go again so that a Close stuck behind it can finish; without this the join
    // below would hang the whole test run. The result is still false.
    if (!returned) tcflow(stalledFd, TCOON);
    closer.join();
    // The future is read only if Close made the deadline, and Close must also have returned 1.
    return returned && done.get() == 1;
}

// A line that hangs up fails its writes as the rest of the line does: the frames not sent when it
// went away and every write while it is away fail (ERROR_GEN_FAILURE), and none of them reaches
// the line once it is back; what is written then goes out alone.
TEST(SerialPort, WritesFailWhileTheLineIsHungUp) {
    Line line(kPort);
    ASSERT_TRUE(line.ok());
    // Reports arrive from another thread while the test waits, hence the lock. The texts are kept
    // joined, so Wait also finds one that came before it was called.
    struct Reports {
        std::mutex mutex;
        std::condition_variable changed;
        std::string all;
        bool Wait(const std::string& part) {
            std::unique_lock<std::mutex> lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(20),
                                    [&] { return all.find(part) != std::string::npos; });
        }
    } reports;
    CSerialPort port;
    port.SetReportSink(
        [](const char* text, void* user) {
            auto* self = static_cast<Reports*>(user);
            std::lock_guard<std::mutex> lock(self->mutex);
            self->all += text;
            self->changed.notify_all();
        },
        &reports);
    ASSERT_TRUE(port.Open(nullptr, nullptr, kPort, 9600, 'N', 8, 1, kEvents, 16));
    ASSERT_TRUE(port.StartReader());
    ASSERT_TRUE(port.Write("hello;", 6));
    // Read back before the line is unplugged, so that no frame is under way and all that the peer
    // sees later was written later.
    ASSERT_EQ(line.peer->Read(6, 10000), "hello;");

    line.Unplug();
    // Writes are sure to fail only once the port has noticed the hang-up, so the loop must not
    // start before this report.
    ASSERT_TRUE(reports.Wait("the line hung up"));
    int refused = 0;
    // 384 writes are three times what the queue holds, so frames that were queued instead of
    // refused would show up as a lower count.
    for (int i = 0; i < 3 * CSerialPort::MAX_QUEUED_FRAMES; ++i) {
        const std::string frame = "f" + std::to_string(i) + ";";
        // Cleared before each write so that the error code of an earlier one is not counted again.
        SetLastError(0);
        if (!port.Write(frame.data(), static_cast<int>(frame.size())) && GetLastError() == ERROR_GEN_FAILURE)
            ++refused;
    }
    EXPECT_EQ(refused, 3 * CSerialPort::MAX_QUEUED_FRAMES);

    ASSERT_TRUE(line.Plug());
    // Until the port has reported the line as back, a write may still be refused.
    ASSERT_TRUE(reports.Wait("the line is back"));
    ASSERT_TRUE(port.Write("back;", 5));
    EXPECT_EQ(line.peer->Read(5, 10000), "back;") << "nothing from the time the line was away";
    // Waits 300 ms for a stray byte: a held-back frame could also come out after the new one.
    EXPECT_EQ(line.peer->Read(1, 300), "");
    port.Close();
}

TEST(SerialPort, AStalledLineDropsTheOldestFramesAndClosesAtOnce) {
    Line line(kPort);
    ASSERT_TRUE(line.ok());
    std::vector<std::string> reported;
    CSerialPort port;
    port.SetReportSink(
        [](const char* text, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(text); },
        &reported);
    // Output suspended on the terminal: every write pends until its time-out of seconds.
    const int fd = open(line.pty.nearEnd().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(tcflow(fd, TCOOFF), 0);
    // The 128 here is CSerialPort::MAX_QUEUED_FRAMES written out, so both must change together.
    const std::string full = "WARNING:  write queue full (128 frames), the oldest are dropped\nPort: 7\n";
    // Each opening of the port reports its own stall once.
    for (size_t opening = 1; opening <= 2; ++opening) {
        ASSERT_TRUE(port.Open(nullptr, nullptr, kPort, 9600, 'N', 8, 1, kEvents, 16));
        ASSERT_TRUE(port.StartReader());
        // Write only queues the frame and so succeeds even on a stalled line. Of the 384 frames
        // well over 200 must give way to newer ones, yet a single report is expected.
        for (int i = 0; i < 3 * CSerialPort::MAX_QUEUED_FRAMES; ++i) {
            const std::string frame = "f" + std::to_string(i) + ";";
            ASSERT_TRUE(port.Write(frame.data(), static_cast<int>(frame.size())));
        }
        // The list keeps growing over both rounds: one report after the first opening, two after
        // the second, which shows that the port reports again once it has been reopened.
        EXPECT_EQ(reported, std::vector<std::string>(opening, full)) << "once for the whole stall";
        EXPECT_EQ(line.peer->Read(10, 300), "") << "the line is stalled";
        EXPECT_TRUE(ClosesWhileStalled(port, fd)) << "the pending write was aborted";
        // The test's own descriptor is passed along and must not count, as it is still open here;
        // what is left would be the port's.
        EXPECT_EQ(zvtest::OpenersOf(line.pty.nearEnd(), fd), 0) << "the port is closed";
    }
    // Output is resumed before the descriptor is closed, so the terminal is not left stalled.
    tcflow(fd, TCOON);
    close(fd);
}

}  // namespace
