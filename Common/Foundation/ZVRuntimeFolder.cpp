#include "ZVRuntimeFolder.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

std::string ZVUserRuntimeFolder() {
    const char* dir = getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (dir && dir[0] == '/' && lstat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 0777) == 0700)
        return dir;
    return "/dev/shm";
}
