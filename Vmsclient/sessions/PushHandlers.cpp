#include "PushHandlers.h"

#include <mutex>
#include <unordered_map>

namespace {

struct PushTable {
    std::mutex lock;
    std::unordered_map<int, PushHandler> handlers;
};

PushTable& Table() {
    // Filled by other files' statics and read while the process ends: never destroyed.
    static PushTable* table = new PushTable;
    return *table;
}

}  // namespace

PushHandler FindPushHandler(int commandId) {
    PushTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.handlers.find(commandId);
    return it == t.handlers.end() ? nullptr : it->second;
}

PushHandlerRegistration::PushHandlerRegistration(int commandId, PushHandler handler) {
    PushTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    t.handlers[commandId] = handler;
}
