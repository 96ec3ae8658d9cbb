#pragma once
// The thread that hands the logins' notices to the host: pushes, lost and restored links. A
// notice never runs on the network thread (whose connects, reads and closes the host may wait
// for from it) nor on a link's delivery runner (whose replies a request asked from the notice
// waits for). Notices run one at a time, in the order they were posted.
#include <functional>

namespace NoticeRunner {

// Starts the thread (Init); a runner left ending alone by an earlier Stop keeps to itself.
void Start();
// Queues a notice: false when no runner is started (the caller delivers it itself).
bool Post(std::function<void()> notice);
// Drops the queued notices and waits up to boundMs for the one under way; none from inside a
// notice (that one is finished when it returns). The thread is joined when it ended in time,
// else it ends alone once its notice returns.
void Stop(int boundMs);
// True on the runner's thread (inside a notice).
bool OnRunnerThread();

}  // namespace NoticeRunner
