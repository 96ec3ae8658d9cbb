// The exports as Monidesk calls them, on a copy of the library in a folder of its own (its log
// folder is made beside it), with keyboards on socat pty pairs and a python3 peer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KeyboardVectors.h"
#include "ZVKB_SDK.h"
#include "ZVWin32CodePage.h"
#include "ZVWin32Serial.h"
#include "zv_com_line.h"
#include "zv_serial_support.h"

namespace {

struct Api {
    explicit Api(const zvtest::LibraryCopy& lib)
        : Init(lib.Get<decltype(&ZVKB_SDK_Init)>("ZVKB_SDK_Init")),
          CreateKBObj(lib.Get<decltype(&ZVKB_SDK_CreateKBObj)>("ZVKB_SDK_CreateKBObj")),
          ReleaseKBObj(lib.Get<decltype(&ZVKB_SDK_ReleaseKBObj)>("ZVKB_SDK_ReleaseKBObj")),
          UnInit(lib.Get<decltype(&ZVKB_SDK_UnInit)>("ZVKB_SDK_UnInit")) {}
    bool ok() const { return Init && CreateKBObj && ReleaseKBObj && UnInit; }
    decltype(&ZVKB_SDK_Init) Init;
    decltype(&ZVKB_SDK_CreateKBObj) CreateKBObj;
    decltype(&ZVKB_SDK_ReleaseKBObj) ReleaseKBObj;
    decltype(&ZVKB_SDK_UnInit) UnInit;
};

// The commands per keyboard id, as the callback saw them.
struct Events {
    static void Callback(int keyboardId, int reserved, int command, int param1, int param2, void* user) {
        auto* self = static_cast<Events*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (reserved != 0) ++self->oddReserved;
        self->byId[keyboardId].emplace_back(command, param1, param2);
        self->changed.notify_all();
    }
    bool Wait(int id, size_t count, int seconds = 30) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(seconds),
                                [&] { return byId[id].size() >= count; });
    }
    std::vector<kbtest::Command> Of(int id) {
        std::lock_guard<std::mutex> lock(mutex);
        return byId[id];
    }
    size_t IdCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return byId.size();
    }
    // The commands after the leading answers to probes.
    std::vector<kbtest::Command> After(int id, const kbtest::Command& probe) {
        std::vector<kbtest::Command> all = Of(id);
        size_t first = 0;
        while (first < all.size() && all[first] == probe) ++first;
        return {all.begin() + static_cast<long>(first), all.end()};
    }
    // Waits until the keyboard has given `count` commands after its probes.
    bool WaitAfter(int id, const kbtest::Command& probe, size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (After(id, probe).size() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_for(lock, std::chrono::milliseconds(50));
        }
        return true;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::map<int, std::vector<kbtest::Command>> byId;
    int oddReserved = 0;
};

using Line = zvtest::ComLine;

ZVKB_KEYBOARD_INFO Keyboard(int id, int protocol, int comPort) {
    ZVKB_KEYBOARD_INFO info;
    info.id = id;
    info.protocol = protocol;
    info.comPort = comPort;
    info.parity = 'N';
    return info;
}

class JoylinkApi : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lib_.ok());
        ASSERT_TRUE(api_.ok());
    }
    void TearDown() override {
        if (api_.ok()) api_.UnInit();
    }

    // The SDK log's text so far, in UTF-8.
    std::string LogText() {
        std::string text;
        const std::filesystem::path folder = std::filesystem::path(lib_.folder()) / "Log" / "ZVKBSDK";
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
            if (entry.path().extension() == ".txt")
                text += ZVAnsiToUtf8(zvtest::ReadFile(entry.path().string()));
        }
        return text;
    }
    bool LogEventually(const std::string& part) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (LogText().find(part) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    zvtest::LibraryCopy lib_{JOYLINK_LIBRARY};
    Api api_{lib_};
    Events events_;
};

TEST_F(JoylinkApi, StateTable) {
    ZVWin32_SetComPortDevice(51, "/nonexistent/kb");
    const ZVKB_KEYBOARD_INFO serial = Keyboard(5, KB_PROTOCOL_DONGSHI, 51);
    ZVKB_KEYBOARD_INFO unknownProtocol = Keyboard(6, 9999, 51);
    ZVKB_KEYBOARD_INFO otherAccess = Keyboard(8, KB_PROTOCOL_PELCO_D, 51);
    otherAccess.accessType = 1;
    Events other;

    struct Row {
        const char* what;
        std::function<int()> call;
        int result;
    };
    const Row rows[] = {
        {"UnInit before Init", [&] { return api_.UnInit(); }, ZVKB_OK},
        {"Create before Init", [&] { return api_.CreateKBObj(serial); }, ZVKB_ERR_FAILED},
        {"Release before Init", [&] { return api_.ReleaseKBObj(5); }, ZVKB_ERR_FAILED},
        {"Init", [&] { return api_.Init(&Events::Callback, &events_); }, ZVKB_OK},
        {"Init twice", [&] { return api_.Init(&Events::Callback, &other); }, ZVKB_ERR_FAILED},
        {"unknown protocol", [&] { return api_.CreateKBObj(unknownProtocol); }, ZVKB_ERR_FAILED},
        {"release of the unknown protocol's id", [&] { return api_.ReleaseKBObj(6); }, ZVKB_ERR_FAILED},
        {"access type 1", [&] { return api_.CreateKBObj(otherAccess); }, ZVKB_OK},
        {"release access type 1", [&] { return api_.ReleaseKBObj(8); }, ZVKB_OK},
        {"port that does not open", [&] { return api_.CreateKBObj(serial); }, ZVKB_OK},
        {"same id again", [&] { return api_.CreateKBObj(Keyboard(5, KB_PROTOCOL_PELCO_D, 51)); },
         ZVKB_ERR_FAILED},
        {"release", [&] { return api_.ReleaseKBObj(5); }, ZVKB_OK},
        {"release again", [&] { return api_.ReleaseKBObj(5); }, ZVKB_ERR_FAILED},
        {"UnInit", [&] { return api_.UnInit(); }, ZVKB_OK},
        {"UnInit again", [&] { return api_.UnInit(); }, ZVKB_OK},
    };
    for (const Row& row : rows) EXPECT_EQ(row.call(), row.result) << row.what;

    const std::string log = LogText();
    for (const char* text : {"键盘协议不存在失败,键盘ID:6\n (CKeyBoardMgt::CreateKBObj ", "ID:6键盘不存在\n",
                             "创建键盘对象失败,键盘ID：8\n (CPelcoDAccess::InitConnect ",
                             "释放键盘对象成功，键盘ID：8\n", "打开键盘串口失败,键盘ID:5,串口号:COM51\n",
                             "键盘ID:5已存在", "初始化SDK日志失败 (CKeyBoardMgt::Init "}) {
        EXPECT_NE(log.find(text), std::string::npos) << text;
    }
    EXPECT_NE(log.find("LFATAL"), std::string::npos);
    EXPECT_EQ(api_.Init(&Events::Callback, &events_), ZVKB_OK) << "a new start after UnInit";
    ZVWin32_SetComPortDevice(51, nullptr);
}

// The keyboard's worker opens its port after Create returns, and bytes sent before that are
// purged: send the probe until the keyboard answers it (has given `count` commands in all).
bool Probe(Events& events, int id, Line& line, const std::string& probe, size_t count = 1) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!line.peer->Write(probe)) return false;
        if (events.Wait(id, count, 1)) return true;
    }
    return false;
}

// Two keyboards, created after Init, each on a line of its own. Once each has answered the probe,
// the session goes to the first whole and to the second one byte at a time: each gives the
// session's commands under its own id.
struct SessionRun {
    ZVKB_KEYBOARD_INFO first;
    ZVKB_KEYBOARD_INFO second;
    std::string probe;  // leaves the keyboard as a new one
    kbtest::Command answer;
    std::vector<kbtest::Step> session;
};

void RunSessionOnTwoKeyboards(const Api& api, Events& events, const SessionRun& run) {
    Line whole(run.first.comPort), trickled(run.second.comPort);
    ASSERT_TRUE(whole.ok() && trickled.ok());
    ASSERT_EQ(api.CreateKBObj(run.first), ZVKB_OK);
    ASSERT_EQ(api.CreateKBObj(run.second), ZVKB_OK);
    ASSERT_TRUE(Probe(events, run.first.id, whole, run.probe));
    ASSERT_TRUE(Probe(events, run.second.id, trickled, run.probe));

    const std::string bytes = kbtest::AllBytes(run.session);
    const auto expected = kbtest::AllCommands(run.session);
    EXPECT_TRUE(whole.peer->Write(bytes));
    EXPECT_TRUE(trickled.peer->Trickle(bytes));
    for (int id : {run.first.id, run.second.id}) {
        ASSERT_TRUE(events.WaitAfter(id, run.answer, expected.size())) << id;
        EXPECT_EQ(events.After(id, run.answer), expected) << id;
    }
    EXPECT_EQ(events.IdCount(), 2u) << "no other ids";
    EXPECT_EQ(events.oddReserved, 0);
    EXPECT_EQ(api.ReleaseKBObj(run.first.id), ZVKB_OK);
    EXPECT_EQ(api.ReleaseKBObj(run.second.id), ZVKB_OK);
}

TEST_F(JoylinkApi, DongShiKeyboardsOnTwoPortsKeepTheirIds) {
    ASSERT_EQ(api_.Init(&Events::Callback, &events_), ZVKB_OK);
    Events other;
    EXPECT_EQ(api_.Init(&Events::Callback, &other), ZVKB_ERR_FAILED);
    // The probe sets mode 1, which a new keyboard has.
    RunSessionOnTwoKeyboards(api_, events_,
                             {Keyboard(7, KB_PROTOCOL_DONGSHI, 61), Keyboard(8, KB_PROTOCOL_DONGSHI, 62),
                              kbtest::Number("1") + kbtest::Key(0x11), kbtest::Command{KB_CMD_SET_MODE, 1, 0},
                              kbtest::DongShiSession()});
    EXPECT_TRUE(other.byId.empty()) << "a second Init changes nothing";
}

TEST_F(JoylinkApi, PelcoDAndPelcoPGiveTheSameCommands) {
    ASSERT_EQ(api_.Init(&Events::Callback, &events_), ZVKB_OK);
    // A stop on a new keyboard reports the stop and leaves it as new.
    RunSessionOnTwoKeyboards(
        api_, events_,
        {Keyboard(21, KB_PROTOCOL_PELCO_D, 63), Keyboard(22, KB_PROTOCOL_PELCO_P, 64),
         kbtest::PelcoD(1, 0, 0, 0, 0), kbtest::Command{KB_CMD_PTZ_STOP, 0, 0}, kbtest::PelcoSession()});
    EXPECT_TRUE(LogEventually("接入Pelco_D协议解析，向上命令\n (CPelcoPAccess::ParseProtocol_P "));
    EXPECT_TRUE(LogEventually("接入Pelco_D协议解析，停止命令\n (CPelcoDAccess::ParseProtocol_D "));
}

TEST_F(JoylinkApi, UnInitWithKeyboardsOpenLeavesNoThread) {
    Line first(65), second(66);
    ASSERT_TRUE(first.ok() && second.ok());
    const int baseline = zvtest::SettledThreadCount();
    ASSERT_EQ(api_.Init(&Events::Callback, &events_), ZVKB_OK);
    ASSERT_EQ(api_.CreateKBObj(Keyboard(1, KB_PROTOCOL_DONGSHI, 65)), ZVKB_OK);
    ASSERT_EQ(api_.CreateKBObj(Keyboard(2, KB_PROTOCOL_PELCO_D, 66)), ZVKB_OK);
    ZVKB_KEYBOARD_INFO silent = Keyboard(3, KB_PROTOCOL_PELCO_P, 67);
    silent.accessType = 1;
    ASSERT_EQ(api_.CreateKBObj(silent), ZVKB_OK);
    // Both readers run: each keyboard reports, and the first keeps receiving while UnInit runs.
    ASSERT_TRUE(Probe(events_, 1, first, kbtest::DongShi(0x80, 0, 0, 0)));
    ASSERT_TRUE(Probe(events_, 2, second, kbtest::PelcoD(1, 0, 0, 0, 0)));
    EXPECT_GT(zvtest::ThreadCount(), baseline);
    ASSERT_EQ(first.peer->Command("flood"), "ok");
    EXPECT_EQ(api_.UnInit(), ZVKB_OK);
    EXPECT_TRUE(zvtest::ThreadCountComesBackTo(baseline))
        << zvtest::ThreadCount() << " threads, " << baseline << " before";
    EXPECT_EQ(api_.ReleaseKBObj(1), ZVKB_ERR_FAILED) << "gone with the manager";
    first.peer->Command("stop");
}

// A callback may close its own keyboard or the whole SDK: the call returns there, the keyboard's
// reader ends once the callback has returned, and nothing is reported after the close, though the
// frames that were sent with the one that closed it had more commands in them.
struct ClosingCallback {
    static void Callback(int keyboardId, int, int command, int, int, void* user) {
        auto* self = static_cast<ClosingCallback*>(user);
        if (self->closed.exchange(true)) {
            ++self->after;
            return;
        }
        self->result = self->close(keyboardId);
        self->returned = true;
        // Last: the test may end once the event is in.
        self->events.Callback(keyboardId, 0, command, 0, 0, &self->events);
    }
    std::function<int(int)> close;
    std::atomic<bool> closed{false};
    std::atomic<bool> returned{false};
    std::atomic<int> result{-1};
    std::atomic<int> after{0};
    Events events;
};

TEST_F(JoylinkApi, CallbackClosesItsOwnKeyboardOrTheSdk) {
    struct Case {
        const char* what;
        std::function<int(const Api&, int)> close;
    };
    const Case cases[] = {
        {"ReleaseKBObj of its own keyboard", [](const Api& api, int id) { return api.ReleaseKBObj(id); }},
        {"UnInit", [](const Api& api, int) { return api.UnInit(); }},
    };
    const std::string stops = kbtest::DongShi(0x80, 0, 0, 0) + kbtest::DongShi(0x80, 0, 0, 0);
    for (const Case& c : cases) {
        Line line(70);
        ASSERT_TRUE(line.ok());
        const int baseline = zvtest::SettledThreadCount();
        ClosingCallback callback;
        callback.close = [&](int id) { return c.close(api_, id); };
        ASSERT_EQ(api_.Init(&ClosingCallback::Callback, &callback), ZVKB_OK) << c.what;
        ASSERT_EQ(api_.CreateKBObj(Keyboard(50, KB_PROTOCOL_DONGSHI, 70)), ZVKB_OK) << c.what;
        ASSERT_TRUE(Probe(callback.events, 50, line, stops)) << c.what;
        EXPECT_TRUE(callback.returned) << c.what;
        EXPECT_EQ(callback.result, ZVKB_OK) << c.what;
        EXPECT_TRUE(zvtest::ThreadCountComesBackTo(baseline)) << c.what << ": the reader still runs";
        EXPECT_EQ(callback.after, 0) << c.what << ": called back after the close";
        EXPECT_EQ(api_.ReleaseKBObj(50), ZVKB_ERR_FAILED) << c.what << ": released already";
        EXPECT_EQ(api_.UnInit(), ZVKB_OK) << c.what;
    }
}

// A callback releasing its keyboard while the host makes and releases others on its own thread.
TEST_F(JoylinkApi, CallbackReleasesWhileTheHostCreates) {
    Line line(71);
    ASSERT_TRUE(line.ok());
    const int baseline = zvtest::SettledThreadCount();
    ZVWin32_SetComPortDevice(72, "/nonexistent/kb");
    ClosingCallback callback;
    callback.close = [&](int id) { return api_.ReleaseKBObj(id); };
    ASSERT_EQ(api_.Init(&ClosingCallback::Callback, &callback), ZVKB_OK);
    ASSERT_EQ(api_.CreateKBObj(Keyboard(60, KB_PROTOCOL_DONGSHI, 71)), ZVKB_OK);
    const std::string stop = kbtest::DongShi(0x80, 0, 0, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int id = 100;
    while (!callback.returned && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(line.peer->Write(stop));
        ASSERT_EQ(api_.CreateKBObj(Keyboard(++id, KB_PROTOCOL_PELCO_D, 72)), ZVKB_OK);
        EXPECT_EQ(api_.ReleaseKBObj(id), ZVKB_OK);
    }
    ASSERT_TRUE(callback.events.Wait(60, 1));
    EXPECT_TRUE(callback.returned);
    EXPECT_EQ(callback.result, ZVKB_OK);
    EXPECT_TRUE(zvtest::ThreadCountComesBackTo(baseline)) << "the reader still runs";
    ZVWin32_SetComPortDevice(72, nullptr);
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// A keyboard whose line hangs up: its reader stops waiting on the dead line (the process stays
// idle meanwhile), and once the line is back at the same path the keyboard answers again, without
// being made anew. The hang-up and the return are logged once each.
TEST_F(JoylinkApi, LineThatHangsUpCostsNothingAndIsOpenedAgain) {
    ASSERT_EQ(api_.Init(&Events::Callback, &events_), ZVKB_OK);
    Line line(69);
    ASSERT_TRUE(line.ok());
    ASSERT_EQ(api_.CreateKBObj(Keyboard(40, KB_PROTOCOL_DONGSHI, 69)), ZVKB_OK);
    const std::string probe = kbtest::DongShi(0x80, 0, 0, 0);
    ASSERT_TRUE(Probe(events_, 40, line, probe));

    line.Unplug();
    const char* const kHungUp = "WARNING:  the line hung up; it is opened again when it comes back\nPort: 69\n";
    EXPECT_TRUE(LogEventually(kHungUp));
    EXPECT_LT(zvtest::CpuSecondsOver(2000), 0.5) << "the reader spins on the hung-up line";

    ASSERT_TRUE(line.Plug());
    EXPECT_TRUE(LogEventually("the line is back\nPort: 69\n"));
    EXPECT_TRUE(Probe(events_, 40, line, probe, events_.Of(40).size() + 1)) << "the keyboard answers again";
    const std::string log = LogText();
    EXPECT_EQ(Occurrences(log, kHungUp), 1u) << log;
    EXPECT_EQ(Occurrences(log, "the line is back"), 1u) << log;
    EXPECT_EQ(log.find("WaitCommEvent()"), std::string::npos) << log;
    EXPECT_EQ(api_.ReleaseKBObj(40), ZVKB_OK);
}

// Keyboards as the wall builds them: the record's parity byte 0, an empty szSerialParam (baud and
// data bits 0), speeds and data bits the line cannot take. Each still answers its frames, on the
// line's own speed where a value was missing or refused (a refused one is logged), and on a line
// that is binary whatever was refused: the whole session arrives, bytes 0A, 0D and 11 included,
// and nothing the keyboard sends comes back to it.
TEST_F(JoylinkApi, KeyboardsWithSettingsMissingOrRefusedStillAnswer) {
    ASSERT_EQ(api_.Init(&Events::Callback, &events_), ZVKB_OK);
    struct Case {
        const char* what;
        int baud, parity, dataBits;
        const char* logged;  // or null
    };
    const char* const kRefusedSpeed = "WARNING:  SetCommState() Failed with the following error: ";
    const Case cases[] = {
        {"parity byte 0", 9600, 0, 8, nullptr},
        {"empty line settings", 0, 'N', 0, nullptr},
        {"baud 9601", 9601, 'N', 8, kRefusedSpeed},
        {"baud 14400", 14400, 'N', 8, kRefusedSpeed},
        {"baud 56000", 56000, 'N', 8, kRefusedSpeed},
        {"baud 128000", 128000, 'N', 8, kRefusedSpeed},
        {"data bits 9", 9600, 'N', 9, "WARNING:  BuildCommDCB() Failed with the following error: "},
    };
    const kbtest::Command probeAnswer{KB_CMD_PTZ_RIGHT, 0, 51};
    const std::vector<kbtest::Step> session = kbtest::DongShiSession();
    const auto expected = kbtest::AllCommands(session);
    int id = 30;
    for (const Case& c : cases) {
        Line line(68);
        ASSERT_TRUE(line.ok());
        ZVKB_KEYBOARD_INFO info = Keyboard(++id, KB_PROTOCOL_DONGSHI, 68);
        info.baudRate = c.baud;
        info.parity = c.parity;
        info.dataBits = c.dataBits;
        info.reservedValue = 77;  // fields after stopBits do not matter
        ASSERT_EQ(api_.CreateKBObj(info), ZVKB_OK);
        ASSERT_TRUE(Probe(events_, id, line, kbtest::DongShi(0x80, 0x20, 0, 0))) << c.what;
        EXPECT_EQ(events_.Of(id).at(0), probeAnswer) << c.what;
        // Probes sent before the port opened met the line as the kernel made it: drop what it
        // echoed then.
        line.peer->Read(4096, 300);
        ASSERT_TRUE(line.peer->Write(kbtest::AllBytes(session))) << c.what;
        ASSERT_TRUE(events_.WaitAfter(id, probeAnswer, expected.size())) << c.what;
        EXPECT_EQ(events_.After(id, probeAnswer), expected) << c.what;
        EXPECT_EQ(zvtest::ToHex(line.peer->Read(1, 300)), "") << c.what << ": echoed to the keyboard";
        if (c.logged) {
            EXPECT_TRUE(LogEventually(c.logged)) << c.what;
        }
        EXPECT_EQ(api_.ReleaseKBObj(id), ZVKB_OK);
    }
    EXPECT_EQ(LogText().find("打开键盘串口失败"), std::string::npos);
}

}  // namespace
