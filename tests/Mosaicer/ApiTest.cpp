// The exports on a copy of the library in a folder of its own (its log folder is made beside it),
// with splicers on socat pty pairs and a python3 peer that checks every frame against the
// checksums it computes itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ZVSPLICER_SDK.h"
#include "ZVWin32CodePage.h"
#include "ZVWin32Serial.h"
#include "zv_com_line.h"
#include "zv_serial_support.h"

namespace {

struct Api {
    explicit Api(const zvtest::LibraryCopy& lib)
        : Init(lib.Get<decltype(&ZVSPLICER_SDK_Init)>("ZVSPLICER_SDK_Init")),
          UnInit(lib.Get<decltype(&ZVSPLICER_SDK_UnInit)>("ZVSPLICER_SDK_UnInit")),
          CreateObj(lib.Get<decltype(&ZVSPLICER_SDK_CreateObj)>("ZVSPLICER_SDK_CreateObj")),
          ReleaseObj(lib.Get<decltype(&ZVSPLICER_SDK_ReleaseObj)>("ZVSPLICER_SDK_ReleaseObj")),
          MatixSwitch(lib.Get<decltype(&ZVSPLICER_SDK_MatixSwitch)>("ZVSPLICER_SDK_MatixSwitch")),
          StartSplite(lib.Get<decltype(&ZVSPLICER_SDK_StartSplite)>("ZVSPLICER_SDK_StartSplite")),
          StopSplite(lib.Get<decltype(&ZVSPLICER_SDK_StopSplite)>("ZVSPLICER_SDK_StopSplite")),
          OpenSplite(lib.Get<decltype(&ZVSPLICER_SDK_OpenSplite)>("ZVSPLICER_SDK_OpenSplite")),
          CloseSplite(lib.Get<decltype(&ZVSPLICER_SDK_CloseSplite)>("ZVSPLICER_SDK_CloseSplite")) {}
    bool ok() const {
        return Init && UnInit && CreateObj && ReleaseObj && MatixSwitch && StartSplite && StopSplite &&
               OpenSplite && CloseSplite;
    }
    decltype(&ZVSPLICER_SDK_Init) Init;
    decltype(&ZVSPLICER_SDK_UnInit) UnInit;
    decltype(&ZVSPLICER_SDK_CreateObj) CreateObj;
    decltype(&ZVSPLICER_SDK_ReleaseObj) ReleaseObj;
    decltype(&ZVSPLICER_SDK_MatixSwitch) MatixSwitch;
    decltype(&ZVSPLICER_SDK_StartSplite) StartSplite;
    decltype(&ZVSPLICER_SDK_StopSplite) StopSplite;
    decltype(&ZVSPLICER_SDK_OpenSplite) OpenSplite;
    decltype(&ZVSPLICER_SDK_CloseSplite) CloseSplite;
};

ZVSPLICER_INFO Splicer(int id, int comPort, int baud = 9600, int matrixAddress = 1,
                       int vendor = SPLICER_VENDOR_ODIN) {
    ZVSPLICER_INFO info{};
    info.splicerId = id;
    info.vendor = vendor;
    info.comPort = comPort;
    info.baudRate = baud;
    info.matrixAddress = matrixAddress;
    return info;
}

using Line = zvtest::ComLine;

// What the library writes to standard output while it lives.
class StdoutCapture {
public:
    StdoutCapture() {
        fflush(stdout);
        saved_ = dup(1);
        const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        close(fd);
    }
    std::string Finish() {
        if (saved_ >= 0) {
            fflush(stdout);
            dup2(saved_, 1);
            close(saved_);
            saved_ = -1;
        }
        return zvtest::ReadFile(file_);
    }
    ~StdoutCapture() { Finish(); }

private:
    zvtest::TempDir dir_;
    std::string file_ = dir_.File("stdout");
    int saved_ = -1;
};

class MosaicerApi : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lib_.ok());
        ASSERT_TRUE(api_.ok());
    }
    void TearDown() override {
        if (api_.ok()) {
            EXPECT_EQ(api_.UnInit(), SPLICER_OK);
        }
    }
    std::string LogText() {
        std::string text;
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::path(lib_.folder()) / "log" / "Mosaicer";
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
            if (entry.path().extension() == ".txt")
                text += ZVAnsiToUtf8(zvtest::ReadFile(entry.path().string()));
        }
        return text;
    }

    zvtest::LibraryCopy lib_{MOSAICER_LIBRARY};
    Api api_{lib_};
};

TEST_F(MosaicerApi, CodeTable) {
    ZVWin32_SetComPortDevice(52, "/nonexistent/splicer");
    const ZVSPLICER_INFO good = Splicer(3, 52);
    struct Row {
        const char* what;
        std::function<int()> call;
        int result;
    };
    const std::vector<Row> beforeInit = {
        {"UnInit", [&] { return api_.UnInit(); }, SPLICER_OK},
        {"CreateObj", [&] { return api_.CreateObj(&good); }, SPLICER_ERR_NOT_INIT},
        {"ReleaseObj", [&] { return api_.ReleaseObj(3); }, SPLICER_ERR_NOT_INIT},
        {"MatixSwitch", [&] { return api_.MatixSwitch(3, 1, 1); }, SPLICER_ERR_NOT_INIT},
        {"StartSplite", [&] { return api_.StartSplite(3, 1, 4); }, SPLICER_ERR_NOT_INIT},
        {"StopSplite", [&] { return api_.StopSplite(3, 1, 4); }, SPLICER_ERR_NOT_INIT},
        {"OpenSplite", [&] { return api_.OpenSplite(3); }, SPLICER_ERR_NOT_INIT},
        {"CloseSplite", [&] { return api_.CloseSplite(3); }, SPLICER_ERR_NOT_INIT},
    };
    for (const Row& row : beforeInit) EXPECT_EQ(row.call(), row.result) << "before Init: " << row.what;

    ASSERT_EQ(api_.Init(), SPLICER_OK);
    ZVSPLICER_INFO badId = Splicer(-1, 52), badPort = Splicer(3, -2), badBaud = Splicer(3, 52, -9600),
                   badAddress = Splicer(3, 52, 9600, -1), otherVendor = Splicer(9, 52, 9600, 1, 1);
    const std::vector<Row> initialised = {
        {"no record", [&] { return api_.CreateObj(nullptr); }, SPLICER_ERR_PARAM},
        {"negative id", [&] { return api_.CreateObj(&badId); }, SPLICER_ERR_PARAM},
        {"negative COM port", [&] { return api_.CreateObj(&badPort); }, SPLICER_ERR_PARAM},
        {"negative baud", [&] { return api_.CreateObj(&badBaud); }, SPLICER_ERR_PARAM},
        {"negative matrix address", [&] { return api_.CreateObj(&badAddress); }, SPLICER_ERR_PARAM},
        {"missing device", [&] { return api_.CreateObj(&good); }, SPLICER_ERR_FAILED},
        {"other vendor", [&] { return api_.CreateObj(&otherVendor); }, SPLICER_OK},
        {"switch on the other vendor's id", [&] { return api_.MatixSwitch(9, 1, 1); }, SPLICER_ERR_NOT_INIT},
        {"release an unknown id", [&] { return api_.ReleaseObj(3); }, SPLICER_OK},
        {"negative input", [&] { return api_.MatixSwitch(3, -1, 1); }, SPLICER_ERR_PARAM},
        {"negative start channel", [&] { return api_.StartSplite(3, -1, 2); }, SPLICER_ERR_PARAM},
        {"negative end channel", [&] { return api_.StopSplite(3, 1, -2); }, SPLICER_ERR_PARAM},
        {"open with id -1", [&] { return api_.OpenSplite(-1); }, SPLICER_ERR_PARAM},
        {"close with id -1", [&] { return api_.CloseSplite(-1); }, SPLICER_ERR_PARAM},
        {"switch on an unknown id", [&] { return api_.MatixSwitch(3, 1, 1); }, SPLICER_ERR_NOT_INIT},
        {"start on an unknown id", [&] { return api_.StartSplite(3, 1, 4); }, SPLICER_ERR_NOT_INIT},
        {"stop on an unknown id", [&] { return api_.StopSplite(3, 1, 4); }, SPLICER_ERR_NOT_INIT},
        {"open an unknown id", [&] { return api_.OpenSplite(3); }, SPLICER_ERR_NOT_INIT},
        {"close an unknown id", [&] { return api_.CloseSplite(3); }, SPLICER_ERR_NOT_INIT},
        {"Init again", [&] { return api_.Init(); }, SPLICER_OK},
    };
    for (const Row& row : initialised) EXPECT_EQ(row.call(), row.result) << row.what;

    const std::string log = LogText();
    for (const char* text :
         {"LERROR     初始化拼接库失败,拼接器ID[-1],串口号[COM52],波特率[9600],矩阵地址[1]\n",
          "初始化拼接库失败,拼接器ID[3],串口号[COM-2],波特率[9600],矩阵地址[1]\n",
          "初始化拼接库对象失败,错误码[6]\n", "初始化串口失败,拼接器ID[3],串口号[COM52],波特率[9600]\n",
          "初始化拼接库对象失败,错误码[1]\n", "矩阵切换失败,参数错误\n", "开始拼接失败,参数错误\n",
          "停止拼接失败,参数错误\n", "打开拼接器[-1]失败,参数错误\n", "关闭拼接器[-1]失败,参数错误\n",
          "矩阵切换失败,找不到初始化拼接库对象\n", "开始拼接失败,找不到初始化拼接库对象\n",
          "停止拼接失败,找不到初始化拼接库对象\n", "打开拼接器[3]失败,找不到初始化拼接库对象\n",
          "关闭拼接器[3]失败,找不到初始化拼接库对象\n"}) {
        EXPECT_NE(log.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(api_.UnInit(), SPLICER_OK);
    EXPECT_EQ(api_.MatixSwitch(3, 1, 1), SPLICER_ERR_NOT_INIT) << "after UnInit";
    ZVWin32_SetComPortDevice(52, nullptr);
}

TEST_F(MosaicerApi, FramesReachTheSplicerByteExact) {
    Line line(53), second(54);
    ASSERT_TRUE(line.ok() && second.ok());
    ASSERT_EQ(api_.Init(), SPLICER_OK);
    const ZVSPLICER_INFO info = Splicer(1, 53, 9600, 1);
    ASSERT_EQ(api_.CreateObj(&info), SPLICER_OK);

    StdoutCapture out;
    struct Step {
        std::function<int()> call;
        const char* peer;  // the frame the peer builds in python
    };
    const Step steps[] = {
        {[&] { return api_.MatixSwitch(1, 3, 5); }, "frame matrix 1 3 5"},
        {[&] { return api_.MatixSwitch(1, 300, 5); }, "frame matrix 1 300 5"},
        {[&] { return api_.StartSplite(1, 1, 4); }, "frame splice 1 4 1"},
        {[&] { return api_.StopSplite(1, 1, 4); }, "frame splice 1 4 0"},
        {[&] { return api_.OpenSplite(1); }, "frame power 1"},
        {[&] { return api_.CloseSplite(1); }, "frame power 0"},
    };
    for (const Step& step : steps) {
        ASSERT_EQ(step.call(), SPLICER_OK) << step.peer;
        EXPECT_EQ(line.peer->Command(step.peer).rfind("match ", 0), 0u) << step.peer;
    }
    const std::string echo = ZVAnsiToUtf8(out.Finish());
    EXPECT_TRUE(
        std::regex_search(echo, std::regex(R"((^|\n)\d{4}-\d{1,2}-\d{1,2} \d{1,2}:\d{1,2}:\d{1,2}\.\d{1,3}: )"
                                           R"(\*{10}矩阵切换指令:ff 07 01 02 03 05 ef \n)")))
        << echo;
    EXPECT_NE(echo.find(": **********矩阵切换指令:ff 07 01 02 2c 05 c6 \n"), std::string::npos);
    EXPECT_NE(echo.find(": **********打开拼接器1:拼接器控制指令:d5 10 00 00 01 19 \n"), std::string::npos);
    const std::string log = LogText();
    EXPECT_NE(log.find("LINFO     **********开始拼接:拼接器控制指令:d5 20 01 04 01 04\n"), std::string::npos);
    EXPECT_NE(log.find("LINFO     **********停止拼接:拼接器控制指令:d5 20 01 04 00 05\n"), std::string::npos);
    EXPECT_NE(log.find("LINFO     **********关闭拼接器1:拼接器控制指令:d5 10 00 00 00 1a\n"),
              std::string::npos);

    // Two frames back to back both arrive, whole and in order.
    ASSERT_EQ(api_.MatixSwitch(1, 7, 8), SPLICER_OK);
    ASSERT_EQ(api_.MatixSwitch(1, 9, 10), SPLICER_OK);
    EXPECT_EQ(line.peer->Command("frame matrix 1 7 8"), "match ff0701020708e8");
    EXPECT_EQ(line.peer->Command("frame matrix 1 9 10").rfind("match ", 0), 0u);

    // A splicer that answers does not disturb the next frame.
    ASSERT_TRUE(line.peer->Write("\x55\xAA\x01\xFF\xD5 answer"));
    ASSERT_EQ(api_.StartSplite(1, 2, 3), SPLICER_OK);
    EXPECT_EQ(line.peer->Command("frame splice 2 3 1").rfind("match ", 0), 0u);

    // An id already in use: the new port is not kept, the first splicer keeps working.
    const ZVSPLICER_INFO again = Splicer(1, 54);
    EXPECT_EQ(api_.CreateObj(&again), SPLICER_ERR_PARAM);
    ASSERT_EQ(api_.MatixSwitch(1, 1, 1), SPLICER_OK);
    EXPECT_EQ(line.peer->Command("frame matrix 1 1 1").rfind("match ", 0), 0u);
    const ZVSPLICER_INFO other = Splicer(2, 54, 9600, 256);
    ASSERT_EQ(api_.CreateObj(&other), SPLICER_OK) << "the port of the refused splicer is free";
    ASSERT_EQ(api_.MatixSwitch(2, 3, 5), SPLICER_OK);
    EXPECT_EQ(second.peer->Command("frame matrix 256 3 5"), "match ff0700020305f0");
    EXPECT_EQ(api_.ReleaseObj(1), SPLICER_OK);
    EXPECT_EQ(api_.MatixSwitch(1, 3, 5), SPLICER_ERR_NOT_INIT);
}

// A splicer whose line hangs up costs nothing while it is away (the process stays idle), and
// once the line is back at the same path the frames reach the splicer again, the splicer not made
// anew; meanwhile every operation answers that it queued nothing. The hang-up and the return are
// logged once each.
TEST_F(MosaicerApi, LineThatHangsUpCostsNothingAndIsOpenedAgain) {
    Line line(55);
    ASSERT_TRUE(line.ok());
    ASSERT_EQ(api_.Init(), SPLICER_OK);
    const ZVSPLICER_INFO info = Splicer(4, 55);
    ASSERT_EQ(api_.CreateObj(&info), SPLICER_OK);
    ASSERT_EQ(api_.MatixSwitch(4, 2, 3), SPLICER_OK);
    ASSERT_EQ(line.peer->Command("frame matrix 1 2 3").rfind("match ", 0), 0u);

    line.Unplug();
    const std::string hungUp = "the line hung up; it is opened again when it comes back\nPort: 55\n";
    auto logged = [&](const std::string& part) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (LogText().find(part) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    };
    EXPECT_TRUE(logged(hungUp));
    EXPECT_LT(zvtest::CpuSecondsOver(2000), 0.5) << "the reader spins on the hung-up line";
    // No frame is queued for a line that is away: every operation says so.
    EXPECT_EQ(api_.MatixSwitch(4, 2, 3), SPLICER_ERR_FAILED);
    EXPECT_EQ(api_.StartSplite(4, 1, 4), SPLICER_ERR_FAILED);
    EXPECT_EQ(api_.StopSplite(4, 1, 4), SPLICER_ERR_FAILED);
    EXPECT_EQ(api_.OpenSplite(4), SPLICER_ERR_FAILED);
    EXPECT_EQ(api_.CloseSplite(4), SPLICER_ERR_FAILED);

    ASSERT_TRUE(line.Plug());
    EXPECT_TRUE(logged("the line is back\nPort: 55\n"));
    ASSERT_EQ(api_.StartSplite(4, 1, 4), SPLICER_OK);
    EXPECT_EQ(line.peer->Command("frame splice 1 4 1").rfind("match ", 0), 0u) << "only what was queued";
    EXPECT_EQ(api_.OpenSplite(4), SPLICER_OK);
    const std::string log = LogText();
    size_t count = 0;
    for (size_t at = log.find(hungUp); at != std::string::npos; at = log.find(hungUp, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << log;
    EXPECT_EQ(log.find("WaitCommEvent()"), std::string::npos) << log;
    EXPECT_EQ(api_.ReleaseObj(4), SPLICER_OK);
}

// A splicer record may hold a speed the line cannot take: the port stays at the line's own speed
// and is binary all the same. Frames with 0A and 0D arrive as built, and the splicer's answer is
// not echoed back to it.
TEST_F(MosaicerApi, FramesArriveUnchangedOnALineThatRefusedItsSpeed) {
    ASSERT_EQ(api_.Init(), SPLICER_OK);
    int id = 10;
    for (int baud : {9600, 9601, 14400, 56000, 128000}) {
        Line line(58);
        ASSERT_TRUE(line.ok());
        const ZVSPLICER_INFO info = Splicer(++id, 58, baud, 10);
        ASSERT_EQ(api_.CreateObj(&info), SPLICER_OK) << baud;
        ASSERT_EQ(api_.MatixSwitch(id, 10, 13), SPLICER_OK);
        EXPECT_EQ(line.peer->Command("frame matrix 10 10 13"), "match ff070a020a0dd7") << baud;
        ASSERT_EQ(api_.StartSplite(id, 10, 13), SPLICER_OK);
        EXPECT_EQ(line.peer->Command("frame splice 10 13 1"), "match d5200a0d01f2") << baud;
        ASSERT_TRUE(line.peer->Write(std::string("\x0a\x0d\x11") + "answer\n"));
        EXPECT_EQ(zvtest::ToHex(line.peer->Read(1, 300)), "") << baud << ": echoed to the splicer";
        ASSERT_EQ(api_.OpenSplite(id), SPLICER_OK);
        EXPECT_EQ(line.peer->Command("frame power 1"), "match d51000000119") << baud;
        EXPECT_EQ(api_.ReleaseObj(id), SPLICER_OK);
    }
}

TEST_F(MosaicerApi, FramesFromSeveralThreadsArriveWhole) {
    Line first(55), second(56);
    ASSERT_TRUE(first.ok() && second.ok());
    const int baseline = zvtest::SettledThreadCount();
    ASSERT_EQ(api_.Init(), SPLICER_OK);
    const ZVSPLICER_INFO a = Splicer(1, 55, 115200, 1), b = Splicer(2, 56, 115200, 1);
    ASSERT_EQ(api_.CreateObj(&a), SPLICER_OK);
    ASSERT_EQ(api_.CreateObj(&b), SPLICER_OK);
    ASSERT_EQ(second.peer->Command("flood"), "ok");  // the second splicer talks all the while

    constexpr int kPerThread = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                EXPECT_EQ(api_.MatixSwitch(t < 2 ? 1 : 2, t * kPerThread + i, 1), SPLICER_OK);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::string> inputs[2];
    for (int s = 0; s < 2; ++s) {
        const std::string reply = (s == 0 ? first : second).peer->Command("matrixframes 50 20000");
        ASSERT_EQ(reply.rfind("inputs ", 0), 0u) << reply;
        std::stringstream list(reply.substr(7));
        for (std::string input; std::getline(list, input, ',');) inputs[s].insert(input);
    }
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < kPerThread; ++i) {
            EXPECT_TRUE(inputs[t < 2 ? 0 : 1].count(std::to_string(t * kPerThread + i))) << t << "/" << i;
        }
    }
    // Released while its splicer still sends, then the rest with UnInit: no thread stays.
    EXPECT_EQ(api_.ReleaseObj(2), SPLICER_OK);
    EXPECT_EQ(api_.UnInit(), SPLICER_OK);
    second.peer->Command("stop");
    EXPECT_TRUE(zvtest::ThreadCountComesBackTo(baseline))
        << zvtest::ThreadCount() << " threads, " << baseline << " before";
}

TEST_F(MosaicerApi, AStalledSplicerKeepsAShortQueueAndIsReleasedAtOnce) {
    Line line(57);
    ASSERT_TRUE(line.ok());
    ASSERT_EQ(api_.Init(), SPLICER_OK);
    const ZVSPLICER_INFO info = Splicer(4, 57);
    ASSERT_EQ(api_.CreateObj(&info), SPLICER_OK);
    ASSERT_GT(zvtest::OpenersOf(line.pty.nearEnd(), -1), 0) << "the splicer's port is open";
    // The splicer takes nothing more: output suspended on the line, every write pends.
    const int fd = open(line.pty.nearEnd().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(tcflow(fd, TCOOFF), 0);
    {
        StdoutCapture quiet;  // a line echoed per frame
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(api_.MatixSwitch(4, i, 1), SPLICER_OK);
    }
    EXPECT_EQ(line.peer->Read(7, 300), "") << "the line is stalled";
    // The release ends the pending write instead of waiting for the line: it returns while the
    // line stays stalled (the deadline is only there to end the test if it does not).
    std::promise<int> released;
    std::future<int> done = released.get_future();
    std::thread releaser([&] { released.set_value(api_.ReleaseObj(4)); });
    const bool returned = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the release waits for the stalled line";
    if (!returned) tcflow(fd, TCOON);
    releaser.join();
    EXPECT_EQ(done.get(), SPLICER_OK);
    EXPECT_EQ(zvtest::OpenersOf(line.pty.nearEnd(), fd), 0) << "the splicer's port is closed";
    const std::string log = LogText();
    EXPECT_NE(
        log.find("LWARN     WARNING:  write queue full (128 frames), the oldest are dropped\nPort: 57\n"),
        std::string::npos)
        << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    tcflow(fd, TCOON);
    close(fd);
}

}  // namespace
