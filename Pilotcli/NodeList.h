#pragma once
// The device tree as the console program reads it: video channels that are online, by node id.
#include <array>
#include <cstdint>
#include <vector>

// Platform, domain, device, channel and node type; all 0 before parsing.
using NodeId = std::array<int32_t, 5>;

// Splits a node id text such as "1_2_3_4_101" (fields may carry '#', "__" counts once) into its
// five numbers. False for anything else, leaving `id` in an unspecified state.
bool SplitNodeId(const char* text, NodeId& id);

// Collects the online video channels of the first node's "SubNode" list into `list` (appended).
// 0 on success (also for an empty channel list), 1 when the text is not such a tree.
int ParseNodeList(const char* text, std::vector<NodeId>& list);
