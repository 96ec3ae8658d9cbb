// The device-tree cache loaded through the client SDK from the platform simulator, compared with a
// python reference over random trees.
#include <gtest/gtest.h>

#include <sstream>

#include "MonideskTestUtil.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVDataMgt/TreeDataMgt.h"
#include "zv_test_support.h"

namespace {

std::string Reference() {
    return zvtest::SourceDir() + "/tests/Monidesk/tree_reference.py";
}

// Everything the cache holds, texts as hex.
std::string Dump(CTreeDataMgt& cache) {
    using mdtest::Hex;
    const std::string unset = "\x7f<unset>";
    const mdtest::TreeIndexes copies(cache);
    const auto& [nodes, order, children, channels] = copies;
    std::ostringstream out;
    out << "{\"top\":\"" << Hex(cache.GetTopNodeId()) << "\",\"nodes\":[";
    bool first = true;
    for (const auto& [id, n] : nodes) {
        int online = -1;
        const std::string full = cache.GetNodeFullName(id, &online);
        std::string info = unset;
        cache.GetNodeParentInfo(id, info);
        out << (first ? "" : ",") << "{\"id\":\"" << Hex(id) << "\",\"parent\":\"" << Hex(n.ParentID)
            << "\",\"name\":\"" << Hex(n.Name) << "\",\"serial\":" << n.Serial << ",\"type\":" << n.NodeType
            << ",\"online\":" << n.Online << ",\"facade\":" << n.Facade << ",\"control\":" << n.ControlType
            << ",\"ability\":\"" << Hex(n.Ability) << "\",\"primary\":" << n.PrimaryID << ",\"full\":\""
            << Hex(full) << "\",\"parentInfo\":" << (info == unset ? "null" : "\"" + Hex(info) + "\"") << "}";
        first = false;
        EXPECT_EQ(online, n.Online);
    }
    out << "],\"order\":[";
    first = true;
    for (const auto& [serial, id] : order) {
        out << (first ? "" : ",") << "{\"serial\":" << serial << ",\"id\":\"" << Hex(id) << "\"}";
        first = false;
    }
    out << "],\"children\":[";
    first = true;
    for (const auto& [parent, child] : children) {
        out << (first ? "" : ",") << "[\"" << Hex(parent) << "\",\"" << Hex(child) << "\"]";
        first = false;
    }
    out << "],\"channels\":[";
    first = true;
    for (const auto& [primary, node] : channels) {
        out << (first ? "" : ",") << "{\"primary\":" << primary << ",\"id\":\"" << Hex(node.ID) << "\"}";
        first = false;
    }
    out << "]}\n";
    return out.str();
}

class TreeOverTheSdk : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ROZediv_SDK_Init(), 0); }
    void TearDown() override {
        CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
        ROZediv_SDK_UnInit();
    }
};

TEST_F(TreeOverTheSdk, MatchesThePythonReferenceOverRandomTrees) {
    for (int seed : {1, 2, 3, 6, 13}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        zvtest::TempDir dir;
        const auto made = zvtest::RunProcess({zvtest::Python(), Reference(), "make", "--seed",
                                              std::to_string(seed), "--scenario", dir.File("scenario.json")});
        ASSERT_EQ(made.exitCode, 0) << made.err;

        zvtest::ChildProcess simulator;
        const int port =
            simulator.StartServer({zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py",
                                   "--scenario", dir.File("scenario.json")});
        ASSERT_GT(port, 0);
        void* login = nullptr;
        ASSERT_EQ(ROZediv_SDK_Login(&login, "127.0.0.1", port, "admin", "pw", 0), 0);

        CTreeDataMgt cache;
        CVideoSDKMgt::GetInstance()->SetLoginHandle(login);
        ASSERT_EQ(cache.InitTreeData(), 0);
        cache.WaitInitThread();
        CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
        ROZediv_SDK_Logout(login);
        ASSERT_TRUE(cache.IsLoaded());

        zvtest::WriteFile(dir.File("dump.json"), Dump(cache));
        const auto checked = zvtest::RunProcess({zvtest::Python(), Reference(), "check", "--seed",
                                                 std::to_string(seed), "--dump", dir.File("dump.json")});
        EXPECT_EQ(checked.exitCode, 0) << made.out << checked.out << checked.err;
    }
}

}  // namespace
