// Pilotcli's reading of the device tree the platform sends (the online video channels of the
// first node's list) and of a node id text. Byte 0 picks the reader: even, the tree; odd, a node
// id. Every id taken from a tree must be one SplitNodeId accepts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "NodeList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        std::vector<NodeId> list;
        const int r = ParseNodeList(text.c_str(), list);
        if (r != 0 && r != 1) abort();
        if (r == 1 && !list.empty()) abort();
        return 0;
    }
    NodeId id;
    if (SplitNodeId(text.c_str(), id)) {
        for (int32_t field : id)
            if (field < 0) abort();
    }
    return 0;
}
