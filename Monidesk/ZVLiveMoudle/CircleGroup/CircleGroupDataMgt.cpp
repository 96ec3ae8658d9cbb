/*
 * Keeps the camera tour groups and schemes of the logged-in user in two text files and uploads
 * them. Tables become text through TourText and WriteTourText; they come back through CIniFile and
 * the two table readers. A save writes its own file, then reads both files from disk and sends
 * them together, so the upload depends on both being there. Groups have to be loaded before
 * schemes, because a scheme's channels are checked against the group table. The folder override is
 * shared by the whole process and guarded by a lock, while the tables belong to one manager and
 * have no lock.
 */
#include "ZVLiveMoudle/CircleGroup/CircleGroupDataMgt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "MainControl/MainControl.h"
#include "MonideskUtil.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "Vmsclient/ROZediv_SDK.h"
#include "ZVDataMgt/CircleSchemaInfo.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/ClientTrace.h"
#include "MonideskBase/IniFile.h"

namespace ZV_Live_Moudle {

namespace {

// TourText puts this before the remark on a key line, CIniFile gets it for reading, and
// IsStorableCircleName refuses it in names as a literal '@'; change all three together.
constexpr char kCommentChar = '@';
const char kDefaultSplitName[] = "16分屏";

std::mutex& FolderLock() {
    static std::mutex lock;
    return lock;
}
std::string& FolderOverride() {
    static std::string folder;
    return folder;
}

// A user name as a part of a file name: no separators, no way up.
std::string CleanUserNamePart(const std::string& name) {
    // "a/../b" becomes "a___b": one '_' for each separator and one for the pair of dots. A single
    // dot stays.
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' || name[i] == '/') {
            out += '_';
        } else if (name.compare(i, 2, "..") == 0) {
            out += '_';
            ++i;
        } else {
            out += name[i];
        }
    }
    return out;
}

// With no main control the name is empty and the group file is "GroupConfigBy.cfg". The name is
// asked for at each call, so the paths follow a change of user.
std::string LoggedInUser() {
    CMainControl* control = CMainControl::GetInstance();
    return control ? CleanUserNamePart(control->GetUserName()) : std::string();
}

// Writes the whole text beside the target and renames it over the target, so that a failed write
// leaves the old file as it was.
bool WriteWhole(const std::string& path, const char* data, size_t size) {
    static std::atomic<unsigned> counter{0};
    // Process id and counter keep the names of parallel writers apart, and O_EXCL refuses a
    // leftover of the same name. The file lies beside the target because rename() cannot cross
    // file systems.
    const std::string temp = path + "." + std::to_string(getpid()) + "." + std::to_string(++counter) + ".tmp";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < size) {
        // write() may take a part: after 4096 of 5000 bytes the next round sends the other 904. An
        // interrupted call is repeated; a result of 0 counts as failure, so the loop cannot spin.
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    // close() can report a late write error, so it is checked before the rename replaces the old
    // file.
    if (close(fd) != 0) ok = false;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

// Creates the tour folder, not the folder of path, so path has to lie directly in GetFolder().
bool WriteTourText(const std::string& path, const std::string& text) {
    if (MakeDirectoryPath(CCircleGroupDataMgt::GetFolder().c_str()) != 0) {
        CLIENT_TRACE(1, ZV_A("创建轮巡配置目录失败"));
        return false;
    }
    if (!WriteWhole(path, text.data(), text.size())) {
        CLIENT_TRACE(1, ZV_A("写入轮巡配置文件失败: %s"), path.c_str());
        return false;
    }
    return true;
}

// The file's bytes followed by one zero byte; false when it cannot be read.
bool ReadBack(const std::string& path, std::string& out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    // fread() returns 0 at the end and on an error alike; ferror() keeps a partly read file from
    // passing as whole.
    const bool ok = !ferror(f);
    fclose(f);
    out.push_back('\0');
    return ok;
}

// ---- the text of the files ----

class TourText {
public:
    // Ends the block before it with an empty line if that block had keys. Keys written before the
    // first Section() belong to no named section; the readers look them up under "".
    void Section(const std::string& name) {
        EndSection();
        m_text += "[" + name + "]\r\n";
    }
    void Key(const std::string& key, const std::string& value, const char* comment) {
        // The value is not escaped, so a name has to pass IsStorableCircleName first. That
        // function adds up the same pieces of the line and must follow a change of this layout.
        m_text += key + " = " + value + "\t" + kCommentChar + " " + ZV_A(comment) + "\r\n";
        m_open = true;
    }
    void Key(const std::string& key, int value, const char* comment) { Key(key, std::to_string(value), comment); }
    std::string Finish() {
        EndSection();
        return m_text;
    }

private:
    void EndSection() {
        if (m_open) m_text += "\r\n";
        m_open = false;
    }
    std::string m_text;
    bool m_open = false;
};

std::string Numbered(const char* prefix, int n) {
    return prefix + std::to_string(n);
}
std::string Numbered(const char* prefix, int i, int j) {
    return prefix + std::to_string(i) + "_" + std::to_string(j);
}

// Named sections of the document.
int SectionCount(const CIniFile& doc) {
    int count = 0;
    for (const CIniFile::SSection& s : doc.Sections()) count += s.name.empty() ? 0 : 1;
    return count;
}

// Keys of the section whose names begin with prefix.
int KeyCount(const CIniFile& doc, const std::string& section, const char* prefix) {
    int count = 0;
    for (const CIniFile::SSection& s : doc.Sections()) {
        if (s.name != section) continue;
        // rfind(prefix, 0) matches at the start of the name and nowhere else: "GroupID_" counts
        // "GroupID_1" but not "GroupDisp_1".
        for (const CIniFile::SKey& k : s.keys) count += k.name.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

// A count from the file, bounded by what the file can hold.
int Bounded(int value, int limit) {
    // A stored 1000 with a limit of 3 gives 3, and -5 gives 0. Raising a negative limit to 0 keeps
    // the bounds in the order std::clamp requires.
    return std::clamp(value, 0, std::max(limit, 0));
}

}  // namespace

// ---- helpers ----

int MakeDirectoryPath(const char* path) {
    if (!path) return 0;
    std::string p(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    // The closing '/' lets the loop reach the last folder: "/a/b" becomes "/a/b/", and the loop
    // tries "/a", then "/a/b". The search starts at 1 to skip the root's slash.
    if (p.empty() || p.back() != '/') p += '/';
    for (size_t at = p.find('/', 1); at != std::string::npos; at = p.find('/', at + 1)) {
        const std::string folder = p.substr(0, at);
        struct stat st {};
        if (stat(folder.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            return -1;
        }
        // EEXIST is accepted because another process may make the folder between stat() and
        // mkdir().
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    }
    return 0;
}

std::string WStringToString(const std::wstring& wide) {
    return WideToAnsi(wide);
}

bool IsStorableCircleName(const std::string& ansiName, const char* key, const char* comment) {
    if (ansiName.find_first_of("@\r\n") != std::string::npos) return false;
    // Counted in bytes: " = " is 3, the tab with "@ " 3, CR LF 2. The 9-byte key "GroupName" with
    // an 8-byte remark takes 25, so a name of 230 bytes fits and one of 231 does not.
    const size_t line = strlen(key) + 3 + ansiName.size() + 3 + strlen(ZV_A(comment)) + 2;
    return line <= kCircleMaxLine;
}

// ---- names and places ----

std::string CCircleGroupDataMgt::GetGroupConfigFileName() {
    return "GroupConfigBy" + LoggedInUser() + ".cfg";
}

std::string CCircleGroupDataMgt::GetSchemaConfigFileName() {
    return "SchemaConfigBy" + LoggedInUser() + ".cfg";
}

std::string CCircleGroupDataMgt::GetFolder() {
    {
        std::lock_guard<std::mutex> guard(FolderLock());
        // The text is copied into the return value while the lock is still held.
        if (!FolderOverride().empty()) return FolderOverride();
    }
    return WStringToString(GetModuleDir() + L"GroupConfig");
}

std::string CCircleGroupDataMgt::GetGroupConfigPath() {
    return GetFolder() + "/" + GetGroupConfigFileName();
}

std::string CCircleGroupDataMgt::GetSchemaConfigPath() {
    return GetFolder() + "/" + GetSchemaConfigFileName();
}

void CCircleGroupDataMgt::SetFolderForTest(const std::string& folder) {
    std::lock_guard<std::mutex> guard(FolderLock());
    FolderOverride() = folder;
}

int CCircleGroupDataMgt::PaneCountOf(int xSplit, int ySplit) {
    if (xSplit == 0) return ySplit;
    // Multiplied in 64 bits, then limited to the int range: 4 x 4 gives 16, and 100000 x 100000
    // gives INT_MAX instead of overflowing.
    const long long panes = static_cast<long long>(xSplit) * ySplit;
    return static_cast<int>(std::clamp<long long>(panes, INT_MIN, INT_MAX));
}

// ---- life ----

CCircleGroupDataMgt::CCircleGroupDataMgt(bool download) {
    // Both tables start empty with either value; they are filled by LoadGroupData() and then
    // LoadSchemaData().
    if (!download) return;
    void* login = CVideoSDKMgt::GetInstance()->GetLoginHandle();
    // The files stay as they are when the platform has no copy or refuses.
    if (login) ROZediv_SDK_GetGroupCircleInfo(login, &CCircleGroupDataMgt::GetGroupCircleInfoCallBack, this);
}

CCircleGroupDataMgt::~CCircleGroupDataMgt() = default;

void CCircleGroupDataMgt::GetGroupCircleInfoCallBack(const char* groupText, int groupLength, const char* schemaText,
                                                     int schemaLength, void* user) {
    // user is tested for null and not used otherwise: the texts go to the files, and the tables in
    // memory change at the next load.
    if (!user) return;
    if (MakeDirectoryPath(GetFolder().c_str()) != 0) {
        CLIENT_TRACE(1, ZV_A("创建轮巡配置目录失败"));
        return;
    }
    // Up to the first NUL: the upload pads its texts with one, which must not pile up.
    auto text = [](const char* data, int length) {
        if (!data || length <= 0) return std::string();
        const char* end = static_cast<const char*>(memchr(data, '\0', static_cast<size_t>(length)));
        return std::string(data, end ? static_cast<size_t>(end - data) : static_cast<size_t>(length));
    };
    if (!WriteTourText(GetGroupConfigPath(), text(groupText, groupLength))) return;
    WriteTourText(GetSchemaConfigPath(), text(schemaText, schemaLength));
}

// ---- reading ----

void CCircleGroupDataMgt::ReadGroupTable(CIniFile& doc, CircleGroupTable& out) {
    // GroupCount 5 in a file with three sections gives 3 rounds. Sections are looked up by number
    // from 1, so gaps in the numbering are not searched past the count.
    const int count = Bounded(doc.GetInt("", "GroupCount", 0), SectionCount(doc));
    for (int n = 1; n <= count; ++n) {
        const std::string section = Numbered("Group_", n);
        auto group = std::make_shared<SCircleGroup>();
        group->GroupName = doc.GetString(section.c_str(), "GroupName", section.c_str());
        group->GroupID = doc.GetInt(section.c_str(), "GroupID", -1);
        group->ChannelCount = Bounded(doc.GetInt(section.c_str(), "ChannelCount", 0), KeyCount(doc, section, "ChannelID_"));
        for (int m = 1; m <= group->ChannelCount; ++m)
            group->ChannelIDs.push_back(doc.GetString(section.c_str(), Numbered("ChannelID_", m).c_str(), ""));
        out.emplace(group->GroupID, group);  // the first of an id stays
    }
}

void CCircleGroupDataMgt::ReadSchemaTable(CIniFile& doc, const CircleGroupTable& groups, CircleSchemaTable& out) {
    const int count = Bounded(doc.GetInt("", "SchemaCount", 0), SectionCount(doc));
    for (int n = 1; n <= count; ++n) {
        const std::string section = Numbered("Schema_", n);
        const char* s = section.c_str();
        auto schema = std::make_shared<SCircleSchema>();
        schema->SchemaName = doc.GetString(s, "SchemaName", s);
        schema->SchemaID = doc.GetInt(s, "SchemaID", -1);
        schema->TimeInterval = doc.GetInt(s, "TimeInterval", 30);
        schema->GroupCircleMode = doc.GetInt(s, "GroupCircleMode", 0);
        schema->SplitName = doc.GetString(s, "SplitName", ZV_A(kDefaultSplitName));
        schema->XSplit = doc.GetInt(s, "XSplit", 4);
        schema->YSplit = doc.GetInt(s, "YSplit", 4);
        schema->PaneCount = PaneCountOf(schema->XSplit, schema->YSplit);
        // One entry is added per round, even for a group no longer in the group table, which then
        // has no channels. GroupNum therefore equals Groups.size() after a load.
        schema->GroupNum = Bounded(doc.GetInt(s, "GroupNum", 0), KeyCount(doc, section, "GroupID_"));
        for (int i = 1; i <= schema->GroupNum; ++i) {
            auto group = std::make_shared<SCircleSchemaGroup>();
            group->GroupID = doc.GetInt(s, Numbered("GroupID_", i).c_str(), -1);
            group->GroupDisp = doc.GetInt(s, Numbered("GroupDisp_", i).c_str(), -1);
            auto found = groups.find(group->GroupID);
            if (found != groups.end() && found->second) {
                const SCircleGroup& g = *found->second;
                // Keeps begin() + channels inside the vector when a group's ChannelCount is larger
                // than its list.
                const int channels = Bounded(g.ChannelCount, static_cast<int>(g.ChannelIDs.size()));
                const std::set<std::string> allowed(g.ChannelIDs.begin(), g.ChannelIDs.begin() + channels);
                for (int j = 1; j <= channels; ++j) {
                    const std::string id = doc.GetString(s, Numbered("ChannelID_", i, j).c_str(), "");
                    // With A and B in the group and A and C saved in the scheme, A is kept and C
                    // is dropped.
                    if (!allowed.count(id)) continue;  // no longer in the group
                    group->Channels.push_back(
                        SCircleSchemaChannel{id, doc.GetInt(s, Numbered("ChannelDisp_", i, j).c_str(), -1)});
                }
            }
            schema->Groups.push_back(group);
        }
        out.emplace(schema->SchemaID, schema);
    }
}

void CCircleGroupDataMgt::LoadGroupData() {
    if (MakeDirectoryPath(GetFolder().c_str()) != 0) {
        CLIENT_TRACE(1, ZV_A("创建轮巡配置目录失败"));
        return;
    }
    // Cleared before the file is opened, so a failed read leaves the table empty. If the folder
    // cannot be made, the earlier entries remain.
    m_groups.clear();
    CIniFile doc(kCommentChar);
    if (!doc.Load(GetGroupConfigPath().c_str(), kCommentChar)) {
        CLIENT_TRACE(1, ZV_A("读取轮巡分组信息错误"));
        return;
    }
    ReadGroupTable(doc, m_groups);
}

void CCircleGroupDataMgt::LoadSchemaData() {
    if (MakeDirectoryPath(GetFolder().c_str()) != 0) {
        CLIENT_TRACE(1, ZV_A("创建轮巡配置目录失败"));
        return;
    }
    m_schemas.clear();
    CIniFile doc(kCommentChar);
    if (!doc.Load(GetSchemaConfigPath().c_str(), kCommentChar)) return;
    // Uses m_groups as it stands: with no groups loaded the schemes still appear, but their groups
    // have no channels.
    ReadSchemaTable(doc, m_groups, m_schemas);
}

// ---- writing ----

std::string CCircleGroupDataMgt::GroupFileText(const CircleGroupTable& table) {
    TourText text;
    text.Key("GroupCount", static_cast<int>(table.size()), "分组个数");
    int n = 0;
    for (const auto& entry : table) {
        const SCircleGroup& g = *entry.second;
        // Numbered by place in the map, which is ordered by id: groups 3 and 7 become Group_1 and
        // Group_2, and the ids themselves live on in the GroupID keys.
        text.Section(Numbered("Group_", ++n));
        text.Key("GroupName", g.GroupName, "分组名称");
        text.Key("GroupID", g.GroupID, "分组的唯一ID");
        text.Key("ChannelCount", g.ChannelCount, "分组包含通道个数");
        int m = 0;
        for (const std::string& id : g.ChannelIDs) text.Key(Numbered("ChannelID_", ++m), id, "通道ID");
    }
    return text.Finish();
}

std::string CCircleGroupDataMgt::SchemaFileText(const CircleSchemaTable& table) {
    TourText text;
    text.Key("SchemaCount", static_cast<int>(table.size()), "轮巡配置方案个数");
    int n = 0;
    for (const auto& entry : table) {
        const SCircleSchema& s = *entry.second;
        text.Section(Numbered("Schema_", ++n));
        text.Key("SchemaName", s.SchemaName, "轮巡方案的名称");
        text.Key("SchemaID", s.SchemaID, "轮巡方案的唯一ID");
        text.Key("TimeInterval", s.TimeInterval, "轮巡间隔时间");
        // Taken from the record, not from Groups.size(). The reader stops at GroupNum, so code
        // that adds or removes groups has to keep the two equal.
        text.Key("GroupNum", s.GroupNum, "轮巡方案包含的分组个数");
        text.Key("GroupCircleMode", s.GroupCircleMode, "轮巡模式");
        text.Key("SplitName", s.SplitName, "分屏模式");
        text.Key("XSplit", s.XSplit, "x方向划分");
        text.Key("YSplit", s.YSplit, "y方向划分");
        int i = 0;
        for (const auto& group : s.Groups) {
            ++i;
            text.Key(Numbered("GroupID_", i), group->GroupID, "分组的唯一ID");
            text.Key(Numbered("GroupDisp_", i), group->GroupDisp, "分组播放的窗口ID");
            int j = 0;
            for (const SCircleSchemaChannel& c : group->Channels) {
                ++j;
                // Both numbers start at 1: "ChannelID_2_3" is the third channel of the scheme's
                // second group. ReadSchemaTable builds the same names.
                text.Key(Numbered("ChannelID_", i, j), c.ChannelID, "通道ID");
                text.Key(Numbered("ChannelDisp_", i, j), c.ChannelDisp, "通道播放窗口ID");
            }
        }
    }
    return text.Finish();
}

// CIRCLE_SAVE_OK means that the group file was written; a refused upload changes neither the
// result nor the takeover. Taking over copies shared pointers, so both tables then refer to the
// same records.
int CCircleGroupDataMgt::SaveGroupData(const CircleGroupTable& table) {
    if (!WriteTourText(GetGroupConfigPath(), GroupFileText(table))) return CIRCLE_SAVE_WRITE_FAILED;
    // Without the other file (none saved yet) nothing is uploaded and the table is not taken over.
    if (ThreadProcSaveCircleSchema() == 0 && &table != &m_groups) m_groups = table;
    return CIRCLE_SAVE_OK;
}

int CCircleGroupDataMgt::SaveSchemaData(const CircleSchemaTable& table) {
    // Compares each pair once, before anything is written: four schemes take six comparisons.
    // Names have to match byte for byte to count as the same.
    for (auto a = table.begin(); a != table.end(); ++a) {
        for (auto b = std::next(a); b != table.end(); ++b) {
            if (a->second->SchemaName == b->second->SchemaName) return CIRCLE_SAVE_SAME_NAME;
        }
    }
    if (!WriteTourText(GetSchemaConfigPath(), SchemaFileText(table))) return CIRCLE_SAVE_WRITE_FAILED;
    if (ThreadProcSaveCircleSchema() == 0 && &table != &m_schemas) m_schemas = table;
    return CIRCLE_SAVE_OK;
}

// Runs on the caller's thread. A save holds one table but the platform takes both texts, so both
// come from disk. Both reads are tried before giving up, so that each failure gets its own trace.
int CCircleGroupDataMgt::ThreadProcSaveCircleSchema() {
    std::string schema, group;
    const bool schemaRead = ReadBack(GetSchemaConfigPath(), schema);
    if (!schemaRead) CLIENT_TRACE(1, ZV_A("打开轮巡方案文件失败！"));
    const bool groupRead = ReadBack(GetGroupConfigPath(), group);
    if (!groupRead) CLIENT_TRACE(1, ZV_A("打开分组方案文件失败！"));
    if (!schemaRead || !groupRead) return 1;
    // The lengths sent are the sizes on disk plus the closing zero byte.
    void* login = CVideoSDKMgt::GetInstance()->GetLoginHandle();
    // Without a login the SDK is not called. That case and a refused upload are traced and still
    // give 0, because the result tells whether the files were read.
    if (!login || ROZediv_SDK_SaveGroupCircleInfo(login, group.data(), static_cast<int>(group.size()),
                                                  schema.data(), static_cast<int>(schema.size())) != 0)
        CLIENT_TRACE(1, ZV_A("保存轮巡方案失败！"));
    return 0;
}

// ---- the live tour's source ----

int CCircleGroupDataMgt::FindTourSchema(int schemaId, SCircleSchemaInfo& out) {
    // false leaves out the download, so the tour comes from the files as they are on disk.
    CCircleGroupDataMgt data(false);
    data.LoadGroupData();
    data.LoadSchemaData();
    auto found = data.m_schemas.find(schemaId);
    if (found == data.m_schemas.end()) return 2;
    const SCircleSchema& s = *found->second;
    out.nSchemaID = s.SchemaID;
    out.nInterval = s.TimeInterval;
    out.strName = s.SchemaName;
    out.channels.clear();
    // A group on pane 2 with channel A on pane 0 and B on pane 1 gives (2, A), (2, B) in parallel
    // mode and (0, A), (1, B) in series. A mode other than 1 counts as parallel.
    for (const auto& group : s.Groups) {
        for (const SCircleSchemaChannel& c : group->Channels)
            out.channels.emplace_back(s.GroupCircleMode == 1 ? c.ChannelDisp : group->GroupDisp, c.ChannelID);
    }
    return 0;
}

}  // namespace ZV_Live_Moudle
