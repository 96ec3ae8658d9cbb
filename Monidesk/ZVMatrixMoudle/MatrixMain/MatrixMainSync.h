#pragma once
// Records and pure pieces of the wall main dialog's data sync and keyboard control: the platform's
// screen-control pushes checked into value records, the queued stream push, the keyboard's
// recording query results, the keyboard's PTZ speed and the query's time texts.
#include <string>
#include <vector>

#include "Vmsclient/ROZediv_SDK.h"
#include "ZVMatrixMoudle/MatrixSplicer/SplicerCtrl.h"

struct SYSTEMTIME;

namespace ZV_Matrix_Moudle {

class CMatrixMainDlg;

// Workers of the data-sync pool; worker k serves the pushes of screen k.
constexpr int kMatrixSyncWorkers = 36;

// One queued stream push, freed by the worker that runs it (or by the dialog when the pool dropped
// it).
struct MatrixDataSynTask {
    int nOperType = 0;
    int nPlatformId = 0;
    int nDevId = 0;
    int nChnId = 0;
    int nSysId = 0;
    int nWndId = 0;
    int nZero = 0;
    int nReserved = 0;
    char szUrl[512] = {};
    int nScreen = 0;
    int nWnd = 0;
    int nWallId = 0;
    int nVideoOperType = 0;
    int nPushKind = 0;  // 0 close, 1 open
    int nVmsId = 0;
    int nKey = 0;  // the screen id the task is queued under
    unsigned nCommandsSent = 0;  // the window's count of this client's commands when the notice came
    bool bOpenAsked = false;     // the window waited for the wall's answer to its open then
    // Queued again by the GUI thread once it put the notice's video on the window (the window's starts
    // then): the worker opens the window's client video only.
    bool bClientVideoOnly = false;
    unsigned nFollowStarts = 0;
    CMatrixMainDlg* pDlg = nullptr;
};

// One recording the keyboard's query found.
struct KeyBoardRecordInfo {
    int nRecordValue = 0;
    int nRecordMode = 0;
    char szFileName[512] = {};
    char szBegin[128] = {};
    char szEnd[128] = {};
};

// A keyboard command, from a keyboard's reader thread or relayed by the platform (with the camera).
struct MatrixKBEvent {
    int nCommand = 0;
    int nParam1 = 0;
    int nParam2 = 0;
    std::string strNodeId;
};

// The outcome of a keyboard recording query, posted to the dialog with WM_ZV_KB_QUERY_DONE.
struct MatrixKBQueryResult {
    std::string strNodeId;
    unsigned nRun = 0;  // the query it answers; a later one drops it
    std::vector<KeyBoardRecordInfo> records;
};

// A screen-control push after its checks. Only the members of its kind are set.
struct MatrixPush {
    int nKind = -1;
    MatrixStreamCtrlInfo stream{};  // kinds 0 and 1
    MatrixSplitScreenInfo split{};  // kind 2
    MatrixKBEvent command;          // kind 3
    SpliteScreenParam splice;       // kind 4, 0-based screen indexes
};

// Checks a push of kinds 0 to 4 against its data size and the wall's screens (screenId is the
// screen the SDK named for kinds 0 and 1). MD_OK with out filled; MD_MATRIX_EMPTY_PUSH without
// data; MD_MATRIX_BAD_PUSH for a size, screen, window count or hidden list that does not fit;
// MD_MATRIX_UNKNOWN_PUSH for any other kind.
int ReadMatrixPush(int kind, const MatrixSynInfo* info, int screenId, int screenCount, MatrixPush& out);

// The PTZ speed of a keyboard's 0..100: 0 gives 1, 100 gives 10, else value / 10 + 1.
int KeyBoardPTZSpeed(int value);

// The keyboard query's hour up to now, as "%d_%d_%d %d:%d:%d" local times.
void KeyBoardQueryTimes(const SYSTEMTIME& now, char (&begin)[128], char (&end)[128]);

}  // namespace ZV_Matrix_Moudle
