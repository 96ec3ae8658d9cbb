#pragma once
// The playback window on the headless window system and the client SDK's test double: a host
// window, the window set made as the registry makes it, the host notifications read back and the
// trace lines written meanwhile.
#include <memory>
#include <string>
#include <vector>

#include "LiveTestSupport.h"
#include "ZVRecordMoudle/RecordPlaySubDlg.h"
#include "ZVRecordMoudle/RecordPlaybackDlg.h"
#include "zv_test_support.h"

namespace recordtest {

// "action|code|key=value|..." of a notification text, data keys in key order; "BAD" when the text
// is not a JSON object.
std::string Summary(const std::string& json);
std::vector<std::string> Summaries(const std::vector<std::string>& texts);

constexpr const char* kNode = "1_3_200_1_101";
constexpr const char* kBegin = "2024-03-01 10:00:00";
constexpr const char* kEnd = "2024-03-01 10:10:00";

class RecordTest : public guitest::GuiTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A window set of split shown panes out of maxPanes in an 800 x 600 host, ocx id "ocx-1".
    CRecordPlaybackDlg* MakeSet(int split = 4, int maxPanes = 16);
    // A platform start by file in pane index (storage type 0); the notifications are dropped.
    int StartFile(int index, const std::string& fileId = "F1", int storageType = 0, const char* begin = kBegin,
                  const char* end = kEnd);
    ZV_Record_Moudle::CRecordPlaySubDlg* Pane(int index) { return set->Pane(index); }
    std::vector<std::string> Notes() { return Summaries(texts->Take()); }
    // What was traced since SetUp (the fallback trace file of a private data folder).
    std::string Traced();
    bool Pump(const std::function<bool()>& pred);

    HWND host = nullptr;
    std::unique_ptr<CRecordPlaybackDlg> set;
    std::unique_ptr<livetest::HostTexts> texts;
    std::unique_ptr<zvtest::TempDir> data;
    std::string savedDataHome;
    bool hadDataHome = false;
};

}  // namespace recordtest
