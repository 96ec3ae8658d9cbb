// The tour files' platform copy through the real client SDK against the platform simulator: what
// the simulator recorded of each upload, and download-then-load round trips.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "VideoSDKMgt/VideoSDKMgt.h"
#include "Vmsclient/ROZediv_SDK.h"
#include "ZVLiveMoudle/CircleGroup/CircleGroupDataMgt.h"
#include "zv_test_support.h"

namespace {

using namespace ZV_Live_Moudle;

// "group-length schema-length" of every save request (806) the simulator recorded.
std::vector<std::string> RecordedLengths(const std::string& record) {
    // The record holds one JSON object per line. Its messages are stored as lists of pairs, the
    // inner Message too, hence the two dict() calls. A save request without either length field
    // raises, which shows as a non-zero exit code.
    static const char kReader[] =
        "import json,sys\n"
        "for line in open(sys.argv[1], encoding='utf-8'):\n"
        "    pairs = dict(json.loads(line)['pairs'])\n"
        "    if pairs.get('CommandID') == 806:\n"
        "        m = dict(pairs['Message'])\n"
        "        print(m['nGroupInfoLen'], m['nSchemaInfoLen'])\n";
    const zvtest::ProcessResult r = zvtest::RunProcess({zvtest::Python(), "-c", kReader, record});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Lines keep the order of the requests, so back() is the latest upload.
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The order matters: the simulator must be up before the login, and the login made before the
// handle is handed to the singleton that the manager uses.
class CircleOverTheSdk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ROZediv_SDK_Init(), 0);
        CCircleGroupDataMgt::SetFolderForTest(dir.File("GroupConfig"));
        port = simulator.StartServer({zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py",
                                      "--record", dir.File("record.jsonl")});
        // A fatal failure here skips the login and the test body, but gtest still runs TearDown.
        ASSERT_GT(port, 0);
        ASSERT_EQ(ROZediv_SDK_Login(&login, "127.0.0.1", port, "admin", "pw", 0), 0);
        CVideoSDKMgt::GetInstance()->SetLoginHandle(login);
    }
    void TearDown() override {
        // The shared handle is cleared before the logout, so nothing can pick up a session that
        // has ended. The simulator stops last, so it is still there to take the logout.
        CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
        // Still null when SetUp stopped before the login.
        if (login) ROZediv_SDK_Logout(login);
        ROZediv_SDK_UnInit();
        simulator.Stop();
        CCircleGroupDataMgt::SetFolderForTest("");
    }
    zvtest::TempDir dir;
    zvtest::ChildProcess simulator;
    int port = 0;
    void* login = nullptr;
};

TEST_F(CircleOverTheSdk, UploadsSizesPlusOneAndRoundTripsWithoutGrowing) {
    auto group = std::make_shared<SCircleGroup>();
    group->GroupID = 3;
    group->GroupName = zvtest::Gbk("前门");
    group->ChannelIDs = {"1_1_1_1_101", "1_1_2_1_101"};
    group->ChannelCount = 2;
    auto schemeGroup = std::make_shared<SCircleSchemaGroup>();
    schemeGroup->GroupID = 3;
    schemeGroup->GroupDisp = 1;
    // Only one of the group's two channels is in the scheme, so the round trip also shows that
    // loading does not fill in the rest of the group.
    schemeGroup->Channels = {{"1_1_2_1_101", 2}};
    auto scheme = std::make_shared<SCircleSchema>();
    scheme->SchemaID = 7;
    scheme->SchemaName = zvtest::Gbk("白天");
    scheme->TimeInterval = 9;
    scheme->SplitName = zvtest::Gbk("4分屏");
    scheme->GroupNum = 1;
    scheme->Groups = {schemeGroup};
    {
        CCircleGroupDataMgt data;  // the platform holds no copy yet: nothing is written
        // access returns 0 for a file that exists, so anything else means the constructor wrote
        // none.
        EXPECT_NE(access(CCircleGroupDataMgt::GetGroupConfigPath().c_str(), F_OK), 0);
        ASSERT_EQ(data.SaveGroupData({{3, group}}), CIRCLE_SAVE_OK);
        ASSERT_EQ(data.SaveSchemaData({{7, scheme}}), CIRCLE_SAVE_OK);
    }
    const std::string groupBytes = zvtest::ReadFile(CCircleGroupDataMgt::GetGroupConfigPath());
    const std::string schemeBytes = zvtest::ReadFile(CCircleGroupDataMgt::GetSchemaConfigPath());
    // Laid out like a line from RecordedLengths, for example "181 421" for files of 180 and 420
    // bytes.
    const std::string sizes = std::to_string(groupBytes.size() + 1) + " " + std::to_string(schemeBytes.size() + 1);
    const std::vector<std::string> lengths = RecordedLengths(dir.File("record.jsonl"));
    // One upload for two saves: when the groups were saved, there was no scheme file to send with
    // them.
    ASSERT_EQ(lengths.size(), 1u);
    EXPECT_EQ(lengths.back(), sizes);

    // If the extra byte came back into the file, each cycle would add one more: 100 bytes
    // announced as 101, then a 101-byte file announced as 102. The second round starts from what
    // the first one uploaded.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // With the local files gone, whatever is read below must come from the download.
        unlink(CCircleGroupDataMgt::GetGroupConfigPath().c_str());
        unlink(CCircleGroupDataMgt::GetSchemaConfigPath().c_str());
        CCircleGroupDataMgt data;  // downloads
        EXPECT_EQ(zvtest::ReadFile(CCircleGroupDataMgt::GetGroupConfigPath()), groupBytes);
        EXPECT_EQ(zvtest::ReadFile(CCircleGroupDataMgt::GetSchemaConfigPath()), schemeBytes);
        data.LoadGroupData();
        data.LoadSchemaData();
        ASSERT_EQ(data.GetGroupTable().size(), 1u);
        const SCircleGroup& g = *data.GetGroupTable().at(3);
        // Names are compared as GBK bytes, so any conversion on the way to the platform and back
        // would show.
        EXPECT_EQ(g.GroupName, group->GroupName);
        EXPECT_EQ(g.ChannelIDs, group->ChannelIDs);
        const SCircleSchema& s = *data.GetSchemaTable().at(7);
        EXPECT_EQ(s.SchemaName, scheme->SchemaName);
        EXPECT_EQ(s.TimeInterval, 9);
        ASSERT_EQ(s.Groups.size(), 1u);
        EXPECT_EQ(s.Groups[0]->GroupDisp, 1);
        ASSERT_EQ(s.Groups[0]->Channels.size(), 1u);
        EXPECT_EQ(s.Groups[0]->Channels[0].ChannelDisp, 2);
        // Saved back as loaded: the platform's copy keeps its size.
        ASSERT_EQ(data.SaveGroupData(data.GetGroupTable()), CIRCLE_SAVE_OK);
        ASSERT_EQ(data.SaveSchemaData(data.GetSchemaTable()), CIRCLE_SAVE_OK);
        // Only the latest request is compared; it was sent after both files had been written
        // again.
        EXPECT_EQ(RecordedLengths(dir.File("record.jsonl")).back(), sizes);
    }
    // The last saves ran on downloaded data, so a padding byte that had slipped into a value would
    // turn up here.
    EXPECT_EQ(zvtest::ReadFile(CCircleGroupDataMgt::GetGroupConfigPath()).find('\0'), std::string::npos);
    EXPECT_EQ(zvtest::ReadFile(CCircleGroupDataMgt::GetSchemaConfigPath()).find('\0'), std::string::npos);
}

}  // namespace
