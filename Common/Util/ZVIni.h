#pragma once
// INI file reader and writer. Keeps the file's text (comments and layout) beside the parsed map so
// that edits can be written back without disturbing the rest of the file.
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ZVToolbeltExport.h"

class ZV_TOOLBELT_API ZVIni {
public:
    enum ErrorCode {
        E_SUCCESS = 0,
        E_SECTION_EXIST = 1,  // Parse: first header names a section already held
        E_SECTION_NOT_FOUND = 2,
        E_KEY_EXIST = 3,
        E_KEY_NOT_FOUND = 4,
        E_FILE = 5,  // cannot open, read or write the file, or no path
        E_NULL_ARG = 6,
        E_FORMAT = 7,           // Parse: text before the first section, or a broken header
        E_UNWRITABLE_TEXT = 8,  // edit: a text the file could not read back as given
    };
    typedef std::map<std::string, std::string> KeyValueMap;
    typedef std::map<std::string, KeyValueMap> SectionMap;

    explicit ZVIni(const char* path);
    ~ZVIni();
    ZVIni(const ZVIni&) = delete;
    ZVIni& operator=(const ZVIni&) = delete;

    ErrorCode Parse();

    int GetInt(const char* section, const char* key, int def) const;
    bool GetBool(const char* section, const char* key, bool def) const;
    double GetDouble(const char* section, const char* key, double def) const;
    // The stored text; valid until that value is changed or deleted or the object is destroyed.
    const char* GetString(const char* section, const char* key, const char* def) const;
    KeyValueMap GetSetion(const char* section) const;

    ErrorCode Add(const char* section, const char* key, const char* value);
    ErrorCode Add(const char* section, const char* text);
    ErrorCode Set(const char* section, const char* key, const char* value);
    ErrorCode DeleteKey(const char* section, const char* key);
    ErrorCode DeleteSection(const char* section);
    // A null path saves to the path given at construction.
    ErrorCode SaveToFile(const char* path);

private:
    struct KeyLine;
    ErrorCode parseKeyValue(std::string& block, std::string section);
    int getSectionPosition(const std::string& section) const;
    bool getKeyPosition(const std::string& section, const std::string& key, KeyLine& found) const;
    ErrorCode addToMap(const std::string& section, const std::string& key, const std::string& value);
    ErrorCode setToMap(const std::string& section, const std::string& key, const std::string& value);
    ErrorCode deleteToMap(const std::string& section, const std::string& key);
    ErrorCode deleteToMap(const std::string& section);
    ErrorCode addLine(const char* section, const std::string& line);
    static std::string trim(const std::string& text);
    static std::string trimLeft(const std::string& text);
    static std::string trimRight(const std::string& text);

    std::string m_strPath;
    // The kept text, one entry per section block (a header line up to the next header); the
    // first block also holds the comments before the first header.
    std::vector<std::string> m_blocks;
    std::ifstream m_stream;
    SectionMap* _pMapSectionKeyValue;
};
