/*
 * Hands out DecodePorts by slot index, where an empty slot is a free number. The lock covers only
 * the slots; Shutdown is called outside it, and shared pointers keep a port alive for callers
 * still using it.
 */
#include "PortTable.h"

namespace zvkit {

PortTable::~PortTable() {
    for (auto& p : Taken()) p->Shutdown();
}

std::shared_ptr<DecodePort> PortTable::Take() {
    std::lock_guard<std::mutex> lock(mu_);
    for (size_t i = 0; i < ports_.size(); ++i) {
        if (!ports_[i]) {
            ports_[i] = std::make_shared<DecodePort>(static_cast<int>(i));
            return ports_[i];
        }
    }
    return nullptr;
}

std::shared_ptr<DecodePort> PortTable::Find(int number) const {
    std::lock_guard<std::mutex> lock(mu_);
    if (number < 0 || static_cast<size_t>(number) >= ports_.size()) return nullptr;
    return ports_[static_cast<size_t>(number)];
}

bool PortTable::Free(int number) {
    std::shared_ptr<DecodePort> port;
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (number < 0 || static_cast<size_t>(number) >= ports_.size()) return false;
        // Moving the pointer out empties the slot, so of two threads freeing the same number only
        // one shuts the port down.
        port = std::move(ports_[static_cast<size_t>(number)]);
    }
    if (!port) return false;
    port->Shutdown();
    return true;
}

std::vector<std::shared_ptr<DecodePort>> PortTable::Taken() const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::shared_ptr<DecodePort>> taken;
    for (const auto& p : ports_)
        if (p) taken.push_back(p);
    return taken;
}

}  // namespace zvkit
