#pragma once
// Pieces shared by the library's source files; nothing here is exported.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace zvss {

// One error line on stderr, prefixed with the library's name.
void SdkLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Milliseconds of CLOCK_MONOTONIC.
int64_t NowMs();

// Raises the exception callback of the stream-server side (vod false) or the VOD side.
void RaiseException(bool vod, int stream, int kind, int code);

// Folder of this shared object, with a trailing '/'.
std::string ModuleFolder();

// The threads that run the host's callbacks (a stream's delivery, a talk's echo) are marked. A
// stop asked on one of them waits for the stopped delivery's callback as any stop does, unless that
// delivery is itself waiting, in a stop, for this one (two callbacks that close each other's
// stream): then it is left to end by itself once this callback returns.
// Starts routine on a marked thread; *ended turns true once the routine has returned and let go
// of what it held. Throws as std::thread does.
std::thread StartDeliveryThread(std::function<void()> routine,
                                const std::shared_ptr<std::atomic<bool>>& ended);
bool OnDeliveryThread();
// Ends the delivery thread `delivery` (*ended turns true as it ends). The stop that took it out
// under its owner's lock (ZVTakeThreadToJoin) passes it as t and joins it, from a delivery thread
// too; a later stop, which finds it taken, waits as long. Neither waits on the delivery thread
// itself, nor where the wait would close a ring of waiting deliveries: then the thread is left to
// end by itself, and joined later (by an Uninit, at the latest at exit). A stop on a host's thread
// serves the messages sent to that thread while it waits (ZVServeSent.h).
void EndDeliveryThread(std::thread t, std::thread::id delivery,
                       const std::shared_ptr<std::atomic<bool>>& ended);
// Joins the delivery threads left running, waiting up to boundMs; not from a delivery thread.
void JoinLeftDeliveryThreads(int boundMs);

}  // namespace zvss
