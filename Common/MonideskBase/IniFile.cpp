/*
 * Parses INI text into a list of sections, each with its list of keys, and writes the same lists
 * back as text. Load feeds whole lines to ParseLine, which collects comment lines until the next
 * section or key takes them over. Lookups and edits go through FindKey and work on memory alone;
 * nothing reaches the disk until Save. Blank lines and the spacing around names and values are not
 * kept, so a saved file is laid out anew.
 */
#include "IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so the loop goes on from the first byte not yet
        // written.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void AppendComment(std::string& out, char commentChar, const std::string& comment) {
    if (comment.empty()) return;
    // Written once for the whole block: ParseLine strips the mark from the first comment line
    // only, and the following lines still carry theirs.
    out += commentChar;
    out += comment;
    out += '\n';
}

void AppendTrailing(std::string& out, char commentChar, const std::string& trailing) {
    if (!trailing.empty()) {
        out += '\t';
        out += commentChar;
        out += ' ';
        out += trailing;
    }
    // Ends the line with or without a trailing comment, so callers add no line end themselves.
    out += '\n';
}

}  // namespace

CIniFile::CIniFile(char commentChar) : m_commentChar(commentChar) {}

CIniFile::~CIniFile() {
    Clear();
}

std::string CIniFile::TrimLeft(const std::string& text) {
    size_t begin = 0;
    while (begin < text.size() && IsSpace(text[begin])) ++begin;
    return text.substr(begin);
}

std::string CIniFile::TrimRight(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && IsSpace(text[end - 1])) --end;
    return text.substr(0, end);
}

std::string CIniFile::Trim(const std::string& text) {
    return TrimRight(TrimLeft(text));
}

void CIniFile::Clear() {
    m_sections.clear();
}

int CIniFile::Load(const char* fileName, char commentChar) {
    if (!fileName) return 0;
    m_commentChar = commentChar;
    FILE* in = fopen(fileName, "r");
    if (!in) return 0;
    // Remembered only once the file is open, so a failed Load leaves Save's default target as it
    // was.
    m_fileName = fileName;

    // Starts empty on each Load: keys before the first header go into a new nameless section, not
    // into the last one of an earlier file.
    SSection* current = nullptr;
    std::string pending;  // comment lines waiting for the next section or key
    char* buffer = nullptr;
    size_t capacity = 0;
    ssize_t length;
    // Whole lines, however long: a value that Save wrote on one line reads back as one value.
    while ((length = getline(&buffer, &capacity, in)) >= 0) {
        std::string line(buffer, static_cast<size_t>(length));
        if (!line.empty() && line.back() == '\n') line.pop_back();
        while (!line.empty() && line.back() == '\r') line.pop_back();  // CR LF files
        ParseLine(line, current, pending);
    }
    free(buffer);
    fclose(in);
    return 1;
}

void CIniFile::ParseLine(const std::string& rawLine, SSection*& current, std::string& pending) {
    const std::string line = TrimLeft(rawLine);
    // Blank lines leave the pending comment alone, so it still reaches a section or key further
    // down.
    if (line.empty()) return;

    if (line[0] == '#') {  // always '#', whatever the comment character
        pending += pending.empty() ? line.substr(1) : line;
        pending += '\n';
        return;
    }

    if (line[0] == '[') {
        const size_t close = line.find(']');
        if (close == std::string::npos) {
            // A header without its closing bracket is dropped along with its comment, and the keys
            // below it go to the section before.
            pending.clear();
            return;
        }
        SSection section;
        section.name = Trim(line.substr(1, close - 1));
        const std::string rest = Trim(line.substr(close + 1));
        if (!rest.empty() && rest[0] == m_commentChar) section.trailingComment = Trim(rest.substr(1));
        section.comment = TrimRight(pending);
        pending.clear();
        m_sections.push_back(std::move(section));
        // The list never moves its elements, so this pointer holds while more sections are
        // appended. A repeated name makes a second section rather than joining the first.
        current = &m_sections.back();
        return;
    }

    SKey key;
    // Only the first equals sign separates: "a=b=c" gives the name "a" and the value "b=c". A line
    // without one becomes a nameless key that keeps its text as the value.
    const size_t equals = line.find('=');
    std::string valuePart = line;
    if (equals != std::string::npos) {
        key.name = Trim(line.substr(0, equals));
        valuePart = line.substr(equals + 1);
    }
    // With '#' as the mark, "port = 80 # web" gives the value "80" and the trailing comment "web".
    // The first mark ends the value, so a loaded value never contains the comment character.
    const size_t mark = valuePart.find(m_commentChar);
    if (mark != std::string::npos) {
        // The blank or tab that Save puts before the comment character is not part of the value;
        // any other character there is (trimming takes the blank or tab away).
        key.value = Trim(valuePart.substr(0, mark));
        key.trailingComment = Trim(valuePart.substr(mark + 1));
    } else {
        key.value = Trim(valuePart);
    }
    key.comment = TrimRight(pending);
    pending.clear();
    if (!current) {
        m_sections.emplace_back();
        current = &m_sections.back();
    }
    current->keys.push_back(std::move(key));
}

int CIniFile::Save(const char* fileName) {
    const std::string target = fileName ? fileName : m_fileName;
    if (target.empty()) return 0;

    std::string text;
    for (const SSection& section : m_sections) {
        AppendComment(text, m_commentChar, section.comment);
        if (!section.name.empty()) {
            text += '[';
            text += section.name;
            text += ']';
            AppendTrailing(text, m_commentChar, section.trailingComment);
        }
        for (const SKey& key : section.keys) {
            AppendComment(text, m_commentChar, key.comment);
            if (!key.name.empty()) {
                text += key.name;
                text += " = ";
            }
            text += key.value;
            AppendTrailing(text, m_commentChar, key.trailingComment);
        }
        text += '\n';
    }

    // Written beside the target and renamed over it, so that a failed write leaves the old file.
    static std::atomic<unsigned> counter{0};
    // The process id and the counter keep simultaneous saves apart, and O_EXCL below refuses a
    // name that already exists. Staying in the target's folder keeps the rename on one file
    // system.
    const std::string temp =
        target + "." + std::to_string(getpid()) + "." + std::to_string(++counter) + ".tmp";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return 0;
    struct stat old;
    // The rename puts a new file in the old one's place, so the old permission bits are copied
    // over first.
    if (stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);
    const bool written = WriteAll(fd, text);
    // close comes first so that the descriptor is released even after a failed write, and because
    // it can itself report a write error. The target is replaced only when both succeeded.
    if (close(fd) != 0 || !written || rename(temp.c_str(), target.c_str()) != 0) {
        unlink(temp.c_str());
        return 0;
    }
    return 1;
}

CIniFile::SSection* CIniFile::FindSection(const char* name) {
    for (SSection& section : m_sections) {
        if (section.name == name) return &section;
    }
    return nullptr;
}

CIniFile::SKey* CIniFile::FindKey(const char* section, const char* key) {
    if (!key) return nullptr;
    for (SSection& s : m_sections) {
        // Sections that share a name are all searched in order, so a key missing from the first
        // can be found in a later one.
        if (section && s.name != section) continue;
        for (SKey& k : s.keys) {
            if (k.name == key) return &k;
        }
    }
    return nullptr;
}

std::string CIniFile::GetString(const char* section, const char* key, const char* defaultValue) {
    const SKey* found = FindKey(section, key);
    if (found) {
        const std::string trimmed = Trim(found->value);
        // The trimmed copy only decides whether the value is blank; the stored text is returned
        // with any blanks that AddString was given.
        if (!trimmed.empty()) return found->value;
    }
    return defaultValue ? defaultValue : "";
}

int CIniFile::GetInt(const char* section, const char* key, int defaultValue) {
    const SKey* found = FindKey(section, key);
    // atoi reads leading digits only: "80abc" gives 80 and "abc" gives 0, not the default.
    return found ? atoi(found->value.c_str()) : defaultValue;
}

bool CIniFile::SetInt(const char* section, const char* key, int value, const char* comment) {
    SKey* found = FindKey(section, key);
    if (!found) return false;
    found->value = std::to_string(value);
    if (comment) found->trailingComment = comment;
    return true;
}

int CIniFile::AddString(const char* section, const char* key, const char* value, const char* comment) {
    if (!key || !value || FindKey(section, key)) return 0;
    // Among sections of the same name the new key goes into the first.
    SSection* target = section ? FindSection(section) : (m_sections.empty() ? nullptr : &m_sections.front());
    if (!target) {
        m_sections.emplace_back();
        target = &m_sections.back();
        target->name = section ? section : "";
    }
    target->keys.push_back(SKey{key, value, "", comment ? comment : ""});
    return 1;
}

int CIniFile::AddInt(const char* section, const char* key, int value, const char* comment) {
    // The temporary text lives until AddString returns, which has stored its own copy by then.
    return AddString(section, key, std::to_string(value).c_str(), comment);
}
