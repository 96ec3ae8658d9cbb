#pragma once
// The ports of a player stand-in, numbered 0 to count - 1; a freed port is taken again.
#include "DecodePort.h"

#include <memory>
#include <mutex>
#include <vector>

namespace zvkit {

class PortTable {
public:
    explicit PortTable(int count) : ports_(static_cast<size_t>(count)) {}
    ~PortTable();  // ends every port's thread
    PortTable(const PortTable&) = delete;
    PortTable& operator=(const PortTable&) = delete;

    // The lowest free port; null when all are taken.
    std::shared_ptr<DecodePort> Take();
    std::shared_ptr<DecodePort> Find(int number) const;
    // Ends the port's decoding and frees its number; false when it was not taken.
    bool Free(int number);
    std::vector<std::shared_ptr<DecodePort>> Taken() const;

private:
    mutable std::mutex mu_;
    std::vector<std::shared_ptr<DecodePort>> ports_;
};

}  // namespace zvkit
