#pragma once
// The overlapped COM port with one reader thread, under Joylink's keyboards and Mosaicer's
// splicers (each library builds this source in). The reader waits on three events (shutdown, comm
// event or finished read, write request), hands what the port received to a sink in blocks of up
// to 512 bytes and writes the queued frames. A line that hangs up (the port fails with
// ERROR_GEN_FAILURE) is closed and opened again, with the same settings, once it comes back.
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "ZVWin32Serial.h"
#include "ZVWin32Sync.h"

// (port number, bytes lent for the call, their count, user value given to Open); on the reader thread.
typedef void (*SerialReceiveSink)(int port, const char* data, int length, void* user);
// A warning of the port (a failed step, frames dropped), for the owner's log; on the thread that
// met it.
typedef void (*SerialReportSink)(const char* text, void* user);

class CSerialPort {
public:
    enum { READ_BUFFER_SIZE = 512 };
    // Frames waiting for the reader thread at most; a stalled line drops the oldest.
    enum { MAX_QUEUED_FRAMES = 128 };
    // How often a line that hung up is tried again.
    enum { REOPEN_INTERVAL_MS = 1000 };

    CSerialPort();
    virtual ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Where the warnings go besides the debug output; set before Open.
    void SetReportSink(SerialReportSink sink, void* user);
    // Opens "COM<port>" and applies the line settings "baud=%d parity=%c data=%d stop=%d", leaving
    // out a value of 0 (not given: the port keeps its own). False only when the device does not
    // open. A settings step that fails (a value the line cannot take) is reported and the later
    // steps skipped: the port stays open on the settings it had. A sink of null reads and drops
    // what arrives.
    bool Open(SerialReceiveSink sink, void* user, int port, int baudRate, char parity, int dataBits,
              int stopBits, DWORD eventMask, int writeBufferSize);
    // False when the port is not open, a reader already runs or the thread cannot start.
    bool StartReader();
    // Queues one frame for the reader thread, which sends the frames in order. FALSE when the port
    // is not open, or the frame is empty or longer than the write-buffer size. A full queue drops
    // its oldest frame (reported once until the queue has drained). Once the line is seen hung up,
    // the frames not yet sent are dropped and writes fail with ERROR_GEN_FAILURE until it is back.
    BOOL Write(const char* data, int length);
    // Stops and joins the reader at once (a write pending on a stalled line is aborted), closes the
    // port and the events, drops the unsent frames; 1. From inside the receive sink the reader is
    // not joined but ends when the sink returns, without calling it again.
    int Close();
    // The reader stops handing on bytes until Resume (they stay queued in the port); 1.
    int Suspend();
    int Resume();

    DCB GetDCB();
    DWORD GetEventMask();
    int GetWriteBufferSize();

private:
    static void ReaderProc(CSerialPort* port);
    // False when the sink closed the port: the reader ends at once, `this` may be gone.
    bool Receive();
    void WriteQueued();
    void StopReader();
    // "WARNING: ..." with the step, the system's text of the last error and the port number.
    void Report(const char* step);
    // A failed step: a hung-up line is marked for Reopen (reported there, once), the rest reported.
    void Failed(const char* step);
    // The line hung up: marked for Reopen, its unsent frames dropped, writes refused until it is back.
    void LineLost();
    // Closes the hung-up port and opens the line again with its settings, trying every
    // REOPEN_INTERVAL_MS; false when a close asked for the reader's end meanwhile.
    bool Reopen();
    // Opens "COM<m_nPort>"; INVALID_HANDLE_VALUE when it does not open.
    HANDLE OpenDevice();
    void Warn(const char* text);
    void CloseHandles();

    std::thread m_reader;
    std::atomic<bool> m_bAlive{false};
    CRITICAL_SECTION m_portLock;  // the port handle, during set-up, reads and writes
    HANDLE m_hPort = INVALID_HANDLE_VALUE;
    int m_nPort = 0;
    HANDLE m_hShutdownEvent = nullptr;
    HANDLE m_hOverlappedEvent = nullptr;
    HANDLE m_hWriteEvent = nullptr;
    HANDLE m_hEventArray[3] = {};
    // Writes finish on an OVERLAPPED of their own: on the comm event's, a finished write would
    // leave its event set while the comm wait still pends, and the reader would spin.
    HANDLE m_hWriteDoneEvent = nullptr;
    HANDLE m_hResumeEvent = nullptr;
    OVERLAPPED m_ov{};
    OVERLAPPED m_ovWrite{};
    COMMTIMEOUTS m_timeouts{};
    DCB m_dcb{};
    DWORD m_dwEventMask = 0;
    DWORD m_dwCommEvent = 0;  // filled when a comm wait ends
    bool m_bLineLost = false;  // the port hung up; reader thread only
    int m_nWriteBufferSize = 0;
    char m_readBuffer[READ_BUFFER_SIZE];
    std::atomic<bool> m_bSuspended{false};
    SerialReceiveSink m_sink = nullptr;
    void* m_pUser = nullptr;
    SerialReportSink m_reportSink = nullptr;
    void* m_pReportUser = nullptr;

    std::mutex m_writeLock;  // the frame queue, whether it takes frames and the drop count
    std::deque<std::string> m_writeQueue;
    bool m_bWritable = false;
    bool m_bHungUp = false;   // the line hung up and is not back yet: writes fail
    unsigned m_nDropped = 0;  // frames dropped since the queue last drained
};
