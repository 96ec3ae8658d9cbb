// The device-tree cache fed by the client SDK's test double.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "MonideskTestUtil.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "VmsclientFake.h"
#include "ZVDataMgt/TreeDataMgt.h"

namespace {

void* const kTreeLogin = reinterpret_cast<void*>(0x6b6b0);

// A top node, a domain below it, a device below that and a channel below the device; the channel
// has a "SubNode" of its own, a second channel repeats its primary id, and the domain holds an
// input channel and an element that is no node.
const char kTree[] = R"({"SubNode":[
  {"ID":"1_2_#_#_99","Name":"平台","Type":"DOMAIN","Status":"ONLINE","SubNode":[
    {"ID":"1_3_#_#_99","Name":"区域","Type":"DOMAIN","SubNode":[
      {"ID":"1_3_200_#_100","Name":"设备","Type":"VIDEO_DEV","Status":"ONLINE","Facade":4,"SubNode":[
        {"ID":"1_3_200_1_101","Name":"通道1","Type":"VIDEO_CHN","Status":"ONLINE","Primary_ID":9,"Facade":2,
         "ControlType":5,"Ability":"PTZ","SubNode":[{"ID":"1_3_200_9_101","Type":"VIDEO_CHN"}]},
        {"ID":"1_3_200_2_101","Name":"通道2","Type":"VIDEO_CHN","Status":"OFFLINE","Primary_ID":9}]},
      {"ID":"1_3_#_7_102","Name":"输入","Type":"INPUT_CHN","Status":"ONLINE","ControlType":1},
      7]}]},
  {"ID":"ignored","Type":"DOMAIN"}]})";

class TreeCache : public ::testing::Test {
protected:
    void SetUp() override {
        vmsfake::Reset();
        CVideoSDKMgt::GetInstance()->SetLoginHandle(kTreeLogin);
    }
    void TearDown() override {
        CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
        vmsfake::Reset();
    }
    // Loads a tree through the load thread, as after a login.
    void Load(const char* json) {
        vmsfake::SetTreeJson(json ? std::optional<std::string>(json) : std::nullopt);
        ASSERT_EQ(cache.InitTreeData(), 0);
        cache.WaitInitThread();
    }

    CTreeDataMgt cache;
};

TEST_F(TreeCache, BuildsNodesNamesAndIndexesFromTheTreeJson) {
    EXPECT_FALSE(cache.IsLoaded());
    Load(kTree);
    EXPECT_TRUE(cache.IsLoaded());
    const auto calls = vmsfake::CallsOf("GetAllNodeDataInfo");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].login, kTreeLogin);
    EXPECT_EQ(calls[0].ints, (std::vector<long long>{0, 15000}));

    // The full name: the four names joined by the arrow (A1 FA in GBK).
    int online = -1;
    EXPECT_EQ(cache.GetNodeFullName("1_3_200_1_101", &online), "平台\xA1\xFA区域\xA1\xFA设备\xA1\xFA通道1");
    EXPECT_EQ(online, 1);
    EXPECT_EQ(cache.GetNodeFullName("1_2_#_#_99", &online), "平台");
    EXPECT_EQ(online, 0);  // domains are never online
    online = -1;
    EXPECT_EQ(cache.GetNodeFullName("nope", &online), "");
    EXPECT_EQ(online, -1);

    TreeNodeMap nodes;
    cache.CopyAllNodes(nodes);
    ASSERT_EQ(nodes.size(), 6u);  // the channel's sub-node, the second top element and the 7 are not read
    const STreeNodeInfo& channel = nodes.at("1_3_200_1_101");
    EXPECT_EQ(channel.NodeType, TREE_NODE_CHANNEL);
    EXPECT_EQ(channel.ParentID, "1_3_200_#_100");
    EXPECT_EQ(channel.PrimaryID, 9);
    EXPECT_EQ(channel.Facade, 2);
    EXPECT_EQ(channel.ControlType, 5);
    EXPECT_EQ(channel.Ability, "PTZ");
    const STreeNodeInfo& device = nodes.at("1_3_200_#_100");
    EXPECT_EQ(device.NodeType, TREE_NODE_DEVICE);
    EXPECT_EQ(device.Online, 1);
    EXPECT_EQ(device.Facade, 0);  // read for leaves only
    EXPECT_EQ(nodes.at("1_3_#_7_102").NodeType, TREE_NODE_INPUT);
    EXPECT_EQ(nodes.at("1_2_#_#_99").ParentID, TREE_ROOT_PARENT);
    EXPECT_EQ(cache.GetTopNodeId(), "1_2_#_#_99");
    EXPECT_EQ(cache.GetNodeAttr("1_3_200_1_101"), "PTZ");
    EXPECT_EQ(cache.GetNodeIntAttr("1_3_#_7_102"), 1);
    EXPECT_EQ(cache.GetNodeIntAttr("nope"), 0);
    EXPECT_EQ(cache.GetNodeName("1_3_200_2_101"), "通道2");

    TreeChildIndex children;
    cache.CopyNodeIndexB(children);
    const std::vector<std::pair<std::string, std::string>> pairs(children.begin(), children.end());
    EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"1_2_#_#_99", "1_3_#_#_99"},
                                                                       {"1_3_#_#_99", "1_3_200_#_100"},
                                                                       {"1_3_#_#_99", "1_3_#_7_102"},
                                                                       {"1_3_200_#_100", "1_3_200_1_101"},
                                                                       {"1_3_200_#_100", "1_3_200_2_101"},
                                                                       {TREE_ROOT_PARENT, "1_2_#_#_99"}}));

    // The first channel with a primary id keeps it.
    TreeChannelIndex channels;
    cache.CopyChannelIndex(channels);
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels.at(9).ID, "1_3_200_1_101");

    // Load order: consecutive, in reading order, never 0.
    TreeOrderIndex order;
    cache.CopyNodeIndexA(order);
    ASSERT_EQ(order.size(), 6u);
    std::vector<std::string> ids;
    unsigned expected = order.begin()->first;
    EXPECT_GE(expected, 1u);
    for (const auto& [serial, id] : order) {
        EXPECT_EQ(serial, expected++);
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"1_2_#_#_99", "1_3_#_#_99", "1_3_200_#_100", "1_3_200_1_101",
                                             "1_3_200_2_101", "1_3_#_7_102"}));
}

TEST_F(TreeCache, ParentInformation) {
    Load(kTree);
    // The top node's id is a NodeId: platform and domain as compact JSON.
    std::string out = "unchanged";
    EXPECT_EQ(cache.GetNodeParentInfo("1_3_200_1_101", out), 0);
    EXPECT_EQ(out, "{\"DomainID\":2,\"PlatformID\":1,\"nNum\":1}\n");
    // The top node has no parent in the index; unknown ids leave the output alone.
    out = "unchanged";
    EXPECT_EQ(cache.GetNodeParentInfo("1_2_#_#_99", out), 0);
    EXPECT_EQ(cache.GetNodeParentInfo("nope", out), 0);
    EXPECT_EQ(out, "unchanged");

    // A top node id that is no NodeId: the ids from the parent up to the top, joined by '*'.
    Load(R"({"SubNode":[{"ID":"top","Type":"DOMAIN","SubNode":[{"ID":"dom","Type":"DOMAIN","SubNode":[
          {"ID":"dev","Type":"VIDEO_DEV","SubNode":[{"ID":"chn","Type":"VIDEO_CHN"}]}]}]}]})");
    EXPECT_EQ(cache.GetNodeParentInfo("chn", out), 0);
    EXPECT_EQ(out, "dev*dom*top");
    EXPECT_EQ(cache.GetNodeParentInfo("dom", out), 0);
    EXPECT_EQ(out, "top");
}

TEST_F(TreeCache, RepliesThatChangeNothingAndOnesThatEmptyTheCache) {
    Load(kTree);
    TreeNodeMap before;
    cache.CopyAllNodes(before);
    std::string json;
    cache.GetNodeJson(json);
    EXPECT_EQ(json, kTree);

    // A null text (an empty reply), text that does not parse, a failed request: nothing changes.
    Load(nullptr);
    Load("{\"SubNode\": [");
    vmsfake::QueueResult("GetAllNodeDataInfo", VMS_NO_REPLY);
    Load("{}");
    TreeNodeMap after;
    cache.CopyAllNodes(after);
    EXPECT_EQ(after.size(), before.size());
    cache.GetNodeJson(json);
    EXPECT_EQ(json, kTree);

    // A tree without "SubNode", or with one of another type: the indexes are emptied, the top node
    // id stays.
    for (const char* empty :
         {"{\"other\":1}", "{\"SubNode\":{}}", "{\"SubNode\":[]}", "[1,2]", "{\"SubNode\":[3]}"}) {
        Load(kTree);
        Load(empty);
        EXPECT_TRUE(mdtest::TreeIndexes(cache).Empty()) << empty;
        EXPECT_EQ(cache.GetTopNodeId(), "1_2_#_#_99") << empty;
        cache.GetNodeJson(json);
        EXPECT_EQ(json, empty);
    }
}

TEST_F(TreeCache, MembersOfOtherTypesReadAsMissing) {
    Load(R"({"SubNode":[{"ID":5,"Name":["x"],"Type":"DOMAIN","SubNode":[
        {"ID":"c","Name":"n","Type":"VIDEO_CHN","Status":true,"Primary_ID":"4","Facade":1.5,"ControlType":2.0,
         "Ability":{}},
        {"ID":"d","Type":7,"Status":"ONLINE","Facade":3000000000}]}]})");
    TreeNodeMap nodes;
    cache.CopyAllNodes(nodes);
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(cache.GetTopNodeId(), "");
    EXPECT_EQ(nodes.at("").Name, "");
    const STreeNodeInfo& c = nodes.at("c");
    EXPECT_EQ(c.Online, 0);
    EXPECT_EQ(c.PrimaryID, 0);
    EXPECT_EQ(c.Facade, 0);
    EXPECT_EQ(c.ControlType, 2);
    EXPECT_EQ(c.Ability, "");
    // An unknown type is a leaf of type 103 with the leaf members.
    EXPECT_EQ(nodes.at("d").NodeType, TREE_NODE_OTHER);
    EXPECT_EQ(nodes.at("d").Online, 1);
    EXPECT_EQ(nodes.at("d").Facade, 0);
}

TEST_F(TreeCache, LoadOrderKeepsGrowingOverLoadsAndCaches) {
    Load(kTree);
    TreeOrderIndex first;
    cache.CopyNodeIndexA(first);
    CTreeDataMgt other;
    vmsfake::SetTreeJson(std::string(kTree));
    CTreeDataMgt::OnTreeData(kTree, &other);
    Load(kTree);
    TreeOrderIndex second, third;
    other.CopyNodeIndexA(second);
    cache.CopyNodeIndexA(third);
    EXPECT_EQ(second.begin()->first, first.rbegin()->first + 1);
    EXPECT_EQ(third.begin()->first, second.rbegin()->first + 1);
    // Copies add to what the caller holds.
    cache.CopyNodeIndexA(first);
    EXPECT_EQ(first.size(), 12u);
}

TEST_F(TreeCache, WithoutALoginNothingIsRequested) {
    CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
    Load(kTree);
    EXPECT_TRUE(vmsfake::Calls().empty());
    EXPECT_FALSE(cache.IsLoaded());
    std::string json = "x";
    EXPECT_EQ(cache.GetNodeJson(json), 0);
    EXPECT_EQ(json, "");
    TreeNodeMap nodes;
    nodes["kept"] = STreeNodeInfo{};
    cache.CopyAllNodes(nodes);
    EXPECT_EQ(nodes.size(), 1u);
}

TEST_F(TreeCache, TheJsonIsFetchedOnceWithoutRebuildingTheIndexes) {
    vmsfake::SetTreeJson(std::string(kTree));
    std::string json;
    EXPECT_EQ(cache.GetNodeJson(json), 0);
    EXPECT_EQ(json, kTree);
    EXPECT_EQ(cache.GetNodeJson(json), 0);
    EXPECT_EQ(vmsfake::CallsOf("GetAllNodeDataInfo").size(), 1u);
    EXPECT_EQ(vmsfake::CallsOf("GetAllNodeDataInfo")[0].pointers[0],
              reinterpret_cast<const void*>(&CTreeDataMgt::StoreTreeJson));
    EXPECT_EQ(cache.GetNodeName("1_3_200_1_101"), "");
    EXPECT_FALSE(cache.IsLoaded());
}

// The host asks for the tree text while the load thread waits for the platform: no lock of the
// cache is held over that request, so the host's own request answers at once.
TEST_F(TreeCache, TheHostsTreeTextDoesNotWaitForALoadThatWaitsForThePlatform) {
    std::mutex lock;
    std::condition_variable changed;
    int entered = 0;
    bool release = false;
    vmsfake::SetHook("GetAllNodeDataInfo", [&] {
        std::unique_lock<std::mutex> guard(lock);
        if (++entered > 1) return;  // only the load waits
        changed.notify_all();
        changed.wait_for(guard, std::chrono::milliseconds(mdtest::kBoundMs), [&] { return release; });
    });
    vmsfake::SetTreeJson(std::string(kTree));
    ASSERT_EQ(cache.InitTreeData(), 0);
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::milliseconds(mdtest::kBoundMs),
                                     [&] { return entered == 1; }));
    }
    std::atomic<bool> answered{false};
    std::string json;
    std::thread host([&] {
        cache.GetNodeJson(json);
        answered = true;
    });
    bool early = false;
    for (int i = 0; i < 1000 && !(early = answered.load()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
        changed.notify_all();
    }
    host.join();
    cache.WaitInitThread();
    EXPECT_TRUE(early) << "the host waited for the load's request";
    EXPECT_EQ(json, kTree);
    EXPECT_TRUE(cache.IsLoaded());
}

TEST(TreeHolder, HoldsTheCacheFromTheStartAndAnEmptySchemeTable) {
    CTreeDataHolder* holder = CTreeDataMgt::GetInstance();
    ASSERT_NE(holder, nullptr);
    EXPECT_NE(holder->m_pTreeDataMgt, nullptr);
    EXPECT_EQ(holder, CTreeDataMgt::GetInstance());
    SCircleSchemaInfo scheme;
    scheme.nInterval = 9;
    EXPECT_EQ(holder->FindSchemaInfo(3, scheme), 2);
    EXPECT_EQ(scheme.nInterval, 9);
    std::string out = "unchanged";
    EXPECT_EQ(holder->GetNodeParentInfo("nope", out), 0);
    EXPECT_EQ(out, "unchanged");
}

// One load at a time: a load started while another waits for the platform joins it first.
TEST_F(TreeCache, ASecondLoadWaitsForTheFirst) {
    std::mutex lock;
    std::condition_variable changed;
    int inside = 0, most = 0, entered = 0;
    bool release = false;
    vmsfake::SetHook("GetAllNodeDataInfo", [&] {
        std::unique_lock<std::mutex> guard(lock);
        most = std::max(most, ++inside);
        ++entered;
        changed.notify_all();
        changed.wait_for(guard, std::chrono::milliseconds(mdtest::kBoundMs), [&] { return release; });
        --inside;
    });
    vmsfake::SetTreeJson(std::string(kTree));
    ASSERT_EQ(cache.InitTreeData(), 0);
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::milliseconds(mdtest::kBoundMs),
                                     [&] { return entered == 1; }));
    }
    std::thread second([&] { EXPECT_EQ(cache.InitTreeData(), 0); });
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
        changed.notify_all();
    }
    second.join();
    cache.WaitInitThread();
    EXPECT_EQ(entered, 2);
    EXPECT_EQ(most, 1);
}

// Readers on other threads while the load thread builds: every copy is part of the final tree.
TEST_F(TreeCache, ReadersDuringALoad) {
    std::string json =
        "{\"SubNode\":[{\"ID\":\"1_1_#_#_99\",\"Name\":\"top\",\"Type\":\"DOMAIN\",\"SubNode\":[";
    for (int d = 0; d < 60; ++d) {
        json += std::string(d ? "," : "") + "{\"ID\":\"1_1_" + std::to_string(d) +
                "_#_100\",\"Name\":\"d\",\"Type\":\"VIDEO_DEV\",\"SubNode\":[";
        for (int c = 0; c < 30; ++c)
            json +=
                std::string(c ? "," : "") + "{\"ID\":\"1_1_" + std::to_string(d) + "_" + std::to_string(c) +
                "_101\",\"Name\":\"c\",\"Type\":\"VIDEO_CHN\",\"Primary_ID\":" + std::to_string(d * 100 + c) +
                "}";
        json += "]}";
    }
    json += "]}]}";
    vmsfake::SetTreeJson(json);

    std::atomic<bool> loading{true};
    std::atomic<int> reads{0};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&, r] {
            do {
                TreeNodeMap nodes;
                TreeChildIndex children;
                cache.CopyAllNodes(nodes);
                cache.CopyNodeIndexB(children);
                for (const auto& [id, node] : nodes)
                    if (node.ID != id) ++bad;
                const std::string channel = "1_1_" + std::to_string(r * 7) + "_3_101";
                const std::string full = cache.GetNodeFullName(channel, nullptr);
                if (!full.empty() && full !=
                                         "top\xA1\xFA"
                                         "d\xA1\xFA"
                                         "c")
                    ++bad;
                std::string info;
                cache.GetNodeParentInfo(channel, info);
                ++reads;
            } while (loading);
        });
    }
    ASSERT_EQ(cache.InitTreeData(), 0);
    cache.WaitInitThread();
    loading = false;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(bad, 0);
    EXPECT_GT(reads, 0);
    TreeNodeMap nodes;
    cache.CopyAllNodes(nodes);
    EXPECT_EQ(nodes.size(), 1u + 60u + 60u * 30u);
}

}  // namespace
