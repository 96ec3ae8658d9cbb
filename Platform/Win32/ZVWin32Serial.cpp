// A serial port is a non-blocking terminal descriptor plus one I/O thread. Operations that can
// finish at once do so on the caller's thread; the rest wait in the port's pending list until the
// I/O thread, polling the descriptor and an eventfd, finishes them (or their time-out does) and
// sets their OVERLAPPED event. All port state is guarded by the port's mutex.
#include "ZVWin32Serial.h"

#include "ZVWin32Base.h"
#include "ZVWin32Internal.h"
#include "ZVWin32SerialInternal.h"
#include "ZVWin32Sync.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace {

constexpr DWORD kValidEventBits = 0x1FFF;
constexpr DWORD kMaxDword = 0xFFFFFFFFu;

uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

DWORD ErrorFromErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
        case ENOTDIR:
            return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EBUSY:
        case EWOULDBLOCK:
            return ERROR_ACCESS_DENIED;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        default:
            return ERROR_GEN_FAILURE;
    }
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

struct Speed {
    DWORD baud;
    speed_t code;
};
constexpr Speed kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedCode(DWORD baud, speed_t* code) {
    for (const Speed& s : kSpeeds) {
        if (s.baud == baud) {
            *code = s.code;
            return true;
        }
    }
    return false;
}

DWORD BaudOf(speed_t code) {
    for (const Speed& s : kSpeeds) {
        if (s.code == code) return s.baud;
    }
    return 0;
}

// What makes a terminal line binary, as a COM handle always is: no line editing, echo, signals,
// CR/LF or flow-control translation, no stripped eighth bit, no output processing. Speed, data
// bits, parity and stop bits are left as they are.
void MakeBinary(termios& tio) {
    tio.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IUCLC | IMAXBEL);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
}

struct Op {
    enum Kind { kCommEvent, kRead, kWrite };
    Kind kind;
    OVERLAPPED* ov = nullptr;
    HANDLE event = nullptr;
    DWORD* evtMask = nullptr;  // kCommEvent: where the raised events go
    char* readBuffer = nullptr;
    std::string writeData;
    DWORD length = 0;
    DWORD done = 0;
    uint64_t deadline = 0;  // 0: no time-out
    bool complete = false;
    DWORD error = ERROR_SUCCESS;
};
using OpPtr = std::shared_ptr<Op>;

class SerialPort {
public:
    SerialPort(int fd, int wakeFd, bool overlapped) : fd_(fd), wakeFd_(wakeFd), overlapped_(overlapped) {}
    ~SerialPort() {
        if (fd_ >= 0) close(fd_);
        if (wakeFd_ >= 0) close(wakeFd_);
    }

    bool StartIo() {
        try {
            io_ = std::thread([this] { IoLoop(); });
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    void Close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (closed_) return;
            closed_ = true;
            while (!pending_.empty()) Complete(pending_.front(), ERROR_OPERATION_ABORTED);
        }
        Wake();
        if (io_.joinable()) io_.join();
    }

    BOOL Read(void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* ov);
    BOOL Write(const void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* ov);
    BOOL Result(OVERLAPPED* ov, DWORD* transferred, BOOL wait);
    BOOL WaitEvent(DWORD* evtMask, OVERLAPPED* ov);
    BOOL SetMask(DWORD mask);
    BOOL GetMask(DWORD* mask);
    BOOL GetState(DCB* dcb);
    BOOL SetState(const DCB* dcb);
    BOOL SetTimeouts(const COMMTIMEOUTS* timeouts);
    BOOL GetTimeouts(COMMTIMEOUTS* timeouts);
    BOOL ClearError(DWORD* errors, COMSTAT* stat);
    BOOL Purge(DWORD flags);

private:
    void Wake() {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t w = write(wakeFd_, &one, sizeof one);
    }
    // Lock held. A terminal whose far end went away answers FIONREAD with EIO.
    DWORD InQueue() {
        int n = 0;
        if (ioctl(fd_, FIONREAD, &n) == 0) return n > 0 ? static_cast<DWORD>(n) : 0;
        if (IsHangUp(errno)) HangUp();
        return 0;
    }
    static bool IsHangUp(int error) { return error == EIO || error == ENXIO || error == ENODEV; }
    // Lock held. The far end is gone (a closed pseudo-terminal master, a removed adapter): the
    // descriptor is no longer polled, so it cannot spin, and every pending operation ends with
    // ERROR_GEN_FAILURE, as do later ones; the owner closes the handle and opens the line again.
    void HangUp() {
        if (hungUp_) return;
        hungUp_ = true;
        zvwin32::Log("serial device hung up");
        while (!pending_.empty()) {
            const OpPtr op = pending_.front();
            if (op->kind == Op::kCommEvent) *op->evtMask = 0;
            Complete(op, ERROR_GEN_FAILURE);
        }
        Wake();
    }
    bool HasPending(Op::Kind kind) const {
        for (const OpPtr& op : pending_) {
            if (op->kind == kind) return true;
        }
        return false;
    }
    // Lock held. Starts an operation: resets its event and makes it the last one of its OVERLAPPED.
    OpPtr Begin(Op::Kind kind, OVERLAPPED* ov) {
        auto op = std::make_shared<Op>();
        op->kind = kind;
        op->ov = ov;
        if (ov) {
            op->event = ov->hEvent;
            if (op->event) ResetEvent(op->event);
            ov->Internal = STATUS_PENDING;
            ov->InternalHigh = 0;
            lastOp_[ov] = op;
        }
        return op;
    }
    // Lock held. Finishes an operation, pending or not, and tells whoever waits for it.
    void Complete(OpPtr op, DWORD error) {  // by value: removing it from the list must not free it
        op->complete = true;
        op->error = error;
        if (op->ov) {
            op->ov->Internal = error;
            op->ov->InternalHigh = op->done;
        }
        pending_.remove(op);
        if (op->event) SetEvent(op->event);
        done_.notify_all();
    }
    // Lock held. The end of a started operation on the caller's side: finished, pending (overlapped
    // ports) or waited for (ports opened without FILE_FLAG_OVERLAPPED).
    BOOL Finish(std::unique_lock<std::mutex>& lock, const OpPtr& op, DWORD* transferred) {
        if (!op->complete) {
            if (overlapped_) {
                if (transferred) *transferred = 0;
                return Fail(ERROR_IO_PENDING);
            }
            done_.wait(lock, [&] { return op->complete; });
        }
        if (transferred) *transferred = op->done;
        return op->error == ERROR_SUCCESS ? TRUE : Fail(op->error);
    }
    uint64_t Deadline(DWORD multiplier, DWORD constant, DWORD length) const {
        const uint64_t total = static_cast<uint64_t>(multiplier) * length + constant;
        return total == 0 ? 0 : NowMs() + total;
    }
    // Lock held: what the I/O thread does when the descriptor is ready or a time-out is due.
    void ServiceReads();
    void ServiceWrites();
    void ServiceTimeouts(uint64_t now);
    void IoLoop();

    const int fd_;
    const int wakeFd_;
    const bool overlapped_;
    std::thread io_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::list<OpPtr> pending_;
    std::unordered_map<OVERLAPPED*, OpPtr> lastOp_;
    DWORD eventMask_ = 0;
    COMMTIMEOUTS timeouts_{};
    DWORD dtrControl_ = DTR_CONTROL_ENABLE;
    DWORD rtsControl_ = RTS_CONTROL_ENABLE;
    bool hungUp_ = false;
    bool closed_ = false;
};

BOOL SerialPort::Read(void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* ov) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_) return Fail(ERROR_INVALID_HANDLE);
    if (overlapped_ && !ov) return Fail(ERROR_INVALID_PARAMETER);
    if (hungUp_) return Fail(ERROR_GEN_FAILURE);
    OpPtr op = Begin(Op::kRead, ov);
    op->readBuffer = static_cast<char*>(buffer);
    op->length = length;
    if (length > 0 && !HasPending(Op::kRead)) {
        const ssize_t got = read(fd_, buffer, length);
        // A binary line never reads 0 bytes: that is the end of a hung-up terminal.
        if (got == 0 || (got < 0 && IsHangUp(errno))) {
            HangUp();
            Complete(op, ERROR_GEN_FAILURE);
            return Finish(lock, op, transferred);
        }
        if (got < 0 && errno != EAGAIN && errno != EINTR) {
            Complete(op, ErrorFromErrno(errno));
            return Finish(lock, op, transferred);
        }
        if (got > 0) op->done = static_cast<DWORD>(got);
    }
    const COMMTIMEOUTS& t = timeouts_;
    const bool returnAtOnce = t.ReadIntervalTimeout == kMaxDword && t.ReadTotalTimeoutMultiplier == 0 &&
                              t.ReadTotalTimeoutConstant == 0;
    if (op->done > 0 || length == 0 || returnAtOnce) {
        Complete(op, ERROR_SUCCESS);
    } else {
        op->deadline = Deadline(t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant, length);
        pending_.push_back(op);
        Wake();
    }
    return Finish(lock, op, transferred);
}

BOOL SerialPort::Write(const void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* ov) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_) return Fail(ERROR_INVALID_HANDLE);
    if (overlapped_ && !ov) return Fail(ERROR_INVALID_PARAMETER);
    if (hungUp_) return Fail(ERROR_GEN_FAILURE);
    OpPtr op = Begin(Op::kWrite, ov);
    op->length = length;
    // Bytes go out in the order of the calls: behind a pending write, a new one waits its turn.
    if (!HasPending(Op::kWrite) && length > 0) {
        const ssize_t put = write(fd_, buffer, length);
        if (put < 0 && errno != EAGAIN && errno != EINTR) {
            const int error = errno;
            if (IsHangUp(error)) HangUp();
            Complete(op, ErrorFromErrno(error));
            return Finish(lock, op, transferred);
        }
        if (put > 0) op->done = static_cast<DWORD>(put);
    }
    if (op->done == length) {
        Complete(op, ERROR_SUCCESS);
    } else {
        op->writeData.assign(static_cast<const char*>(buffer), length);
        op->deadline =
            Deadline(timeouts_.WriteTotalTimeoutMultiplier, timeouts_.WriteTotalTimeoutConstant, length);
        pending_.push_back(op);
        Wake();
    }
    return Finish(lock, op, transferred);
}

BOOL SerialPort::Result(OVERLAPPED* ov, DWORD* transferred, BOOL wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = lastOp_.find(ov);
    if (it == lastOp_.end()) return Fail(ERROR_INVALID_PARAMETER);
    OpPtr op = it->second;
    if (!op->complete) {
        if (!wait) return Fail(ERROR_IO_INCOMPLETE);
        done_.wait(lock, [&] { return op->complete; });
    }
    if (transferred) *transferred = op->done;
    return op->error == ERROR_SUCCESS ? TRUE : Fail(op->error);
}

BOOL SerialPort::WaitEvent(DWORD* evtMask, OVERLAPPED* ov) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_) return Fail(ERROR_INVALID_HANDLE);
    if (overlapped_ && !ov) return Fail(ERROR_INVALID_PARAMETER);
    if (!evtMask || eventMask_ == 0 || HasPending(Op::kCommEvent)) return Fail(ERROR_INVALID_PARAMETER);
    if (hungUp_) return Fail(ERROR_GEN_FAILURE);
    OpPtr op = Begin(Op::kCommEvent, ov);
    op->evtMask = evtMask;
    const DWORD queued = (eventMask_ & EV_RXCHAR) ? InQueue() : 0;
    if (hungUp_) {
        *evtMask = 0;
        Complete(op, ERROR_GEN_FAILURE);
    } else if (queued > 0) {
        *evtMask = EV_RXCHAR;
        Complete(op, ERROR_SUCCESS);
    } else {
        pending_.push_back(op);
        Wake();
    }
    return Finish(lock, op, nullptr);
}

BOOL SerialPort::SetMask(DWORD mask) {
    if (mask & ~kValidEventBits) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return Fail(ERROR_INVALID_HANDLE);
    eventMask_ = mask;
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if ((*it)->kind == Op::kCommEvent) {
            *(*it)->evtMask = 0;
            Complete(OpPtr(*it), ERROR_SUCCESS);
            break;
        }
    }
    Wake();
    return TRUE;
}

BOOL SerialPort::GetMask(DWORD* mask) {
    if (!mask) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return Fail(ERROR_INVALID_HANDLE);
    *mask = eventMask_;
    return TRUE;
}

BOOL SerialPort::GetState(DCB* dcb) {
    if (!dcb) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return Fail(ERROR_INVALID_HANDLE);
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return Fail(ErrorFromErrno(errno));
    memset(dcb, 0, sizeof *dcb);
    dcb->DCBlength = sizeof(DCB);
    dcb->BaudRate = BaudOf(cfgetospeed(&tio));
    dcb->fBinary = 1;
    switch (tio.c_cflag & CSIZE) {
        case CS5:
            dcb->ByteSize = 5;
            break;
        case CS6:
            dcb->ByteSize = 6;
            break;
        case CS7:
            dcb->ByteSize = 7;
            break;
        default:
            dcb->ByteSize = 8;
            break;
    }
    if (tio.c_cflag & PARENB) {
        const bool odd = tio.c_cflag & PARODD, stick = tio.c_cflag & CMSPAR;
        dcb->Parity = stick ? (odd ? MARKPARITY : SPACEPARITY) : (odd ? ODDPARITY : EVENPARITY);
    } else {
        dcb->Parity = NOPARITY;
    }
    dcb->fParity = (tio.c_iflag & INPCK) ? 1 : 0;
    dcb->StopBits = (tio.c_cflag & CSTOPB) ? (dcb->ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS) : ONESTOPBIT;
    dcb->fOutxCtsFlow = (tio.c_cflag & CRTSCTS) ? 1 : 0;
    dcb->fOutX = (tio.c_iflag & IXON) ? 1 : 0;
    dcb->fInX = (tio.c_iflag & IXOFF) ? 1 : 0;
    dcb->fDtrControl = dtrControl_;
    dcb->fRtsControl = rtsControl_;
    dcb->XonChar = static_cast<char>(tio.c_cc[VSTART]);
    dcb->XoffChar = static_cast<char>(tio.c_cc[VSTOP]);
    return TRUE;
}

BOOL SerialPort::SetState(const DCB* dcb) {
    if (!dcb) return Fail(ERROR_INVALID_PARAMETER);
    speed_t speed;
    if (!SpeedCode(dcb->BaudRate, &speed) || dcb->ByteSize < 5 || dcb->ByteSize > 8 ||
        dcb->Parity > SPACEPARITY || dcb->StopBits > TWOSTOPBITS ||
        (dcb->StopBits == ONE5STOPBITS && dcb->ByteSize != 5) ||
        (dcb->StopBits == TWOSTOPBITS && dcb->ByteSize == 5)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return Fail(ERROR_INVALID_HANDLE);
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return Fail(ErrorFromErrno(errno));
    MakeBinary(tio);
    tio.c_iflag &= ~INPCK;
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag |= kSizes[dcb->ByteSize - 5];
    switch (dcb->Parity) {
        case ODDPARITY:
            tio.c_cflag |= PARENB | PARODD;
            break;
        case EVENPARITY:
            tio.c_cflag |= PARENB;
            break;
        case MARKPARITY:
            tio.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case SPACEPARITY:
            tio.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    if (dcb->Parity != NOPARITY && dcb->fParity) tio.c_iflag |= INPCK;
    if (dcb->StopBits != ONESTOPBIT) tio.c_cflag |= CSTOPB;
    if (dcb->fOutxCtsFlow || dcb->fRtsControl == RTS_CONTROL_HANDSHAKE) tio.c_cflag |= CRTSCTS;
    if (dcb->fOutX) tio.c_iflag |= IXON;
    if (dcb->fInX) tio.c_iflag |= IXOFF;
    if (dcb->XonChar) tio.c_cc[VSTART] = static_cast<cc_t>(dcb->XonChar);
    if (dcb->XoffChar) tio.c_cc[VSTOP] = static_cast<cc_t>(dcb->XoffChar);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) return Fail(ErrorFromErrno(errno));
    // The modem lines: pseudo-terminals have none, so a refusal here is no failure.
    const int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    if (dcb->fDtrControl == DTR_CONTROL_ENABLE) ioctl(fd_, TIOCMBIS, &dtr);
    if (dcb->fDtrControl == DTR_CONTROL_DISABLE) ioctl(fd_, TIOCMBIC, &dtr);
    if (dcb->fRtsControl == RTS_CONTROL_ENABLE) ioctl(fd_, TIOCMBIS, &rts);
    if (dcb->fRtsControl == RTS_CONTROL_DISABLE || dcb->fRtsControl == RTS_CONTROL_TOGGLE)
        ioctl(fd_, TIOCMBIC, &rts);
    dtrControl_ = dcb->fDtrControl;
    rtsControl_ = dcb->fRtsControl;
    return TRUE;
}

BOOL SerialPort::SetTimeouts(const COMMTIMEOUTS* timeouts) {
    if (!timeouts) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return Fail(ERROR_INVALID_HANDLE);
    timeouts_ = *timeouts;
    return TRUE;
}

BOOL SerialPort::GetTimeouts(COMMTIMEOUTS* timeouts) {
    if (!timeouts) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return Fail(ERROR_INVALID_HANDLE);
    *timeouts = timeouts_;
    return TRUE;
}

BOOL SerialPort::ClearError(DWORD* errors, COMSTAT* stat) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return Fail(ERROR_INVALID_HANDLE);
    if (errors) *errors = 0;
    if (stat) {
        memset(stat, 0, sizeof *stat);
        stat->cbInQue = InQueue();
        int out = 0;
        if (ioctl(fd_, TIOCOUTQ, &out) == 0 && out > 0) stat->cbOutQue = static_cast<DWORD>(out);
    }
    return TRUE;
}

BOOL SerialPort::Purge(DWORD flags) {
    if (flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return Fail(ERROR_INVALID_HANDLE);
    for (auto it = pending_.begin(); it != pending_.end();) {
        const OpPtr op = *it++;
        if ((op->kind == Op::kRead && (flags & PURGE_RXABORT)) ||
            (op->kind == Op::kWrite && (flags & PURGE_TXABORT))) {
            Complete(op, ERROR_OPERATION_ABORTED);
        }
    }
    if (flags & PURGE_RXCLEAR) tcflush(fd_, TCIFLUSH);
    if (flags & PURGE_TXCLEAR) tcflush(fd_, TCOFLUSH);
    Wake();
    return TRUE;
}

void SerialPort::ServiceReads() {
    for (auto it = pending_.begin(); it != pending_.end();) {
        const OpPtr op = *it++;
        if (op->kind != Op::kRead) continue;
        const ssize_t got = read(fd_, op->readBuffer + op->done, op->length - op->done);
        if (got > 0) {
            op->done += static_cast<DWORD>(got);
            Complete(op, ERROR_SUCCESS);
        } else if (got == 0 || IsHangUp(errno)) {
            HangUp();
        } else if (errno != EAGAIN && errno != EINTR) {
            Complete(op, ErrorFromErrno(errno));
        }
        return;  // one read at a time, in order
    }
    if (!(eventMask_ & EV_RXCHAR) || InQueue() == 0) return;
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if ((*it)->kind == Op::kCommEvent) {
            *(*it)->evtMask = EV_RXCHAR;
            Complete(OpPtr(*it), ERROR_SUCCESS);
            return;
        }
    }
}

void SerialPort::ServiceWrites() {
    for (auto it = pending_.begin(); it != pending_.end();) {
        const OpPtr op = *it++;
        if (op->kind != Op::kWrite) continue;
        const ssize_t put = write(fd_, op->writeData.data() + op->done, op->length - op->done);
        if (put < 0) {
            if (errno == EAGAIN || errno == EINTR) return;
            if (IsHangUp(errno)) return HangUp();
            Complete(op, ErrorFromErrno(errno));
            continue;
        }
        op->done += static_cast<DWORD>(put);
        if (op->done < op->length) return;
        Complete(op, ERROR_SUCCESS);
    }
}

void SerialPort::ServiceTimeouts(uint64_t now) {
    for (auto it = pending_.begin(); it != pending_.end();) {
        const OpPtr op = *it++;
        // A time-out ends a serial read or write with the bytes moved so far, not with an error.
        if (op->deadline != 0 && op->deadline <= now) Complete(op, ERROR_SUCCESS);
    }
}

void SerialPort::IoLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!closed_) {
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {fd_, 0, 0}};
        nfds_t count = 1;
        uint64_t nearest = 0;
        if (!hungUp_) {
            for (const OpPtr& op : pending_) {
                if (op->kind == Op::kWrite) fds[1].events |= POLLOUT;
                if (op->kind == Op::kRead || (op->kind == Op::kCommEvent && (eventMask_ & EV_RXCHAR))) {
                    fds[1].events |= POLLIN;
                }
            }
            count = 2;  // also with no events: a hang-up is seen at once
        }
        for (const OpPtr& op : pending_) {
            if (op->deadline != 0 && (nearest == 0 || op->deadline < nearest)) nearest = op->deadline;
        }
        int timeoutMs = -1;
        if (nearest != 0) {
            const uint64_t now = NowMs();
            timeoutMs = nearest <= now ? 0 : static_cast<int>(std::min<uint64_t>(nearest - now, 60000));
        }
        lock.unlock();
        const int ready = poll(fds, count, timeoutMs);
        lock.lock();
        if (closed_) break;
        if (ready < 0 && errno != EINTR) {
            zvwin32::Log("serial poll: %s", strerror(errno));
            HangUp();
            continue;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t value;
            [[maybe_unused]] ssize_t r = read(wakeFd_, &value, sizeof value);
        }
        const short revents = count == 2 ? fds[1].revents : 0;
        if (revents & POLLIN) ServiceReads();
        if (!hungUp_ && (revents & POLLOUT)) ServiceWrites();
        // A hung-up terminal also reports POLLIN, with nothing to read: what was there went above.
        if (revents & (POLLHUP | POLLERR | POLLNVAL)) HangUp();
        ServiceTimeouts(NowMs());
    }
}

// Serial handles are tagged with 2 in their low bits, so they never meet the event table's.
struct PortTable {
    std::mutex mutex;
    std::map<uintptr_t, std::shared_ptr<SerialPort>> ports;
    uintptr_t nextId = 1;
    std::map<int, std::string> devices;  // "COMn" -> device path, set by ZVWin32_SetComPortDevice
};

PortTable& Ports() {
    static PortTable* table = new PortTable;  // outlives static destructors of other libraries
    return *table;
}

std::shared_ptr<SerialPort> LookupPort(HANDLE handle) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if ((value & 3) == 2) {
        PortTable& t = Ports();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.ports.find(value >> 2);
        if (it != t.ports.end()) return it->second;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

// Calls the port's operation, or fails with ERROR_INVALID_HANDLE when the handle is no open port.
template <typename... Params, typename... Args>
BOOL OnPort(HANDLE handle, BOOL (SerialPort::*operation)(Params...), Args... args) {
    auto port = LookupPort(handle);
    return port ? (port.get()->*operation)(args...) : FALSE;
}

// "COM3", "com3", "\\.\COM12" -> the number; -1 for any other name.
int ComPortNumber(const char* name) {
    if (strncmp(name, "\\\\.\\", 4) == 0) name += 4;
    if (strncasecmp(name, "COM", 3) != 0) return -1;
    name += 3;
    if (*name < '0' || *name > '9') return -1;
    long number = 0;
    for (; *name >= '0' && *name <= '9'; ++name) {
        number = number * 10 + (*name - '0');
        if (number > 255) return -1;
    }
    return *name == '\0' ? static_cast<int>(number) : -1;
}

std::string DevicePath(int number) {
    {
        PortTable& t = Ports();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.devices.find(number);
        if (it != t.devices.end()) return it->second;
    }
    const std::string variable = "ZV_COM" + std::to_string(number);
    if (const char* path = getenv(variable.c_str()); path && *path) return path;
    return number >= 1 ? "/dev/ttyS" + std::to_string(number - 1) : std::string();
}

}  // namespace

namespace zvwin32 {

bool CloseSerialHandle(HANDLE handle) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if ((value & 3) != 2) return false;
    std::shared_ptr<SerialPort> port;
    {
        PortTable& t = Ports();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.ports.find(value >> 2);
        if (it == t.ports.end()) return false;
        port = std::move(it->second);
        t.ports.erase(it);
    }
    port->Close();
    return true;
}

}  // namespace zvwin32

namespace {

// A port's failed opens are told once per reason: a line that stays away is tried again every
// second, without end. A successful open forgets the reason.
std::mutex& ToldMutex() {
    static std::mutex mutex;
    return mutex;
}
std::map<int, std::string>& Told() {
    static std::map<int, std::string> told;  // the last failure told, by port number
    return told;
}

void OpenFailed(int number, const char* format, ...) __attribute__((format(printf, 2, 3)));
void OpenFailed(int number, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    {
        std::lock_guard<std::mutex> lock(ToldMutex());
        std::string& last = Told()[number];
        if (last == text) return;
        last = text;
    }
    zvwin32::Log("%s", text);
}

void OpenSucceeded(int number) {
    std::lock_guard<std::mutex> lock(ToldMutex());
    Told().erase(number);
}

}  // namespace

extern "C" {

HANDLE CreateFile(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                  DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
    const int number = lpFileName ? ComPortNumber(lpFileName) : -1;
    if (number < 0) {
        zvwin32::Log("CreateFile(%s): only serial ports are supported", lpFileName ? lpFileName : "(null)");
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (dwCreationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string path = DevicePath(number);
    if (path.empty()) {
        OpenFailed(number, "CreateFile(%s): no device is set for this port", lpFileName);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    const bool read = dwDesiredAccess & GENERIC_READ, write = dwDesiredAccess & GENERIC_WRITE;
    flags |= read && write ? O_RDWR : (write ? O_WRONLY : O_RDONLY);
    const int fd = open(path.c_str(), flags);
    if (fd < 0) {
        const int error = errno;
        OpenFailed(number, "CreateFile(%s): %s: %s", lpFileName, path.c_str(), strerror(error));
        SetLastError(ErrorFromErrno(error));
        return INVALID_HANDLE_VALUE;
    }
    DWORD error = ERROR_SUCCESS;
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        OpenFailed(number, "CreateFile(%s): %s is not a serial device", lpFileName, path.c_str());
        error = ERROR_FILE_NOT_FOUND;
    } else if (dwShareMode == 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        OpenFailed(number, "CreateFile(%s): %s is in use", lpFileName, path.c_str());
        error = ERROR_ACCESS_DENIED;
    } else {
        // Binary from the open, whatever settings follow or fail: a terminal comes up cooked.
        MakeBinary(tio);
        if (tcsetattr(fd, TCSANOW, &tio) != 0) {
            const int failed = errno;
            OpenFailed(number, "CreateFile(%s): %s cannot be made binary: %s", lpFileName, path.c_str(),
                         strerror(failed));
            error = ErrorFromErrno(failed);
        }
    }
    const int wakeFd = error == ERROR_SUCCESS ? eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC) : -1;
    if (error == ERROR_SUCCESS && wakeFd < 0) error = ErrorFromErrno(errno);
    if (error != ERROR_SUCCESS) {
        close(fd);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    auto port = std::make_shared<SerialPort>(fd, wakeFd, (dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0);
    if (!port->StartIo()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    OpenSucceeded(number);
    PortTable& t = Ports();
    std::lock_guard<std::mutex> lock(t.mutex);
    const uintptr_t id = t.nextId++;
    t.ports.emplace(id, std::move(port));
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HANDLE>((id << 2) | 2);
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped) {
    auto port = LookupPort(hFile);
    if (!port) return FALSE;
    if ((!lpBuffer && nNumberOfBytesToRead > 0)) return Fail(ERROR_INVALID_PARAMETER);
    return port->Read(lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped) {
    auto port = LookupPort(hFile);
    if (!port) return FALSE;
    if (!lpBuffer && nNumberOfBytesToWrite > 0) return Fail(ERROR_INVALID_PARAMETER);
    return port->Write(lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped);
}

BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred,
                         BOOL bWait) {
    auto port = LookupPort(hFile);
    if (!port) return FALSE;
    if (!lpOverlapped) return Fail(ERROR_INVALID_PARAMETER);
    return port->Result(lpOverlapped, lpNumberOfBytesTransferred, bWait);
}

BOOL BuildCommDCB(LPCSTR lpDef, LPDCB lpDCB) {
    if (!lpDef || !lpDCB) return Fail(ERROR_INVALID_PARAMETER);
    DCB dcb = *lpDCB;
    const char* p = lpDef;
    while (*p) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        const char* keyStart = p;
        while (*p && *p != '=' && *p != ' ' && *p != '\t') ++p;
        const std::string key(keyStart, p);
        if (*p != '=') return Fail(ERROR_INVALID_PARAMETER);
        const char* valueStart = ++p;
        while (*p && *p != ' ' && *p != '\t') ++p;
        const std::string value(valueStart, p);
        if (value.empty()) return Fail(ERROR_INVALID_PARAMETER);
        if (strcasecmp(key.c_str(), "baud") == 0) {
            char* end = nullptr;
            errno = 0;
            const unsigned long baud = strtoul(value.c_str(), &end, 10);
            if (*end || errno || baud == 0 || baud > 0xFFFFFFFFul || value[0] == '-' || value[0] == '+') {
                return Fail(ERROR_INVALID_PARAMETER);
            }
            dcb.BaudRate = static_cast<DWORD>(baud);
        } else if (strcasecmp(key.c_str(), "parity") == 0) {
            static const char kLetters[] = "neoms";
            const char* letter =
                value.size() == 1 ? strchr(kLetters, tolower(static_cast<unsigned char>(value[0]))) : nullptr;
            if (!letter || !*letter) return Fail(ERROR_INVALID_PARAMETER);
            static const BYTE kParity[] = {NOPARITY, EVENPARITY, ODDPARITY, MARKPARITY, SPACEPARITY};
            dcb.Parity = kParity[letter - kLetters];
        } else if (strcasecmp(key.c_str(), "data") == 0) {
            if (value.size() != 1 || value[0] < '5' || value[0] > '8') return Fail(ERROR_INVALID_PARAMETER);
            dcb.ByteSize = static_cast<BYTE>(value[0] - '0');
        } else if (strcasecmp(key.c_str(), "stop") == 0) {
            if (value == "1") {
                dcb.StopBits = ONESTOPBIT;
            } else if (value == "1.5") {
                dcb.StopBits = ONE5STOPBITS;
            } else if (value == "2") {
                dcb.StopBits = TWOSTOPBITS;
            } else {
                return Fail(ERROR_INVALID_PARAMETER);
            }
        } else {
            return Fail(ERROR_INVALID_PARAMETER);
        }
    }
    dcb.DCBlength = sizeof(DCB);
    dcb.fParity = dcb.Parity != NOPARITY;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDsrSensitivity = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    *lpDCB = dcb;
    return TRUE;
}

BOOL GetCommState(HANDLE hFile, LPDCB lpDCB) {
    return OnPort(hFile, &SerialPort::GetState, lpDCB);
}

BOOL SetCommState(HANDLE hFile, LPDCB lpDCB) {
    return OnPort(hFile, &SerialPort::SetState, lpDCB);
}

BOOL GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
    return OnPort(hFile, &SerialPort::GetTimeouts, lpCommTimeouts);
}

BOOL SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
    return OnPort(hFile, &SerialPort::SetTimeouts, lpCommTimeouts);
}

BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask) {
    return OnPort(hFile, &SerialPort::SetMask, dwEvtMask);
}

BOOL GetCommMask(HANDLE hFile, LPDWORD lpEvtMask) {
    return OnPort(hFile, &SerialPort::GetMask, lpEvtMask);
}

BOOL WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED lpOverlapped) {
    return OnPort(hFile, &SerialPort::WaitEvent, lpEvtMask, lpOverlapped);
}

BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat) {
    return OnPort(hFile, &SerialPort::ClearError, lpErrors, lpStat);
}

BOOL PurgeComm(HANDLE hFile, DWORD dwFlags) {
    return OnPort(hFile, &SerialPort::Purge, dwFlags);
}

void ZVWin32_SetComPortDevice(int portNumber, LPCSTR path) {
    PortTable& t = Ports();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (path) {
        t.devices[portNumber] = path;
    } else {
        t.devices.erase(portNumber);
    }
}

}  // extern "C"
