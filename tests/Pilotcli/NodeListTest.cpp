// The node-id splitter, the tree reader and the login settings of the console program.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "NodeList.h"
#include "PilotSettings.h"

namespace {

struct SplitCase {
    const char* text;
    std::optional<NodeId> expected;  // nullopt: the split fails
};

TEST(SplitNodeId, Table) {
    // The accepted rows fix the lenient side of the format: a doubled underscore counts as one
    // separator, a '#' inside a number is dropped (12#3 gives 123), and a field of '#' alone gives
    // 0. The last field is stricter: 1_2_3_4_# and 1_2_3_4_ fail, as do a leading '#', a sixth
    // field and a trailing blank. 2147483647 is the largest signed 32-bit value and still passes.
    const SplitCase cases[] = {
        {"1_2_3_4_5", NodeId{1, 2, 3, 4, 5}},
        {"1__2_3_4_5", NodeId{1, 2, 3, 4, 5}},
        {"12#3_0_0_1_9", NodeId{123, 0, 0, 1, 9}},
        {"1_#_25_3_101", NodeId{1, 0, 25, 3, 101}},
        {"1_1_#_#_99", NodeId{1, 1, 0, 0, 99}},
        {"2147483647_0_0_0_1", NodeId{2147483647, 0, 0, 0, 1}},
        {"1_2_3_4", std::nullopt},
        {"1_2_3_4_", std::nullopt},
        {"a_1_2_3_4", std::nullopt},
        {"", std::nullopt},
        {"#1_2_3_4_5", std::nullopt},
        {"1_2_3_4_5_6", std::nullopt},
        {"1_2_3_4_#", std::nullopt},
        {"1_2-3_4_5_6", std::nullopt},
        {"1_2_3_4_5 ", std::nullopt},
        // Beyond 32 bits: refused instead of wrapping into another node's number.
        {"2147483648_0_0_0_1", std::nullopt},
        {"1_0_0_0_99999999999999999999", std::nullopt},
    };
    for (const SplitCase& c : cases) {
        NodeId id;
        const bool ok = SplitNodeId(c.text, id);
        EXPECT_EQ(ok, c.expected.has_value()) << '"' << c.text << '"';
        // Both conditions matter: a split that succeeds on a nullopt row has been reported by the
        // line above, and reading *c.expected there would be undefined behaviour.
        if (ok && c.expected) {
            EXPECT_EQ(id, *c.expected) << '"' << c.text << '"';
        }
    }
    NodeId id;
    EXPECT_FALSE(SplitNodeId(nullptr, id));
}

// `result` is 1 when the text is not JSON or the path down to the first node's SubNode is broken,
// and 0 once that path exists, even if no channel is found.
struct TreeCase {
    const char* name;
    const char* text;
    int result;
    std::vector<NodeId> nodes;
};

TEST(ParseNodeList, Table) {
    // Of the seven entries in the second row one survives, the one with status UNKNOWN: ONLINE is
    // not demanded, but a channel needs a status and it must not be OFFLINE. A bad or absent id
    // drops its entry without turning the result into 1.
    const TreeCase cases[] = {
        {"online video channels are collected in order",
         R"({"SubNode":[{"SubNode":[{"Type":"VIDEO_CHN","Status":"ONLINE","ID":"1_1_2_1_101"},
                                    {"Type":"VIDEO_CHN","Status":"ONLINE","ID":"1_1_2_2_101"}]}]})",
         0,
         {{1, 1, 2, 1, 101}, {1, 1, 2, 2, 101}}},
        {"offline, other types, no status, no id and bad ids are left out",
         R"({"SubNode":[{"SubNode":[{"Type":"VIDEO_CHN","Status":"OFFLINE","ID":"1_1_2_1_101"},
                                    {"Type":"DEVICE","Status":"ONLINE","ID":"1_1_2_#_100"},
                                    {"Type":"VIDEO_CHN","ID":"1_1_2_3_101"},
                                    {"Type":"VIDEO_CHN","Status":"ONLINE"},
                                    {"Type":"VIDEO_CHN","Status":"ONLINE","ID":"x_1_2_3_101"},
                                    {"Status":"ONLINE","ID":"1_1_2_4_101"},
                                    {"Type":"VIDEO_CHN","Status":"UNKNOWN","ID":"1_1_2_5_101"}]}]})",
         0,
         {{1, 1, 2, 5, 101}}},
        {"only the first node's channels count",
         R"({"SubNode":[{"SubNode":[]},{"SubNode":[{"Type":"VIDEO_CHN","Status":"ONLINE","ID":"1_1_2_1_101"}]}]})",
         0,
         {}},
        {"empty channel list", R"({"SubNode":[{"SubNode":[]}]})", 0, {}},
        {"not JSON", "{\"SubNode\":", 1, {}},
        {"no top-level SubNode", R"({"children":[]})", 1, {}},
        {"empty top-level SubNode", R"({"SubNode":[]})", 1, {}},
        {"first node without SubNode", R"({"SubNode":[{"ID":"1_1_#_#_99"}]})", 1, {}},
    };
    for (const TreeCase& c : cases) {
        std::vector<NodeId> nodes;
        EXPECT_EQ(ParseNodeList(c.text, nodes), c.result) << c.name;
        EXPECT_EQ(nodes, c.nodes) << c.name;
    }
}

struct SettingsCase {
    const char* name;
    std::vector<const char*> args;
    std::map<std::string, std::string> env;
    bool ok;
    PilotSettings expected;
};

// FakeEnv goes to the loader as a plain function pointer and can capture nothing, so the row's
// variables reach it through this global.
std::map<std::string, std::string>* g_env = nullptr;
// Answers like getenv: null for an unset name, else a pointer into the map's own string, good
// while that map lives unchanged.
const char* FakeEnv(const char* name) {
    auto it = g_env->find(name);
    return it == g_env->end() ? nullptr : it->second.c_str();
}

TEST(LoadPilotSettings, OptionsOverEnvironmentOverDefaults) {
    const PilotSettings defaults;
    EXPECT_EQ(defaults.server, "127.0.0.1");
    EXPECT_EQ(defaults.port, 10002);
    EXPECT_EQ(defaults.user, "sysadmin");
    EXPECT_EQ(defaults.password, "5c1f15a36697dccdabf3a05ad3a23904");

    // A value may follow as the next argument or after '='; the third row uses both, and its port
    // 9 beats the variable's 7000. 70000 lies above 65535, the highest TCP port, and 12ab is a
    // number at its start only; both fail instead of falling back to the default.
    const SettingsCase cases[] = {
        {"defaults", {}, {}, true, defaults},
        {"environment",
         {},
         {{"PILOTCLI_SERVER", "10.0.0.9"}, {"PILOTCLI_PORT", "7000"}, {"PILOTCLI_USER", "u"}, {"PILOTCLI_PASSWORD", "p"}},
         true,
         {"10.0.0.9", 7000, "u", "p"}},
        {"options win over the environment",
         {"--server", "127.0.0.2", "--port=9", "--user=admin", "--password", "x"},
         {{"PILOTCLI_SERVER", "10.0.0.9"}, {"PILOTCLI_PORT", "7000"}},
         true,
         {"127.0.0.2", 9, "admin", "x"}},
        {"bad port option", {"--port", "70000"}, {}, false, {}},
        {"bad port variable", {}, {{"PILOTCLI_PORT", "12ab"}}, false, {}},
        {"unknown option", {"--host", "a"}, {}, false, {}},
        {"missing value", {"--user"}, {}, false, {}},
        {"not an option", {"server"}, {}, false, {}},
    };
    for (const SettingsCase& c : cases) {
        std::map<std::string, std::string> env = c.env;
        g_env = &env;
        // argv[0] is the program name, as main gets it. The loader has to step over it, since a
        // bare word such as `server` is refused further on.
        std::vector<const char*> argv{"Pilotcli"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        PilotSettings s;
        std::string error;
        const bool ok = LoadPilotSettings(int(argv.size()), argv.data(), &FakeEnv, s, error);
        EXPECT_EQ(ok, c.ok) << c.name << ": " << error;
        if (ok) {
            EXPECT_EQ(s.server, c.expected.server) << c.name;
            EXPECT_EQ(s.port, c.expected.port) << c.name;
            EXPECT_EQ(s.user, c.expected.user) << c.name;
            EXPECT_EQ(s.password, c.expected.password) << c.name;
        } else {
            EXPECT_FALSE(error.empty()) << c.name;
        }
    }
    // The map it pointed to died with its pass of the loop.
    g_env = nullptr;
}

}  // namespace
