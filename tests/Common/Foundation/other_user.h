#pragma once
// A process of another user: a child forked from the (root) test, switched to a uid of its own,
// that runs a step, says so on a pipe and stays until the parent lets it go.
#include <functional>
#include <sys/types.h>

namespace bedrock_test {

class OtherUser {
public:
    // Forks, switches to `uid` and runs `step` (its result becomes the exit code of the child);
    // false when no child could be made. Blocks until the step is done.
    bool Start(uid_t uid, const std::function<int()>& step);
    // Lets the child end and returns its exit code (-1 when it could not be had).
    int Finish();
    ~OtherUser() { Finish(); }

private:
    pid_t pid_ = -1;
    int done_ = -1;  // the child's "step done" pipe
    int go_ = -1;    // the parent's "you may end" pipe
};

// A user id with no other use on the machine.
constexpr uid_t kOtherUid = 60123;

}  // namespace bedrock_test
