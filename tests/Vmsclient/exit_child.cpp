// A host that logs in to the platform at 127.0.0.1:<argv[1]>, then returns from main, after
// ROZediv_SDK_UnInit when argv[2] is "uninit". What it prints at exit is the number of threads
// then beyond those before its first use (none may be left).

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ROZediv_SDK.h"
#include "exit_thread_count.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    zvtest::PrintExtraThreadsAtExit();
    if (ROZediv_SDK_Init() != 0) return 3;
    void* login = nullptr;
    const int rc = ROZediv_SDK_Login(&login, "127.0.0.1", std::atoi(argv[1]), "user", "pw", 0);
    std::printf("login %d\n", rc);
    std::fflush(stdout);
    if (std::strcmp(argv[2], "uninit") == 0) ROZediv_SDK_UnInit();
    return rc == 0 ? 0 : 4;
}
