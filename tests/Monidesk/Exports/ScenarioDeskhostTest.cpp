// Wall scenarios end to end: Deskhost with the real client core against the platform simulator.
// The host opens the plan editor through the export, a camera is dragged from the editor's device
// tree onto a wall window with the mouse, the plan is saved on the platform, started, refused a
// delete while it runs, and the list reloaded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "DeskTree.h"
#include "tests/Monidesk/RelayProbe.h"
#include "MonideskError.h"

namespace scenario_deskhost {

std::vector<int> Numbers(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    std::vector<int> out;
    for (int v; in >> v;) out.push_back(v);
    return out;
}

std::string Node(const std::string& id, const char* name, const char* type, int primary,
                 const std::string& children = "") {
    std::string out = "{\"ID\":\"" + id + "\",\"Name\":\"" + name + "\",\"Type\":\"" + type +
                      "\",\"Status\":\"ONLINE\",\"Primary_ID\":" + std::to_string(primary);
    if (!children.empty()) out += ",\"SubNode\":[" + children + "]";
    return out + "}";
}

// The JSON string of a text.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

TEST(MonideskScenarioDeskhost, APlanIsMadeInTheEditorStartedAndListed) {
    DeskTree tree;
    const std::string data = tree.DataFolder();
    // The device tree in the client SDK's form, with one camera of channel id 11; the platform
    // holds a plan of this wall and one of another wall.
    const std::string camera = Node("1_1_1_1_101", "镜头一", "VIDEO_CHN", 11);
    const std::string treeJson =
        "{\"SubNode\":[" +
        Node("1_1_#_#_99", "区域甲", "DOMAIN", 0, Node("1_1_1_#_100", "设备甲", "VIDEO_DEV", 0, camera)) + "]}";
    const std::string scenario = data + "/scenario.json";
    zvtest::WriteFile(
        scenario,
        "{\"commands\": {\"705\": {\"reply_command\": 706, \"message\": {\"iOperResult\": 0, \"root\": " +
            Quoted(treeJson) +
            "}}},"
            " \"wall\": {\"scenarios\": ["
            "{\"scenarioid\": 40, \"vmsid\": 9, \"name\": \"east\", \"ctrltype\": 1, \"configmode\": 2, \"starttime\": 0, \"runtime\": 0, \"pollinterval\": 20,"
            " \"screeninfo\": [{\"screenid\": 1, \"wndnum\": 1, \"chninfo\": [11]}]},"
            "{\"scenarioid\": 30, \"vmsid\": 6, \"name\": \"west\", \"ctrltype\": 1, \"configmode\": 2, \"starttime\": 0, \"runtime\": 0, \"pollinterval\": 20,"
            " \"screeninfo\": [{\"screenid\": 2, \"wndnum\": 1, \"chninfo\": [11]}]}]}}");
    const std::string record = data + "/record.jsonl";
    zvtest::ChildProcess sim;
    const int port =
        relayprobe::StartPeer(sim, {zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py",
                                    "--scenario", scenario, "--record", record});
    ASSERT_GT(port, 0);
    const std::string log = data + "/notify.log";
    DeskHost host(tree, log);
    ASSERT_EQ(host.Ask("init"), "init 1");
    ASSERT_EQ(host.Ask("login 127.0.0.1 " + std::to_string(port) + " admin pw 0"), "login 0");
    ASSERT_EQ(host.Ask("wait GetMatrixScenarioList 1"), "wait GetMatrixScenarioList timeout");
    // The wall dialog loads the wall table; the master's state push loads the plans.
    EXPECT_GT(Numbers(host.Ask("matrix-open"))[0], 0);
    sim.WriteStdin("wallstate master 6 1\n");
    ASSERT_EQ(host.Ask("wait GetMatrixScenarioList 20"), "wait GetMatrixScenarioList ok");

    // Add: the editor opens once the wall table is there.
    std::string window;
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(host.Ask("scenario 0 0"), "scenario 0");
        window = host.Ask("window 预案配置");
        if (window != "window none") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(window, "window none");
    const std::vector<int> item = Numbers(host.Ask("tree-item 预案配置 1043 镜头一"));
    const std::vector<int> map = Numbers(host.Ask("child 预案配置 1048"));
    ASSERT_EQ(item.size(), 4u);
    ASSERT_EQ(map.size(), 4u);
    // The simulator's wall: 2 x 2 screens of 1920 x 1080, four windows each. Screen 1 takes the
    // top-left quarter of the map's area; its window 2 is that cell's top-right quarter.
    const int l = map[0] + 15, t = map[1] + 15, w = map[2] - map[0] - 30, h = map[3] - map[1] - 30;
    const int cellLeft = l + 3, cellTop = t + 3, cellRight = l + w * 1920 / 3840 - 2, cellBottom = t + h * 1080 / 2160 - 2;
    const int wx = cellLeft + (cellRight - cellLeft) / 2 * 3 / 2, wy = cellTop + (cellBottom - cellTop) / 4;
    const std::string drag = "drag " + std::to_string((item[0] + item[2]) / 2) + " " +
                             std::to_string((item[1] + item[3]) / 2) + " " + std::to_string(wx) + " " +
                             std::to_string(wy);
    EXPECT_EQ(host.Ask(drag), "drag " + std::to_string(wx) + " " + std::to_string(wy));
    EXPECT_EQ(host.Ask("dlg-png 预案配置 " + data + "/editor.png"), "dlg-png ok");
    EXPECT_EQ(host.Ask("dlg-text 预案配置 1001 夜间巡检"), "dlg-text ok");
    EXPECT_EQ(host.Ask("dlg-text 预案配置 1004 30"), "dlg-text ok");
    EXPECT_EQ(host.Ask("dlg-click 预案配置 1"), "dlg-click ok");
    ASSERT_EQ(host.Ask("wait MatrixAddScenario 20"), "wait MatrixAddScenario ok");
    EXPECT_EQ(host.Ask("window 预案配置"), "window none");
    const std::string recorded = zvtest::ReadFile(record);
    EXPECT_NE(recorded.find("[\"CommandID\", 834]"), std::string::npos);
    EXPECT_NE(recorded.find("[\"iOperType\", 5]"), std::string::npos);
    EXPECT_NE(recorded.find("[[\"screenid\", 1], [\"wndnum\", 4], [\"chninfo\", [11]]]"), std::string::npos)
        << recorded.substr(recorded.find("834"), 600);
    std::string notes = zvtest::ReadFile(log);
    EXPECT_NE(notes.find("\"action\":\"MatrixAddScenario\",\"code\":0,\"data\":{\"nScenarioID\":100,\"nState\":3"),
              std::string::npos)
        << notes;

    // Start: the running state arrives as the platform's push.
    EXPECT_EQ(host.Ask("scenario 3 100"), "scenario 0");
    ASSERT_EQ(host.Ask("wait MatrixStartScenario 20"), "wait MatrixStartScenario ok");
    // A running plan is not deleted.
    EXPECT_EQ(host.Ask("scenario 2 100"), "scenario 0");
    ASSERT_EQ(host.Ask("wait OcxMessage 20"), "wait OcxMessage ok");
    notes = zvtest::ReadFile(log);
    EXPECT_NE(notes.find("\"action\":\"OcxMessage\",\"code\":" + std::to_string(MD_SCENARIO_RUNNING)),
              std::string::npos);
    // Reload: this wall's plans, ascending, with their states.
    EXPECT_EQ(host.Ask("scenario 5 0"), "scenario 0");
    ASSERT_EQ(host.Ask("wait GetMatrixScenarioList 20"), "wait GetMatrixScenarioList ok");
    notes = zvtest::ReadFile(log);
    const size_t last = notes.rfind("{\"action\":\"GetMatrixScenarioList\"");
    ASSERT_NE(last, std::string::npos);
    const std::string list = notes.substr(last, notes.find('\n', last) - last);
    EXPECT_NE(list.find("\"data\":[{\"nScenarioID\":30,\"nState\":3,\"szEndTime\":\"\",\"szScenarioName\":\"west\","
                        "\"szStartTime\":\"\"},{\"nScenarioID\":100,\"nState\":1,"),
              std::string::npos)
        << list;
    EXPECT_EQ(list.find("\"nScenarioID\":40"), std::string::npos);

    EXPECT_EQ(host.Ask("uninit"), "uninit 0");
    EXPECT_EQ(host.Quit(), 0);
}

}  // namespace scenario_deskhost
