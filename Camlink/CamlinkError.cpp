#include "CamlinkError.h"

#include <atomic>

namespace {

std::atomic<int32_t> g_lastError{0};

}  // namespace

void CamlinkSetLastError(int32_t error) {
    g_lastError.store(error, std::memory_order_relaxed);
}

int32_t CamlinkGetLastError() {
    return g_lastError.load(std::memory_order_relaxed);
}
