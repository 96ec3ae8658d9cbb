/*
 * Finds the library's folder, converts text through the ANSI code page and takes node ids out of
 * host texts, in free functions that keep no changing state.
 */
#include "MonideskUtil.h"

#include "ZVWin32CodePage.h"
#include "ZVWin32Module.h"

std::wstring GetModuleDir() {
    const std::string folder = ZVGetModuleFolder(reinterpret_cast<const void*>(&GetModuleDir));
    if (folder.empty()) return L"./";
    return ZVUtf8ToWide(folder) + L"/";
}

std::string WideToAnsi(const std::wstring& wide) {
    return ZVWideToAnsi(wide);
}

std::wstring AnsiToWide(const std::string& ansi) {
    return ZVAnsiToWide(ansi);
}

bool SplitNodeIDText(const std::string& text, std::string& nodeId, std::string& prefix) {
    if (text.empty()) return false;
    static const std::string kMarker = "NodeID=";
    const size_t at = text.find(kMarker);
    // The marker is looked for first, so it wins over "WebUrl=": "WebUrl=a;NodeID=1_2_3_4_101"
    // gives the prefix "WebUrl=a;" and the node id "1_2_3_4_101".
    if (at != std::string::npos) {
        nodeId = text.substr(at + kMarker.size());
        prefix = text.substr(0, at);
        return true;
    }
    if (text.find("WebUrl=") != std::string::npos || text.find("Ip=") != std::string::npos) return false;
    nodeId = text;
    return true;
}
