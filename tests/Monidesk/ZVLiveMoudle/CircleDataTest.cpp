// The tour files: their bytes read back by python's gbk codec, the defaults and bounds of the
// reader, the saves' refusals and failures, and the platform copy through the SDK's test double.
#include <gtest/gtest.h>

#include <sstream>

#include "MonideskTestUtil.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "VmsclientFake.h"
#include "ZVDataMgt/CircleSchemaInfo.h"
#include "ZVLiveMoudle/CircleGroup/CircleGroupDataMgt.h"
#include "zv_test_support.h"

namespace {

using namespace ZV_Live_Moudle;

// Builds a group as an editor would hand it to a save. Names are written here as UTF-8 literals
// and turned into GBK, the encoding the files and tables hold.
std::shared_ptr<SCircleGroup> Group(int id, const std::string& name, std::vector<std::string> channels) {
    auto g = std::make_shared<SCircleGroup>();
    g->GroupID = id;
    g->GroupName = zvtest::Gbk(name);
    // Counted before the move below, which would leave the vector with nothing to count.
    g->ChannelCount = static_cast<int>(channels.size());
    g->ChannelIDs = std::move(channels);
    return g;
}

std::shared_ptr<SCircleSchemaGroup> SchemeGroup(int id, int disp, std::vector<SCircleSchemaChannel> channels) {
    auto g = std::make_shared<SCircleSchemaGroup>();
    g->GroupID = id;
    g->GroupDisp = disp;
    g->Channels = std::move(channels);
    return g;
}

// Builds a scheme with a fixed 4-pane split, so tests vary only id, name, interval and groups.
// XSplit 0 with YSplit 4 still means 4 panes here: PaneCount is not the product of the two.
std::shared_ptr<SCircleSchema> Scheme(int id, const std::string& name, int interval,
                                      std::vector<std::shared_ptr<SCircleSchemaGroup>> groups) {
    auto s = std::make_shared<SCircleSchema>();
    s->SchemaID = id;
    s->SchemaName = zvtest::Gbk(name);
    s->TimeInterval = interval;
    s->GroupNum = static_cast<int>(groups.size());
    s->Groups = std::move(groups);
    s->SplitName = zvtest::Gbk("4分屏");
    s->XSplit = 0;
    s->YSplit = 4;
    s->PaneCount = 4;
    return s;
}

// "section|key|value|comment" per key line, by python's gbk codec; every line must end in CR LF.
std::vector<std::string> PythonRead(const std::string& path) {
    // newline='' stops python from translating line ends, so the assert sees the real CR LF. A key
    // line must hold " = " and then a tab, "@" and a space; otherwise the unpacking raises and the
    // exit code is not 0. For example "GroupID = 1", tab, "@ 分组的唯一ID" under [Group_1] prints
    // "Group_1|GroupID|1|分组的唯一ID". Keys ahead of the first section print with nothing before the
    // first bar.
    static const char kParser[] =
        "import sys\n"
        "sec = ''\n"
        "for raw in open(sys.argv[1], encoding='gbk', newline=''):\n"
        "    assert raw.endswith('\\r\\n'), repr(raw)\n"
        "    line = raw[:-2]\n"
        "    if line.startswith('['): sec = line[1:line.index(']')]\n"
        "    elif line:\n"
        "        key, rest = line.split(' = ', 1)\n"
        "        value, comment = rest.split('\\t@ ', 1)\n"
        "        print(f'{sec}|{key}|{value}|{comment}')\n";
    // The script's output is forced to UTF-8, so its lines compare equal to the literals in this
    // source whatever the locale.
    const zvtest::ProcessResult r =
        zvtest::RunProcess({zvtest::Python(), "-c", kParser, path}, "", {"PYTHONIOENCODING=utf-8"});
    // EXPECT, not ASSERT: gtest's fatal checks need a function that returns void.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// md5sum prints the path after the digest, so two results are comparable only for the same path. A
// file that cannot be read gives an empty string, which a caller must rule out before comparing.
std::string Md5(const std::string& path) {
    return zvtest::RunProcess({"md5sum", path}).out;
}

// The folder override, the login handle and the fake's call record are shared by the whole
// process, so they are reset both before and after each test.
class CircleData : public ::testing::Test {
protected:
    void SetUp() override {
        vmsfake::Reset();
        CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
        // The folder is only named here, not made. A save makes it on its own, while tests that
        // write files by hand make it first.
        CCircleGroupDataMgt::SetFolderForTest(dir.File("GroupConfig"));
    }
    void TearDown() override {
        CCircleGroupDataMgt::SetFolderForTest("");
        CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
        vmsfake::Reset();
    }
    // Two groups and one scheme of both, written by a manager.
    void SaveSample(CCircleGroupDataMgt& data) {
        // The channel ids here match those in the schemes below; a scheme channel that its group
        // lacks would be dropped on loading.
        CircleGroupTable groups{{1, Group(1, "前门", {"1_1_1_1_101", "1_1_2_1_101"})},
                                {2, Group(2, "Back", {"1_1_3_1_101"})}};
        CircleSchemaTable schemes{
            {1, Scheme(1, "白天", 15,
                       {SchemeGroup(1, 2, {{"1_1_1_1_101", -1}, {"1_1_2_1_101", 3}}),
                        SchemeGroup(2, -1, {{"1_1_3_1_101", -1}})})}};
        // Groups go first: the upload test counts on no scheme file being there yet at this point.
        // A failed ASSERT leaves only this helper, and the calling test runs on.
        ASSERT_EQ(data.SaveGroupData(groups), CIRCLE_SAVE_OK);
        ASSERT_EQ(data.SaveSchemaData(schemes), CIRCLE_SAVE_OK);
    }
    zvtest::TempDir dir;
};

TEST_F(CircleData, FilesHoldCrLfGbkKeyLinesThatPythonReadsBack) {
    // false keeps the constructor from downloading the platform's copy.
    CCircleGroupDataMgt data(false);
    SaveSample(data);
    EXPECT_EQ(CCircleGroupDataMgt::GetGroupConfigFileName(), "GroupConfigBy.cfg");
    EXPECT_EQ(CCircleGroupDataMgt::GetSchemaConfigFileName(), "SchemaConfigBy.cfg");
    const std::string groupFile = dir.File("GroupConfig/GroupConfigBy.cfg");
    // The group file is compared byte for byte, which also pins the empty line after the count and
    // after each section; the python reader skips empty lines.
    EXPECT_EQ(zvtest::ReadFile(groupFile),
              zvtest::Gbk("GroupCount = 2\t@ 分组个数\r\n\r\n"
                          "[Group_1]\r\nGroupName = 前门\t@ 分组名称\r\nGroupID = 1\t@ 分组的唯一ID\r\n"
                          "ChannelCount = 2\t@ 分组包含通道个数\r\nChannelID_1 = 1_1_1_1_101\t@ 通道ID\r\n"
                          "ChannelID_2 = 1_1_2_1_101\t@ 通道ID\r\n\r\n"
                          "[Group_2]\r\nGroupName = Back\t@ 分组名称\r\nGroupID = 2\t@ 分组的唯一ID\r\n"
                          "ChannelCount = 1\t@ 分组包含通道个数\r\nChannelID_1 = 1_1_3_1_101\t@ 通道ID\r\n\r\n"));
    // Key suffixes are positions counted from 1: ChannelDisp_1_2 is the window of the second
    // channel in the scheme's first group, here 3.
    EXPECT_EQ(PythonRead(dir.File("GroupConfig/SchemaConfigBy.cfg")),
              (std::vector<std::string>{
                  "|SchemaCount|1|轮巡配置方案个数", "Schema_1|SchemaName|白天|轮巡方案的名称",
                  "Schema_1|SchemaID|1|轮巡方案的唯一ID", "Schema_1|TimeInterval|15|轮巡间隔时间",
                  "Schema_1|GroupNum|2|轮巡方案包含的分组个数", "Schema_1|GroupCircleMode|0|轮巡模式",
                  "Schema_1|SplitName|4分屏|分屏模式", "Schema_1|XSplit|0|x方向划分", "Schema_1|YSplit|4|y方向划分",
                  "Schema_1|GroupID_1|1|分组的唯一ID", "Schema_1|GroupDisp_1|2|分组播放的窗口ID",
                  "Schema_1|ChannelID_1_1|1_1_1_1_101|通道ID", "Schema_1|ChannelDisp_1_1|-1|通道播放窗口ID",
                  "Schema_1|ChannelID_1_2|1_1_2_1_101|通道ID", "Schema_1|ChannelDisp_1_2|3|通道播放窗口ID",
                  "Schema_1|GroupID_2|2|分组的唯一ID", "Schema_1|GroupDisp_2|-1|分组播放的窗口ID",
                  "Schema_1|ChannelID_2_1|1_1_3_1_101|通道ID", "Schema_1|ChannelDisp_2_1|-1|通道播放窗口ID"}));

    // And the reader gives the same tables back.
    CCircleGroupDataMgt again(false);
    // Groups load before schemes, because a scheme's channels are checked against the groups.
    again.LoadGroupData();
    again.LoadSchemaData();
    ASSERT_EQ(again.GetGroupTable().size(), 2u);
    EXPECT_EQ(again.GetGroupTable().at(1)->GroupName, zvtest::Gbk("前门"));
    EXPECT_EQ(again.GetGroupTable().at(1)->ChannelIDs, (std::vector<std::string>{"1_1_1_1_101", "1_1_2_1_101"}));
    const SCircleSchema& s = *again.GetSchemaTable().at(1);
    EXPECT_EQ(s.TimeInterval, 15);
    // The file has no key for the pane count, so the reader must have worked out the 4 from the
    // split.
    EXPECT_EQ(s.PaneCount, 4);
    ASSERT_EQ(s.Groups.size(), 2u);
    EXPECT_EQ(s.Groups[0]->GroupDisp, 2);
    // The vector counts from 0, so Channels[1] is what the file calls ChannelDisp_1_2.
    EXPECT_EQ(s.Groups[0]->Channels[1].ChannelDisp, 3);

    // An empty table: only the count and its empty line.
    ASSERT_EQ(data.SaveGroupData({}), CIRCLE_SAVE_OK);
    EXPECT_EQ(zvtest::ReadFile(groupFile), zvtest::Gbk("GroupCount = 0\t@ 分组个数\r\n\r\n"));
}

// Hand-written files with no comments, no empty lines and many keys left out: each missing key
// must fall back to its default instead of failing the load.
TEST_F(CircleData, StrippedFilesLoadWithDefaultsAndStaleChannelsDropOut) {
    ASSERT_EQ(MakeDirectoryPath(dir.File("GroupConfig").c_str()), 0);
    // Group_1 has no GroupName key and Group_2 has one without a value. Group_2 also carries id 7,
    // which tells the section number apart from the id.
    zvtest::WriteFile(dir.File("GroupConfig/GroupConfigBy.cfg"),
                      "GroupCount = 2\r\n[Group_1]\r\nGroupID = 1\r\nChannelCount = 2\r\nChannelID_1 = a\r\n"
                      "ChannelID_2 = b\r\n[Group_2]\r\nGroupName = \r\nGroupID = 7\r\n");
    // The scheme's second group refers to id 99, which no group has. Its channel "a" does exist,
    // but in group 1, so it must not be accepted for group 99.
    zvtest::WriteFile(dir.File("GroupConfig/SchemaConfigBy.cfg"),
                      "SchemaCount = 1\r\n[Schema_1]\r\nSchemaID = 4\r\nGroupNum = 2\r\nGroupID_1 = 1\r\n"
                      "ChannelID_1_1 = b\r\nChannelDisp_1_1 = 5\r\nChannelID_1_2 = gone\r\n"
                      "GroupID_2 = 99\r\nChannelID_2_1 = a\r\n");
    CCircleGroupDataMgt data(false);
    data.LoadGroupData();
    data.LoadSchemaData();
    const CircleGroupTable& groups = data.GetGroupTable();
    ASSERT_EQ(groups.size(), 2u);
    // The table is keyed by GroupID, while the default name is the section's: id 7 gets "Group_2",
    // not "Group_7".
    EXPECT_EQ(groups.at(1)->GroupName, "Group_1");
    EXPECT_EQ(groups.at(7)->GroupName, "Group_2");  // an empty value too
    EXPECT_EQ(groups.at(7)->ChannelCount, 0);
    const SCircleSchema& s = *data.GetSchemaTable().at(4);
    EXPECT_EQ(s.SchemaName, "Schema_1");
    EXPECT_EQ(s.TimeInterval, 30);
    EXPECT_EQ(s.GroupCircleMode, 0);
    // Without any split keys the scheme gets the 4 by 4 split of 16 panes.
    EXPECT_EQ(s.SplitName, zvtest::Gbk("16分屏"));
    EXPECT_EQ(s.XSplit, 4);
    EXPECT_EQ(s.YSplit, 4);
    EXPECT_EQ(s.PaneCount, 16);
    // The unknown group keeps its entry in the scheme; only its channels go.
    ASSERT_EQ(s.Groups.size(), 2u);
    // "gone" is no longer in group 1; group 99 does not exist.
    ASSERT_EQ(s.Groups[0]->Channels.size(), 1u);
    EXPECT_EQ(s.Groups[0]->Channels[0].ChannelID, "b");
    // The window number stays with its channel when a neighbour is dropped.
    EXPECT_EQ(s.Groups[0]->Channels[0].ChannelDisp, 5);
    EXPECT_TRUE(s.Groups[1]->Channels.empty());
    EXPECT_EQ(s.Groups[1]->GroupDisp, -1);
}

TEST_F(CircleData, CountsFromTheFileAreBoundedByItsLines) {
    ASSERT_EQ(MakeDirectoryPath(dir.File("GroupConfig").c_str()), 0);
    // The counts claim far more than the file holds, the first being the largest 32-bit int. A
    // reader that looped or reserved memory by them would hang or run out.
    zvtest::WriteFile(dir.File("GroupConfig/GroupConfigBy.cfg"),
                      "GroupCount = 2147483647\r\n[Group_1]\r\nGroupID = 3\r\nChannelCount = 2000000000\r\n"
                      "ChannelID_1 = a\r\n");
    zvtest::WriteFile(dir.File("GroupConfig/SchemaConfigBy.cfg"),
                      "SchemaCount = 99999999\r\n[Schema_1]\r\nSchemaID = 1\r\nGroupNum = 1000000000\r\n"
                      "GroupID_1 = 3\r\nChannelID_1_1 = a\r\n");
    CCircleGroupDataMgt data(false);
    data.LoadGroupData();
    data.LoadSchemaData();
    ASSERT_EQ(data.GetGroupTable().size(), 1u);
    const SCircleGroup& g = *data.GetGroupTable().at(3);
    // The count in memory is what was really read, 1, and not the 2000000000 of the file, so it
    // agrees with the vector.
    EXPECT_EQ(g.ChannelCount, 1);
    EXPECT_EQ(g.ChannelIDs.front(), "a");
    const SCircleSchema& s = *data.GetSchemaTable().at(1);
    EXPECT_EQ(s.GroupNum, 1);
    // Checked fatally, as the next line indexes the first group.
    ASSERT_FALSE(s.Groups.empty());
    ASSERT_EQ(s.Groups[0]->Channels.size(), 1u);
}

TEST_F(CircleData, DuplicateSchemeNamesWriteNothing) {
    CCircleGroupDataMgt data(false);
    SaveSample(data);
    const std::string groupSum = Md5(CCircleGroupDataMgt::GetGroupConfigPath());
    const std::string schemeSum = Md5(CCircleGroupDataMgt::GetSchemaConfigPath());
    // Without this, two failed md5sum runs would compare equal and the checks below would pass on
    // missing files.
    ASSERT_FALSE(groupSum.empty());
    // Set only after the sample is saved, so that its saves leave no upload on record. With a
    // login in place, the empty call list below shows that the refusal itself held the upload
    // back.
    CVideoSDKMgt::GetInstance()->SetLoginHandle(reinterpret_cast<void*>(0x77));
    // The ids differ and the names are the same, so only the name can cause the refusal.
    CircleSchemaTable twins{{1, Scheme(1, "新的轮巡方案", 30, {})}, {2, Scheme(2, "新的轮巡方案", 30, {})}};
    EXPECT_EQ(data.SaveSchemaData(twins), CIRCLE_SAVE_SAME_NAME);
    EXPECT_EQ(Md5(CCircleGroupDataMgt::GetGroupConfigPath()), groupSum);
    EXPECT_EQ(Md5(CCircleGroupDataMgt::GetSchemaConfigPath()), schemeSum);
    EXPECT_TRUE(vmsfake::CallsOf("SaveGroupCircleInfo").empty());
    // The refused table is not taken over in memory either: the manager still holds the sample's
    // scheme.
    EXPECT_EQ(data.GetSchemaTable().at(1)->SchemaName, zvtest::Gbk("白天"));
}

TEST_F(CircleData, AFailedWriteIsReportedAndNeitherUploadedNorTakenOver) {
    mdtest::TraceCapture traces;
    // Logged in, so that a missing upload is due to the failed write and not to a missing login.
    CVideoSDKMgt::GetInstance()->SetLoginHandle(reinterpret_cast<void*>(0x77));
    CCircleGroupDataMgt data(false);
    // A folder no one may create files in (root included), and one that cannot be made at all.
    for (const std::string& folder : {std::string("/proc/self"), dir.File("file/GroupConfig")}) {
        SCOPED_TRACE(folder);
        // A plain file stands where the second folder's parent should be, so that folder cannot be
        // made.
        zvtest::WriteFile(dir.File("file"), "not a folder");
        CCircleGroupDataMgt::SetFolderForTest(folder);
        CircleGroupTable groups{{1, Group(1, "A", {"x"})}};
        EXPECT_EQ(data.SaveGroupData(groups), CIRCLE_SAVE_WRITE_FAILED);
        EXPECT_EQ(data.SaveSchemaData({{1, Scheme(1, "S", 5, {})}}), CIRCLE_SAVE_WRITE_FAILED);
        // One manager serves both rounds, so a table wrongly taken over in the first would still
        // show in the second.
        EXPECT_TRUE(data.GetGroupTable().empty());
        EXPECT_TRUE(data.GetSchemaTable().empty());
    }
    EXPECT_TRUE(vmsfake::CallsOf("SaveGroupCircleInfo").empty());
    // The two folders fail at different steps: /proc/self exists and the file cannot be written,
    // while the other fails when the folder is made.
    EXPECT_TRUE(traces.Has(mdtest::Gbk("写入轮巡配置文件失败: /proc/self/GroupConfigBy.cfg")));
    EXPECT_TRUE(traces.Has(mdtest::Gbk("创建轮巡配置目录失败")));
}

TEST_F(CircleData, UploadSendsSizesPlusOneAndDownloadStopsAtTheFirstNul) {
    CVideoSDKMgt::GetInstance()->SetLoginHandle(reinterpret_cast<void*>(0x77));
    {
        CCircleGroupDataMgt data(false);
        SaveSample(data);
        // Only the scheme save uploads: when the groups were saved there was no scheme file yet.
        const auto calls = vmsfake::CallsOf("SaveGroupCircleInfo");
        ASSERT_EQ(calls.size(), 1u);
        const std::string group = zvtest::ReadFile(CCircleGroupDataMgt::GetGroupConfigPath());
        const std::string scheme = zvtest::ReadFile(CCircleGroupDataMgt::GetSchemaConfigPath());
        // Each announced size counts one byte more than the file, group first: a 100-byte file is
        // announced as 101. The text itself must still equal the file.
        EXPECT_EQ(calls[0].ints, (std::vector<long long>{static_cast<long long>(group.size() + 1),
                                                         static_cast<long long>(scheme.size() + 1)}));
        EXPECT_EQ(calls[0].texts[0], group);
        EXPECT_EQ(calls[0].texts[1], scheme);
        EXPECT_EQ(calls[0].login, reinterpret_cast<void*>(0x77));
    }
    // The platform's copy as an upload leaves it: each text padded with zero bytes.
    vmsfake::SetReplies("GetGroupCircleInfo", {std::string("GroupCount = 0\r\n\r\n\0\0", 20),
                                               std::string("SchemaCount = 0\r\n\r\n\0", 20)});
    // The default constructor downloads when there is a login.
    CCircleGroupDataMgt downloaded;
    EXPECT_EQ(vmsfake::CallsOf("GetGroupCircleInfo").size(), 1u);
    // Both replies are 20 bytes: 18 of text and 2 zeros for the groups, 19 and 1 for the schemes.
    // Only the text may reach the files.
    EXPECT_EQ(zvtest::ReadFile(CCircleGroupDataMgt::GetGroupConfigPath()), "GroupCount = 0\r\n\r\n");
    EXPECT_EQ(zvtest::ReadFile(CCircleGroupDataMgt::GetSchemaConfigPath()), "SchemaCount = 0\r\n\r\n");
    // No login: no download.
    CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
    CCircleGroupDataMgt offline;
    // Still the one call from before; the record is not reset in between.
    EXPECT_EQ(vmsfake::CallsOf("GetGroupCircleInfo").size(), 1u);
}

TEST(CircleNames, OnlyNamesThatReadBackWholeAreStorable) {
    struct Case {
        std::string name;
        bool storable;
    };
    // "@" is refused because it opens the comment on a key line, and a line break would split the
    // line in two. With 240 letters, "GroupName = " (12), the name, the tab and "@ " (3) and the
    // GBK comment (8) make 263 bytes; with 200 they make 223.
    const Case cases[] = {
        {zvtest::Gbk("前门"), true},
        {"a@b", false},
        {"two\r\nlines", false},
        {std::string(200, 'n'), true},
        {std::string(240, 'n'), false},  // the key line would pass 255 bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsStorableCircleName(c.name, "GroupName", "分组名称"), c.storable) << c.name.substr(0, 20);
}

TEST(CircleNames, MakeDirectoryPathMakesEveryMissingFolder) {
    zvtest::TempDir dir;
    // Backslash and slash are mixed on purpose: both must count as separators, giving a/b/c.
    const std::string deep = dir.File("a\\b/c");
    EXPECT_EQ(MakeDirectoryPath(deep.c_str()), 0);
    struct stat st {};
    EXPECT_EQ(stat(dir.File("a/b/c").c_str(), &st), 0);
    zvtest::WriteFile(dir.File("f"), "");
    // The parent is a plain file, so the folder cannot be made. A null path, below, counts as
    // nothing to do and gives 0.
    EXPECT_EQ(MakeDirectoryPath(dir.File("f/g").c_str()), -1);
    EXPECT_EQ(MakeDirectoryPath(nullptr), 0);
}

}  // namespace
