#pragma once
// Stand-in for the system's Internet library: HTTP and HTTPS GET over libcurl. A session handle
// carries the agent and the time-outs; a URL handle streams the body as the server sends it.
// Only http:// and https:// are opened, redirects too (at most 10), and a redirect from https to
// http is refused as the system's library refuses it. Server certificates are checked against the
// system's trust store, or the file SSL_CERT_FILE names. Handles serve one thread at a time.
// No compression is asked for and none is undone: a response with a transfer coding other than
// chunked is refused (ERROR_HTTP_INVALID_SERVER_RESPONSE), a compressed content comes as sent. So
// is a response whose Content-Length is no non-negative number that fits.
#include "ZVWin32Types.h"

#define WININET_API __attribute__((visibility("default")))

typedef void* HINTERNET;

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;

// Flags of InternetOpenUrl: each of these asks the server for a fresh copy (no cache here).
constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000u;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000u;
constexpr DWORD INTERNET_FLAG_PRAGMA_NOCACHE = 0x00000100u;

// Options (milliseconds, a DWORD): the connect time-out, and how long a read waits for data.
constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;

constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000u;

constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_INVALID_OPTION = 12009;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr DWORD ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR = 12040;
constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;

extern "C" {

// A session. The proxy arguments are ignored (no proxy is used).
WININET_API HINTERNET InternetOpenA(LPCSTR lpszAgent, DWORD dwAccessType, LPCSTR lpszProxy,
                                    LPCSTR lpszProxyBypass, DWORD dwFlags);
// On a session: the time-outs of the URL handles opened after it (default 60000 ms each). On a URL
// handle: its receive time-out, for the reads after the call.
WININET_API BOOL InternetSetOptionA(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer,
                                    DWORD dwBufferLength);
// Sends the request and returns once the final response's first body bytes (or its end) arrived;
// NULL when the URL cannot be opened (GetLastError: ERROR_INTERNET_*; a redirect from https to
// http: ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR). Any status is a success; ask HttpQueryInfo for it.
// Extra headers ("Name: value\r\n" lines) are sent as given. The whole open, redirects included,
// takes at most the session's connect plus receive time-out (ERROR_INTERNET_TIMEOUT past it).
WININET_API HINTERNET InternetOpenUrlA(HINTERNET hInternet, LPCSTR lpszUrl, LPCSTR lpszHeaders,
                                       DWORD dwHeadersLength, DWORD dwFlags, DWORD_PTR dwContext);
// Up to dwNumberOfBytesToRead bytes of the body; TRUE with 0 bytes at its end. A read that waits
// longer than the receive time-out fails with ERROR_INTERNET_TIMEOUT; a broken transfer with
// ERROR_INTERNET_CONNECTION_ABORTED.
WININET_API BOOL InternetReadFile(HINTERNET hFile, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead,
                                  LPDWORD lpdwNumberOfBytesRead);
// HTTP_QUERY_STATUS_CODE, or HTTP_QUERY_CONTENT_LENGTH when the response has one (else
// ERROR_HTTP_HEADER_NOT_FOUND), as text or (with HTTP_QUERY_FLAG_NUMBER) as a DWORD; a length past
// a DWORD's range is answered as text only.
WININET_API BOOL HttpQueryInfoA(HINTERNET hRequest, DWORD dwInfoLevel, LPVOID lpBuffer,
                                LPDWORD lpdwBufferLength, LPDWORD lpdwIndex);
WININET_API BOOL InternetCloseHandle(HINTERNET hInternet);

}  // extern "C"
