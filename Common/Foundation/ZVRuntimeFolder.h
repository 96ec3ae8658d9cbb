#pragma once
// Where the per-user lock files and named shared memory live. Not exported.
#include <string>

// $XDG_RUNTIME_DIR when it is a folder of the effective user that only they may enter (mode
// 0700): no other user can plant a file or link there. Else /dev/shm, where the names carry the
// user id and whatever of another user's lies under one is refused.
std::string ZVUserRuntimeFolder();
