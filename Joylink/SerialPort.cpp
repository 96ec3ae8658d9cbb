#include "SerialPort.h"

#include <cstdio>
#include <cstring>

#include "ZVOwnThread.h"
#include "ZVWin32Base.h"
#include "ZVWin32Error.h"
#include "MonideskBase/LockObject.h"

namespace {

// Set while the reader hands bytes to its sink. A close from inside the sink marks it: the reader
// then ends without touching the port again, which the sink's owner may have freed meanwhile.
thread_local bool* t_closedInSink = nullptr;

void CloseEvent(HANDLE* event) {
    if (*event) CloseHandle(*event);
    *event = nullptr;
}

}  // namespace

CSerialPort::CSerialPort() {
    InitializeCriticalSection(&m_portLock);
    memset(m_readBuffer, 0, sizeof m_readBuffer);
}

CSerialPort::~CSerialPort() {
    Close();
    OutputDebugStringA("Thread ended\n");
    DeleteSection(&m_portLock);
}

bool CSerialPort::Open(SerialReceiveSink sink, void* user, int port, int baudRate, char parity, int dataBits,
                       int stopBits, DWORD eventMask, int writeBufferSize) {
    if (m_reader.joinable()) {
        StopReader();
        OutputDebugStringA("Thread ended\n");
    }
    HANDLE* events[] = {&m_hShutdownEvent, &m_hOverlappedEvent, &m_hWriteEvent, &m_hWriteDoneEvent,
                        &m_hResumeEvent};
    for (HANDLE* event : events) {
        if (!*event) *event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        if (!*event) return false;
        ResetEvent(*event);
    }
    m_hEventArray[0] = m_hShutdownEvent;
    m_hEventArray[1] = m_hOverlappedEvent;
    m_hEventArray[2] = m_hWriteEvent;
    m_ov = OVERLAPPED{};
    m_ov.hEvent = m_hOverlappedEvent;
    m_ovWrite = OVERLAPPED{};
    m_ovWrite.hEvent = m_hWriteDoneEvent;
    m_sink = sink;
    m_pUser = user;
    m_bSuspended = false;
    {
        std::lock_guard<std::mutex> lock(m_writeLock);
        m_writeQueue.clear();
        m_bWritable = false;
        m_bHungUp = false;
        m_nDropped = 0;
    }
    m_nPort = port;
    m_bLineLost = false;
    m_nWriteBufferSize = writeBufferSize;
    m_dwEventMask = eventMask;

    CAutoSection lock(&m_portLock);
    if (m_hPort != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hPort);
        m_hPort = INVALID_HANDLE_VALUE;
    }
    // Only the values given: a parity byte of 0 would end the text after "parity=" and a baud or
    // data-bit count of 0 is refused, so that the values given with them were never applied.
    std::string mode;
    auto add = [&mode](const char* key, const std::string& value) {
        mode += (mode.empty() ? "" : " ") + std::string(key) + "=" + value;
    };
    if (baudRate > 0) add("baud", std::to_string(baudRate));
    if (parity != 0) add("parity", std::string(1, parity));
    if (dataBits > 0) add("data", std::to_string(dataBits));
    if (stopBits > 0) add("stop", std::to_string(stopBits));
    m_hPort = OpenDevice();
    if (m_hPort == INVALID_HANDLE_VALUE) return false;

    const char* failed = nullptr;
    m_timeouts = COMMTIMEOUTS{100, 1000, 1000, 1000, 1000};
    if (!SetCommTimeouts(m_hPort, &m_timeouts)) {
        failed = "SetCommTimeouts()";
    } else if (!SetCommMask(m_hPort, eventMask)) {
        failed = "SetCommMask()";
    } else if (!GetCommState(m_hPort, &m_dcb)) {
        failed = "GetCommState()";
    } else {
        m_dcb.fRtsControl = RTS_CONTROL_ENABLE;
        m_dcb.fBinary = 1;
        if (!BuildCommDCBA(mode.c_str(), &m_dcb)) {
            failed = "BuildCommDCB()";
        } else if (!SetCommState(m_hPort, &m_dcb)) {
            failed = "SetCommState()";
        }
    }
    if (failed) {
        // The line keeps what it had: a keyboard set to a speed this port cannot take may still
        // talk on the one it runs at, and the report tells why it might not.
        Report(failed);
        GetCommState(m_hPort, &m_dcb);
    }
    PurgeComm(m_hPort, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    {
        std::lock_guard<std::mutex> writeLock(m_writeLock);
        m_bWritable = true;
    }
    char text[100];
    snprintf(text, sizeof text,
             "Initialisation for communicationport %d completed.\nUse Startmonitor to communicate.\n", port);
    OutputDebugStringA(text);
    return true;
}

bool CSerialPort::StartReader() {
    if (m_bAlive) return false;
    {
        // The reader starts on a clean port. Purged here rather than on the new thread, so that
        // bytes arriving once StartReader has returned are never thrown away.
        CAutoSection lock(&m_portLock);
        if (m_hPort == INVALID_HANDLE_VALUE) return false;
        PurgeComm(m_hPort, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    }
    if (m_reader.joinable()) m_reader.join();  // a reader that ended by itself
    // Alive from here, not from the thread's first step: a second start cannot slip in between.
    m_bAlive = true;
    try {
        m_reader = std::thread(&CSerialPort::ReaderProc, this);
    } catch (const std::exception&) {
        m_bAlive = false;
        return false;
    }
    OutputDebugStringA("Thread started\n");
    return true;
}

void CSerialPort::SetReportSink(SerialReportSink sink, void* user) {
    m_reportSink = sink;
    m_pReportUser = user;
}

BOOL CSerialPort::Write(const char* data, int length) {
    bool firstDrop = false;
    {
        std::unique_lock<std::mutex> lock(m_writeLock);
        if (!m_bWritable || !data || length <= 0 || length > m_nWriteBufferSize) return FALSE;
        if (m_bHungUp) {
            lock.unlock();
            // As every other step on the line fails until it is back.
            SetLastError(ERROR_GEN_FAILURE);
            return FALSE;
        }
        // A line that does not take the frames must not hold an ever longer queue of them.
        if (m_writeQueue.size() >= MAX_QUEUED_FRAMES) {
            m_writeQueue.pop_front();
            firstDrop = m_nDropped++ == 0;
        }
        m_writeQueue.emplace_back(data, static_cast<size_t>(length));
        SetEvent(m_hWriteEvent);
    }
    if (firstDrop) {
        char text[120];
        snprintf(text, sizeof text, "WARNING:  write queue full (%d frames), the oldest are dropped\nPort: %d\n",
                 static_cast<int>(MAX_QUEUED_FRAMES), m_nPort);
        Warn(text);
    }
    return TRUE;
}

void CSerialPort::StopReader() {
    if (!m_reader.joinable()) return;
    // Manual reset: a reader that has not reached its wait yet still sees it.
    SetEvent(m_hShutdownEvent);
    std::thread reader = ZVTakeThreadToJoin(m_reader);
    if (!reader.joinable()) {
        // Closed from the reader's own sink: it ends once the sink returns.
        if (t_closedInSink) *t_closedInSink = true;
        m_bAlive = false;
        return;
    }
    reader.join();
    ResetEvent(m_hShutdownEvent);
}

int CSerialPort::Close() {
    StopReader();
    {
        std::lock_guard<std::mutex> lock(m_writeLock);
        m_bWritable = false;
        m_writeQueue.clear();
        m_nDropped = 0;
    }
    CloseHandles();
    return 1;
}

void CSerialPort::CloseHandles() {
    CAutoSection lock(&m_portLock);
    // The port first: closing it ends its pending operations, which still set their events.
    if (m_hPort != INVALID_HANDLE_VALUE) CloseHandle(m_hPort);
    m_hPort = INVALID_HANDLE_VALUE;
    CloseEvent(&m_hOverlappedEvent);
    CloseEvent(&m_hWriteEvent);
    CloseEvent(&m_hShutdownEvent);
    CloseEvent(&m_hWriteDoneEvent);
    CloseEvent(&m_hResumeEvent);
    m_hEventArray[0] = m_hEventArray[1] = m_hEventArray[2] = nullptr;
}

int CSerialPort::Suspend() {
    m_bSuspended = true;
    if (m_hResumeEvent) ResetEvent(m_hResumeEvent);
    OutputDebugStringA("Thread suspended\n");
    return 1;
}

int CSerialPort::Resume() {
    m_bSuspended = false;
    if (m_hResumeEvent) SetEvent(m_hResumeEvent);
    OutputDebugStringA("Thread resumed\n");
    return 1;
}

DCB CSerialPort::GetDCB() {
    CAutoSection lock(&m_portLock);
    return m_dcb;
}

DWORD CSerialPort::GetEventMask() {
    return m_dwEventMask;
}

int CSerialPort::GetWriteBufferSize() {
    return m_nWriteBufferSize;
}

void CSerialPort::Report(const char* step) {
    const DWORD error = GetLastError();
    char message[160] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), message, sizeof message, nullptr);
    char text[200];  // a longer report is cut short
    if (snprintf(text, sizeof text, "WARNING:  %s Failed with the following error: \n%s\nPort: %d\n", step,
                 message, m_nPort) < 0) {
        return;
    }
    Warn(text);
}

void CSerialPort::Failed(const char* step) {
    if (GetLastError() == ERROR_GEN_FAILURE) {
        LineLost();
    } else {
        Report(step);
    }
}

void CSerialPort::LineLost() {
    m_bLineLost = true;
    // The frames not yet sent fail with the line: none goes out, late, to a line that came back.
    std::lock_guard<std::mutex> lock(m_writeLock);
    m_bHungUp = true;
    m_writeQueue.clear();
    m_nDropped = 0;
}

HANDLE CSerialPort::OpenDevice() {
    char device[50];
    snprintf(device, sizeof device, "COM%d", m_nPort);
    return CreateFileA(device, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                       nullptr);
}

bool CSerialPort::Reopen() {
    char text[120];
    snprintf(text, sizeof text, "WARNING:  the line hung up; it is opened again when it comes back\nPort: %d\n",
             m_nPort);
    Warn(text);
    {
        CAutoSection lock(&m_portLock);
        if (m_hPort != INVALID_HANDLE_VALUE) CloseHandle(m_hPort);
        m_hPort = INVALID_HANDLE_VALUE;
    }
    // Each try is one open of the device, so waiting for a line that stays away costs nothing.
    while (WaitForSingleObject(m_hShutdownEvent, REOPEN_INTERVAL_MS) == WAIT_TIMEOUT) {
        const HANDLE port = OpenDevice();
        if (port == INVALID_HANDLE_VALUE) continue;
        CAutoSection lock(&m_portLock);
        // The settings the line had; a line that hung up again at once is tried again later.
        DCB dcb = m_dcb;
        if (!SetCommTimeouts(port, &m_timeouts) || !SetCommMask(port, m_dwEventMask) ||
            !SetCommState(port, &dcb) ||
            !PurgeComm(port, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR)) {
            CloseHandle(port);
            continue;
        }
        m_hPort = port;
        m_bLineLost = false;
        {
            std::lock_guard<std::mutex> writeLock(m_writeLock);
            m_bHungUp = false;
        }
        snprintf(text, sizeof text, "the line is back\nPort: %d\n", m_nPort);
        Warn(text);
        return true;
    }
    return false;
}

void CSerialPort::Warn(const char* text) {
    OutputDebugStringA(text);
    if (m_reportSink) m_reportSink(text, m_pReportUser);
}

void CSerialPort::ReaderProc(CSerialPort* port) {
    const HANDLE gate[2] = {port->m_hShutdownEvent, port->m_hResumeEvent};
    while (port->m_bAlive) {
        if (port->m_bLineLost && !port->Reopen()) break;
        if (WaitCommEvent(port->m_hPort, &port->m_dwCommEvent, &port->m_ov)) {
            COMSTAT stat{};
            DWORD errors = 0;
            ClearCommError(port->m_hPort, &errors, &stat);
            if (stat.cbInQue == 0) continue;
        } else {
            // 87: the earlier wait still pends; 997: this one does.
            const DWORD error = GetLastError();
            if (error != ERROR_INVALID_PARAMETER && error != ERROR_IO_PENDING) {
                port->Failed("WaitCommEvent()");
                if (port->m_bLineLost) continue;
            }
        }
        const DWORD which = WaitForMultipleObjects(3, port->m_hEventArray, FALSE, INFINITE);
        if (which == WAIT_OBJECT_0) break;
        if (port->m_bSuspended && WaitForMultipleObjects(2, gate, FALSE, INFINITE) == WAIT_OBJECT_0) break;
        if (which == WAIT_OBJECT_0 + 1) {
            // The comm wait ended; with ERROR_GEN_FAILURE when the line hung up.
            DWORD ignored = 0;
            if (!GetOverlappedResult(port->m_hPort, &port->m_ov, &ignored, FALSE) &&
                GetLastError() == ERROR_GEN_FAILURE) {
                port->LineLost();
                continue;
            }
            DWORD mask = 0;
            GetCommMask(port->m_hPort, &mask);
            if ((mask & EV_RXCHAR) && !port->Receive()) return;
        } else if (which == WAIT_OBJECT_0 + 2) {
            port->WriteQueued();
        } else {
            port->Report("WaitForMultipleObjects()");
            break;
        }
    }
    port->m_bAlive = false;
}

bool CSerialPort::Receive() {
    for (;;) {
        DWORD read = 0;
        {
            CAutoSection lock(&m_portLock);
            COMSTAT stat{};
            DWORD errors = 0;
            if (!ClearCommError(m_hPort, &errors, &stat) || stat.cbInQue == 0) return true;
            memset(m_readBuffer, 0, sizeof m_readBuffer);
            if (!ReadFile(m_hPort, m_readBuffer, READ_BUFFER_SIZE, &read, &m_ov)) {
                if (GetLastError() == ERROR_IO_PENDING) {
                    WaitForSingleObject(m_ov.hEvent, 1000);
                    if (!GetOverlappedResult(m_hPort, &m_ov, &read, TRUE)) {
                        Failed("GetOverlappedResults() in ReadFile()");
                    }
                } else {
                    Failed("ReadFile()");
                }
            }
        }
        if (m_sink) {
            bool closed = false;
            bool* const outer = t_closedInSink;
            t_closedInSink = &closed;
            m_sink(m_nPort, m_readBuffer, static_cast<int>(read), m_pUser);
            t_closedInSink = outer;
            if (closed) return false;
        }
        // Nothing moved although bytes were queued: wait for the next event rather than spin.
        if (read == 0 || m_bSuspended || m_bLineLost) return true;
    }
}

void CSerialPort::WriteQueued() {
    ResetEvent(m_hWriteEvent);
    while (WaitForSingleObject(m_hShutdownEvent, 0) != WAIT_OBJECT_0) {
        std::string frame;
        {
            std::lock_guard<std::mutex> lock(m_writeLock);
            if (m_writeQueue.empty()) {
                m_nDropped = 0;
                return;
            }
            frame = std::move(m_writeQueue.front());
            m_writeQueue.pop_front();
        }
        CAutoSection lock(&m_portLock);
        // Received bytes are dropped before each write; the frames sent before stay untouched.
        PurgeComm(m_hPort, PURGE_RXABORT | PURGE_RXCLEAR);
        const DWORD length = static_cast<DWORD>(frame.size());
        DWORD sent = 0;
        if (!WriteFile(m_hPort, frame.data(), length, &sent, &m_ovWrite)) {
            if (GetLastError() != ERROR_IO_PENDING) {
                Failed("WriteFile()");
                if (!m_bLineLost) continue;
                return;
            }
            // A stalled line holds a write for its whole time-out (seconds a frame): a close
            // does not wait for it but aborts it.
            const HANDLE waits[2] = {m_hShutdownEvent, m_hWriteDoneEvent};
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) {
                PurgeComm(m_hPort, PURGE_TXABORT | PURGE_TXCLEAR);
                GetOverlappedResult(m_hPort, &m_ovWrite, &sent, TRUE);
                return;
            }
            if (!GetOverlappedResult(m_hPort, &m_ovWrite, &sent, TRUE)) {
                Failed("GetOverlappedResults() in WriteFile()");
                if (m_bLineLost) return;
                continue;
            }
        }
        if (sent < length) {
            SetLastError(ERROR_TIMEOUT);
            Report("WriteFile()");
        }
    }
}
