#pragma once
// An INI document kept in memory with its comments, written back with them. Sections and keys keep
// their file order. 8-bit texts throughout. One thread at a time.
#include <list>
#include <string>

class CIniFile {
public:
    struct SKey {
        std::string name;  // empty for a line without '='
        std::string value;
        std::string comment;          // the comment lines above the key
        std::string trailingComment;  // after the comment character on the key's line
    };
    struct SSection {
        std::string name;  // empty for the keys met before any section header
        std::string comment;
        std::string trailingComment;
        std::list<SKey> keys;
    };

    explicit CIniFile(char commentChar = '#');
    ~CIniFile();

    // 1 when the file was read, 0 for a null name or a file that cannot be opened. Appends to the
    // sections already held.
    int Load(const char* fileName, char commentChar);
    // 1 when written; a null name means the name of the last Load. The file is replaced whole: a
    // temporary file beside it is written and renamed over it.
    int Save(const char* fileName);

    // The value as stored when the key exists and its trimmed value is neither empty nor starts
    // with a line end; else the default ("" for null).
    std::string GetString(const char* section, const char* key, const char* defaultValue);
    // atoi of the value when the key exists (0 for an empty value), else the default.
    int GetInt(const char* section, const char* key, int defaultValue);
    // Only for an existing key; a null comment keeps the key's trailing comment.
    bool SetInt(const char* section, const char* key, int value, const char* comment);
    // Only for a new key: 0 when the key or value is null or the key exists in that section (any
    // section for a null section name). A missing section is appended; a null section name means
    // the first section. 1 when added.
    int AddString(const char* section, const char* key, const char* value, const char* comment);
    int AddInt(const char* section, const char* key, int value, const char* comment);
    // Null section: every section in order. Names compare exactly; the first match wins.
    SKey* FindKey(const char* section, const char* key);
    void Clear();

    const std::list<SSection>& Sections() const { return m_sections; }
    const std::string& FileName() const { return m_fileName; }
    char CommentChar() const { return m_commentChar; }

    // Blanks, tabs, CR and LF.
    static std::string Trim(const std::string& text);
    static std::string TrimLeft(const std::string& text);
    static std::string TrimRight(const std::string& text);

private:
    SSection* FindSection(const char* name);
    void ParseLine(const std::string& line, SSection*& current, std::string& pending);

    std::string m_fileName;
    char m_commentChar;
    std::list<SSection> m_sections;  // lists: key pointers handed out stay valid as the document grows
};
