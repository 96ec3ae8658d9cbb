#include "SplitChannelCfg.h"

#include <strings.h>

#include <climits>

#include "MatrixText.h"
#include "XMLNode.h"

namespace {

// i when the name is "CONFIG%d" of i >= 1 (letters in any case).
bool ConfigNumber(const char* name, int& number) {
    if (!name || strncasecmp(name, "CONFIG", 6) != 0) return false;
    const std::string_view digits(name + 6);
    if (digits.empty() || digits[0] < '1' || digits[0] > '9' || digits.size() > 10) return false;
    long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > INT_MAX) return false;
    number = static_cast<int>(value);
    return true;
}

int IntAttribute(const XMLNode& element, const char* name) {
    const char* value = element.getAttribute(name);
    return value ? LeadingInt(value) : 0;
}

}  // namespace

CSplitChannelCfg::CSplitChannelCfg() {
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
        if (ConfigNumber(child.getName(), number) && number <= count) configs.emplace(number, child);
    }
    for (const auto& [number, node] : configs) {
        const XMLNode config = node.getChildNode("CONFIG");
        MatrixWndBinding entry;
        entry.SCREENID = IntAttribute(config, "SCREENID");
        entry.VMDCSID = IntAttribute(config, "VMDCSID");
        entry.DCID = IntAttribute(config, "DCID");
        entry.CHN = IntAttribute(config, "CHN");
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
