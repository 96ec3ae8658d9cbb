#pragma once
// Serial lines for tests: a socat pair of pseudo-terminals and a python3 peer on its far end, and
// a private copy of a deliverable loaded from a temporary folder (so that the log folder it makes
// beside itself is the test's own).
#include <set>
#include <string>

#include "zv_test_support.h"

namespace zvtest {

std::string ToHex(const std::string& bytes);
std::string FromHex(const std::string& hex);
// The words of `stty -a -F device` ("parenb", "-cstopb", "cs7", "19200", ...); empty on failure.
std::set<std::string> SttyWords(const std::string& device);
// How many of this process's descriptors other than `except` have the device (a link to it
// followed) open; -1 when it cannot be resolved.
int OpenersOf(const std::string& device, int except = -1);

// The CPU time (user and system) this process used while the calling thread waits `ms`
// milliseconds: a thread that spins shows up as about as much CPU as wall time.
double CpuSecondsOver(int ms);

// ThreadCount once it has stopped changing: a thread that was just joined can stay listed for a
// moment. Waits at most a few seconds.
int SettledThreadCount();
// True once SettledThreadCount() equals the count, within ten seconds.
bool ThreadCountComesBackTo(int count);

// socat -d -d pty,link=<dir>/A pty,raw,echo=0,link=<dir>/B; stopped by its pid and the folder
// removed on destruction. The near end is for the code under test and comes as the kernel makes a
// terminal (cooked, echoing); the far end, raw, is for the peer.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return ok_; }
    std::string nearEnd() const { return dir_.File("A"); }
    std::string farEnd() const { return dir_.File("B"); }
    // Both ends hang up: what a host sees when the line's far end goes away.
    void Stop() { socat_.Stop(); }
    // A new pair at the same two paths, as a line that comes back; false when it does not come up.
    bool Restart();

private:
    bool Start();
    TempDir dir_;
    ChildProcess socat_;
    bool ok_ = false;
};

// tests/support/serial_peer.py on one device; see that script for the commands.
class SerialPeer {
public:
    explicit SerialPeer(const std::string& device);
    bool ok() const { return ok_; }
    // One command, its reply line ("" when none came in time).
    std::string Command(const std::string& line, int timeoutMs = 20000);
    bool Write(const std::string& bytes) { return Command("write " + ToHex(bytes)) == "ok"; }
    bool Trickle(const std::string& bytes) { return Command("trickle " + ToHex(bytes)) == "ok"; }
    // Up to count bytes within the time.
    std::string Read(size_t count, int timeoutMs = 5000);

private:
    ChildProcess child_;
    bool ok_ = false;
};

// A copy of a shared library in a folder of its own, opened with dlopen; closed and removed on
// destruction.
class LibraryCopy {
public:
    explicit LibraryCopy(const std::string& sourcePath);
    ~LibraryCopy();
    LibraryCopy(const LibraryCopy&) = delete;
    LibraryCopy& operator=(const LibraryCopy&) = delete;

    bool ok() const { return handle_ != nullptr; }
    const std::string& folder() const { return dir_.path(); }
    template <typename F>
    F Get(const char* name) const {
        return reinterpret_cast<F>(Symbol(name));
    }

private:
    void* Symbol(const char* name) const;
    TempDir dir_;
    void* handle_ = nullptr;
};

}  // namespace zvtest
