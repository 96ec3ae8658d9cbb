// Feeds arbitrary texts to the device-tree cache as tree replies of the client SDK, then reads it
// back the way the tree dialogs do. The indexes must agree with each other, every full name and
// parent information must come back (the parent walks end), and a second reply must replace the
// first.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "ZVDataMgt/TreeDataMgt.h"
#include "fuzz_quiet_log.h"

namespace {

void Check(CTreeDataMgt& cache) {
    TreeNodeMap nodes;
    TreeOrderIndex order;
    TreeChildIndex children;
    TreeChannelIndex channels;
    cache.CopyAllNodes(nodes);
    cache.CopyNodeIndexA(order);
    cache.CopyNodeIndexB(children);
    cache.CopyChannelIndex(channels);
    if (order.size() != children.size() || nodes.size() > order.size()) abort();
    std::set<std::string> ordered;
    for (const auto& [serial, id] : order) {
        if (serial == 0 || !nodes.count(id)) abort();
        ordered.insert(id);
    }
    if (ordered.size() != nodes.size()) abort();
    for (const auto& [parent, child] : children)
        if (!nodes.count(child)) abort();
    for (const auto& [primary, node] : channels)
        if (node.NodeType != TREE_NODE_CHANNEL || node.PrimaryID != primary) abort();
    int checked = 0;
    for (const auto& [id, node] : nodes) {
        if (node.ID != id) abort();
        int online = -1;
        const std::string full = cache.GetNodeFullName(id, &online);
        if (online != node.Online) abort();
        if (full.size() < node.Name.size()) abort();
        std::string info;
        cache.GetNodeParentInfo(id, info);
        if (++checked == 64) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietTraces();
    const std::string text(reinterpret_cast<const char*>(data), size);
    CTreeDataMgt cache;
    CTreeDataMgt::OnTreeData(text.c_str(), &cache);
    Check(cache);
    // A second reply: a tree without nodes empties the indexes.
    CTreeDataMgt::OnTreeData("{\"SubNode\":[]}", &cache);
    TreeNodeMap nodes;
    cache.CopyAllNodes(nodes);
    if (!nodes.empty()) abort();
    return 0;
}
