// Voice talk through the stream server, end to end: the deliverable's exports on a module folder
// of its own with the stream server stand-in (whose talk peer echoes what it is sent) and a
// counting plug-in that serves the talk's audio output.
#include "ModuleTree.h"
#include "ModulesDoubles.h"
#include "ROZediv_SDK.h"
#include "VmsclientError.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ChannelTestSupport.h"

namespace {

template <class F>
F Get(void* module, const char* name) {
    return reinterpret_cast<F>(Sym(module, name));
}
// An export of the library copy in this test's module tree.
#define TREE_VMS(name) Get<decltype(&name)>(m_vms, #name)

constexpr int kTalkAudio = 4107;
constexpr int kAac = 779;
constexpr int kPcm = 1538;

class VoiceTalk : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_DATA_HOME", m_home.path().c_str(), 1);
        setenv("HOME", m_home.path().c_str(), 1);
        const std::string vms = m_tree.Put(ZV_TEST_BIN_DIR "/libVmsclient.so", "libVmsclient.so");
        m_tree.Put(ZV_TEST_BIN_DIR "/libZVServerSDK.so", "libZVServerSDK.so");
        m_tree.PutText("ZVServerSDK.json", R"({"stream": {"servers": [
            {"address": "127.0.0.1", "port": 6000, "user": "admin", "password": "pw"}]}})");
        const std::string plugin = m_tree.Put(MODTEST_VPLUG, "Vplug_Talk/libVplug_Talk.so");
        m_vms = dlopen(vms.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_vms, nullptr) << dlerror();
        ASSERT_EQ(TREE_VMS(ROZediv_SDK_Init)(), 0);
        m_plugin = dlopen(plugin.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(m_plugin, nullptr) << "the plug-in was not loaded";
        dlclose(m_plugin);  // the client keeps it loaded
        Accept({kTalkAudio});
        ASSERT_EQ(TREE_VMS(ROZediv_SDK_LoginStreamSvr)(&m_server, "127.0.0.1", 6000, "admin", "pw"), 0);
        m_info.iAudioType = kPcm;  // the echo answers with the sound it is sent
        std::strcpy(m_info.szDeviceAddress, "192.168.1.64");
        m_info.iDevicePort = 8000;
        m_info.iChannel = 1;
        std::strcpy(m_info.szDeviceId, "34020000001320000001");
    }
    void TearDown() override {
        if (m_vms) {
            EXPECT_EQ(TREE_VMS(ROZediv_SDK_UnInit)(), 0);
        }
        // The copy stays loaded: the plug-in and the server library it loaded run code of it.
    }
    void Accept(const std::vector<int>& types) {
        Get<VplugDouble_SetAcceptedFn>(m_plugin, "VplugDouble_SetAccepted")(types.data(), int(types.size()));
    }
    VplugDoubleCounters Counters() {
        VplugDoubleCounters c{};
        Get<VplugDouble_CountersFn>(m_plugin, "VplugDouble_Counters")(&c);
        return c;
    }

    zvtest::TempDir m_home;
    ModuleTree m_tree;
    void* m_vms = nullptr;
    void* m_plugin = nullptr;
    int m_server = 0;
    StreamServerTalkInfo m_info{};
};

TEST_F(VoiceTalk, SentVoiceComesBackThroughThePluginsAudioOutput) {
    int talk = 0;
    ASSERT_EQ(TREE_VMS(ROZediv_SDK_SSStartVoiceTalk)(m_server, &talk, &m_info), 0);
    ASSERT_NE(talk, 0);
    EXPECT_EQ(Counters().audioOpen, 1);
    const std::vector<char> block(320, 'v');
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(TREE_VMS(ROZediv_SDK_SSSendVoiceData)(talk, block.data(), int(block.size())), 0) << i;
    EXPECT_TRUE(WaitFor([&] { return Counters().audioBytes == 960; }, 5000)) << Counters().audioBytes;

    EXPECT_EQ(TREE_VMS(ROZediv_SDK_SSStopTalk)(talk), 0);
    EXPECT_EQ(Counters().audioClose, 1);
    // The talk is no longer listed.
    EXPECT_EQ(TREE_VMS(ROZediv_SDK_SSSendVoiceData)(talk, block.data(), int(block.size())), 10013);
    EXPECT_EQ(TREE_VMS(ROZediv_SDK_SSStopTalk)(talk), 10013);
    EXPECT_EQ(TREE_VMS(ROZediv_SDK_SSStopTalk)(0), 10013);
    EXPECT_EQ(Counters().audioBytes, 960);
}

TEST_F(VoiceTalk, FailedStartsLeaveNoTalkAndNoAudioOutput) {
    struct Case {
        const char* what;
        int server, audioType;
        std::vector<int> accepted;
        int result;
    } cases[] = {
        {"AAC from the device", m_server, kAac, {kTalkAudio}, 10067},
        {"no plug-in for the talk's audio", m_server, kPcm, {17}, 10067},
        {"unknown server", m_server + 100, kPcm, {kTalkAudio}, 10043},
    };
    for (const Case& c : cases) {
        Accept(c.accepted);
        m_info.iAudioType = c.audioType;
        int talk = -1;
        EXPECT_EQ(TREE_VMS(ROZediv_SDK_SSStartVoiceTalk)(c.server, &talk, &m_info), c.result) << c.what;
        EXPECT_EQ(talk, -1) << c.what;
    }
    int talk = -1;
    EXPECT_EQ(TREE_VMS(ROZediv_SDK_SSStartVoiceTalk)(m_server, &talk, nullptr), 10013);
    EXPECT_EQ(Counters().audioOpen, 0);
    // Talks that ended at the server are not listed: their handles are unknown.
    for (int handle = 1; handle < 8; ++handle)
        EXPECT_EQ(TREE_VMS(ROZediv_SDK_SSStopTalk)(handle), 10013) << handle;
}

// A running talk holds a plug-in table and an audio port: UnInit ends it before the plug-ins go.
TEST_F(VoiceTalk, UnInitEndsRunningTalks) {
    int talk = 0;
    ASSERT_EQ(TREE_VMS(ROZediv_SDK_SSStartVoiceTalk)(m_server, &talk, &m_info), 0);
    const char voice[] = "abcd";
    ASSERT_EQ(TREE_VMS(ROZediv_SDK_SSSendVoiceData)(talk, voice, 4), 0);
    ASSERT_EQ(TREE_VMS(ROZediv_SDK_UnInit)(), 0);
    EXPECT_EQ(Counters().audioClose, 1);
    ASSERT_EQ(TREE_VMS(ROZediv_SDK_Init)(), 0);
    EXPECT_EQ(TREE_VMS(ROZediv_SDK_SSSendVoiceData)(talk, voice, 4), 10013);
    EXPECT_EQ(TREE_VMS(ROZediv_SDK_SSStopTalk)(talk), 10013);
}

// A host thread stops a talk while another ends the SDK: the talk stops once (one close of its audio
// output), and the host's stop answers that it stopped, or, when it came after the end, that the SDK
// is not running; never that the talk is unknown.
TEST_F(VoiceTalk, AStopBesideTheEndStopsTheTalkOnceAndAnswersThatItStopped) {
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            ASSERT_EQ(TREE_VMS(ROZediv_SDK_Init)(), 0);
            ASSERT_EQ(TREE_VMS(ROZediv_SDK_LoginStreamSvr)(&m_server, "127.0.0.1", 6000, "admin", "pw"), 0);
        }
        const int closed = Counters().audioClose;
        int talk = 0;
        ASSERT_EQ(TREE_VMS(ROZediv_SDK_SSStartVoiceTalk)(m_server, &talk, &m_info), 0);
        int stopped = -1;
        std::thread host([&] { stopped = TREE_VMS(ROZediv_SDK_SSStopTalk)(talk); });
        if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(50 * round));
        EXPECT_EQ(TREE_VMS(ROZediv_SDK_UnInit)(), 0);
        host.join();
        EXPECT_TRUE(stopped == 0 || stopped == VMS_NOT_INITIALISED) << stopped;
        EXPECT_EQ(Counters().audioClose, closed + 1);
    }
    ASSERT_EQ(TREE_VMS(ROZediv_SDK_Init)(), 0);
}

}  // namespace
