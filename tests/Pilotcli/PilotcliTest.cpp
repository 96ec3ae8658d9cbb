// Pilotcli end to end: the program runs on a pseudo-terminal against the platform simulator.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "zv_test_support.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const std::string kLoggedOut = "\xD7\xA2\xCF\xFA\n";  // "注销" in GBK
// The last literal is cut before `dump` because a hex escape takes in as many hex digits as
// follow: in \xA1dump the d would be read as part of the escape.
const std::string kHelp =
    "Command list:\n"
    "help/h/?:               \xCF\xD4\xCA\xBE\xC3\xFC\xC1\xEE\xC1\xD0\xB1\xED.\n"
    "test\t\t\t\t\t  \xB2\xE2\xCA\xD4\n"
    "stop\t\t\t\t\t  \xCD\xA3\xD6\xB9\xB2\xE2\xCA\xD4\n"
    "dump\t\t\t\t\t  \xBB\xF1\xC8\xA1"
    "dump\n";
const std::string kUnknown = "can not find cmd!";

// A program on the slave side of a pty, without echo and output processing, so that what it
// writes arrives byte for byte. Standard error goes to a file.
class PtyProgram {
public:
    // A program that WaitExit has reaped has pid_ at -1 and is not signalled again; one that still
    // runs is killed and waited for, so that no zombie stays behind.
    ~PtyProgram() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    // True means that the fork worked. A working directory that cannot be entered or a program
    // that cannot be started shows later, as exit code 126 or 127 from WaitExit.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& cwd, const std::string& errPath) {
        int slave = -1;
        if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) return false;
        termios t{};
        tcgetattr(slave, &t);
        // Canonical mode stays on: the program still gets its input line by line, and a ^D on an
        // empty line still reads as end of input, which the command test relies on.
        t.c_lflag &= ~(ECHO | ECHONL);
        t.c_oflag &= ~OPOST;
        tcsetattr(slave, TCSANOW, &t);

        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) envStrings.push_back(*e);
        envStrings.insert(envStrings.end(), env.begin(), env.end());
        // The pointers go into the strings of argv and envStrings, so both lists must be complete
        // before this point; a later push_back could move the strings and leave the pointers
        // dangling.
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            // A process can take a controlling terminal only as leader of a session that has none,
            // so setsid must come before TIOCSCTTY.
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err >= 0 ? err : slave, 2);
            // _exit rather than exit: the child must not flush the stdio buffers or run the exit
            // handlers it inherited from the test process.
            if (chdir(cwd.c_str()) != 0) _exit(126);
            closefrom(3);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        close(slave);
        // Drain reads until nothing is left; on a blocking descriptor its last read would hang the
        // test.
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        return true;
    }

    void Send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            // A partial write goes on from `done`, and a full terminal buffer is tried again.
            // Another error ends the sending without a report; the caller sees it as missing
            // output.
            if (n > 0) done += size_t(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        }
    }

    // Reads until `done(output)` holds or the time runs out; returns the last verdict.
    bool WaitFor(const std::function<bool(const std::string&)>& done, int timeoutMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // Tested before the clock, so output that came in with the last poll still counts.
            if (done(out_)) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, int(std::min<long long>(left, 50))) > 0) Drain();
        }
    }
    // Collects whatever arrives during `ms`.
    void Collect(int ms) {
        WaitFor([](const std::string&) { return false; }, ms);
    }

    // Exit code once the program ended by itself, -1 while it still runs after `timeoutMs`.
    int WaitExit(int timeoutMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // Reading on while waiting matters: a program blocked on a full terminal buffer could
            // not reach its exit.
            Drain();
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // A death by signal is told apart as 128 plus the signal number, for example 137
                // for SIGKILL (9), so it cannot pass for exit code 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (Clock::now() >= end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    const std::string& output() const { return out_; }

private:
    void Drain() {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) return;
            out_.append(buf, size_t(n));
        }
    }

    pid_t pid_ = -1;
    int master_ = -1;
    // Grows from start to end and is not cut, so an offset a test has taken stays valid for later
    // searches.
    std::string out_;
};

// The closing bracket matters: without it, the text for worker 1 would also match user[10].
std::string SuccessLine(int n) { return "get devlist success,user[" + std::to_string(n) + "]\n"; }

// Counts without overlap from `from` on. `what` must not be empty, or the search would find the
// same place for ever.
size_t Count(const std::string& text, const std::string& what, size_t from = 0) {
    size_t count = 0;
    for (size_t at = text.find(what, from); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

class PilotcliTest : public ::testing::Test {
protected:
    // Starts the simulator, serving the tree of `scenarioArgs` when given.
    void StartSimulator(const std::vector<std::string>& scenarioArgs, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv{zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py",
                                      "--record", dir_.File("record.jsonl")};
        if (!scenarioArgs.empty()) {
            std::vector<std::string> gen{zvtest::Python(), zvtest::SourceDir() + "/tests/Pilotcli/tree_scenario.py"};
            gen.insert(gen.end(), scenarioArgs.begin(), scenarioArgs.end());
            const zvtest::ProcessResult r = zvtest::RunProcess(gen);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            zvtest::WriteFile(dir_.File("scenario.json"), r.out);
            argv.insert(argv.end(), {"--scenario", dir_.File("scenario.json")});
        }
        argv.insert(argv.end(), extra.begin(), extra.end());
        port_ = simulator_.StartServer(argv);
        ASSERT_GT(port_, 0);
    }

    void StartPilot(const std::vector<std::string>& env = {}) {
        std::vector<std::string> fullEnv{"HOME=" + dir_.path(), "XDG_DATA_HOME=" + dir_.path()};
        fullEnv.insert(fullEnv.end(), env.begin(), env.end());
        ASSERT_TRUE(pilot_.Start({std::string(ZV_TEST_BIN_DIR) + "/Pilotcli", "--server", "127.0.0.1", "--port",
                                  std::to_string(port_)},
                                 fullEnv, dir_.path(), dir_.File("stderr.txt")));
    }

    // Waits for the end of the login attempt; false when the SDK never reached the simulator.
    bool LoginAttempted() {
        EXPECT_TRUE(pilot_.WaitFor([](const std::string& o) { return o.find(kLoggedOut) != std::string::npos; },
                                   15000))
            << pilot_.output();
        // Read after the console's line, so the record covers the finished attempt. A refused
        // login counts as well: what is looked for is the request, not its success.
        const std::string record = zvtest::ReadFile(dir_.File("record.jsonl"));
        return record.find("\"CommandID\", 1]") != std::string::npos;
    }

    // What the commands printed: the output without the login thread's line (the SDK itself
    // prints nothing there).
    std::string AfterLogin() const {
        std::string o = pilot_.output();
        const size_t at = o.find(kLoggedOut);
        if (at != std::string::npos) o.erase(at, kLoggedOut.size());
        return o;
    }

    void Quit() {
        pilot_.Send("q\n");
        EXPECT_EQ(pilot_.WaitExit(20000), 0) << zvtest::ReadFile(dir_.File("stderr.txt"));
    }

    void TearDown() override {
        // Runs before the members are destroyed, so the temporary directory and its stderr.txt
        // still exist.
        if (HasFailure()) {
            std::printf("--- Pilotcli output ---\n%s\n--- stderr ---\n%s\n", pilot_.output().c_str(),
                        zvtest::ReadFile(dir_.File("stderr.txt")).c_str());
        }
    }

    // Members are destroyed in reverse order: the program goes before the simulator it talks to,
    // and the directory with their files goes last.
    zvtest::TempDir dir_;
    zvtest::ChildProcess simulator_;
    int port_ = 0;
    PtyProgram pilot_;
};

// A macro because GTEST_SKIP returns from the function it stands in, which has to be the test
// body. Quit comes first, so the program's exit code is checked even when the test is skipped.
#define SKIP_WITHOUT_LOGIN()                                                                          \
    if (!LoginAttempted()) {                                                                           \
        Quit();                                                                                        \
        GTEST_SKIP() << "Vmsclient's login does not reach the platform yet (ROZediv_SDK_Login returns " \
                        "10001, not available)";                                                       \
    }

TEST_F(PilotcliTest, TenWorkersLoadTheTreeRepeatedlyUntilStop) {
    StartSimulator({"--devices", "3", "--channels", "4", "--offline-every", "3"});
    StartPilot();
    SKIP_WITHOUT_LOGIN();

    pilot_.Send("test\n");
    const bool loaded = pilot_.WaitFor(
        [](const std::string& o) {
            // Three lines from each of the ten show repeated loading, not one load per worker.
            for (int n = 1; n <= 10; ++n)
                if (Count(o, SuccessLine(n)) < 3) return false;
            return true;
        },
        15000);
    ASSERT_TRUE(loaded) << pilot_.output();
    EXPECT_EQ(Count(pilot_.output(), "fail"), 0u) << "every load succeeds and its tree parses";
    EXPECT_EQ(Count(pilot_.output(), "user[11]"), 0u);

    // The commands are handled in order, so the help text marks the point where stop has done its
    // work; a load line after it comes from a worker that outlived stop.
    pilot_.Send("stop\nh\n");
    ASSERT_TRUE(pilot_.WaitFor([](const std::string& o) { return o.find(kHelp) != std::string::npos; }, 10000));
    const size_t helpAt = pilot_.output().find(kHelp);
    pilot_.Collect(1200);  // two rounds of a worker that was not stopped
    EXPECT_EQ(Count(pilot_.output(), "get devlist", helpAt), 0u) << "a worker still runs after stop";
    Quit();
}

TEST_F(PilotcliTest, TestTwiceRunsTwentyWorkersAndStopEndsThemAll) {
    // Each load takes 1500 ms: ten workers need two rounds (at least 3500 ms) for twenty lines,
    // twenty workers give them in one round.
    StartSimulator({"--devices", "1", "--channels", "2", "--tree-delay-ms", "1500"});
    StartPilot();
    SKIP_WITHOUT_LOGIN();

    const size_t from = pilot_.output().size();
    const auto start = Clock::now();
    pilot_.Send("test\ntest\n");
    auto twenty = [from](const std::string& o) { return Count(o, "get devlist success", from) >= 20; };
    ASSERT_TRUE(pilot_.WaitFor(twenty, 10000)) << pilot_.output();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // 3000 ms lies between one round of 1500 ms and the 3500 ms of two rounds, which are two loads
    // with 500 ms between them.
    EXPECT_LT(elapsed, 3000) << "twenty lines took two rounds: fewer than twenty workers";
    // The second `test` numbers its workers 1 to 10 again, not 11 to 20, so each number has to
    // show up twice.
    for (int n = 1; n <= 10; ++n) EXPECT_GE(Count(pilot_.output(), SuccessLine(n), from), 2u) << n;

    pilot_.Send("stop\nh\n");
    ASSERT_TRUE(pilot_.WaitFor([](const std::string& o) { return o.find(kHelp) != std::string::npos; }, 15000));
    const size_t helpAt = pilot_.output().find(kHelp);
    pilot_.Collect(2300);  // one full round of a worker that was not stopped
    EXPECT_EQ(Count(pilot_.output(), "get devlist", helpAt), 0u) << "a worker still runs after stop";
    Quit();
}

TEST_F(PilotcliTest, CommandsHelpUnknownEmptyLineAndEndOfInput) {
    StartSimulator({});
    StartPilot();
    ASSERT_TRUE(pilot_.WaitFor([](const std::string& o) { return o.find(kLoggedOut) != std::string::npos; }, 15000));

    // Ignored: an empty line, "dump", "stop" without workers. Unknown: "xyz", "?", "help", " h".
    pilot_.Send("\ndump\nstop\nxyz\n?\nhelp\n h\nh\n");
    ASSERT_TRUE(pilot_.WaitFor([](const std::string& o) { return o.find(kHelp) != std::string::npos; }, 10000));
    pilot_.Collect(300);
    // xyz, ?, help and the h with a leading space make the four unknown answers; the plain h
    // prints the help.
    EXPECT_EQ(AfterLogin(), kUnknown + kUnknown + kUnknown + kUnknown + kHelp);

    // End of input (^D): the program keeps polling and still takes commands.
    pilot_.Send("\x04");
    EXPECT_EQ(pilot_.WaitExit(600), -1) << "the program ended at the end of its input";
    pilot_.Send("h\n");
    ASSERT_TRUE(pilot_.WaitFor([](const std::string& o) { return Count(o, kHelp) == 2; }, 10000)) << pilot_.output();
    Quit();
}

TEST_F(PilotcliTest, WrongPasswordWorkersPrintNothingAndQuitEnds) {
    StartSimulator({}, {"--password", "right-digest"});
    StartPilot({"PILOTCLI_PASSWORD=wrong-digest"});
    SKIP_WITHOUT_LOGIN();

    const std::string record = zvtest::ReadFile(dir_.File("record.jsonl"));
    EXPECT_NE(record.find("\"wrong-digest\""), std::string::npos) << "the password setting reaches the login";
    EXPECT_NE(record.find("\"sysadmin\""), std::string::npos) << "the default user";

    pilot_.Send("test\n");
    pilot_.Collect(1500);
    // Workers without a login stay silent, without even a failure line. It also shows that `test`
    // was recognised, since an unknown command would have been answered.
    EXPECT_EQ(AfterLogin(), "");
    Quit();
}

}  // namespace
