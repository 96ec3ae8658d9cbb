#pragma once
// The thread that hands the logins' notices to the host: pushes, lost and restored links. A
// notice never runs on the network thread (whose connects, reads and closes the host may wait
// for from it) nor on a link's delivery runner (whose replies a request asked from the notice
// waits for). Notices run one at a time: link notices (bytes 0) in the order they were posted,
// ahead of every push still queued; pushes in the order they were posted.
#include <cstddef>
#include <functional>

namespace NoticeRunner {

// Starts the thread (Init); a runner left ending alone by an earlier Stop keeps to itself until
// it is joined.
void Start();
// The platform fills the queue with its pushes: beyond this many bytes of pushes waiting, a new
// one is dropped (as the link drops messages beyond its own cap). Link notices (bytes 0) always
// join.
constexpr size_t kMaxQueuedBytes = 0x600000;
constexpr size_t kMaxQueued = 100000;
// Queues a notice of that many bytes for owner (a login): false when no runner is started or the
// queue is full.
bool Post(std::function<void()> notice, size_t bytes = 0, const void* owner = nullptr);
// Drops the pushes queued for owner (its link has gone); they let go of what they hold here.
void DropPushes(const void* owner);
// Drops the queued notices and waits up to boundMs for the one under way; none from inside a
// notice (that one is finished when it returns). The thread is joined when it ended in time,
// else once its notice has returned: by the next Start or Stop, or at the latest at exit.
void Stop(int boundMs);
// True on the runner's thread (inside a notice).
bool OnRunnerThread();

}  // namespace NoticeRunner
