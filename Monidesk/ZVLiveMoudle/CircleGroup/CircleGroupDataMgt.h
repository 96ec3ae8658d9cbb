#pragma once
// CCircleGroupDataMgt: the tour groups and schemes in memory, stored per user as two INI-style
// files (GBK, CR LF) in the folder GroupConfig beside the module, with a copy of both texts on the
// platform: downloaded when the manager is made, uploaded after every save. Paths are absolute;
// the process's current directory is never changed. One thread at a time (the editor's).
#include <string>

#include "ZVLiveMoudle/CircleGroup/CircleGroupData.h"

class CIniFile;
struct SCircleSchemaInfo;

namespace ZV_Live_Moudle {

// Results of the saves.
enum ECircleSaveResult {
    CIRCLE_SAVE_OK = 0,
    CIRCLE_SAVE_SAME_NAME = 1,     // two schemes share a name: nothing written
    CIRCLE_SAVE_WRITE_FAILED = 2,  // the folder or the file could not be written: nothing uploaded
};

// The longest line the tour files may hold; a name that would make its line longer is refused.
constexpr size_t kCircleMaxLine = 255;

class CCircleGroupDataMgt {
public:
    // download: fetch the platform's copy into the tour files (when logged in).
    explicit CCircleGroupDataMgt(bool download = true);
    ~CCircleGroupDataMgt();
    CCircleGroupDataMgt(const CCircleGroupDataMgt&) = delete;
    CCircleGroupDataMgt& operator=(const CCircleGroupDataMgt&) = delete;

    // Rebuild the tables from the files; a missing file leaves the table empty.
    void LoadGroupData();
    // Needs the group table: load the groups first.
    void LoadSchemaData();
    // Write the table, upload both files and, when the table is not the manager's own, take its
    // entries over. ECircleSaveResult.
    int SaveGroupData(const CircleGroupTable& table);
    int SaveSchemaData(const CircleSchemaTable& table);
    // Reads both files back and uploads them: 0 when both were read, else 1.
    int ThreadProcSaveCircleSchema();

    const CircleGroupTable& GetGroupTable() const { return m_groups; }
    const CircleSchemaTable& GetSchemaTable() const { return m_schemas; }

    // The download's callback: writes the two texts into the tour files, each up to its first NUL.
    static void GetGroupCircleInfoCallBack(const char* groupText, int groupLength, const char* schemaText,
                                           int schemaLength, void* user);

    // File names (the user's name inserted before ".cfg") and the absolute paths.
    static std::string GetGroupConfigFileName();
    static std::string GetSchemaConfigFileName();
    static std::string GetFolder();
    static std::string GetGroupConfigPath();
    static std::string GetSchemaConfigPath();

    // The scheme of the live tour: its interval and its groups' channels in group order, each
    // with its pane (GroupDisp in parallel mode, ChannelDisp in series) as position. 0, or 2
    // when the scheme file does not hold the id.
    static int FindTourSchema(int schemaId, SCircleSchemaInfo& out);

    // The texts the files hold.
    static std::string GroupFileText(const CircleGroupTable& table);
    static std::string SchemaFileText(const CircleSchemaTable& table);
    // Tables from loaded documents; counts are bounded by the lines present.
    static void ReadGroupTable(CIniFile& doc, CircleGroupTable& out);
    static void ReadSchemaTable(CIniFile& doc, const CircleGroupTable& groups, CircleSchemaTable& out);
    // PaneCount of a split: XSplit x YSplit, or YSplit when XSplit is 0.
    static int PaneCountOf(int xSplit, int ySplit);

    // Tests put the tour folder elsewhere; an empty text goes back to the module's folder.
    static void SetFolderForTest(const std::string& folder);

private:
    bool WriteTourFile(const std::string& path, const std::string& text);

    CircleSchemaTable m_schemas;
    CircleGroupTable m_groups;
};

// Creates the folder and every missing folder above it ('\' taken as '/'): 0, or -1 when one
// cannot be made. A null path: 0.
int MakeDirectoryPath(const char* path);
// Wide text to the ANSI code page.
std::string WStringToString(const std::wstring& wide);
// A name the tour files can hold and read back: no '@' byte, no line end, and its key line
// (key, " = ", name, the comment) within kCircleMaxLine bytes.
bool IsStorableCircleName(const std::string& ansiName, const char* key, const char* comment);

}  // namespace ZV_Live_Moudle
