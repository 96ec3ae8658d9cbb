#pragma once
// Monidesk's small shared functions.
#include <string>

// The folder of the Monidesk library with a trailing separator; "./" when it cannot be found.
std::wstring GetModuleDir();
// Conversions through the ANSI code page.
std::string WideToAnsi(const std::wstring& wide);
std::wstring AnsiToWide(const std::string& ansi);

// Splits a host text into node id and prefix. An empty text: false. With "NodeID=": the node id
// is what follows the first marker and the prefix what precedes it; true. Without it, a text
// with "WebUrl=" or "Ip=" gives false; any other text is the node id whole (prefix untouched).
bool SplitNodeIDText(const std::string& text, std::string& nodeId, std::string& prefix);
