#pragma once
// Serial ports: "COMn" opens a terminal device over termios, with the line settings, comm events
// and overlapped reads and writes of the Win32 communication calls. Each open port has one I/O
// thread that polls the device and an eventfd and completes the pending overlapped operations by
// signalling their events, as the system's driver would.
#include "ZVWin32Types.h"

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080u;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;

constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_OPERATION_ABORTED = 995;
constexpr DWORD ERROR_IO_INCOMPLETE = 996;

// Comm events (SetCommMask, WaitCommEvent). Only EV_RXCHAR is ever raised here: terminals give no
// portable notice of modem-line changes, so the other bits are accepted and stay quiet.
constexpr DWORD EV_RXCHAR = 0x0001;
constexpr DWORD EV_RXFLAG = 0x0002;
constexpr DWORD EV_TXEMPTY = 0x0004;
constexpr DWORD EV_CTS = 0x0008;
constexpr DWORD EV_DSR = 0x0010;
constexpr DWORD EV_RLSD = 0x0020;
constexpr DWORD EV_BREAK = 0x0040;
constexpr DWORD EV_ERR = 0x0080;
constexpr DWORD EV_RING = 0x0100;

constexpr DWORD PURGE_TXABORT = 0x0001;
constexpr DWORD PURGE_RXABORT = 0x0002;
constexpr DWORD PURGE_TXCLEAR = 0x0004;
constexpr DWORD PURGE_RXCLEAR = 0x0008;

constexpr BYTE NOPARITY = 0;
constexpr BYTE ODDPARITY = 1;
constexpr BYTE EVENPARITY = 2;
constexpr BYTE MARKPARITY = 3;
constexpr BYTE SPACEPARITY = 4;
constexpr BYTE ONESTOPBIT = 0;
constexpr BYTE ONE5STOPBITS = 1;
constexpr BYTE TWOSTOPBITS = 2;

constexpr DWORD DTR_CONTROL_DISABLE = 0;
constexpr DWORD DTR_CONTROL_ENABLE = 1;
constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;
constexpr DWORD RTS_CONTROL_DISABLE = 0;
constexpr DWORD RTS_CONTROL_ENABLE = 1;
constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;
constexpr DWORD RTS_CONTROL_TOGGLE = 3;

struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
typedef DCB* LPDCB;
static_assert(sizeof(DCB) == 28, "DCB keeps its 28 bytes");

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};
typedef COMMTIMEOUTS* LPCOMMTIMEOUTS;

struct COMSTAT {
    DWORD fCtsHold : 1;
    DWORD fDsrHold : 1;
    DWORD fRlsdHold : 1;
    DWORD fXoffHold : 1;
    DWORD fXoffSent : 1;
    DWORD fEof : 1;
    DWORD fTxim : 1;
    DWORD fReserved : 25;
    DWORD cbInQue;
    DWORD cbOutQue;
};
typedef COMSTAT* LPCOMSTAT;

// Internal holds 0 once the operation is done and STATUS_PENDING while it runs; InternalHigh the
// bytes moved. The offsets are ignored by serial ports.
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
typedef OVERLAPPED* LPOVERLAPPED;
constexpr ULONG_PTR STATUS_PENDING = 0x103;

extern "C" {

// A line that hangs up (its far end gone: POLLHUP/POLLERR, a read of 0, EIO) is no longer polled:
// its pending operations end with ERROR_GEN_FAILURE and later reads, writes and comm waits fail
// with it at once. The handle stays dead; the line is opened again with a new CreateFile.

// Serial ports only: "COMn" or "\\.\COMn" (n >= 1) opens the device that ZVWin32_SetComPortDevice
// or the environment variable ZV_COM<n> names, by default /dev/ttyS<n-1>. No sharing: a second
// open of the same device fails with ERROR_ACCESS_DENIED. Any other name gives
// ERROR_FILE_NOT_FOUND. CloseHandle closes the port and aborts its pending operations.
ZV_WIN32_API HANDLE CreateFile(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                               LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                               DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

// On a port opened with FILE_FLAG_OVERLAPPED these need an OVERLAPPED whose event they reset at the
// start and set at the end; FALSE with ERROR_IO_PENDING means the operation goes on. A read
// completes as soon as any byte is there; otherwise at the first byte or after the total read
// time-out (with 0 bytes). A write completes when every byte went to the device, or after the total
// write time-out with fewer bytes.
ZV_WIN32_API BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                           LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
ZV_WIN32_API BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                            LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
// The result of the last operation started with that OVERLAPPED; with bWait FALSE a running one
// gives FALSE and ERROR_IO_INCOMPLETE.
ZV_WIN32_API BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                                      LPDWORD lpNumberOfBytesTransferred, BOOL bWait);

// "baud=<n> parity=<n|e|o|m|s> data=<5..8> stop=<1|1.5|2>", keys in any order, each optional;
// anything else fails with ERROR_INVALID_PARAMETER and leaves the DCB as it was. Flow control is
// switched off, DTR and RTS are enabled.
ZV_WIN32_API BOOL BuildCommDCB(LPCSTR lpDef, LPDCB lpDCB);
ZV_WIN32_API BOOL GetCommState(HANDLE hFile, LPDCB lpDCB);
// Raw 8-bit line; a speed termios does not know, or a stop-bit count the data bits cannot have,
// fails with ERROR_INVALID_PARAMETER.
ZV_WIN32_API BOOL SetCommState(HANDLE hFile, LPDCB lpDCB);
ZV_WIN32_API BOOL GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);
ZV_WIN32_API BOOL SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);
// A new mask ends a pending WaitCommEvent with the event mask 0.
ZV_WIN32_API BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask);
ZV_WIN32_API BOOL GetCommMask(HANDLE hFile, LPDWORD lpEvtMask);
// Completes with EV_RXCHAR while received bytes wait (at once when they already do). A second
// wait while one is pending fails with ERROR_INVALID_PARAMETER.
ZV_WIN32_API BOOL WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED lpOverlapped);
// cbInQue from FIONREAD, cbOutQue from TIOCOUTQ; no line errors are counted.
ZV_WIN32_API BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat);
// The abort flags end pending reads or writes with ERROR_OPERATION_ABORTED; the clear flags
// flush the input or output queue (tcflush).
ZV_WIN32_API BOOL PurgeComm(HANDLE hFile, DWORD dwFlags);

// The device path of "COMn": path replaces it, NULL restores the environment or the default.
ZV_WIN32_API void ZVWin32_SetComPortDevice(int portNumber, LPCSTR path);

}  // extern "C"

inline HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    return CreateFile(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes, dwCreationDisposition,
                      dwFlagsAndAttributes, hTemplateFile);
}
inline BOOL BuildCommDCBA(LPCSTR lpDef, LPDCB lpDCB) {
    return BuildCommDCB(lpDef, lpDCB);
}
