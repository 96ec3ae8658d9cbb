/*
 * Gives tests a serial line without hardware: socat joins two ptys, the code under test opens the
 * near end, and a Python child on the far end answers one text line per command, with binary data
 * carried as hex. Around that, helpers watch what the code does to its own process: open
 * descriptors, terminal settings, CPU time and thread count. A last class loads a private copy of
 * a shared library. Failures come back as false, -1, null or an empty value, so callers check
 * before going on.
 */
#include "zv_serial_support.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace zvtest {

std::string ToHex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    // Unsigned, so that a byte such as 0xA5 gives indexes 10 and 5 ("a5") and not a negative one.
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

std::string FromHex(const std::string& hex) {
    std::string bytes;
    // Takes whole pairs only: a trailing odd digit is dropped. A pair that does not start as a
    // number makes std::stoi throw.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

int OpenersOf(const std::string& device, int except) {
    std::error_code ec;
    // The pty ends are symlinks, while /proc/self/fd names the real device, so the path is
    // resolved before comparing.
    const std::filesystem::path target = std::filesystem::canonical(device, ec);
    if (ec) return -1;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        if (entry.path().filename() == std::to_string(except)) continue;
        std::error_code readError;
        if (std::filesystem::read_symlink(entry.path(), readError) == target) ++count;
    }
    return count;
}

std::set<std::string> SttyWords(const std::string& device) {
    const ProcessResult r = RunProcess({"stty", "-a", "-F", device});
    std::set<std::string> words;
    if (r.exitCode != 0) return words;
    std::string word;
    // The added newline ends the last word, so "-echo" at the very end is still inserted.
    for (char c : r.out + "\n") {
        if (c == ' ' || c == '\n' || c == ';' || c == '\t') {
            if (!word.empty()) words.insert(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

double CpuSecondsOver(int ms) {
    auto used = [] {
        // RUSAGE_SELF sums all threads of the process; the caller sleeps, so the result is mostly
        // what the other threads burn.
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const double before = used();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return used() - before;
}

int SettledThreadCount() {
    int last = ThreadCount();
    int same = 0;
    // Wants three readings in a row equal to the one before: 5, 4, 4, 4, 4 returns 4. After about
    // 3 seconds it returns the latest count, settled or not.
    for (int i = 0; i < 300 && same < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int now = ThreadCount();
        same = now == last ? same + 1 : 0;
        last = now;
    }
    return last;
}

bool ThreadCountComesBackTo(int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (SettledThreadCount() != count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
    }
    return true;
}

PtyPair::PtyPair() {
    ok_ = Start();
}

bool PtyPair::Restart() {
    socat_.Stop();
    // A socat that was killed leaves its links behind, pointing nowhere.
    unlink(nearEnd().c_str());
    // A dead link's pty number may be in use again, and Start would then take the old link for a
    // ready line.
    unlink(farEnd().c_str());
    ok_ = Start();
    return ok_;
}

bool PtyPair::Start() {
    if (!HaveProgram("socat")) return false;
    // socat dies with the test even when the test is killed: no pty pair outlives it. The near end
    // keeps the settings the kernel gives a new terminal (canonical, echoing, output processed), as a
    // /dev/ttyS* does: the code under test must make the line binary itself. The far end is the
    // device's own wire, raw.
    if (!socat_.Start({"setpriv", "--pdeathsig", "KILL", "socat", "-d", "-d", "-lf", dir_.File("socat.log"),
                       "pty,link=" + dir_.File("A"), "pty,raw,echo=0,link=" + dir_.File("B")})) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // access follows the links, so this waits for the ptys themselves, not just for the names.
        if (access(nearEnd().c_str(), F_OK) == 0 && access(farEnd().c_str(), F_OK) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

PtyPair::~PtyPair() {
    socat_.Stop();
}

SerialPeer::SerialPeer(const std::string& device) {
    if (!child_.Start({Python(), SourceDir() + "/tests/support/serial_peer.py", device})) return;
    std::string line;
    ok_ = child_.ReadLine(line, kPeerStartMs) && line == "ready";
}

std::string SerialPeer::Command(const std::string& line, int timeoutMs) {
    child_.WriteStdin(line + "\n");
    std::string reply;
    return child_.ReadLine(reply, timeoutMs) ? reply : std::string();
}

std::string SerialPeer::Read(size_t count, int timeoutMs) {
    const std::string reply =
        Command("read " + std::to_string(count) + " " + std::to_string(timeoutMs), timeoutMs + 20000);
    return reply.rfind("data ", 0) == 0 ? FromHex(reply.substr(5)) : std::string();
}

LibraryCopy::LibraryCopy(const std::string& sourcePath) {
    const std::string name = sourcePath.substr(sourcePath.rfind('/') + 1);
    const std::string target = dir_.File(name);
    // dlopen of a file already loaded returns the same instance; a copy is a different file, so it
    // gets its own globals.
    WriteFile(target, ReadFile(sourcePath));
    handle_ = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) fprintf(stderr, "dlopen %s: %s\n", target.c_str(), dlerror());
}

LibraryCopy::~LibraryCopy() {
    // Pointers obtained from Symbol must not be used after this.
    if (handle_) dlclose(handle_);
}

void* LibraryCopy::Symbol(const char* name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}

}  // namespace zvtest
