/*
 * Exercises the MFC-style layer: application objects, runtime classes, strings, archives, message
 * maps and dialogs. One function builds an archive in memory, and the archive tests pass its bytes
 * to an outside Python reader, back through the loader, and through the loader again cut short at
 * each length, so a change to the sample shows up in several places. Window tests inject input,
 * pump the queue and then compare what small probe windows logged. Dialog tests first register one
 * shared template, and the modal ones install a script before DoModal, which runs it while the
 * dialog is live.
 */
#include "GuiTestSupport.h"
#include "ZVAfx.h"
#include "ZVWin32CodePage.h"
#include "zv_test_support.h"

#include <string>
#include <vector>

// Runtime classes (outside the anonymous namespace: registered by name).
class CShapeBase : public CObject {
    DECLARE_SERIAL(CShapeBase)
public:
    LONG x = 0, y = 0;
    CStringW label;
    // Both branches must take the fields in the same order, since the stream carries no field
    // names. CShapeDerived inherits this unchanged, so its objects store the same three values.
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar << x << y << label;
        } else {
            ar >> x >> y >> label;
        }
    }
};
// The class name and schema number 1 go into the archive. The expected Python output and the
// hand-built records in ArchiveRefusesBadFraming depend on both.
IMPLEMENT_SERIAL(CShapeBase, CObject, 1)

class CShapeDerived : public CShapeBase {
    DECLARE_SERIAL(CShapeDerived)
};
IMPLEMENT_SERIAL(CShapeDerived, CShapeBase, 1)

class CNotSerial : public CObject {
    DECLARE_DYNAMIC(CNotSerial)
};
// This gives the class a name and a type record but no way to create an instance, which the
// create-by-name test and the bad-framing test rely on.
IMPLEMENT_DYNAMIC(CNotSerial, CObject)

// The test program's application object: one per module.
static CWinApp theTestApp(L"客户端");

namespace {

using guitest::GuiTest;

class Afx : public GuiTest {};

TEST_F(Afx, EachModuleHasItsOwnApplicationObject) {
    EXPECT_EQ(AfxGetApp(), &theTestApp);
    EXPECT_EQ(AfxGetInstanceHandle(), ZVGuiThisModule());
    // The library holding the classes has no application object of its own.
    EXPECT_EQ(CWinApp::ForModule(
                  ZVGui_ModuleFromAddress(reinterpret_cast<const void*>(&AfxInstallPreTranslateHook))),
              nullptr);
    // No caption is passed here, so the caption found in the log has to come from theTestApp.
    EXPECT_EQ(AfxMessageBox(L"保存成功"), IDOK);
    ZVGuiModalRecord r{};
    ASSERT_TRUE(ZVGui_GetModalLogEntry(0, &r));
    EXPECT_STREQ(r.caption, "客户端");  // the application's name
}

TEST_F(Afx, RuntimeClassesCreateByName) {
    CRuntimeClass* c = CRuntimeClass::FromName("CShapeDerived");
    ASSERT_EQ(c, RUNTIME_CLASS(CShapeDerived));
    EXPECT_EQ(CRuntimeClass::FromName(L"CShapeDerived"), c);
    EXPECT_EQ(c->m_wSchema, 1u);
    // The new object belongs to the caller, hence the delete further down.
    CObject* o = CRuntimeClass::CreateObject("CShapeDerived");
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->IsKindOf(RUNTIME_CLASS(CShapeBase)));
    EXPECT_TRUE(o->IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(o->IsKindOf(RUNTIME_CLASS(CWnd)));
    EXPECT_TRUE(o->IsSerializable());
    delete o;
    EXPECT_EQ(CRuntimeClass::FromName("CNoSuchClass"), nullptr);
    EXPECT_EQ(CRuntimeClass::CreateObject("CNotSerial"), nullptr);  // dynamic only, no factory
    EXPECT_TRUE(RUNTIME_CLASS(CDialog)->IsDerivedFrom(RUNTIME_CLASS(CWnd)));
}

// Strings.
TEST_F(Afx, StringsRoundTripBetweenWidthsThroughGbk) {
    const char* const texts[] = {"", "abc", "设备连接中...", "连续抓图20240101_120000_7",
                                 "电视墙被抢占,请至电视墙主控界面重新申请权限"};
    // Each text goes from UTF-8 to wide, to GBK and back to wide. The GBK bytes are checked as
    // well as the way back, because two conversions wrong in matching ways could still return the
    // original.
    for (const char* utf8 : texts) {
        const CStringW wide(ZVUtf8ToWide(utf8).c_str());
        const CStringA ansi(wide);  // through the ANSI code page (GBK)
        EXPECT_EQ(std::string(ansi.GetString()), ZVUtf8ToAnsi(utf8)) << utf8;
        const CStringW back(ansi);
        EXPECT_TRUE(back == wide) << utf8;
    }
    // A character GBK lacks does not convert: the text comes back empty rather than altered.
    const CStringA lost(L"\U0001F600");
    EXPECT_TRUE(lost.IsEmpty());
}

TEST_F(Afx, StringFormatTakesTheWindowsWidths) {
    CStringW w;
    // In a wide format %S takes a narrow string. 2.25 is exact in binary, so one decimal is a tie:
    // the expected result is the even 2.2, padded with two spaces to width five.
    w.Format(L"%s|%S|%c|%d|%5.1f|%I64d", L"宽", "narrow", L'字', -7, 2.25, 1234567890123ll);
    EXPECT_STREQ(w.GetString(), L"宽|narrow|字|-7|  2.2|1234567890123");
    CStringA a;
    // In a narrow format %S swaps its meaning and takes a wide string. 5 under %03d becomes 005,
    // and %% leaves one percent sign.
    a.Format("%s/%S/%03d%%", "n", L"w", 5);
    EXPECT_STREQ(a.GetString(), "n/w/005%");
    w.AppendFormat(L"+%ls", L"x");
    EXPECT_EQ(w.Right(2), CStringW(L"+x"));
}

TEST_F(Afx, StringEditing) {
    CStringW s(L"  NodeID=1$2$3  ");
    s.Trim();
    EXPECT_EQ(s.Find(L"NodeID="), 0);
    // "NodeID=" is seven characters long, so Mid(7) starts at the first value.
    EXPECT_EQ(s.Mid(7), CStringW(L"1$2$3"));
    std::vector<std::wstring> parts;
    int pos = 0;
    // Tokenize keeps its place in pos, not in the string, so calling it on a fresh Mid(7) each
    // time still moves on. It sets pos to -1 once no token is left, which ends the loop before an
    // empty part is added.
    for (CStringW t = s.Mid(7).Tokenize(L"$", pos); pos != -1; t = s.Mid(7).Tokenize(L"$", pos))
        parts.emplace_back(t.GetString());
    EXPECT_EQ(parts, (std::vector<std::wstring>{L"1", L"2", L"3"}));
    EXPECT_EQ(s.Replace(L"$", L"::"), 2);
    EXPECT_EQ(s, CStringW(L"NodeID=1::2::3"));
    // Replacing each $ with two colons moved the tail: in NodeID=1::2::3 the colons sit at 8, 9,
    // 11 and 12.
    EXPECT_EQ(s.ReverseFind(L':'), 12);
    EXPECT_EQ(CStringA("AbC").CompareNoCase("abc"), 0);
    CStringA b;
    sprintf(b.GetBuffer(16), "%d", 42);
    // The text was written behind the string's back. ReleaseBuffer finds the terminator again and
    // sets the length, here 2; it has to run before GetLength or any other use.
    b.ReleaseBuffer();
    EXPECT_EQ(b.GetLength(), 2);
    EXPECT_EQ(CStringA("x") + "y" + 'z', CStringA("xyz"));
}

// Archives.
std::vector<BYTE> WriteSample() {
    CMemFile file;
    {
        // The archive buffers its output, so it is closed and leaves this scope before the file's
        // bytes are taken.
        CArchive ar(&file, CArchive::store);
        // The casts fix the width of each value in the stream, and the values probe the limits:
        // 4000000000 does not fit a signed 32-bit number, and -5000000000 does not fit 32 bits at
        // all.
        ar << static_cast<LONG>(-123456) << static_cast<DWORD>(4000000000u) << static_cast<WORD>(65535)
           << static_cast<BYTE>(7) << 0.1 << static_cast<LONGLONG>(-5000000000ll);
        ar << CStringW(L"播放中:") << CStringA("ansi");
        CShapeBase base;
        base.x = 10;
        base.y = -20;
        // The second character lies beyond U+FFFF, so in UTF-16 it takes a surrogate pair. This
        // checks that string lengths are counted in the right units.
        base.label = L"框\U0001F600";
        CShapeDerived derived;
        derived.x = 1;
        derived.y = 2;
        ar << static_cast<CObject*>(&base);
        ar << static_cast<CObject*>(&derived);
        ar << static_cast<CObject*>(&base);  // a reference
        ar << static_cast<CObject*>(nullptr);
        ar.Close();
    }
    return file.Data();
}

TEST_F(Afx, ArchiveBytesMatchAnIndependentReader) {
    const std::vector<BYTE> bytes = WriteSample();
    zvtest::TempDir dir;
    // Building the string from the iterators keeps the zero bytes inside the data, where a C
    // string would stop at the first one.
    zvtest::WriteFile(dir.File("sample.ar"), std::string(bytes.begin(), bytes.end()));
    const auto r =
        zvtest::RunProcess({zvtest::Python(), zvtest::SourceDir() + "/tests/Platform/Gui/archive_reader.py",
                            dir.File("sample.ar")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The derived object's label was never set, so its line ends in a bare comma. The last line
    // requires the reader to have consumed the whole file, with no bytes left over.
    EXPECT_EQ(r.out,
              "long -123456\n"
              "dword 4000000000\n"
              "word 65535\n"
              "byte 7\n"
              "double 0.1\n"
              "longlong -5000000000\n"
              "string 播放中:\n"
              "string ansi\n"
              "object new CShapeBase/1: 10,-20,框\U0001F600\n"
              "object new CShapeDerived/1: 1,2,\n"
              "object ref 1\n"
              "object null\n"
              "end " +
                  std::to_string(bytes.size()) + " of " + std::to_string(bytes.size()) + "\n");
}

// The scalars and strings at the head of the sample.
struct SampleHead {
    LONG l = 0;
    DWORD d = 0;
    WORD w = 0;
    BYTE b = 0;
    double f = 0;
    LONGLONG ll = 0;
    CStringW s1;
    CStringA s2;
    // The order and types must match what WriteSample stores first. Afterwards the archive stands
    // at the first object, ready for ReadObject.
    void Read(CArchive& ar) { ar >> l >> d >> w >> b >> f >> ll >> s1 >> s2; }
};

TEST_F(Afx, ArchiveReadsBackAndTakesEightBitStrings) {
    const std::vector<BYTE> bytes = WriteSample();
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    SampleHead head;
    head.Read(ar);
    EXPECT_EQ(head.l, -123456);
    EXPECT_EQ(head.d, 4000000000u);
    EXPECT_EQ(head.ll, -5000000000ll);
    EXPECT_EQ(head.s1, CStringW(L"播放中:"));
    EXPECT_EQ(head.s2, CStringA("ansi"));
    // Asking for CShapeBase also accepts classes derived from it, which is how the second call
    // returns a CShapeDerived. Passing nullptr accepts any class.
    CObject* o1 = ar.ReadObject(RUNTIME_CLASS(CShapeBase));
    CObject* o2 = ar.ReadObject(RUNTIME_CLASS(CShapeBase));
    CObject* o3 = ar.ReadObject(nullptr);
    CObject* o4 = ar.ReadObject(nullptr);
    ASSERT_TRUE(o1 && o2);
    // The stored reference yields the same pointer, not a second copy. That is why just o1 and o2
    // are deleted below.
    EXPECT_EQ(o3, o1);
    EXPECT_EQ(o4, nullptr);
    EXPECT_EQ(static_cast<CShapeBase*>(o1)->label, CStringW(L"框\U0001F600"));
    EXPECT_TRUE(o2->IsKindOf(RUNTIME_CLASS(CShapeDerived)));
    delete o1;
    delete o2;

    // An 8-bit string in the ANSI code page is read too.
    const std::string gbk = ZVUtf8ToAnsi("宋体");
    CMemFile eight;
    // The header is a plain byte count: the two characters take two bytes each in GBK, so it is 4.
    const DWORD header = static_cast<DWORD>(gbk.size());
    eight.Write(&header, 4);
    eight.Write(gbk.data(), static_cast<UINT>(gbk.size()));
    // Writing left the position at the end, so without the rewind the archive would find nothing
    // to read.
    eight.SeekToBegin();
    CArchive in(&eight, CArchive::load);
    CStringW text;
    in >> text;
    EXPECT_EQ(text, CStringW(L"宋体"));
}

TEST_F(Afx, ArchiveTruncatedAnywhereThrows) {
    const std::vector<BYTE> bytes = WriteSample();
    int thrown = 0;
    // Tries each proper prefix, from no bytes up to all but the last. Since the sample is read to
    // its very end, even one missing byte has to raise endOfFile.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        CMemFile file(bytes.data(), static_cast<UINT>(cut));
        CArchive ar(&file, CArchive::load);
        std::vector<CObject*> objects;
        try {
            SampleHead head;
            head.Read(ar);
            for (int i = 0; i < 4; ++i) {
                CObject* o = ar.ReadObject(nullptr);
                // The third object is a reference to the first and the fourth is null. Keeping
                // each pointer once prevents a double delete in the clean-up, which also runs
                // after an exception.
                if (o && std::find(objects.begin(), objects.end(), o) == objects.end()) objects.push_back(o);
            }
            ADD_FAILURE() << "no exception at " << cut;
        } catch (CArchiveException* e) {
            EXPECT_EQ(e->m_cause, CArchiveException::endOfFile) << cut;
            // MFC exceptions are thrown as pointers, and the catcher releases them through Delete,
            // not the delete operator.
            e->Delete();
            ++thrown;
        }
        for (CObject* o : objects) delete o;
    }
    EXPECT_EQ(thrown, static_cast<int>(bytes.size()));
}

TEST_F(Afx, ArchiveRefusesBadFraming) {
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        int cause;
    };
    // Splits a value into little-endian bytes, so le(5) gives 05 00 00 00.
    auto le = [](DWORD v) { return std::vector<BYTE>{BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; };
    auto cat = [](std::vector<BYTE> a, const std::vector<BYTE>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // After the four 0xFF bytes come a 16-bit schema, a 16-bit name length and the name without a
    // terminator: here schema 1, length 3, "CXY".
    const std::vector<BYTE> unknown = cat(le(0xFFFFFFFFu), {1, 0, 3, 0, 'C', 'X', 'Y'});
    // The name is registered and its length of 10 is right, so the schema, 2 against the
    // registered 1, is the sole mismatch.
    const std::vector<BYTE> badSchema =
        cat(le(0xFFFFFFFFu), {2, 0, 10, 0, 'C', 'S', 'h', 'a', 'p', 'e', 'B', 'a', 's', 'e'});
    const std::vector<BYTE> notSerial =
        cat(le(0xFFFFFFFFu), {1, 0, 10, 0, 'C', 'N', 'o', 't', 'S', 'e', 'r', 'i', 'a', 'l'});
    // Each case pins the exact cause, not merely that something is thrown. The last one claims a
    // huge length with two bytes behind it and must end as a plain lack of data.
    const Case cases[] = {
        {"reference to nothing", le(5), CArchiveException::badIndex},
        {"class index never seen", le(0x80000003u), CArchiveException::badIndex},
        {"unknown class", unknown, CArchiveException::badClass},
        {"schema differs", badSchema, CArchiveException::badSchema},
        {"class not serialisable", notSerial, CArchiveException::badClass},
        {"huge string claim", cat(le(0x80000000u | 0x7FFFFFF0u), {'a', 0}), CArchiveException::endOfFile},
    };
    for (const Case& c : cases) {
        CMemFile file(c.bytes.data(), static_cast<UINT>(c.bytes.size()));
        CArchive ar(&file, CArchive::load);
        try {
            // This case is framed as a string, the others as objects, so it needs the string
            // operator to reach the length check.
            if (std::string(c.name) == "huge string claim") {
                CStringW s;
                ar >> s;
            } else {
                delete ar.ReadObject(nullptr);
            }
            ADD_FAILURE() << c.name;
        } catch (CArchiveException* e) {
            EXPECT_EQ(e->m_cause, c.cause) << c.name;
            e->Delete();
        }
    }
}

// Message maps, reflection, subclassing, pre-translation.
constexpr UINT kPing = WM_USER + 40;

// Records each handled event as a line of text, so one comparison of the log checks which handlers
// ran, with what values and in what order.
class CProbeWnd : public CWnd {
public:
    std::vector<std::string> log;
    bool deleted = false;
    afx_msg void OnLButtonDown(UINT flags, CPoint pt) {
        log.push_back("down " + std::to_string(pt.x) + "," + std::to_string(pt.y));
        CWnd::OnLButtonDown(flags, pt);
    }
    afx_msg LRESULT OnPing(WPARAM w, LPARAM) {
        log.push_back("ping " + std::to_string(w));
        return 77;
    }
    afx_msg void OnTimer(UINT_PTR id) { log.push_back("timer " + std::to_string(id)); }
    afx_msg void OnChildClicked() { log.push_back("parent saw click"); }
    // The value left in result becomes the return value of the WM_NOTIFY send; the reflection test
    // expects this 5 back.
    afx_msg void OnChildNotify(NMHDR* hdr, LRESULT* result) {
        log.push_back("notify " + std::to_string(hdr->code));
        *result = 5;
    }
    // TRUE stops the message before it is dispatched. The key's release does not match and passes,
    // so one press of Escape logs one line.
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
            log.push_back("escape swallowed");
            return TRUE;
        }
        return FALSE;
    }
    DECLARE_MESSAGE_MAP()
};

// The ids 11, 12 and 13 must match those given to the buttons in
// NotificationsReflectToTheControlFirst.
BEGIN_MESSAGE_MAP(CProbeWnd, CWnd)
ON_WM_LBUTTONDOWN()
ON_WM_TIMER()
ON_MESSAGE(kPing, &CProbeWnd::OnPing)
ON_BN_CLICKED(11, &CProbeWnd::OnChildClicked)
ON_BN_CLICKED(12, &CProbeWnd::OnChildClicked)
ON_NOTIFY(NM_CLICK, 13, &CProbeWnd::OnChildNotify)
END_MESSAGE_MAP()

class CDerivedProbe : public CProbeWnd {
public:
    // Adds one before calling the base handler, so the log proves that both ran and in which
    // order: a ping of 1 is logged as "ping 2".
    afx_msg LRESULT OnPing(WPARAM w, LPARAM l) {
        log.push_back("derived first");
        return CProbeWnd::OnPing(w + 1, l);
    }
    DECLARE_MESSAGE_MAP()
};

// Just the ping is mapped here. Mouse and timer messages find their handlers in the CProbeWnd map
// that this one chains to.
BEGIN_MESSAGE_MAP(CDerivedProbe, CProbeWnd)
ON_MESSAGE(kPing, &CDerivedProbe::OnPing)
END_MESSAGE_MAP()

// A button that handles its own click (reflection) unless told to pass it on.
class CSelfButton : public CWnd {
public:
    int clicks = 0;
    bool passOn = false;
    afx_msg BOOL OnClicked() {
        ++clicks;
        return passOn ? FALSE : TRUE;
    }
    afx_msg void OnNotifyClick(NMHDR*, LRESULT* result) { *result = 9; }
    DECLARE_MESSAGE_MAP()
};

// The EX form lets the handler's return value decide: TRUE ends the notification at the button,
// FALSE sends it on to the parent's map.
BEGIN_MESSAGE_MAP(CSelfButton, CWnd)
ON_CONTROL_REFLECT_EX(BN_CLICKED, &CSelfButton::OnClicked)
END_MESSAGE_MAP()

class CDeletingWnd : public CWnd {
public:
    explicit CDeletingWnd(bool* flag) : flag_(flag) {}
    ~CDeletingWnd() override { *flag_ = true; }
    // The window owns itself, so it must be created with new and must not be touched once its
    // handle is gone. The flag has to outlive it, as the destructor writes there.
    void PostNcDestroy() override { delete this; }

private:
    bool* flag_;
};

TEST_F(Afx, MessageMapsRunMostDerivedFirstAndFallBackToDefault) {
    CDerivedProbe wnd;
    ASSERT_TRUE(wnd.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"probe", WS_POPUP | WS_VISIBLE, 0, 0, 200,
                             100, nullptr, nullptr));
    EXPECT_EQ(CWnd::FromHandlePermanent(wnd.m_hWnd), &wnd);
    EXPECT_EQ(wnd.SendMessage(kPing, 1, 0), 77);
    EXPECT_EQ(wnd.log, (std::vector<std::string>{"derived first", "ping 2"}));
    wnd.log.clear();
    // The popup sits at the screen origin and has no frame, so screen and client coordinates agree
    // and the handler sees 30,40.
    ZVGui_InjectClick(30, 40);
    wnd.SetTimer(3, 100);
    // The test moves the clock itself by exactly the timer's period, which makes the timer due
    // without any real waiting.
    ZVWin32_AdvanceClock(100);
    ZVGui_PumpMessages();
    EXPECT_EQ(wnd.log, (std::vector<std::string>{"down 30,40", "timer 3"}));
    // Unmapped messages reach the default procedure: the window text.
    wnd.SetWindowText(L"标题");
    CStringA title;
    wnd.GetWindowText(title);
    EXPECT_EQ(CStringW(title), CStringW(L"标题"));
    wnd.KillTimer(3);
    wnd.DestroyWindow();
    EXPECT_EQ(wnd.m_hWnd, nullptr);
}

TEST_F(Afx, NotificationsReflectToTheControlFirst) {
    CProbeWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200,
                                nullptr, nullptr));
    CSelfButton self, passing;
    ASSERT_TRUE(self.Create(L"BUTTON", L"a", WS_VISIBLE, CRect(0, 0, 50, 20), &parent, 11));
    ASSERT_TRUE(passing.Create(L"BUTTON", L"b", WS_VISIBLE, CRect(60, 0, 110, 20), &parent, 12));
    passing.passOn = true;
    // The first click falls in the button spanning 0 to 50, the second in the one spanning 60 to
    // 110.
    ZVGui_InjectClick(10, 10);
    ZVGui_InjectClick(70, 10);
    ZVGui_PumpMessages();
    EXPECT_EQ(self.clicks, 1);
    EXPECT_EQ(passing.clicks, 1);
    EXPECT_EQ(parent.log, (std::vector<std::string>{"parent saw click"}));  // only the one passed on
    // WM_NOTIFY from a control without reflection reaches the parent's map (by the sender's id)
    // with its result.
    CWnd plain;
    ASSERT_TRUE(plain.Create(L"BUTTON", L"c", WS_VISIBLE, CRect(120, 0, 170, 20), &parent, 13));
    NMHDR hdr{plain.m_hWnd, 13, NM_CLICK};
    parent.log.clear();
    EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 13, reinterpret_cast<LPARAM>(&hdr)), 5);
    EXPECT_EQ(parent.log, (std::vector<std::string>{"notify " + std::to_string(NM_CLICK)}));
    parent.DestroyWindow();
    EXPECT_EQ(self.m_hWnd, nullptr);  // children let go of their handles on WM_NCDESTROY
}

TEST_F(Afx, SubclassingKeepsTheControlWorkingAndPostNcDestroyRuns) {
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100,
                              nullptr, nullptr));
    HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, host.m_hWnd,
                                reinterpret_cast<HMENU>(20), nullptr, nullptr);
    struct CCountingEdit : CWnd {
        int chars = 0;
        LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
            if (msg == WM_CHAR) ++chars;
            // The base call carries the message on to the edit's original procedure. Without it
            // the characters would be counted but never appear in the text.
            return CWnd::WindowProc(msg, w, l);
        }
    } sub;
    ASSERT_TRUE(sub.SubclassDlgItem(20, &host));
    EXPECT_EQ(sub.m_hWnd, edit);
    sub.SetFocus();
    ZVGui_InjectText("xyz");
    ZVGui_PumpMessages();
    EXPECT_EQ(sub.chars, 3);
    CStringW text;
    sub.GetWindowText(text);
    EXPECT_EQ(text, CStringW(L"xyz"));  // the edit's own procedure still ran
    // Detaches the object while the edit still exists, so the later destruction of the host no
    // longer passes through sub.
    EXPECT_EQ(sub.UnsubclassWindow(), edit);
    bool deleted = false;
    auto* self = new CDeletingWnd(&deleted);
    ASSERT_TRUE(self->Create(static_cast<LPCWSTR>(nullptr), L"", WS_VISIBLE, CRect(0, 0, 10, 10), &host, 21));
    // Destroying the host destroys its child too, which ends in PostNcDestroy and deletes the
    // object. The test must not delete self again.
    host.DestroyWindow();
    EXPECT_TRUE(deleted);
}

TEST_F(Afx, PreTranslateWalksFromTheTargetUpThroughItsParents) {
    CProbeWnd top;
    ASSERT_TRUE(top.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100,
                             nullptr, nullptr));
    CWnd child;
    ASSERT_TRUE(child.Create(static_cast<LPCWSTR>(nullptr), L"", WS_VISIBLE, CRect(0, 0, 50, 50), &top, 30));
    // The key goes to the focused child, whose class has no special handling, so the log entry
    // shows that the parent was asked as well.
    child.SetFocus();
    ZVGui_InjectKey(VK_ESCAPE, TRUE);
    ZVGui_InjectKey(VK_ESCAPE, FALSE);
    ZVGui_PumpMessages();
    EXPECT_EQ(top.log, (std::vector<std::string>{"escape swallowed"}));
    top.DestroyWindow();
}

// Dialogs.
constexpr UINT kIntervalDialog = 1175;
constexpr int kEdit = 1027;

void RegisterIntervalTemplate() {
    // Both tables are static because the template points at the items and must stay valid after
    // this function returns. The count at the end of the template has to follow any change to the
    // list.
    static const ZVDLGITEM items[] = {
        {L"BUTTON", L"保存", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 40, 80, 50, 14},
        {L"BUTTON", L"退出", IDCANCEL, WS_VISIBLE | WS_TABSTOP, 0, 100, 80, 50, 14},
        {L"EDIT", L"", kEdit, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 40, 40, 80, 14},
        {L"STATIC", L"秒", -1, WS_VISIBLE, 0, 125, 42, 10, 10},
    };
    static const ZVDLGTEMPLATE tmpl{WS_POPUP | WS_SYSMENU | DS_MODALFRAME,
                                    0,
                                    0,
                                    0,
                                    196,
                                    104,
                                    L"设置连拍时间间隔",
                                    L"MS Shell Dlg",
                                    8,
                                    items,
                                    4};
    AfxRegisterDialogTemplate(kIntervalDialog, tmpl);
}

// The burst-interval dialog's shape: DDX of the text, and an OnOK that refuses out-of-range values
// with a box and stays open.
class CIntervalDlg : public CDialog {
public:
    CIntervalDlg() : CDialog(kIntervalDialog) {}
    CStringW text;
    float value = 0;
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, kEdit, text); }
    void OnOK() override {
        if (!UpdateData(TRUE)) return;
        // atof gives 0 for text that is no number, so such input falls below 0.2 and is refused by
        // the same range check. Both limits themselves are accepted.
        value = static_cast<float>(atof(CStringA(text).GetString()));
        if (value < 0.2f || value > 3.0f) {
            MessageBox(L"请输入 0.2 ~ 3 的数", L"提醒", MB_OK);
            return;
        }
        CDialog::OnOK();
    }
};

// Handed to RunScript as a raw pointer, so it must stay alive until DoModal returns.
struct DialogScript {
    std::string type;      // typed into the focused edit
    bool clickOk = false;  // click the OK button with the mouse
    int answer = 0;        // else the id returned to the responder
};

// Clicks into a control of the live dialog, as a person would.
void ClickItem(HWND dlg, int id) {
    // Injected clicks use screen coordinates, as GetWindowRect does; the midpoint hits the control
    // whatever its size.
    RECT r{};
    GetWindowRect(GetDlgItem(dlg, id), &r);
    ZVGui_InjectClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

int RunScript(const ZVGuiModalInfo* info, void* user) {
    auto* s = static_cast<DialogScript*>(user);
    // The script is also called for message boxes opened from the dialog. Those have no edit to
    // type into, so they get no input and the answer 0.
    if (info->kind != ZVGUI_MODAL_DIALOG) return 0;
    if (!s->type.empty()) {
        ClickItem(info->hwnd, kEdit);  // the first tab stop is the OK button
        ZVGui_InjectText(s->type.c_str());
    }
    if (s->clickOk) ClickItem(info->hwnd, IDOK);
    // Handles the typed text and the click before the answer is returned, so OnOK already sees the
    // new text.
    ZVGui_PumpMessages();
    return s->answer;
}

std::vector<ZVGuiModalRecord> ModalLog() {
    std::vector<ZVGuiModalRecord> out;
    for (int i = 0; i < ZVGui_GetModalLogCount(); ++i) {
        ZVGuiModalRecord r{};
        ZVGui_GetModalLogEntry(i, &r);
        out.push_back(r);
    }
    return out;
}

TEST_F(Afx, DoModalScriptTypesAndClicksOkAndDdxReadsTheText) {
    RegisterIntervalTemplate();
    DialogScript script{"abc", true, 0};
    ZVGui_SetModalScript(RunScript, &script);
    // Takes any text, whereas CIntervalDlg would refuse "abc" and stay open.
    struct CTextDlg : CDialog {
        CTextDlg() : CDialog(kIntervalDialog) {}
        CStringW text = L"initial";
        void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, kEdit, text); }
    } dlg;
    // The initial exchange copies this into the edit. Starting empty makes the typed text the
    // whole content.
    dlg.text = L"";
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.text, CStringW(L"abc"));
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    const auto log = ModalLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, ZVGUI_MODAL_DIALOG);
    EXPECT_STREQ(log[0].caption, "设置连拍时间间隔");
    EXPECT_EQ(log[0].id, static_cast<int>(kIntervalDialog));
    EXPECT_EQ(log[0].result, IDOK);
    EXPECT_FALSE(log[0].forced);
}

TEST_F(Afx, OnOkRefusalShowsItsBoxInOrderAndTheDialogEndsForced) {
    RegisterIntervalTemplate();
    // 5 is above the limit of 3, so OnOK shows its box and returns without closing. With the
    // script finished, the dialog is ended by force and reports IDCANCEL.
    DialogScript script{"5", false, IDOK};  // IDOK arrives as WM_COMMAND, so OnOK validates
    ZVGui_SetModalScript(RunScript, &script);
    CIntervalDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    const auto log = ModalLog();
    ASSERT_EQ(log.size(), 2u);
    // Entries stand in the order of opening: the dialog comes first although it ends last, and the
    // box inside it has depth 1.
    EXPECT_EQ(log[0].kind, ZVGUI_MODAL_DIALOG);
    EXPECT_EQ(log[1].kind, ZVGUI_MODAL_MESSAGEBOX);
    EXPECT_STREQ(log[1].text, "请输入 0.2 ~ 3 的数");
    EXPECT_STREQ(log[1].caption, "提醒");
    EXPECT_EQ(log[1].depth, 1);
    EXPECT_EQ(log[0].result, IDCANCEL);
    EXPECT_TRUE(log[0].forced);

    // Accepted values close it with OK; Enter in the edit takes the default button.
    ZVGui_ClearModalLog();
    struct EnterScript {
        static int Run(const ZVGuiModalInfo* info, void*) {
            if (info->kind != ZVGUI_MODAL_DIALOG) return 0;
            ClickItem(info->hwnd, kEdit);
            ZVGui_InjectText("1.2345");
            ZVGui_InjectKey(VK_RETURN, TRUE);
            ZVGui_InjectKey(VK_RETURN, FALSE);
            ZVGui_PumpMessages();
            return 0;
        }
    };
    ZVGui_SetModalScript(EnterScript::Run, nullptr);
    CIntervalDlg ok;
    EXPECT_EQ(ok.DoModal(), IDOK);
    // 1.2345 times 1000 is about 1234.5, and the cast drops the fraction. The half leaves room for
    // float rounding.
    EXPECT_EQ(static_cast<int>(ok.value * 1000), 1234);
    EXPECT_EQ(ZVGui_GetModalLogCount(), 1);
}

TEST_F(Afx, ModelessDialogsAndDdxControlAndNumbers) {
    RegisterIntervalTemplate();
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600,
                               nullptr, nullptr));
    struct CNumberDlg : CDialog {
        CNumberDlg() : CDialog(kIntervalDialog) {}
        CWnd edit;
        int number = 12;
        void DoDataExchange(CDataExchange* pDX) override {
            // Ties the edit member to the control during the first exchange, which the checks on
            // dlg.edit below need.
            DDX_Control(pDX, kEdit, edit);
            DDX_Text(pDX, kEdit, number);
            // Has to follow the DDX_Text for the same field: it tests the number just read, and a
            // refusal points back at that control.
            DDV_MinMaxInt(pDX, number, 0, 100);
        }
    } dlg;
    ASSERT_TRUE(dlg.Create(kIntervalDialog, &owner));
    EXPECT_TRUE(dlg.edit.m_hWnd);
    CStringW shown;
    dlg.edit.GetWindowText(shown);
    EXPECT_EQ(shown, CStringW(L"12"));
    EXPECT_EQ(dlg.GetParent(), &owner);  // a popup's parent is its owner
    // "x1" fails while being parsed; 101 parses but fails the range check. Each refusal shows one
    // box, and the modeless dialog itself adds no entry, so the log holds two.
    dlg.edit.SetWindowText(L"x1");
    EXPECT_FALSE(dlg.UpdateData(TRUE));
    dlg.edit.SetWindowText(L"101");
    EXPECT_FALSE(dlg.UpdateData(TRUE));
    dlg.edit.SetWindowText(L" 42 ");
    EXPECT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.number, 42);
    const auto log = ModalLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_STREQ(log[0].text, "请输入一个整数。");
    EXPECT_STREQ(log[1].text, "请输入一个介于 0 和 100 之间的整数。");
    EXPECT_EQ(CWnd::GetFocus(), &dlg.edit);  // a refusal puts the focus on the field
    dlg.DestroyWindow();
    owner.DestroyWindow();
}

}  // namespace
