/*
 * Turns a service's ChnCfg XML into a map from screen to decoder channel: ParseChnCfg fills it,
 * over several texts if need be, and GetChnCfgByScreenID copies entries out. The class has no lock
 * of its own, so its owner must keep parsing and lookups apart.
 */
#include "SplitChannelCfg.h"

#include "MatrixText.h"
#include "XMLNode.h"

CSplitChannelCfg::CSplitChannelCfg() {
    // These options belong to the XML library, not to this object.
    XMLNode::setGlobalOptions(char_encoding_GBK, 1, 1, 1);
}

CSplitChannelCfg::~CSplitChannelCfg() = default;

int CSplitChannelCfg::ParseChnCfg(const char* xml) {
    XMLResults results{};
    const XMLNode top = XMLNode::parseString(xml, &results);
    if (results.error != eXMLErrorNone) return 0;
    const XMLNode num = top.getChildNode("NUM");
    if (num.isEmpty()) return 1;
    const char* text = num.getText();
    if (!text) return 0;
    const int count = LeadingInt(text);

    // CONFIG1 .. CONFIG<count> in that order, the first element of each name. The children are
    // walked once instead of looking every number up: the count is the platform's and may be huge.
    std::map<int, XMLNode> configs;
    for (int c = 0, children = top.nChildNode(); c < children; ++c) {
        const XMLNode child = top.getChildNode(c);
        int number = 0;
        // With a count of 2, "CONFIG3" is skipped; a count of 0 or less admits nothing, because
        // numbers start at 1.
        if (NumberedName(child.getName(), "CONFIG", number) && number <= count) configs.emplace(number, child);
    }
    for (const auto& [number, node] : configs) {
        const XMLNode config = node.getChildNode("CONFIG");
        MatrixWndBinding entry;
        entry.SCREENID = IntAttribute(config, "SCREENID");
        entry.VMDCSID = IntAttribute(config, "VMDCSID");
        entry.DCID = IntAttribute(config, "DCID");
        entry.CHN = IntAttribute(config, "CHN");
        // The walk goes by ascending number, so when two elements name the same screen the lower
        // number wins.
        m_entries.emplace(entry.SCREENID, entry);
    }
    return 1;
}

int CSplitChannelCfg::GetChnCfgByScreenID(int screenId, MatrixWndBinding& out) const {
    auto found = m_entries.find(screenId);
    if (found == m_entries.end()) return 0;
    out = found->second;
    return 1;
}

void CSplitChannelCfg::ClearChnCfg() {
    m_entries.clear();
}
