#include "ZVCrashDump.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "ZVWin32CodePage.h"

// Everything the signal handler touches is prepared beforehand: in the handler only system calls
// and the fixed buffers below are used (no allocation, no locks, no stdio).
namespace {

constexpr size_t kReserveSize = 0xC800000;  // 200 MiB
constexpr size_t kPathSize = 4096;
const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

std::atomic<bool> g_fullMemory{false};
std::atomic<void*> g_reserve{nullptr};
std::atomic<long> g_gmtOffset{0};
char g_dumpDir[kPathSize];  // "<folder of the executable>/Dump", empty when unknown
char g_exeName[kPathSize];  // file name of the executable
const char* g_msgNoName = "";
const char* g_msgCreate = "";
const char* g_msgSave = "";
std::once_flag g_prepared;
std::mutex g_installLock;

// Address space kept back so that the report can still be written when the process has run
// out of it; given back just before a report.
void Reserve() {
    void* p = mmap(nullptr, kReserveSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) p = nullptr;
    void* old = g_reserve.exchange(p);
    if (old) munmap(old, kReserveSize);
}

void ReleaseReserve() {
    void* old = g_reserve.exchange(nullptr);
    if (old) munmap(old, kReserveSize);
}

void RefreshGmtOffset() {
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local)) g_gmtOffset = local.tm_gmtoff;
}

void Prepare() {
    std::call_once(g_prepared, [] {
        g_msgNoName = ZV_A("程序由于遇到未知问题退出!获取文件名失败!");
        g_msgCreate = ZV_A("程序由于遇到未知问题退出!创建dump文件失败!");
        g_msgSave = ZV_A("程序由于遇到未知问题退出!保存dump文件失败!");
        char exe[kPathSize];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            exe[n] = '\0';
            const char* slash = strrchr(exe, '/');
            if (slash && static_cast<size_t>(slash - exe) + sizeof "/Dump" < kPathSize) {
                snprintf(g_exeName, sizeof g_exeName, "%s", slash + 1);
                memcpy(g_dumpDir, exe, static_cast<size_t>(slash - exe));
                memcpy(g_dumpDir + (slash - exe), "/Dump", sizeof "/Dump");
            }
        }
        // backtrace() loads its unwinder on first use, which allocates: not in a handler.
        void* frame[2];
        backtrace(frame, 2);
    });
    RefreshGmtOffset();
}

// Text assembled in a fixed buffer, written to a descriptor.
class Out {
public:
    explicit Out(int fd) : m_fd(fd) {}
    ~Out() { Flush(); }
    Out& operator<<(const char* s) {
        while (*s) Put(*s++);
        return *this;
    }
    Out& Dec(long long v, int width = 0) {
        char digits[24];
        int n = 0;
        unsigned long long u =
            v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        do {
            digits[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        if (v < 0) Put('-');
        for (int i = n; i < width; ++i) Put('0');
        while (n) Put(digits[--n]);
        return *this;
    }
    Out& Hex(uintptr_t v) {
        *this << "0x";
        int shift = 60;
        while (shift > 0 && ((v >> shift) & 15) == 0) shift -= 4;
        for (; shift >= 0; shift -= 4) Put("0123456789abcdef"[(v >> shift) & 15]);
        return *this;
    }
    bool Flush() {
        size_t done = 0;
        while (done < m_n) {
            ssize_t w = write(m_fd, m_buf + done, m_n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                m_failed = true;
                break;
            }
            done += static_cast<size_t>(w);
        }
        m_n = 0;
        return !m_failed;
    }
    bool Failed() const { return m_failed; }

private:
    void Put(char c) {
        if (m_n == sizeof m_buf) Flush();
        m_buf[m_n++] = c;
    }
    int m_fd;
    char m_buf[512];
    size_t m_n = 0;
    bool m_failed = false;
};

void TellFailure(const char* message) {
    int err = errno;
    Out out(STDERR_FILENO);
    out << message << " (errno ";
    out.Dec(err) << ")\n";
}

struct Civil {
    int year = 1900, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Local time without the C library's time-zone lock: the offset from UTC was taken beforehand.
Civil LocalNow() {
    Civil c;
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return c;
    long long t = static_cast<long long>(ts.tv_sec) + g_gmtOffset.load();
    long long days = t / 86400, rem = t % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    c.hour = static_cast<int>(rem / 3600);
    c.minute = static_cast<int>(rem / 60 % 60);
    c.second = static_cast<int>(rem % 60);
    long long z = days + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = static_cast<int>(yoe + era * 400 + (c.month <= 2));
    return c;
}

// "<Dump folder>/<exe>(YYYYMMDD hhmmss)_<pid>[_n].dmp"; the process id and the counter keep two
// reports of the same second apart.
bool ZVDumpPath(char* out, size_t size, const Civil& t, int attempt) {
    size_t n = 0;
    auto add = [&](const char* s) {
        while (*s && n + 1 < size) out[n++] = *s++;
        return *s == '\0';
    };
    auto num = [&](long long v, int width) {
        char digits[24];
        int k = 0;
        do {
            digits[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        for (int i = k; i < width; ++i) add("0");
        char one[2] = {0, 0};
        while (k) {
            one[0] = digits[--k];
            add(one);
        }
    };
    bool fits = add(g_dumpDir) && add("/") && add(g_exeName) && add("(");
    num(t.year, 4);
    num(t.month, 2);
    num(t.day, 2);
    add(" ");
    num(t.hour, 2);
    num(t.minute, 2);
    num(t.second, 2);
    add(")_");
    num(getpid(), 0);
    if (attempt > 0) {
        add("_");
        num(attempt, 0);
    }
    fits = add(".dmp") && fits;
    out[n] = '\0';
    return fits;
}

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

void CopyFile(const char* from, Out& out) {
    int fd = open(from, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buf[1024];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf - 1)) > 0) {
        buf[n] = '\0';
        out << buf;
    }
    close(fd);
}

// Writes one report; sig 0 is a report on request. Safe inside a signal handler.
bool ZVWriteDump(int sig, const siginfo_t* info) {
    if (g_dumpDir[0] == '\0') {
        TellFailure(g_msgNoName);
        return false;
    }
    if (mkdir(g_dumpDir, 0755) != 0 && errno != EEXIST) {
        TellFailure(g_msgNoName);
        return false;
    }
    Civil now = LocalNow();
    char path[kPathSize];
    int fd = -1;
    for (int attempt = 0; attempt < 1000 && fd < 0; ++attempt) {
        if (!ZVDumpPath(path, sizeof path, now, attempt)) {
            errno = ENAMETOOLONG;
            break;
        }
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        TellFailure(g_msgCreate);
        return false;
    }
    bool ok;
    {
        Out out(fd);
        out << "Crash report of " << g_exeName << "\nprocess ";
        out.Dec(getpid()) << ", thread ";
        out.Dec(static_cast<long long>(syscall(SYS_gettid))) << "\ntime ";
        out.Dec(now.year, 4) << "-";
        out.Dec(now.month, 2) << "-";
        out.Dec(now.day, 2) << " ";
        out.Dec(now.hour, 2) << ":";
        out.Dec(now.minute, 2) << ":";
        out.Dec(now.second, 2) << "\n";
        if (sig == 0) {
            out << "reason: on request\n";
        } else {
            out << "reason: " << SignalName(sig) << " (";
            out.Dec(sig) << "), code ";
            out.Dec(info ? info->si_code : 0) << ", fault address ";
            out.Hex(info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0) << "\n";
        }
        out << "\nbacktrace:\n";
        ok = out.Flush();
        void* frames[64];
        int n = backtrace(frames, 64);
        backtrace_symbols_fd(frames, n, fd);
        out << "\nmemory map:\n";
        CopyFile("/proc/self/maps", out);
        ok = out.Flush() && ok;
    }
    if (close(fd) != 0) ok = false;
    if (!ok) TellFailure(g_msgSave);
    return ok;
}

void ZVCrashFilter(int sig, siginfo_t* info, void*) {
    int savedErrno = errno;
    ReleaseReserve();
    if (g_fullMemory) {
        // Let the system write its core as well.
        struct rlimit core;
        if (getrlimit(RLIMIT_CORE, &core) == 0) {
            core.rlim_cur = core.rlim_max;
            setrlimit(RLIMIT_CORE, &core);
        }
    }
    ZVWriteDump(sig, info);
    // End as the process would have ended without us: the default action, delivered as soon as
    // the handler returns (the signal is blocked until then).
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
    errno = savedErrno;
}

// The handlers run on a stack of their own, so that a stack overflow can still be reported.
void InstallAltStack() {
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    size_t size = 64 * 1024;
    if (size < static_cast<size_t>(SIGSTKSZ)) size = SIGSTKSZ;
    void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return;
    stack_t alt;
    alt.ss_sp = mem;
    alt.ss_size = size;
    alt.ss_flags = 0;
    if (sigaltstack(&alt, nullptr) != 0) munmap(mem, size);
}

}  // namespace

extern "C" {

void Crashsnap(bool fullMemory, bool protectFilter) {
    (void)protectFilter;
    Prepare();
    std::lock_guard<std::mutex> guard(g_installLock);
    InstallAltStack();
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = ZVCrashFilter;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) sigaction(sig, &sa, nullptr);
    g_fullMemory = fullMemory;
    Reserve();
}

bool getDump(bool fullMemory) {
    (void)fullMemory;
    Prepare();
    bool hadReserve = g_reserve.load() != nullptr;
    ReleaseReserve();
    ZVWriteDump(0, nullptr);
    if (hadReserve) Reserve();
    return true;
}

void ZVShowLastError(const char* message) {
    int err = errno;
    char reason[256];
    const char* text = strerror_r(err, reason, sizeof reason);
    char line[1024];
    snprintf(line, sizeof line, "%s (%s)", message ? message : "", text);
    fprintf(stderr, "%s: %s\n", ZV_A("错误"), line);
    fflush(stderr);
}

}  // extern "C"
