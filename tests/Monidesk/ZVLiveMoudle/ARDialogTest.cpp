// The AR label editor and the label list, run modally on the headless window system: the edits
// are filled by the modal responder, the records reach the client SDK's test double, and the GBK
// bytes of the texts are checked against python's codec.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>

#include "ARTestSupport.h"
#include "GuiTestSupport.h"
#include "VmsclientFake.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVGuiDriver.h"
#include "ZVLiveMoudle/ARLabel/ARLabelConfig.h"
#include "ZVLiveMoudle/ARLabel/QueryARLabelDlg.h"
#include "ZVWin32CodePage.h"
#include "zv_test_support.h"

using namespace ZV_Live_Moudle;

namespace {

// Python does the encoding, so the expected bytes do not come from the conversion under test. They
// are written through the raw buffer, which adds no further encoding.
std::string Gbk(const std::string& utf8) {
    const zvtest::ProcessResult r =
        zvtest::RunProcess({ZV_PYTHON, "-c", "import sys; sys.stdout.buffer.write(sys.stdin.read().encode('gbk'))"},
                           utf8);
    return r.out;
}

using artest::Responder;

void SetEdit(HWND dialog, int id, const std::wstring& text) {
    ::SetWindowTextW(::GetDlgItem(dialog, id), text.c_str());
}

std::wstring EditText(HWND dialog, int id) {
    // Zeroed, so the result is an empty string if nothing is written. At most 511 characters and
    // the terminator fit.
    wchar_t buffer[512] = {};
    ::GetWindowTextW(::GetDlgItem(dialog, id), buffer, 512);
    return buffer;
}

SARLabelInfo RecordOf(const vmsfake::Call& call) {
    SARLabelInfo label;
    EXPECT_EQ(call.record.size(), sizeof label);
    // EXPECT_EQ goes on after a mismatch, so the smaller size keeps the copy inside both the
    // record and the struct.
    std::memcpy(&label, call.record.data(), std::min(call.record.size(), sizeof label));
    return label;
}

class ARDialogs : public guitest::GuiTest {
protected:
    void SetUp() override {
        guitest::GuiTest::SetUp();
        vmsfake::Reset();
        // The handle is just a number cast to a pointer. The SDK manager is one shared instance,
        // so TearDown sets it back to null for the tests that follow.
        CVideoSDKMgt::GetInstance()->SetLoginHandle(reinterpret_cast<void*>(intptr_t(0x5000)));
        responder.Install();
    }
    void TearDown() override {
        // The responder is a member and dies with the fixture, so the modal script is cleared
        // before that.
        ZVGui_SetModalScript(nullptr, nullptr);
        CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
        guitest::GuiTest::TearDown();
    }
    Responder responder;
};

TEST(ARLabelEditorChecks, InOrderCountedInUtf16Units) {
    const std::wstring name20(20, L'名'), name21(21, L'名');
    std::wstring astral10, astral11;
    // U+1F600 lies outside the basic plane and counts as two UTF-16 units. Ten of them make 20 and
    // pass, one more "x" makes 21 and is refused, and eleven make 22.
    for (int i = 0; i < 10; ++i) astral10 += wchar_t(0x1F600);
    astral11 = astral10 + wchar_t(0x1F600);
    struct Case {
        // An empty message means the input is accepted. Where two fields are wrong the first check
        // wins, in the order name, address, phone, description. The separators "|" and "=" are
        // refused in the sub content fields but allowed in the name, which is stored apart from
        // them.
        std::wstring name, address, phone, description, message;
    } cases[] = {
        {L"", L"", L"", L"", L"标签名称不能为空！\t"},
        {name20, L"", L"", L"", L""},
        {name21, std::wstring(200, L'a'), L"", L"", L"标签名称不能超过20个字符！\t"},
        {astral10, L"", L"", L"", L""},
        {astral10 + L"x", L"", L"", L"", L"标签名称不能超过20个字符！\t"},
        {L"n", std::wstring(108, L'址'), L"12345678901", std::wstring(108, L'd'), L""},
        {L"n", std::wstring(109, L'址'), L"123456789012", L"", L"地址内容不能超过108个字符！\t"},
        {L"n", L"", L"123456789012", std::wstring(109, L'd'), L"电话信息不能超过11个数字！\t"},
        {L"n", L"", L"1", std::wstring(109, L'd'), L"说明信息不能超过108个字符！\t"},
        {L"n", L"A|B", L"", L"", L"地址、电话和说明不能包含字符“|”或“=”！\t"},
        {L"n", L"", L"", L"x=y", L"地址、电话和说明不能包含字符“|”或“=”！\t"},
        {L"a|b=c", L"", L"", L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckLabelInput(c.name, c.address, c.phone, c.description), c.message);
    EXPECT_EQ(Utf16Length(astral11), 22u);

    std::wstring address, phone, description;
    ParseSubContent(BuildSubContent(L"A", L"1", L"D"), &address, &phone, &description);
    EXPECT_EQ(BuildSubContent(L"A", L"1", L"D"), "TagAddr=A|Phone=1|Description=D");
    EXPECT_EQ(address + L"," + phone + L"," + description, L"A,1,D");
    // The same three strings are used again, so this also shows that fields missing from the text
    // are emptied: the "1" and "D" of the parse before must not remain.
    ParseSubContent("TagAddr=only", &address, &phone, &description);
    EXPECT_EQ(address + L"," + phone + L"," + description, L"only,,");
}

TEST_F(ARDialogs, AddSendsANewLabel) {
    CARLabelConfig editor;
    editor.m_nOperation = AR_LABEL_ADD;
    editor.m_nLabelType = 1;
    editor.m_nPointCount = 2;
    editor.m_pointX[0] = 100, editor.m_pointY[0] = 200, editor.m_pointX[1] = 300, editor.m_pointY[1] = 400;
    editor.m_strNodeId = "1_3_200_1_101";
    std::wstring picker;
    // Runs while the dialog is open and returns the id of the button to press. The edits can be
    // read and filled only here, because their windows exist only during DoModal.
    responder.dialog = [&](HWND dlg) {
        picker = EditText(dlg, IDC_AR_LINK_PICKER);
        SetEdit(dlg, IDC_AR_NAME, L"北门入口");
        SetEdit(dlg, IDC_AR_ADDRESS, L"东路1号");
        SetEdit(dlg, IDC_AR_PHONE, L"13800000000");
        SetEdit(dlg, IDC_AR_DESCRIPTION, L"说明");
        // The choice is set straight on the picker. It differs from m_strNodeId in its fourth
        // part, 2 instead of 1, so the link checked below shows which of the two is sent.
        editor.m_linkPicker.m_selectedId = "1_3_200_2_101";
        return IDC_AR_OK;
    };
    EXPECT_EQ(editor.DoModal(), IDOK);
    EXPECT_EQ(picker, L"点击选择");
    const auto calls = vmsfake::CallsOf("OperARLabel");
    ASSERT_EQ(calls.size(), 1u);
    // The operation is the last integer argument of the call and is not part of the record.
    EXPECT_EQ(calls[0].ints.back(), AR_LABEL_ADD);
    const SARLabelInfo r = RecordOf(calls[0]);
    EXPECT_EQ(r.enType, 1);
    // A new label has no id yet and goes out with -1.
    EXPECT_EQ(r.iLableID, -1);
    EXPECT_EQ(r.iLevel, 10);
    EXPECT_EQ(r.iPosNum, 2);
    // Only two points were given; the third is read as well to show that unused places stay zero.
    EXPECT_EQ((std::vector<int>{r.points[0].x, r.points[0].y, r.points[1].x, r.points[1].y, r.points[2].x}),
              (std::vector<int>{100, 200, 300, 400, 0}));
    EXPECT_EQ(std::string(r.szContent), Gbk("北门入口"));
    EXPECT_EQ(std::string(r.szSubContent), Gbk("TagAddr=东路1号|Phone=13800000000|Description=说明"));
    EXPECT_EQ(std::string(r.szLink), "Ip=|WebUrl=|NodeID=1_3_200_2_101");
    EXPECT_EQ(std::string(r.szCmdLine), "");
    EXPECT_TRUE(responder.boxes.empty());
}

TEST_F(ARDialogs, ChangeKeepsPrefixAndCommandLine) {
    SARLabelInfo label;
    // Fields not set below are zero, among them the level, which the sent record must still carry
    // as 0.
    std::memset(&label, 0, sizeof label);
    label.enType = 0;
    label.iLableID = 42;
    label.iPosNum = 1;
    label.points[0] = ARLabelPoint{960, 540};
    std::strcpy(label.szContent, ZV_A("旧名"));
    std::strcpy(label.szSubContent, ZV_A("TagAddr=老地址|Phone=110|Description=旧说明"));
    std::strcpy(label.szLink, "Ip=10.0.0.1|WebUrl=http://x|NodeID=");
    std::strcpy(label.szCmdLine, "run me");
    struct Case {
        const char* what;
        std::string node;
        std::wstring phone;
        int sdkResult;
        // OK is pressed in every case, so IDCANCEL means that the press did not close the dialog.
        INT_PTR result;
        // The message boxes expected, each as its title and text joined by "|".
        std::vector<std::string> boxes;
        // Bad input is stopped before the SDK is called, so it counts 0 sends. A send that the SDK
        // refuses still counts as 1.
        size_t sends;
    } cases[] = {
        {"kept", "", L"110", 0, IDOK, {}, 1},
        {"a domain is refused", "1_3_0_0_0", L"110", 0, IDCANCEL, {"修改标签|关联视频不能选择域！请重新选择。"}, 0},
        {"a refused send keeps the dialog", "", L"120", 10043, IDCANCEL, {"修改标签|设备延时应答,稍后再试！\t"}, 1},
        {"too long a phone", "", L"123456789012", 0, IDCANCEL, {"标签配置|电话信息不能超过11个数字！\t"}, 0},
    };
    for (const Case& c : cases) {
        vmsfake::Reset();
        responder.boxes.clear();
        // Without a queued result the call succeeds, so only the refused case queues one.
        if (c.sdkResult) vmsfake::QueueResult("OperARLabel", c.sdkResult);
        CARLabelConfig editor;
        editor.FillFromLabel(label, AR_LABEL_CHANGE);
        editor.m_strNodeId = "1_3_200_1_101";
        std::wstring address, name;
        responder.dialog = [&](HWND dlg) {
            // Read before anything is changed, to show that the edits were filled from the label's
            // stored texts.
            address = EditText(dlg, IDC_AR_ADDRESS);
            name = EditText(dlg, IDC_AR_NAME);
            SetEdit(dlg, IDC_AR_PHONE, c.phone);
            editor.m_linkPicker.m_selectedId = c.node;
            return IDC_AR_OK;
        };
        EXPECT_EQ(editor.DoModal(), c.result) << c.what;
        EXPECT_EQ(address, L"老地址") << c.what;
        EXPECT_EQ(name, L"旧名") << c.what;
        std::vector<std::string> boxes;
        for (const auto& b : responder.boxes) boxes.push_back(b.first + "|" + b.second);
        EXPECT_EQ(boxes, c.boxes) << c.what;
        const auto calls = vmsfake::CallsOf("OperARLabel");
        // Has to be an ASSERT, because the lines below read the first call.
        ASSERT_EQ(calls.size(), c.sends) << c.what;
        // No record was sent in this case, so there is nothing to compare.
        if (c.sends == 0) continue;
        EXPECT_EQ(calls[0].ints.back(), AR_LABEL_CHANGE);
        EXPECT_EQ(editor.m_strPhone.GetString(), c.phone) << "the input stays: " << c.what;
        const SARLabelInfo r = RecordOf(calls[0]);
        EXPECT_EQ(r.iLableID, 42);
        EXPECT_EQ(r.iLevel, 0);
        EXPECT_EQ(std::string(r.szCmdLine), "run me");
        EXPECT_EQ(std::string(r.szLink), "Ip=10.0.0.1|WebUrl=http://x|NodeID=");
        // Only the phone may differ from the stored text: in the refused case Phone=110 becomes
        // Phone=120, while the address and the description come back unchanged.
        EXPECT_EQ(std::string(r.szSubContent), Gbk("TagAddr=老地址|Phone=" + ZVWideToUtf8(c.phone) + "|Description=旧说明"));
    }
}

TEST_F(ARDialogs, ViewOnlyBelowAbilityThree) {
    for (int ability : {1, 2, 3}) {
        CARLabelConfig editor;
        editor.m_nARAbility = ability;
        // Both start as true, so for abilities 1 and 2 the test fails if the responder never runs.
        bool okEnabled = true, nameEnabled = true;
        responder.dialog = [&](HWND dlg) {
            okEnabled = ::IsWindowEnabled(::GetDlgItem(dlg, IDC_AR_OK));
            nameEnabled = ::IsWindowEnabled(::GetDlgItem(dlg, IDC_AR_NAME));
            return IDC_AR_CANCEL;
        };
        EXPECT_EQ(editor.DoModal(), IDCANCEL);
        EXPECT_EQ(okEnabled, ability >= 3) << ability;
        EXPECT_EQ(nameEnabled, ability >= 3) << ability;
    }
}

SARLabelQueryItem QueryItem(int id, const char* utf8) {
    SARLabelQueryItem item;
    // The whole item is zeroed first, so fields other than the id and the text hold no stray
    // bytes. The text must fit szContent, since strcpy does not check the length.
    std::memset(&item, 0, sizeof item);
    item.iLableID = id;
    std::strcpy(item.szContent, ZV_A(utf8));
    return item;
}

TEST_F(ARDialogs, SearchFiltersAndJumps) {
    const std::vector<SARLabelQueryItem> labels = {QueryItem(7, "北门"), QueryItem(9, "南门"), QueryItem(11, "Gate")};
    EXPECT_EQ(FilterLabels(labels, "").size(), 3u);
    // The keyword goes through the same conversion as the stored names, so both sides are compared
    // in one encoding. It matches anywhere in the name, here at the end of two of the three.
    EXPECT_EQ(FilterLabels(labels, ZV_A("门")).size(), 2u);
    EXPECT_EQ(FilterLabels(labels, "gate").size(), 0u) << "case-sensitive";

    CQueryARLabelDlg search;
    search.m_labels = labels;
    search.m_strNodeId = "1_3_200_1_101";
    std::vector<int> rows;
    responder.dialog = [&](HWND dlg) {
        rows.push_back(search.m_list.GetItemCount());
        SetEdit(dlg, IDC_AR_KEYWORD, L"南");
        ::SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDC_AR_SEARCH, BN_CLICKED), 0);
        rows.push_back(search.m_list.GetItemCount());
        // The first column shows the label id, and only the label with id 9 contains the keyword.
        // SendMessageW returns after the click was handled, so the list is already filtered.
        EXPECT_EQ(search.m_list.GetItemText(0, 0), CStringW(L"9"));
        SetEdit(dlg, IDC_AR_KEYWORD, L"");
        ::SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDC_AR_SEARCH, BN_CLICKED), 0);
        rows.push_back(search.m_list.GetItemCount());
        // The empty keyword brought all three labels back, so index 2 is the third one, with id
        // 11.
        search.m_combo.SetCurSel(2);
        return IDC_AR_JUMP;
    };
    EXPECT_EQ(search.DoModal(), IDOK);
    // All three at first, one after the search, and three again once the keyword is cleared.
    EXPECT_EQ(rows, (std::vector<int>{3, 1, 3}));
    const auto calls = vmsfake::CallsOf("OperARLabel");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ints.back(), AR_LABEL_JUMP);
    const SARLabelInfo r = RecordOf(calls[0]);
    EXPECT_EQ(r.iLableID, 11);
    SARLabelInfo zero;
    std::memset(&zero, 0, sizeof zero);
    zero.iLableID = 11;
    // A jump sends only the id. Both structs are compared byte by byte, so any other field that
    // was set, or a stray byte in the padding, would fail here.
    EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0);

    // An empty list: the jump does nothing and the dialog stays.
    vmsfake::Reset();
    CQueryARLabelDlg empty;
    responder.dialog = [&](HWND) { return IDC_AR_JUMP; };
    EXPECT_EQ(empty.DoModal(), IDCANCEL);
    // The log was cleared after the first dialog, so a call found here could only come from the
    // empty one.
    EXPECT_TRUE(vmsfake::CallsOf("OperARLabel").empty());
}

}  // namespace
