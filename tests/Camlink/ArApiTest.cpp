// The AR exports: labels sent to the fake JYRH camera as XML texts (compared byte for byte with
// what an AR manager builds for the same change), labels of an ONVIF camera kept in its MariaDB
// rows with a camera preset per label, and the face-recognition answer with a voice file.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CameraTestUtil.h"
#include "Camlink.h"
#include "CamlinkError.h"
#include "OnvifTestUtil.h"
#include "SessionTestUtil.h"
#include "ar/CARMgr.h"
#include "onvif/CClient_Onvif_Mgr.h"
#include "session/CCMDServer.h"
#include "session/Managers.h"
#include "zv_test_support.h"

namespace {

using camtest::FakeCamera;
using camtest::Field;
using camtest::FieldInt;

using onviftest::TheDb;

std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

AR_LABEL_EX LabelEx(const char* content, int x, int y) {
    AR_LABEL_EX l{};
    l.type = AR_LABEL_POINT;
    l.level = 1;
    l.pointCount = 1;
    l.points[0] = AR_POINT{x, y};
    strcpy(l.content, content);
    return l;
}

// The text an AR manager in the same state builds for a change.
template <class Build>
std::string Expected(Build build) {
    std::vector<char> text(10228);
    int capacity = int(text.size());
    EXPECT_EQ(build(&capacity, text.data()), 1);
    return std::string(text.data());
}

class ArApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        NET_INIT_PARAM p{};
        p.checkIntervalMs = camtest::kCheckMs;
        p.receiveTimeoutMs = camtest::kSlowReceiveTimeoutMs;
        ASSERT_EQ(NET_Init(&p), 1);
        TheCMDServer().SetReplyTimeoutS(camtest::kReplyTimeoutS);
        ASSERT_TRUE(m_camera.Start(camtest::SlowCameraOptions()));
        m_handle = NET_Login(camtest::LoginTo(m_camera.port()), nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_GE(m_handle, 0);
    }
    void TearDown() override {
        NET_CloseDev(m_handle);
        NET_Cleanup();
        camtest::DefaultIntervals(TheCMDServer());
    }
    // The AR texts the camera received, in order.
    std::vector<std::string> Texts() {
        std::vector<std::string> out;
        for (const std::string& r : m_camera.Records("config"))
            if (FieldInt(r, "code") == 40001130) out.push_back(Unhex(Field(r, "hex").substr(24)));
        return out;
    }
    FakeCamera m_camera;
    int m_handle = -1;
};

TEST_F(ArApiTest, LabelsAddedChangedAndDeletedOverJyrh) {
    CARMgr mirror;
    AR_LABEL_EX label = LabelEx("gate", 100, 200);
    AR_LABEL_EX copy = label;
    label.id = 17;
    ASSERT_EQ(Net_LableEx_Add(m_handle, &label), 1);
    EXPECT_EQ(label.id, 0);  // the slot it was given
    const std::string added = Expected([&](int* c, char* t) { return mirror.Net_Lable_Add(c, &copy, t); });
    std::vector<std::string> texts = Texts();
    ASSERT_GE(texts.size(), 2u);  // the state query, then the change
    EXPECT_EQ(texts.back(), added);

    AR_LABEL simple{};
    simple.x = 5;
    simple.y = 6;
    strcpy(simple.content, "door");
    ASSERT_EQ(Net_Lable_Add(m_handle, &simple), 1);
    AR_LABEL_EX simpleEx = LabelEx("door", 5, 6);
    simpleEx.level = 0;
    EXPECT_EQ(Texts().back(),
              Expected([&](int* c, char* t) { return mirror.Net_Lable_Add(c, &simpleEx, t); }));

    label.level = 3;
    ASSERT_EQ(Net_LableEx_Update(m_handle, &label), 1);
    EXPECT_EQ(Texts().back(), Expected([&](int* c, char* t) { return mirror.UpdateLabel(t, &label, c); }));
    ASSERT_EQ(Net_Lable_Delete(m_handle, 1), 1);
    EXPECT_EQ(Texts().back(), Expected([&](int* c, char* t) { return mirror.DeleteLabel(t, c, 1); }));

    // 32 slots: the 33rd label is refused and nothing more is sent.
    for (int i = 0; i < 31; ++i) {
        AR_LABEL_EX more = LabelEx("x", i, i);
        ASSERT_EQ(Net_LableEx_Add(m_handle, &more), 1) << i;
    }
    const size_t sent = Texts().size();
    AR_LABEL_EX last = LabelEx("y", 1, 1);
    EXPECT_EQ(Net_LableEx_Add(m_handle, &last), 0);
    EXPECT_EQ(Texts().size(), sent + 1);  // only its state query

    EXPECT_EQ(Net_Lable_Add(m_handle, nullptr), 0);
    EXPECT_EQ(NET_GetLastError(), CAMLINK_ERR_NULL);
    int count = 51;
    AR_REFERENCE refs[51];
    EXPECT_EQ(Net_AR_GetReference(m_handle, refs, &count), 0);
    EXPECT_EQ(NET_GetLastError(), CAMLINK_ERR_NULL);
    EXPECT_EQ(Net_AR_DelRef(m_handle, 0), 0);  // no reference stored
    EXPECT_EQ(Net_SetARPostMsgCallBack(m_handle, nullptr, nullptr), 0);
    EXPECT_EQ(NET_AR_SetNorth(m_handle, 1), 1);
    EXPECT_EQ(Texts().back(),
              Expected([](int* c, char* t) { return ArBuildCtrl(AR_CTRL_FIND_NORTH, 1, c, t); }));
}

// The ONVIF camera's labels live in its database; each added label gets the preset 201 + ID.
class ArOnvifTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(TheDb().port(), 0) << TheDb().error();
        ASSERT_EQ(NET_Init(nullptr), 1);
        ASSERT_TRUE(m_fake.Start());
        m_saved = TheOnvifManager().Settings();
        OnvifSettings s = m_saved;
        s.onvifPort = m_fake.port();
        s.dbPort = TheDb().port();
        s.rtspPort = m_noRtsp.port();
        TheOnvifManager().SetSettings(s);
        ASSERT_TRUE(TheDb().Reset({{"AugmentedReality", "Label", ""}, {"AugmentedReality", "Ptz", ""}}));
        m_handle = NET_Login(camtest::LoginTo(554), nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_GE(m_handle, NET_HANDLE_BASE_ONVIF);
    }
    void TearDown() override {
        NET_CloseDev(m_handle);
        NET_Cleanup();
        TheOnvifManager().SetSettings(m_saved);
    }
    std::vector<std::string> PresetBodies() {
        std::vector<std::string> out;
        for (const auto& r : m_fake.Decoded())
            if (r[0] == "SetPreset") out.push_back(r[4]);
        return out;
    }
    onviftest::OnvifFake m_fake;
    OnvifSettings m_saved;
    camtest::HeldPort m_noRtsp;  // no RTSP server: refused
    int m_handle = -1;
};

TEST_F(ArOnvifTest, LabelRowsAndPresets) {
    CARMgr mirror;
    AR_LABEL simple{};
    simple.id = 7;
    strcpy(simple.content, "tower");
    ASSERT_EQ(Net_Lable_Add(m_handle, &simple), 1);
    AR_LABEL_EX ex = LabelEx("tower", 0, 0);
    ex.level = 0;
    ex.id = 7;
    mirror.Net_Lable_Add(nullptr, &ex, nullptr);
    std::vector<char> list(CARMgr::kLabelListCapacity);
    ASSERT_GE(mirror.BuildLabelList(list.data()), 0);
    EXPECT_EQ(TheDb().ValueHex("AugmentedReality", "Label"), onviftest::MariaDb::Hex(list.data()));
    // The caller's ID names the preset of the simple form, the new ID that of the extended one.
    AR_LABEL_EX label = LabelEx("mast", 3, 4);
    label.id = 9;
    ASSERT_EQ(Net_LableEx_Add(m_handle, &label), 1);
    EXPECT_EQ(label.id, 1);
    const auto presets = PresetBodies();
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_NE(presets[0].find("<PresetName>208</PresetName >"), std::string::npos) << presets[0];
    EXPECT_NE(presets[1].find("<PresetName>202</PresetName >"), std::string::npos) << presets[1];

    // Deleted: the row holds the list without it.
    ASSERT_EQ(Net_Lable_Delete(m_handle, 0), 1);
    mirror.Net_Lable_Add(nullptr, &label, nullptr);
    mirror.DeleteLabel(nullptr, nullptr, 0);
    ASSERT_GE(mirror.BuildLabelList(list.data()), 0);
    EXPECT_EQ(TheDb().ValueHex("AugmentedReality", "Label"), onviftest::MariaDb::Hex(list.data()));

    EXPECT_EQ(NET_AR_SetNorth(m_handle, 1), 0);
    EXPECT_EQ(NET_GetLastError(), CAMLINK_ERR_INVALID_HANDLE);
    EXPECT_EQ(Net_SetARPostMsgCallBack(m_handle, nullptr, nullptr), 1);
    EXPECT_EQ(Net_SetARPostMsgCallBack(NET_HANDLE_BASE_ONVIF + 999, nullptr, nullptr), 0);
    EXPECT_EQ(NET_GetLastError(), CAMLINK_ERR_OFFLINE);
}

// The callback setters on handles whose slot holds no session: the label-array and lens setters
// give -1 on an ONVIF handle, every other case 0; the last error is -308 throughout.
TEST(ArCallbackSetters, EmptySlots) {
    const int onvif = NET_HANDLE_BASE_ONVIF + 998, direct = 7, dialIn = NET_HANDLE_BASE_4G + 7;
    struct Case {
        const char* name;
        int (*set)(int);
        int handle;
        int result;
    } const cases[] = {
        {"label array, ONVIF", [](int h) { return Net_SetARLableExCallBack(h, nullptr, nullptr); }, onvif,
         -1},
        {"lens, ONVIF", [](int h) { return Net_SetARParamCallBack(h, nullptr, nullptr); }, onvif, -1},
        {"picture, ONVIF", [](int h) { return Net_SetARPictureCallBack(h, nullptr, nullptr); }, onvif, 0},
        {"message, ONVIF", [](int h) { return Net_SetARPostMsgCallBack(h, nullptr, nullptr); }, onvif, 0},
        {"label array, direct", [](int h) { return Net_SetARLableExCallBack(h, nullptr, nullptr); }, direct,
         0},
        {"lens, 4G", [](int h) { return Net_SetARParamCallBack(h, nullptr, nullptr); }, dialIn, 0},
        {"label, direct", [](int h) { return Net_SetARLableCallBack(h, nullptr, nullptr); }, direct, 0},
    };
    for (const Case& c : cases) {
        CamlinkSetLastError(0);
        EXPECT_EQ(c.set(c.handle), c.result) << c.name;
        EXPECT_EQ(NET_GetLastError(), CAMLINK_ERR_OFFLINE) << c.name;
    }
}

// A face result of an ONVIF camera answered with the person's voice file on its paired JYRH device.
TEST_F(ArApiTest, FaceResultSendsTheVoiceFile) {
    zvtest::TempDir data;
    const char* saved = getenv("XDG_DATA_HOME");
    const std::string savedValue = saved ? saved : "";
    setenv("XDG_DATA_HOME", data.File("").c_str(), 1);
    ASSERT_EQ(mkdir(data.File("face").c_str(), 0700), 0);
    std::string voice;
    for (int i = 0; i < 30000; ++i) voice += char(i * 7);
    zvtest::WriteFile(data.File("face") + "/alice.wav", voice);
    zvtest::WriteFile(data.File("x.wav"), "outside");

    NET_DEVICE_LOGIN_INFO onvif = camtest::LoginTo(554);
    const int handle = NET_Login(onvif, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(handle, NET_HANDLE_BASE_ONVIF);
    {
        CSlotReader reader(TheOnvifManager(), handle - NET_HANDLE_BASE_ONVIF);
        CClient_Onvif_Mgr::SessionOf(reader)->SetPairedJyrhHandle(m_handle);
    }
    auto result = [](const char* similarity, const char* name) {
        return std::string("<Message><Response><Person Similarity=\"") + similarity + "\" ID=\"4\" Name=\"" +
               name + "\"/></Response></Message>";
    };
    // Below 60 %, a name that leaves the folder: nothing is sent.
    EXPECT_EQ(Net_SendIAResult(handle, result("0.59", "alice").c_str()), 1);
    EXPECT_EQ(Net_SendIAResult(handle, result("0.9", "../x").c_str()), 0);
    EXPECT_EQ(Net_SendIAResult(handle, result("0.9", "bob").c_str()), 0);  // no file
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(Net_SendIAResult(handle, result("0.95", "alice").c_str()), 1);
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(Texts()[0], voice.substr(0, 20000));
    // The same name again within 5 s reads nothing.
    EXPECT_EQ(Net_SendIAResult(handle, result("0.95", "alice").c_str()), 1);
    EXPECT_EQ(Texts().size(), 1u);
    EXPECT_EQ(Net_SendIAResult(m_handle, result("0.95", "alice").c_str()), 0);
    EXPECT_EQ(NET_CloseDev(handle), 1);
    if (saved)
        setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

}  // namespace
