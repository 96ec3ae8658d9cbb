#pragma once
// Shared by the AVI kit's tests: an avilib handle that closes itself.
#include "avilib.h"

#include <memory>

struct AviCloser {
    void operator()(avi_t* avi) const { AVI_close(avi); }
};
using AviPtr = std::unique_ptr<avi_t, AviCloser>;
