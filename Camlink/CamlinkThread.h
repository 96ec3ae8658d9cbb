#pragma once
// The threads Camlink starts (managers, network service, RTSP clients) mark themselves with the
// run of the library they were started in, so that an export called on one of them from a
// callback can tell. NET_Cleanup ends a run: while it is under way a login, open or start fails
// at once, and a thread it had to leave in a callback that did not return starts nothing and
// calls no one once that callback returns.
#include <atomic>
#include <cstdint>

// The library's run now.
uint32_t CamlinkRun();
// Marks the calling thread as one the library started in that run (CamlinkRun() taken when the
// thread was asked for).
void CamlinkMarkOwnThread(uint32_t run);
bool CamlinkOnOwnThread();
// A thread of the library whose run NET_Cleanup has ended.
bool CamlinkRunEnded();
// NET_Cleanup's state: false when one is already under way; the run ends at once.
bool CamlinkBeginCleanup();
void CamlinkEndCleanup();
// A login, open or start may begin: no NET_Cleanup under way, and not on a thread of an ended run.
bool CamlinkMayStart();

// An exchange a caller runs with a peer for a session (ONVIF SOAP, the profile database) is cut
// short, between its waits, once NET_Cleanup is under way or the flag of the scope the calling
// thread is in (its session closed) is set: neither waits for a camera that answers slowly.
class CamlinkExchangeScope {
public:
    explicit CamlinkExchangeScope(const std::atomic<int>* cut);
    ~CamlinkExchangeScope();
    CamlinkExchangeScope(const CamlinkExchangeScope&) = delete;
    CamlinkExchangeScope& operator=(const CamlinkExchangeScope&) = delete;

private:
    const std::atomic<int>* m_pOuter;
};
bool CamlinkExchangeCut();
// The longest a wait of such an exchange lasts before it looks again.
enum { kCamlinkCutCheckMs = 100 };
