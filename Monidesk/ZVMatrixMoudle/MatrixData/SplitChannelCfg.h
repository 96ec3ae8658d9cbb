#pragma once
// CSplitChannelCfg: the channel configuration of one wall service, by screen: which slave wall
// service, decoder and decoder channel feed each wall screen. Filled from the platform's ChnCfg
// XML text:
//   <NUM>n</NUM><CONFIG1><CONFIG SCREENID=".." VMDCSID=".." DCID=".." CHN=".."/></CONFIG1>...
// with "NUM" and "CONFIG<i>" (i = 1..n) at the top of the text.
#include <map>
#include <string>

// One screen's channel entry. The two names are empty in stored entries; callers fill their copy.
struct MatrixWndBinding {
    int VMDCSID = 0;        // slave wall service
    int DCID = 0;           // decoder
    std::string VMDCSName;  // slave wall service's name
    int SCREENID = 0;
    std::string DCName;  // decoder's name
    int CHN = 0;         // decoder channel
};

class CSplitChannelCfg {
public:
    // Also sets the XML kit's global options (GBK text, its three switches on).
    CSplitChannelCfg();
    virtual ~CSplitChannelCfg();
    CSplitChannelCfg(const CSplitChannelCfg&) = default;
    CSplitChannelCfg& operator=(const CSplitChannelCfg&) = default;

    // 1 when the text parsed (also without "NUM", then adding nothing), 0 for a text that does not
    // parse or a "NUM" without text. Entries add to those present; the first entry of a screen wins.
    int ParseChnCfg(const char* xml);
    // 1 and a copy of the screen's entry; 0 with out untouched when no configuration names it.
    int GetChnCfgByScreenID(int screenId, MatrixWndBinding& out) const;
    // Forgets every entry (the wall dialog parses its own wall's text afresh).
    void ClearChnCfg();

private:
    std::map<int, MatrixWndBinding> m_entries;  // by SCREENID
};
