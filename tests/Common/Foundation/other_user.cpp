#include "other_user.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bedrock_test {

bool OtherUser::Start(uid_t uid, const std::function<int()>& step) {
    int done[2], go[2];
    if (pipe(done) != 0) return false;
    if (pipe(go) != 0) {
        close(done[0]);
        close(done[1]);
        return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
        close(done[0]);
        close(go[1]);
        int rc = 100;
        if (setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0) rc = step();
        const char c = 'x';
        (void)!write(done[1], &c, 1);
        char wait;
        (void)!read(go[0], &wait, 1);
        _exit(rc);
    }
    close(done[1]);
    close(go[0]);
    done_ = done[0];
    go_ = go[1];
    if (pid_ < 0) return false;
    char c;
    return read(done_, &c, 1) == 1;
}

int OtherUser::Finish() {
    if (pid_ <= 0) return -1;
    close(go_);
    close(done_);
    int status = 0;
    const pid_t pid = pid_;
    pid_ = -1;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace bedrock_test
