#include "NetworkStack.h"

#include <atomic>

namespace {
std::atomic<CommonStackHandle> g_networkStack{nullptr};
}  // namespace

CommonStackHandle GetNetworkStack() {
    return g_networkStack.load();
}

CommonStackHandle ExchangeNetworkStack(CommonStackHandle handle) {
    return g_networkStack.exchange(handle);
}
