#include "ZVIni.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <sstream>

#include "ZVAbort.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

size_t FirstNonBlank(const std::string& s, size_t from = 0) {
    while (from < s.size() && IsBlank(s[from])) ++from;
    return from < s.size() ? from : std::string::npos;
}

bool IsCommentLine(const std::string& line) {
    size_t b = FirstNonBlank(line);
    return b != std::string::npos && (line[b] == ';' || line[b] == '#');
}

bool HasLineBreak(const char* s) {
    return strpbrk(s, "\r\n") != nullptr;
}
bool HasNote(const char* s) {
    return strpbrk(s, ";#") != nullptr;
}

// One log line per problem: line breaks in the text are shown escaped.
void LogIni(const std::string& path, const char* what, const std::string& text) {
    std::string shown;
    for (char c : text) shown += c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
    fprintf(stderr, "ZVIni %s: %s: %s\n", path.c_str(), what, shown.c_str());
}

}  // namespace

// A key's line located in the kept text.
struct ZVIni::KeyLine {
    size_t block = 0;
    size_t lineBegin = 0;
    size_t keyBegin = 0;
    size_t keyEnd = 0;  // just after the key's last character
    size_t eq = std::string::npos;
    size_t valueEnd = 0;  // start of the comment, or the end of the line before its CR LF
    size_t lineEnd = 0;   // position of the line's '\n' (or the block's end)
};

namespace {

// Section name of a header line ("[name]", blanks allowed around the name); a comment ends the
// line first, so "[A];c" is section A and "[A;c]" no header at all.
bool HeaderName(const std::string& line, std::string& name) {
    size_t b = FirstNonBlank(line);
    if (b == std::string::npos || line[b] != '[') return false;
    size_t note = line.find_first_of(";#", b);
    size_t e = line.find(']', b);
    if (e == std::string::npos || (note != std::string::npos && note < e)) return false;
    size_t nb = b + 1, ne = e;
    while (nb < ne && IsBlank(line[nb])) ++nb;
    while (ne > nb && IsBlank(line[ne - 1])) --ne;
    name.assign(line, nb, ne - nb);
    return true;
}

// Splits a key line (comment cut) into key and value; false when it stores nothing.
bool SplitKeyValue(const std::string& line, std::string& key, std::string& value, size_t* keyBegin = nullptr,
                   size_t* keyEnd = nullptr, size_t* eqPos = nullptr, size_t* valueEnd = nullptr) {
    size_t end = line.find_first_of(";#");
    if (end == std::string::npos) end = line.size();
    size_t eq = line.find('=');
    if (eq >= end) eq = std::string::npos;
    size_t keyStop = eq == std::string::npos ? end : eq;
    size_t kb = 0, ke = keyStop;
    while (kb < ke && IsBlank(line[kb])) ++kb;
    while (ke > kb && IsBlank(line[ke - 1])) --ke;
    key.assign(line, kb, ke - kb);
    value.clear();
    if (eq != std::string::npos) {
        size_t vb = eq + 1, ve = end;
        while (vb < ve && IsBlank(line[vb])) ++vb;
        while (ve > vb && IsBlank(line[ve - 1])) --ve;
        value.assign(line, vb, ve - vb);
    } else if (key.empty()) {
        return false;
    }
    if (keyBegin) *keyBegin = kb;
    if (keyEnd) *keyEnd = ke;
    if (eqPos) *eqPos = eq;
    if (valueEnd) {
        size_t ve = end;
        if (ve == line.size() && ve > 0 && line[ve - 1] == '\r') --ve;
        *valueEnd = ve;
    }
    return true;
}

// Offset just after the header line of a block, and the header's name; false for a block of
// comments only.
bool BlockHeader(const std::string& block, std::string& name, size_t& headerBegin, size_t& afterHeader) {
    size_t pos = 0;
    while (pos < block.size()) {
        size_t nl = block.find('\n', pos);
        size_t next = nl == std::string::npos ? block.size() : nl + 1;
        std::string line = block.substr(pos, next - pos);
        if (!IsCommentLine(line) && FirstNonBlank(line) != std::string::npos) {
            if (!HeaderName(line, name)) return false;
            headerBegin = pos;
            afterHeader = next;
            return true;
        }
        pos = next;
    }
    return false;
}

// Shapes the text up to the file's first header as a parse keeps it (no empty lines, no leading
// blanks), so that a section deleted at the top does not leave a text that reads back otherwise.
void KeepHeadAsParsed(std::vector<std::string>& blocks) {
    for (std::string& block : blocks) {
        std::string kept, name;
        bool header = false;
        size_t pos = 0;
        while (pos < block.size() && !header) {
            size_t nl = block.find('\n', pos);
            size_t next = nl == std::string::npos ? block.size() : nl + 1;
            std::string line = block.substr(pos, next - pos);
            pos = next;
            size_t b = FirstNonBlank(line);
            if (b == std::string::npos) continue;
            header = !IsCommentLine(line) && HeaderName(line, name);
            kept += line.substr(b);
            if (kept.back() != '\n') kept += '\n';
        }
        block = kept + block.substr(pos);
        if (header) return;
    }
}

}  // namespace

ZVIni::ZVIni(const char* path) : m_strPath(path ? path : ""), _pMapSectionKeyValue(nullptr) {
    _pMapSectionKeyValue = new (std::nothrow) SectionMap;
    ZV_ABORT_OUT_IF_NOT(_pMapSectionKeyValue);
}

ZVIni::~ZVIni() {
    if (m_stream.is_open()) m_stream.close();
    delete _pMapSectionKeyValue;
}

std::string ZVIni::trimLeft(const std::string& text) {
    size_t b = FirstNonBlank(text);
    return b == std::string::npos ? std::string() : text.substr(b);
}

std::string ZVIni::trimRight(const std::string& text) {
    size_t e = text.size();
    while (e > 0 && IsBlank(text[e - 1])) --e;
    return text.substr(0, e);
}

std::string ZVIni::trim(const std::string& text) {
    return trimRight(trimLeft(text));
}

ZVIni::ErrorCode ZVIni::Parse() {
    if (m_strPath.empty()) return E_FILE;
    // A folder opens as a stream that reads nothing: it is no file.
    struct stat st;
    if (stat(m_strPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        LogIni(m_strPath, "not a file", "");
        return E_FILE;
    }
    // Binary mode: the text is kept byte for byte, CR LF line ends included.
    m_stream.open(m_strPath, std::ios::in | std::ios::binary);
    if (!m_stream.is_open()) return E_FILE;

    std::string block;
    ErrorCode rc = E_SUCCESS;
    std::string line;
    while (std::getline(m_stream, line)) {
        std::string text = trimLeft(line);
        if (text.empty()) continue;
        if (text[0] == ';' || text[0] == '#') {
            block += text;
            block += '\n';
            continue;
        }
        std::string name;
        if (!HeaderName(text, name)) {
            LogIni(m_strPath, "line outside a section", line);
            rc = E_FORMAT;
            break;
        }
        if (_pMapSectionKeyValue->count(name)) {
            rc = E_SECTION_EXIST;
            break;
        }
        block += text;
        block += '\n';
        rc = parseKeyValue(block, name);
        break;
    }
    m_blocks.push_back(std::move(block));
    m_stream.close();
    return rc;
}

// Reads the rest of the file for `section`; every later header starts the next block.
ZVIni::ErrorCode ZVIni::parseKeyValue(std::string& block, std::string section) {
    (*_pMapSectionKeyValue)[section];
    std::string line, name, key, value;
    // The phantom read after a final line break is no line of the file: a parse and save must
    // not grow the file.
    while (std::getline(m_stream, line)) {
        if (IsCommentLine(line)) {
            block += line;
            block += '\n';
            continue;
        }
        if (HeaderName(line, name)) {
            // A repeated section collects its keys into the existing entry.
            m_blocks.push_back(std::move(block));
            block = line;
            block += '\n';
            section = name;
            (*_pMapSectionKeyValue)[section];
            continue;
        }
        block += line;
        block += '\n';
        if (!SplitKeyValue(line, key, value)) continue;
        if (addToMap(section, key, value) != E_SUCCESS) {
            LogIni(m_strPath, "key repeated in its section", line);
            return E_KEY_EXIST;
        }
    }
    return E_SUCCESS;
}

ZVIni::ErrorCode ZVIni::addToMap(const std::string& section, const std::string& key,
                                 const std::string& value) {
    KeyValueMap& keys = (*_pMapSectionKeyValue)[section];
    if (!keys.emplace(key, value).second) return E_KEY_EXIST;
    return E_SUCCESS;
}

ZVIni::ErrorCode ZVIni::setToMap(const std::string& section, const std::string& key,
                                 const std::string& value) {
    auto s = _pMapSectionKeyValue->find(section);
    if (s == _pMapSectionKeyValue->end()) return E_SECTION_NOT_FOUND;
    auto k = s->second.find(key);
    if (k == s->second.end()) return E_KEY_NOT_FOUND;
    k->second = value;
    return E_SUCCESS;
}

ZVIni::ErrorCode ZVIni::deleteToMap(const std::string& section, const std::string& key) {
    auto s = _pMapSectionKeyValue->find(section);
    if (s == _pMapSectionKeyValue->end()) return E_SECTION_NOT_FOUND;
    if (s->second.erase(key) == 0) return E_KEY_NOT_FOUND;
    return E_SUCCESS;
}

ZVIni::ErrorCode ZVIni::deleteToMap(const std::string& section) {
    if (_pMapSectionKeyValue->erase(section) == 0) return E_SECTION_NOT_FOUND;
    return E_SUCCESS;
}

const char* ZVIni::GetString(const char* section, const char* key, const char* def) const {
    if (!section || !key) return def;
    auto s = _pMapSectionKeyValue->find(section);
    if (s == _pMapSectionKeyValue->end()) return def;
    auto k = s->second.find(key);
    if (k == s->second.end()) return def;
    return k->second.c_str();
}

int ZVIni::GetInt(const char* section, const char* key, int def) const {
    const char* text = GetString(section, key, nullptr);
    if (!text) return def;
    std::istringstream in(text);
    int v = 0;
    if (!(in >> v)) return def;
    return v;
}

double ZVIni::GetDouble(const char* section, const char* key, double def) const {
    const char* text = GetString(section, key, nullptr);
    if (!text) return def;
    std::istringstream in(text);
    double v = 0;
    if (!(in >> v)) return def;
    return v;
}

bool ZVIni::GetBool(const char* section, const char* key, bool def) const {
    const char* text = GetString(section, key, nullptr);
    if (!text) return def;
    if (strlen(text) == 1) {
        if (text[0] == '0') return false;
        if (text[0] == '1') return true;
        return def;
    }
    return strcmp(text, "true") == 0;
}

ZVIni::KeyValueMap ZVIni::GetSetion(const char* section) const {
    if (!section) return KeyValueMap();
    auto s = _pMapSectionKeyValue->find(section);
    return s == _pMapSectionKeyValue->end() ? KeyValueMap() : s->second;
}

int ZVIni::getSectionPosition(const std::string& section) const {
    std::string name;
    size_t hb, ah;
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        if (BlockHeader(m_blocks[i], name, hb, ah) && name == section) return static_cast<int>(i);
    }
    return -1;
}

// Finds the line of `key` in any block of `section`.
bool ZVIni::getKeyPosition(const std::string& section, const std::string& key, KeyLine& found) const {
    std::string name, k, v;
    size_t hb, ah;
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        const std::string& block = m_blocks[i];
        if (!BlockHeader(block, name, hb, ah) || name != section) continue;
        size_t pos = ah;
        while (pos < block.size()) {
            size_t nl = block.find('\n', pos);
            size_t end = nl == std::string::npos ? block.size() : nl;
            std::string line = block.substr(pos, end - pos);
            size_t kb, ke, eq, ve;
            if (!IsCommentLine(line) && SplitKeyValue(line, k, v, &kb, &ke, &eq, &ve) && k == key) {
                found.block = i;
                found.lineBegin = pos;
                found.keyBegin = pos + kb;
                found.keyEnd = pos + ke;
                found.eq = eq == std::string::npos ? eq : pos + eq;
                found.valueEnd = pos + ve;
                found.lineEnd = end;
                return true;
            }
            pos = end + 1;
        }
    }
    return false;
}

// Adds one line to the section's first block (or a new block at the end); the map receives what
// a later parse of the saved file would read from the line.
ZVIni::ErrorCode ZVIni::addLine(const char* section, const std::string& line) {
    std::string key, value;
    bool stores = !IsCommentLine(line) && SplitKeyValue(line, key, value);
    if (stores) {
        KeyLine kl;
        auto s = _pMapSectionKeyValue->find(section);
        if ((s != _pMapSectionKeyValue->end() && s->second.count(key)) || getKeyPosition(section, key, kl))
            return E_KEY_EXIST;
    }
    int b = getSectionPosition(section);
    if (b < 0) {
        m_blocks.push_back(std::string("[") + section + "]\n" + line + "\n");
    } else {
        std::string& block = m_blocks[b];
        if (!block.empty() && block.back() != '\n') block += '\n';
        block += line;
        block += '\n';
    }
    KeyValueMap& keys = (*_pMapSectionKeyValue)[section];
    if (stores) keys[key] = value;
    return E_SUCCESS;
}

ZVIni::ErrorCode ZVIni::Add(const char* section, const char* key, const char* value) {
    if (!section || !key || !value) return E_NULL_ARG;
    // The file could not give these back as they are: a line break would start new lines, a
    // comment character would end the text early, "=" would split the key, "]" end the header.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) || HasNote(section) ||
        HasNote(key) || HasNote(value) || strchr(key, '=') || strchr(section, ']') ||
        trim(key).substr(0, 1) == "[") {
        LogIni(m_strPath, "text cannot be stored", std::string(section) + "/" + key + "=" + value);
        return E_UNWRITABLE_TEXT;
    }
    return addLine(section, trim(key) + " = " + trim(value));
}

ZVIni::ErrorCode ZVIni::Add(const char* section, const char* text) {
    if (!section || !text) return E_NULL_ARG;
    if (HasLineBreak(section) || HasLineBreak(text) || HasNote(section) || strchr(section, ']') ||
        trim(text).substr(0, 1) == "[") {
        LogIni(m_strPath, "text cannot be stored", std::string(section) + "/" + text);
        return E_UNWRITABLE_TEXT;
    }
    return addLine(section, text);
}

ZVIni::ErrorCode ZVIni::Set(const char* section, const char* key, const char* value) {
    if (!section || !key || !value) return E_NULL_ARG;
    if (HasLineBreak(value) || HasNote(value)) {
        LogIni(m_strPath, "text cannot be stored", std::string(section) + "/" + key + "=" + value);
        return E_UNWRITABLE_TEXT;
    }
    if (getSectionPosition(section) < 0) return E_SECTION_NOT_FOUND;
    KeyLine kl;
    if (!getKeyPosition(section, key, kl)) return E_KEY_NOT_FOUND;
    std::string& block = m_blocks[kl.block];
    std::string v = trim(value);
    if (kl.eq != std::string::npos) {
        block.replace(kl.eq + 1, kl.valueEnd - (kl.eq + 1), " " + v);
    } else {
        // A line added as raw text has no "=" yet.
        block.insert(kl.keyEnd, " = " + v);
    }
    return setToMap(section, key, v);
}

ZVIni::ErrorCode ZVIni::DeleteKey(const char* section, const char* key) {
    if (!section || !key) return E_NULL_ARG;
    if (getSectionPosition(section) < 0) return E_SECTION_NOT_FOUND;
    KeyLine kl;
    if (!getKeyPosition(section, key, kl)) return E_KEY_NOT_FOUND;
    std::string& block = m_blocks[kl.block];
    // The comment and the line break stay.
    block.erase(kl.keyBegin, kl.valueEnd - kl.keyBegin);
    return deleteToMap(section, key);
}

ZVIni::ErrorCode ZVIni::DeleteSection(const char* section) {
    if (!section) return E_NULL_ARG;
    if (getSectionPosition(section) < 0) return E_SECTION_NOT_FOUND;
    std::string name;
    size_t hb, ah;
    for (size_t i = 0; i < m_blocks.size();) {
        if (BlockHeader(m_blocks[i], name, hb, ah) && name == section) {
            if (hb > 0) {
                // Comments before the first header belong to the file, not to the section.
                m_blocks[i].erase(hb);
                ++i;
            } else {
                m_blocks.erase(m_blocks.begin() + i);
            }
        } else {
            ++i;
        }
    }
    KeepHeadAsParsed(m_blocks);
    return deleteToMap(section);
}

ZVIni::ErrorCode ZVIni::SaveToFile(const char* path) {
    std::string target = path ? path : m_strPath;
    if (target.empty()) return E_FILE;
    FILE* f = fopen(target.c_str(), "wb");
    if (!f) return E_FILE;
    bool ok = true;
    for (const std::string& block : m_blocks) {
        if (!block.empty() && fwrite(block.data(), 1, block.size(), f) != block.size()) ok = false;
    }
    if (fflush(f) != 0) ok = false;
    if (fclose(f) != 0) ok = false;
    if (!ok) {
        LogIni(target, "write failed", "");
        return E_FILE;
    }
    return E_SUCCESS;
}
