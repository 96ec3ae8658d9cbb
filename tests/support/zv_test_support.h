#pragma once
// Helpers shared by the test programs: temporary folders, running outside programs (python3,
// ffmpeg, socat, ...) and servers that print their port on the first line of their output.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <sys/types.h>

namespace zvtest {

// Absolute path of the python3 found at configure time.
const char* Python();
// Folder of the sources (for test data and peer scripts under tests/).
std::string SourceDir();
// True when an executable of that name is on PATH.
bool HaveProgram(const std::string& name);

// Waits until `done`; past the bound the test fails and the program ends, so that threads that
// wait for each other fail the test instead of holding the run.
void WaitOrEnd(const std::function<bool()>& done, std::chrono::milliseconds limit, const std::string& what);
// Waits until `done` or the bound has passed (inside a library's callback, where failing is left to
// the caller's own wait); false on time-out.
bool WaitAtMost(const std::function<bool()>& done, std::chrono::milliseconds limit);

// A fresh folder under $TMPDIR, removed with its content by the destructor, or when the program
// exits for one that is never destroyed (a fixture that keeps loaded libraries in it).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct ProcessResult {
    int exitCode = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs argv to its end, feeding `input` to its standard input; env entries "K=V" are added.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input = "",
                         const std::vector<std::string>& env = {}, int timeoutMs = 60000);

// The file ffmpeg makes from the arguments (its output's name left out; the extension chooses the
// container), made once for the build tree: tests that run as processes of their own share it
// instead of encoding it again. Arguments that name a test's own files do not belong here; an
// input that is another of its files does (its name stands for what made it). The file is
// read-only by agreement: a test that changes it works on a copy. "" when ffmpeg failed
// (what it said in *error); nothing is then left under the file's name.
std::string CachedMedia(const std::vector<std::string>& ffmpegArgs, const std::string& extension,
                        std::string* error = nullptr);
// Copies CachedMedia's file to path (a test's own copy); false when it could not be made.
bool CopyCachedMedia(const std::vector<std::string>& ffmpegArgs, const std::string& path,
                     std::string* error = nullptr);
// Runs an ffmpeg command line ({"ffmpeg", ..., output}) that makes a file from lavfi sources
// only through CachedMedia: the output gets a copy of the build tree's file. Options of ffmpeg's
// own talk (-nostdin, -hide_banner, -loglevel/-v, -y) leave the file's name as it is. A command
// with another input runs as it is. Exit code 0 when the file was made, else 1 and why in err.
ProcessResult FfmpegMade(const std::vector<std::string>& argv);
// Whether the ffmpeg on PATH has the encoder ("libx264"), asked once for the build tree.
bool FfmpegHasEncoder(const std::string& name);

// ffmpeg's decoding of a file's first audio stream to signed 16-bit PCM, and what ffmpeg said on
// the way (nothing when every packet decodes); a run that fails fails the test. A file of raw
// sound is read as `format` (ffmpeg's -f), at `rate` Hz in `channels` channels where given.
struct DecodedAudio {
    std::string samples;
    std::string errors;
};
DecodedAudio DecodeAudio16(const std::string& path, const char* format = nullptr, const char* rate = nullptr,
                           const char* channels = nullptr);

// A TCP port on 127.0.0.1 held by a socket that is bound and never listens, until destroyed. No
// other socket is given the port meanwhile, and a connect to it is refused (the port a refusal is
// tested on). A child that binds it with SO_REUSEADDR (ffmpeg -listen, socat's reuseaddr,
// mariadbd) takes it while it is held: the port passes from the test to its child with no moment
// in which another program could take it.
class HeldPort {
public:
    HeldPort();
    ~HeldPort();
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    int port() const { return port_; }  // 0 when none could be had

private:
    int fd_ = -1;
    int port_ = 0;
};

// How long a peer program (ffmpeg, a python server, a simulator) may take to start and listen or
// print its port. A loaded two-core machine has needed several seconds for ffmpeg alone.
constexpr int kPeerStartMs = 120000;

// True once something listens on 127.0.0.1:port, read from the kernel's table: a probing
// connection would take a one-client server's only slot (ffmpeg -listen 1). With a pid, only a
// listener of that process or of a process in its process group counts.
bool Listening(int port, pid_t owner = 0);

// A listener on 127.0.0.1 whose accept queue is full: a connect to it waits, as the kernel drops
// its SYN. Once StartAccepting has been called, a waiting connect completes at its next
// retransmission (about 1 s after it began). The destructor closes every socket.
class HeldListener {
public:
    HeldListener();
    ~HeldListener();
    HeldListener(const HeldListener&) = delete;
    HeldListener& operator=(const HeldListener&) = delete;
    int port() const { return port_; }  // 0 when it could not listen
    void StartAccepting();

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fds_;
    std::thread acceptor_;
    std::atomic<bool> stop_{false};
};

// Secrets for tests that look for their copies in the process's memory: the test keeps a secret
// only masked (each byte XOR kSecretMask), so that its own copy is not what a scan finds.
constexpr unsigned char kSecretMask = 0xA5;
std::string MaskSecret(const std::string& plain);
// Writes the plain secret into out (size bytes at least, terminated); wipe it after use.
void UnmaskSecret(const std::string& masked, char* out, size_t size);
// How many times the masked secret lies in the process's writable memory (heap, stacks, data),
// as a core would show it: freed blocks and dead stack frames count.
int CountSecretInMemory(const std::string& masked);

// Threads of this process. The first call starts and joins a thread, so that a sanitizer's helper
// thread (started with the first thread) is already counted in a baseline.
int ThreadCount();

// The bytes this process has read so far (read(2) and the like), from /proc/self/io; -1 without it.
long long BytesRead();

// The UTF-8 text in GBK as python's codec encodes it (cached; the reference for the ANSI texts
// the libraries write).
const std::string& Gbk(const char* utf8);
inline std::string Gbk(const std::string& utf8) {
    return Gbk(utf8.c_str());
}

// Writes a whole file / reads a whole file.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// A child process started in the background, killed (SIGTERM, then SIGKILL) and reaped by Stop or
// the destructor. ReadLine reads its standard output line by line, with a time-out.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    // Next line of standard output without its newline; false on end or time-out.
    bool ReadLine(std::string& line, int timeoutMs = 10000);
    // Starts a server and reads the port it prints on its first line (0 on failure).
    int StartServer(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    // Waits until the child (or a process of its group) listens on 127.0.0.1:port; false on
    // time-out or when it ended first.
    bool WaitListening(int port, int timeoutMs = kPeerStartMs);
    void WriteStdin(const std::string& bytes);
    void CloseStdin();
    // Waits for the child to end by itself; returns its exit code or -1 on time-out.
    int Wait(int timeoutMs = 10000);
    void Stop();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    int inFd_ = -1;
    int exitCode_ = -1;
    std::string buffer_;
};

}  // namespace zvtest
