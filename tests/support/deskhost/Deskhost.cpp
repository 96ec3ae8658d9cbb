// Deskhost: a small host of libMonidesk.so for tests and people. It loads the library by path,
// resolves every export by name, makes a 1000x600 top-level window, pumps the GUI thread through
// ZV_Live_PreTranslateMessage, prints the host notifications in UTF-8 (and appends their raw bytes
// to a log) and runs commands from a file or standard input, one result line each.
//
//   deskhost [--module DIR] [--script FILE] [--log FILE] [--present] [--preload LIB]
// --present shows the desktop, made the host window's size, through the window system's presenter.
// --preload loads LIB for all to see before the library, so that its exports stand in front of
// those the library would find (tests put themselves between the library and the client SDK).
#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Exports/MonideskApi.h"
#include "ZVGuiCommCtrl.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlaySubDlg.h"
#include "common_ui/WndMessages.h"
#include "ZVGdi.h"
#include "ZVGuiCommCtrl.h"
#include "ZVGuiDriver.h"
#include "ZVWin32Base.h"
#include "ZVWin32CodePage.h"

namespace {

// Every export the host knows, resolved at start: a missing one ends the program.
const char* const kExports[] = {
#include "export_names.inc"
};

void* g_module = nullptr;
std::string g_moduleFolder;
std::map<std::string, void*> g_exports;

// The declarations give the types only: the library is not linked.
#define CALL(fn, ...) reinterpret_cast<decltype(&fn)>(g_exports.at(#fn))(__VA_ARGS__)

// ---- notifications (any thread) ----
std::mutex g_noteLock;
std::condition_variable g_noteWake;
std::map<std::string, int> g_actions;  // notifications not yet waited for, by action
FILE* g_log = nullptr;

std::string ActionOf(const std::string& json) {
    const std::string key = "\"action\":\"";
    const size_t at = json.find(key);
    if (at == std::string::npos) return {};
    const size_t end = json.find('"', at + key.size());
    return end == std::string::npos ? std::string() : json.substr(at + key.size(), end - at - key.size());
}

void OnNotify(const char* json, void* user) {
    (void)user;
    if (!json) return;
    const std::string text(json);
    std::lock_guard<std::mutex> guard(g_noteLock);
    if (g_log) {
        fwrite(text.data(), 1, text.size(), g_log);
        fputc('\n', g_log);
        fflush(g_log);
    }
    printf("notify %s\n", ZVAnsiToUtf8(text).c_str());
    fflush(stdout);
    ++g_actions[ActionOf(text)];
    g_noteWake.notify_all();
}

// ---- the GUI thread ----
HWND g_host = nullptr;

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (CALL(ZV_Live_PreTranslateMessage, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(reinterpret_cast<HDC>(wParam), &rc, reinterpret_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        return 1;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

constexpr int kHostWidth = 1000, kHostHeight = 600;

bool MakeHostWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = L"DeskhostWindow";
    if (!RegisterClassW(&wc)) return false;
    g_host = CreateWindowExW(0, L"DeskhostWindow", L"Deskhost", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                             kHostWidth, kHostHeight, nullptr, nullptr, nullptr, nullptr);
    return g_host != nullptr;
}


// ---- top-level dialogs of the library (found by caption) ----

HWND g_found = nullptr;

HWND FindTopWindow(const std::string& captionUtf8) {
    static std::wstring wanted;
    wanted = ZVUtf8ToWide(captionUtf8);
    g_found = nullptr;
    EnumWindows(
        [](HWND hwnd, LPARAM) -> BOOL {
            wchar_t text[256] = {};
            GetWindowTextW(hwnd, text, 256);
            if (wanted == text && IsWindowVisible(hwnd)) {
                g_found = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        0);
    return g_found;
}

// The first descendant (depth first) of the window with that control id.
HWND FindDescendant(HWND parent, int id) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(c) == id) return c;
        if (HWND d = FindDescendant(c, id)) return d;
    }
    return nullptr;
}

std::string RectText(const RECT& r) {
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
           std::to_string(r.bottom);
}

// The first item (depth first) of the tree whose text is wanted; its ancestors are expanded.
HTREEITEM FindTreeItem(HWND tree, HTREEITEM from, const std::wstring& wanted) {
    for (HTREEITEM item = from; item;
         item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, LPARAM(item)))) {
        wchar_t text[256] = {};
        TVITEMW tv{};
        tv.mask = TVIF_TEXT;
        tv.hItem = item;
        tv.pszText = text;
        tv.cchTextMax = 256;
        SendMessageW(tree, TVM_GETITEMW, 0, LPARAM(&tv));
        if (wanted == text) return item;
        HTREEITEM child =
            reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, LPARAM(item)));
        if (child) {
            if (HTREEITEM found = FindTreeItem(tree, child, wanted)) {
                SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, LPARAM(item));
                return found;
            }
        }
    }
    return nullptr;
}

// ---- commands ----
// The record ZV_GetDeviceLockStatus fills, as the host knows its layout.
struct LockStatusRecord {
    int32_t iLock;
    int32_t iUserMonolizeRight;
    int32_t iUserLevel;
    char szUserName[128];
    char szLockReason[256];
};

std::string g_tree;
int g_treeLength = 0;

void OnTree(const char* json, int length, void* user) {
    (void)user;
    g_tree.assign(json ? json : "");
    g_treeLength = length;
}

int ThreadCount(std::string* names) {
    int count = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        ++count;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        *names += (names->empty() ? "" : ",") + name;
    }
    closedir(dir);
    return count;
}

// Pumps until a notification of the action has come (one is used up) or the time passes.
bool WaitAction(const std::string& action, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(long(seconds * 1000));
    for (;;) {
        Pump();
        std::unique_lock<std::mutex> lock(g_noteLock);
        if (g_actions[action] > 0) {
            --g_actions[action];
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) return false;
        g_noteWake.wait_for(lock, std::chrono::milliseconds(20));
    }
}

void Say(const std::string& line) {
    std::lock_guard<std::mutex> guard(g_noteLock);
    printf("%s\n", line.c_str());
    fflush(stdout);
}

// Times in record commands are written with '_' for the blank: 2024-03-01_10:00:00.
std::string Spaced(std::string text) {
    for (char& c : text)
        if (c == '_') c = ' ';
    return text;
}

// The playback commands; false for a command that is not one of them.
bool RunRecord(const std::string& cmd, std::istringstream& in) {
    if (cmd == "rec-open") {
        int split = 4, maxPanes = 16;
        in >> split >> maxPanes;
        const int id = CALL(ZV_Record_InitReplayWnd, g_host, split, maxPanes);
        if (id > 0) CALL(ZV_Record_OnSize, id, 1000, 600);
        Say("rec-open " + std::to_string(id));
    } else if (cmd == "rec-time") {  // rec-time <id> <node> <start> <end> <play> <index>
        int id = 0, index = -1;
        std::string node, start, end, play;
        in >> id >> node >> start >> end >> play >> index;
        Say("rec-time " + std::to_string(CALL(ZV_Record_ReplayByTime, id, node.c_str(), Spaced(start).c_str(),
                                              Spaced(end).c_str(), Spaced(play).c_str(), 0, 0, 0, index,
                                              nullptr)));
    } else if (cmd == "rec-local") {  // rec-local <id> <path> <index>
        int id = 0, index = -1;
        std::string path;
        in >> id >> path >> index;
        Say("rec-local " + std::to_string(CALL(ZV_Record_PlayLocalRecord, id, path.c_str(), index)));
    } else if (cmd == "rec-ctrl") {  // rec-ctrl <id> <ctrlType> <value> <index>
        int id = 0, type = 0, value = 0, index = 0;
        in >> id >> type >> value >> index;
        Say("rec-ctrl " + std::to_string(CALL(ZV_Record_ReplayCtrl, id, type, value, 0, index)));
    } else if (cmd == "rec-stamp") {  // rec-stamp <id> <index>: result and stamp
        int id = 0, index = 0, stamp = 0;
        in >> id >> index;
        const int rc = CALL(ZV_Record_GetPlayTimeStamp, id, index, &stamp);
        Say("rec-stamp " + std::to_string(rc) + " " + std::to_string(stamp));
    } else if (cmd == "rec-info") {  // rec-info <id> <index>: the pane's description
        int id = 0, index = 0;
        in >> id >> index;
        char* text = nullptr;
        const int rc = CALL(ZV_Record_GetReplayDispWndInfo, id, index, &text);
        std::string json = text ? ZVAnsiToUtf8(text) : std::string();
        free(text);
        while (!json.empty() && json.back() == '\n') json.pop_back();
        Say("rec-info " + std::to_string(rc) + " " + json);
    } else if (cmd == "rec-slider") {
        // rec-slider <x> <y> <percent>: drags the thumb of the progress slider of the playback pane
        // under (x, y) to that share of its channel and lets go.
        int x = 0, y = 0, percent = 0;
        in >> x >> y >> percent;
        HWND w = WindowFromPoint(POINT{x, y});
        HWND pane = w;
        while (pane && !GetDlgItem(pane, 1106)) pane = GetParent(pane);
        HWND slider = pane ? GetDlgItem(pane, 1106) : nullptr;
        if (!slider) {
            Say("rec-slider no slider");
            return true;
        }
        RECT thumb{}, channel{};
        SendMessageW(slider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
        SendMessageW(slider, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
        POINT from{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
        POINT to{channel.left + (channel.right - channel.left) * percent / 100, from.y};
        ClientToScreen(slider, &from);
        ClientToScreen(slider, &to);
        ZVGui_InjectMouseMove(from.x, from.y);
        ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, from.x, from.y);
        Pump();
        ZVGui_InjectMouseMove(to.x, to.y);
        Pump();
        ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, to.x, to.y);
        Pump();
        Say("rec-slider " + std::to_string(SendMessageW(slider, TBM_GETPOS, 0, 0)));
    } else if (cmd == "rec-dl-time") {  // rec-dl-time <node> <start> <end> <index> <path>
        int index = -1;
        std::string node, start, end, path;
        in >> node >> start >> end >> index >> path;
        Say("rec-dl-time " + std::to_string(CALL(ZV_Record_DownloadRecordFileByTime, node.c_str(),
                                                 Spaced(start).c_str(), Spaced(end).c_str(), 0, 0, 0, index, 16,
                                                 "", path.c_str(), 0, "ocx-dl")));
    } else if (cmd == "rec-dl-progress") {  // rec-dl-progress <index>: result and progress
        int index = 0, value = -1;
        in >> index;
        const int rc = CALL(ZV_Record_GetRecordDownLoadProgressByTime, index, 0, 0, 0, &value);
        Say("rec-dl-progress " + std::to_string(rc) + " " + std::to_string(value));
    } else if (cmd == "rec-dl-stop") {  // rec-dl-stop <index> <end>
        int index = 0;
        std::string end;
        in >> index >> end;
        Say("rec-dl-stop " +
            std::to_string(CALL(ZV_Record_StopDownloadByTime, index, nullptr, nullptr, Spaced(end).c_str())));
    } else if (cmd == "rec-close") {
        int id = 0;
        in >> id;
        Say("rec-close " + std::to_string(CALL(ZV_Record_DestoryRecordWnd, id)));
    } else {
        return false;
    }
    return true;
}

// ---- scripted modal dialogs (tour-edit) ----
// Lines "<template id> <action> <args>": button <id> | cell <list id> <row> <col> | check <list id>
// <row> | text <utf-8> | key <vk> | away <control id> (a click at its lower right). A dialog that
// shows runs the lines of its template from the front; a line of another template belongs to a
// dialog that one of its actions opens. Message boxes are answered OK. Each click moves the
// clock on 700 ms, so that two clicks never make a double click (run with the manual clock).
std::vector<std::pair<int, std::string>> g_modalLines;
size_t g_modalNext = 0;

void ClickAt(HWND wnd, POINT p) {
    ClientToScreen(wnd, &p);
    ZVGui_InjectClick(p.x, p.y);
    Pump();
    ZVWin32_AdvanceClock(700);
    Pump();
}

void RunModalLine(HWND dlg, const std::string& line) {
    std::istringstream in(line);
    std::string action;
    in >> action;
    if (action == "button" || action == "away") {
        int id = 0;
        in >> id;
        HWND item = GetDlgItem(dlg, id);
        RECT r{};
        GetClientRect(item, &r);
        ClickAt(item, action == "button" ? POINT{r.right / 2, r.bottom / 2} : POINT{r.right - 8, r.bottom - 8});
    } else if (action == "cell" || action == "check") {
        int id = 0, row = 0, col = 0;
        in >> id >> row >> col;
        HWND list = GetDlgItem(dlg, id);
        RECT r{};
        r.top = action == "cell" ? col : 0;
        r.left = LVIR_LABEL;
        SendMessageW(list, LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&r));
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        if (action == "check") {
            for (int x = 0; x < 60; ++x) {
                LVHITTESTINFO hit{};
                hit.pt = POINT{x, p.y};
                if (SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) == row &&
                    (hit.flags & LVHT_ONITEMSTATEICON)) {
                    p.x = x;
                    break;
                }
            }
        }
        ClickAt(list, p);
    } else if (action == "text") {
        std::string text;
        std::getline(in >> std::ws, text);
        ZVGui_InjectText(text.c_str());
        Pump();
    } else if (action == "key") {
        UINT vk = 0;
        in >> vk;
        ZVGui_InjectKey(vk, TRUE);
        ZVGui_InjectKey(vk, FALSE);
        Pump();
    }
}

int ModalScript(const ZVGuiModalInfo* info, void*) {
    if (info->kind != ZVGUI_MODAL_DIALOG) return info->kind == ZVGUI_MODAL_MESSAGEBOX ? IDOK : 0;
    Pump();
    while (g_modalNext < g_modalLines.size() && g_modalLines[g_modalNext].first == info->id && IsWindow(info->hwnd))
        RunModalLine(info->hwnd, g_modalLines[g_modalNext++].second);
    return 0;
}

// The wall main dialog's exports: true when cmd was one of them.
bool RunMatrix(const std::string& cmd, std::istream& in) {
    int id = 0;
    if (cmd == "matrix-ctrl") {  // matrix-ctrl <id> <vms id>
        int vms = 0;
        in >> id >> vms;
        Say("matrix-ctrl " + std::to_string(CALL(ZV_Matrix_GetMatrixCtrlRight, id, vms)));
    } else if (cmd == "matrix-param" || cmd == "matrix-ocx") {  // matrix-param|matrix-ocx <id> <json>
        std::string json;
        in >> id >> json;
        const int rc = cmd == "matrix-param" ? CALL(ZV_Matrix_SetMatrixParam, id, json.c_str())
                                             : CALL(ZV_Matrix_SetOcxParam, id, json.c_str());
        Say(cmd + " " + std::to_string(rc));
    } else if (cmd == "matrix-video") {  // matrix-video <id> <operation> <node> <screen> <window>
        int op = 0, screen = 0, wnd = 0;
        std::string node;
        in >> id >> op >> node >> screen >> wnd;
        Say("matrix-video " + std::to_string(CALL(ZV_Matrix_OperVideoReq, id, op, node.c_str(), screen, wnd, 0)));
    } else if (cmd == "matrix-info") {  // matrix-info <id> <screen> <window>: result and the JSON text
        int screen = 0, wnd = 0;
        in >> id >> screen >> wnd;
        char* out = nullptr;
        const int rc = CALL(ZV_Matrix_GetMatrixWndInfoByIndex, id, screen, wnd, &out);
        Say("matrix-info " + std::to_string(rc) + " " + (out ? ZVAnsiToUtf8(out) : std::string()));
        free(out);
    } else if (cmd == "matrix-release") {
        in >> id;
        Say("matrix-release " + std::to_string(CALL(ZV_Martix_ReleaseMartixCtrl, id)));
    } else if (cmd == "matrix-close") {
        in >> id;
        Say("matrix-close " + std::to_string(CALL(ZV_Matrix_UnInitMainWnd, id)));
    } else if (cmd == "menu-pick") {  // menu-pick <x> <y> <command>: right click, the menu answers command
        int x = 0, y = 0;
        static int answer = 0;
        in >> x >> y >> answer;
        ZVGui_SetModalScript([](const ZVGuiModalInfo* info, void*) { return info->kind == ZVGUI_MODAL_MENU ? answer : 0; },
                             nullptr);
        ZVGui_InjectMouseMove(x, y);
        ZVGui_InjectMouseButton(VK_RBUTTON, TRUE, x, y);
        ZVGui_InjectMouseButton(VK_RBUTTON, FALSE, x, y);
        Pump();
        ZVGui_SetModalScript(nullptr, nullptr);
        Say("menu-pick " + std::to_string(answer));
    } else if (cmd == "inner") {  // inner <caption>: the screen rectangle of a child window of the host
        std::string caption;
        in >> caption;
        struct Find {
            std::wstring caption;
            HWND found = nullptr;
        } find{ZVUtf8ToWide(caption)};
        EnumChildWindows(
            g_host,
            [](HWND w, LPARAM p) -> BOOL {
                auto* f = reinterpret_cast<Find*>(p);
                wchar_t text[128] = {};
                GetWindowTextW(w, text, 128);
                if (f->caption == text && IsWindowVisible(w)) {
                    f->found = w;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&find));
        RECT r{};
        Say(find.found && GetWindowRect(find.found, &r) ? "inner " + RectText(r) : std::string("inner none"));
    } else {
        return false;
    }
    return true;
}

// Runs one command line; false to stop.
bool Run(const std::string& line) {
    std::istringstream in(line);
    std::string cmd;
    if (!(in >> cmd) || cmd[0] == '#') return true;
    Pump();
    if (cmd == "quit") return false;
    if (cmd == "init") {
        int mode = 0;
        in >> mode;
        const int rc = CALL(ZV_Init, mode);
        CALL(ZV_RegNotifyCallBack, OnNotify, &g_noteLock);  // a user value: some senders need one
        Say("init " + std::to_string(rc));
    } else if (cmd == "login") {
        std::string server, user, password;
        int port = 0, type = 0;
        in >> server >> port >> user >> password >> type;
        Say("login " +
            std::to_string(CALL(ZV_Login, server.c_str(), port, user.c_str(), password.c_str(), type)));
    } else if (cmd == "tree") {
        std::string file;
        in >> file;
        g_tree.clear();
        g_treeLength = 0;
        const int rc = CALL(ZV_GetTreeNodeInfo, 0, OnTree, nullptr);
        if (!file.empty()) {
            std::ofstream out(file, std::ios::binary);
            out << g_tree;
        }
        std::string head = ZVAnsiToUtf8(g_tree.substr(0, 160));
        Say("tree " + std::to_string(rc) + " length " + std::to_string(g_treeLength) + " " + head);
    } else if (cmd == "live-open") {
        int split = 4, maxPanes = 16;
        in >> split >> maxPanes;
        const int id = CALL(ZV_Live_InitMonitorWnd, g_host, split, maxPanes);
        if (id > 0) CALL(ZV_Live_OnSize, id, 1000, 600);
        Say("live-open " + std::to_string(id));
    } else if (cmd == "split") {
        int id = 0, count = 0;
        in >> id >> count;
        Say("split " + std::to_string(CALL(ZV_Live_ChangeDispSplit, id, count)));
    } else if (cmd == "custom") {
        int id = 0, rows = 0, cols = 0;
        in >> id >> rows >> cols;
        Say("custom " + std::to_string(CALL(ZV_Live_CustomDispSplit, id, rows, cols)));
    } else if (cmd == "mode") {  // mode <id> <mode>: the host's tab shown (1) or left (0)
        int id = 0, mode = 0;
        in >> id >> mode;
        Say("mode " + std::to_string(CALL(ZV_ModeState, id, mode)));
    } else if (cmd == "layer") {  // layer <id> <json>: the host's own rectangles
        int id = 0;
        std::string json;
        in >> id;
        std::getline(in >> std::ws, json);
        Say("layer " + std::to_string(CALL(ZV_Live_DispWndByLayer, id, json.c_str())));
    } else if (cmd == "size") {
        int id = 0, cx = 0, cy = 0;
        in >> id >> cx >> cy;
        Say("size " + std::to_string(CALL(ZV_Live_OnSize, id, cx, cy)));
    } else if (cmd == "click" || cmd == "dblclick") {
        int x = 0, y = 0;
        in >> x >> y;
        ZVGui_InjectClick(x, y);
        if (cmd == "dblclick") ZVGui_InjectClick(x, y);
        Pump();
        Say(cmd + " " + std::to_string(x) + " " + std::to_string(y));
    } else if (cmd == "png") {
        std::string path;
        in >> path;
        Pump();
        Say(std::string("png ") + (SaveWindowPng(g_host, path.c_str()) ? "ok " : "failed ") + path);
    } else if (cmd == "req") {
        int id = 0, stream = 1, index = 0, type = 0;
        std::string node;
        in >> id >> stream >> node >> index >> type;
        Say("req " + std::to_string(
                         CALL(ZV_Live_ReqVideo, id, stream, node.c_str(), index, type, nullptr, nullptr, 1)));
    } else if (cmd == "close") {
        int id = 0, index = 0;
        in >> id >> index;
        Say("close " + std::to_string(CALL(ZV_Live_CloseVideo, id, index)));
    } else if (cmd == "capture") {
        int id = 0, index = 0;
        std::string path;
        in >> id >> index >> path;
        Say("capture " + std::to_string(CALL(ZV_CapturePicture, id, path.c_str(), index)));
    } else if (cmd == "record") {  // the pane's local recording on (1) or off (0)
        int id = 0, index = 0, on = 0;
        in >> id >> index >> on;
        Say("record " + std::to_string(CALL(ZV_Live_RecordPlayPaint, id, on, 0, index)));
    } else if (cmd == "pane-record") {
        // What the pane's record button posts, to the live pane under (x, y): 1 starts, 0 stops.
        int x = 0, y = 0, on = 0;
        in >> x >> y >> on;
        HWND w = WindowFromPoint(POINT{x, y});
        while (w && GetParent(w) && GetParent(GetParent(w)) != g_host) w = GetParent(w);
        const BOOL posted =
            w && GetParent(w) &&
            PostMessageW(
                w, on ? ZV_Live_Moudle::WM_ZV_LIVE_RECORD_START : ZV_Live_Moudle::WM_ZV_LIVE_RECORD_STOP, 0,
                0);
        Say(std::string("pane-record ") + (posted ? "posted" : "no pane"));
    } else if (cmd == "mouse") {  // mouse down|move|up <x> <y>: the left button at a screen point
        std::string what;
        int x = 0, y = 0;
        in >> what >> x >> y;
        if (what == "move")
            ZVGui_InjectMouseMove(x, y);
        else
            ZVGui_InjectMouseButton(VK_LBUTTON, what == "down", x, y);
        Pump();
        Say("mouse " + what);
    } else if (cmd == "ctl") {
        // ctl <x> <y> <id>: the control of that id in the window at the point or one of its parents:
        // its screen rectangle and text.
        int x = 0, y = 0, id = 0;
        in >> x >> y >> id;
        HWND c = nullptr;
        for (HWND w = WindowFromPoint(POINT{x, y}); w && !c; w = GetParent(w)) c = FindDescendant(w, id);
        // The pane tool bars are popups over their pane: the shown top-level windows, those under
        // the point first.
        static std::vector<HWND> tops;
        tops.clear();
        EnumWindows([](HWND h, LPARAM) -> BOOL { return tops.push_back(h), TRUE; }, 0);
        for (int pass = 0; pass < 2 && !c; ++pass)
            for (HWND t : tops) {
                RECT tr{};
                GetWindowRect(t, &tr);
                if (c || !IsWindowVisible(t) || (pass == 0 && !PtInRect(&tr, POINT{x, y}))) continue;
                c = FindDescendant(t, id);
            }
        RECT r{};
        wchar_t text[256] = {};
        if (c) {
            GetWindowRect(c, &r);
            GetWindowTextW(c, text, 256);
        }
        Say(c ? "ctl " + RectText(r) + " " + ZVWideToUtf8(text) : std::string("ctl none"));
    } else if (cmd == "pane-replay") {
        // pane-replay <x> <y> init|show: what the live pane's menu and tool bar post for its instant
        // replay, to the live pane under (x, y).
        int x = 0, y = 0;
        std::string what;
        in >> x >> y >> what;
        HWND w = WindowFromPoint(POINT{x, y});
        while (w && GetParent(w) && GetParent(GetParent(w)) != g_host) w = GetParent(w);
        const UINT message = what == "init" ? WM_ZV_LIVE_REPLAY_INIT : WM_ZV_LIVE_REPLAY_SHOW;
        const BOOL posted = w && GetParent(w) && PostMessageW(w, message, 0, 0);
        Pump();
        Say(std::string("pane-replay ") + (posted ? "posted" : "no pane"));
    } else if (cmd == "modal-log") {  // modal-log: "caption|text" of each box shown since the last call
        std::string out = "modal-log";
        for (int i = 0; i < ZVGui_GetModalLogCount(); ++i) {
            ZVGuiModalRecord r;
            if (ZVGui_GetModalLogEntry(i, &r)) out += std::string(" [") + r.caption + "|" + r.text + "]";
        }
        ZVGui_ClearModalLog();
        Say(out);
    } else if (cmd == "modal-answer") {  // modal-answer <button id>: later message boxes answer it; 0 the default
        static int answer = 0;
        in >> answer;
        if (answer)
            ZVGui_SetModalScript([](const ZVGuiModalInfo* info, void*) {
                return info->kind == ZVGUI_MODAL_MESSAGEBOX ? answer : 0;
            }, nullptr);
        else
            ZVGui_SetModalScript(nullptr, nullptr);
        Say("modal-answer " + std::to_string(answer));
    } else if (cmd == "pane-zoom") {
        // What the pane's zoom button posts, to the live pane under (x, y).
        int x = 0, y = 0;
        in >> x >> y;
        HWND w = WindowFromPoint(POINT{x, y});
        while (w && GetParent(w) && GetParent(GetParent(w)) != g_host) w = GetParent(w);
        const BOOL posted = w && GetParent(w) && PostMessageW(w, ZV_Live_Moudle::WM_ZV_TOGGLE_ZOOM, 0, 1);
        Say(std::string("pane-zoom ") + (posted ? "posted" : "no pane"));
    } else if (cmd == "pane-ar") {
        // What the pane's AR button posts, to the live pane under (x, y): 1 on, 0 off.
        int x = 0, y = 0, on = 0;
        in >> x >> y >> on;
        HWND w = WindowFromPoint(POINT{x, y});
        while (w && GetParent(w) && GetParent(GetParent(w)) != g_host) w = GetParent(w);
        const BOOL posted = w && GetParent(w) && PostMessageW(w, on ? WM_ZV_AR_ON : WM_ZV_AR_OFF, 0, 0);
        Say(std::string("pane-ar ") + (posted ? "posted" : "no pane"));
    } else if (cmd == "screen-png") {  // screen-png <path>: the screen under the host window, popups included
        std::string path;
        in >> path;
        Pump();
        RECT r{};
        const bool ok = GetWindowRect(g_host, &r) && SaveScreenPng(&r, path.c_str());
        Say(std::string("screen-png ") + (ok ? "ok " : "failed ") + path);
    } else if (cmd == "pixels") {
        // pixels <x> <y> ...: the colours (RRGGBB) the screen shows at those points, composed at once
        // in memory, for tests that read a picture many times a second.
        Pump();
        RECT r{};
        GetWindowRect(g_host, &r);
        const int w = r.right - r.left, h = r.bottom - r.top;
        std::vector<uint32_t> screen(static_cast<size_t>(w) * static_cast<size_t>(h));
        std::string out = "pixels";
        if (w > 0 && h > 0 && ZVGui_ComposeScreen(&r, screen.data(), w * 4)) {
            for (int x = 0, y = 0; in >> x >> y;) {
                const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                const uint32_t bgra =
                    inside ? screen[static_cast<size_t>(y - r.top) * w + static_cast<size_t>(x - r.left)] : 0;
                char hex[8];
                snprintf(hex, sizeof hex, "%06X", bgra & 0xFFFFFFu);
                out += inside ? std::string(" ") + hex : std::string(" -");
            }
        }
        Say(out);
    } else if (cmd == "png-at") {  // png-at <x> <y> <path>: the top-level window at the point
        int x = 0, y = 0;
        std::string path;
        in >> x >> y >> path;
        Pump();
        HWND w = WindowFromPoint(POINT{x, y});
        HWND root = w ? GetAncestor(w, GA_ROOT) : nullptr;
        Say(std::string("png-at ") + (root && SaveWindowPng(root, path.c_str()) ? "ok " : "failed ") + path);
    } else if (cmd == "polling") {  // polling <id> <json plan>
        int id = 0;
        in >> id;
        std::string json;
        std::getline(in >> std::ws, json);
        Say("polling " + std::to_string(CALL(ZV_Live_PollingOperateDynamic, id, json.c_str())));
    } else if (cmd == "circle") {  // circle <id> <scheme id>
        int id = 0, tour = 0;
        in >> id >> tour;
        Say("circle " + std::to_string(CALL(ZV_Live_StartCircleProc, id, tour)));
    } else if (cmd == "tour-edit") {  // tour-edit <file of scripted lines>: runs the tour editor
        std::string path;
        in >> path;
        std::ifstream lines(path);
        g_modalLines.clear();
        g_modalNext = 0;
        for (std::string l; std::getline(lines, l);) {
            std::istringstream one(l);
            int templateId = 0;
            std::string rest;
            if (one >> templateId && std::getline(one >> std::ws, rest)) g_modalLines.emplace_back(templateId, rest);
        }
        ZVGui_SetModalScript(&ModalScript, nullptr);
        const int rc = CALL(ZV_SetCircleGroupInfo);
        ZVGui_SetModalScript(nullptr, nullptr);
        Say("tour-edit " + std::to_string(rc) + " lines " + std::to_string(g_modalNext) + "/" +
            std::to_string(g_modalLines.size()));
    } else if (cmd == "clock") {  // clock manual | clock advance <ms> | clock real
        std::string what;
        in >> what;
        if (what == "manual") ZVWin32_SetManualClock(TRUE, GetTickCount64(), nullptr);
        if (what == "real") ZVWin32_SetManualClock(FALSE, 0, nullptr);
        if (what == "advance") {
            DWORD ms = 0;
            in >> ms;
            ZVWin32_AdvanceClock(ms);
        }
        Say("clock " + what);
    } else if (cmd == "ss-login") {
        std::string server, user, password;
        int key = 0, port = 0;
        in >> key >> server >> port >> user >> password;
        Say("ss-login " + std::to_string(CALL(ZV_Live_LoginStreamSvr, key, server.c_str(), port, user.c_str(),
                                              password.c_str())));
    } else if (cmd == "vendor-text") {  // vendor-text <library under the module folder> <key> <value>
        std::string library, key, value;
        in >> library >> key >> value;
        // The same path the deliverables load it by, so the setting reaches their copy.
        void* lib = dlopen((g_moduleFolder + "/" + library).c_str(), RTLD_NOW | RTLD_LOCAL);
        auto* set = lib ? reinterpret_cast<void (*)(const char*, const char*)>(dlsym(lib, "LumaplayTest_SetText"))
                        : nullptr;
        if (set) set(key.c_str(), value.c_str());
        Say(std::string("vendor-text ") + (set ? "ok" : "none"));
    } else if (cmd == "talk-start") {  // talk-start <key> <device id> <parameter>
        std::string device;
        int key = 0, parameter = 0;
        in >> key >> device >> parameter;
        Say("talk-start " + std::to_string(CALL(ZV_StartTalk, key, device.c_str(), parameter)));
    } else if (cmd == "talk-stop") {
        int talk = 0;
        in >> talk;
        Say("talk-stop " + std::to_string(CALL(ZV_StopTalk, talk)));
    } else if (cmd == "matrix-open") {
        Say("matrix-open " + std::to_string(CALL(ZV_Matrix_InitMainWnd, g_host)));
    } else if (RunMatrix(cmd, in)) {
    } else if (cmd == "scenario") {  // scenario <operation> <argument text>
        int op = 0;
        std::string arg;
        in >> op >> arg;
        Say("scenario " + std::to_string(CALL(ZV_Matrix_OprMatrixScenario, op, arg.c_str())));
    } else if (cmd == "window") {  // window <caption>: its screen rectangle
        std::string caption;
        in >> caption;
        RECT r{};
        HWND w = FindTopWindow(caption);
        Say(w && GetWindowRect(w, &r) ? "window " + RectText(r) : std::string("window none"));
    } else if (cmd == "child") {  // child <caption> <id>: the control's screen rectangle
        std::string caption;
        int id = 0;
        in >> caption >> id;
        RECT r{};
        HWND w = FindTopWindow(caption);
        HWND c = w ? GetDlgItem(w, id) : nullptr;
        Say(c && GetWindowRect(c, &r) ? "child " + RectText(r) : std::string("child none"));
    } else if (cmd == "tree-item") {  // tree-item <caption> <tree id> <text>: the item's screen rectangle
        std::string caption, text;
        int id = 0;
        in >> caption >> id >> text;
        HWND w = FindTopWindow(caption);
        HWND tree = w ? GetDlgItem(w, id) : nullptr;
        HTREEITEM root =
            tree ? reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)) : nullptr;
        HTREEITEM item = root ? FindTreeItem(tree, root, ZVUtf8ToWide(text)) : nullptr;
        RECT r{};
        if (item) {
            SendMessageW(tree, TVM_ENSUREVISIBLE, 0, LPARAM(item));
            Pump();
            std::memcpy(&r, &item, sizeof item);  // the item travels in the rectangle
            SendMessageW(tree, TVM_GETITEMRECT, TRUE, LPARAM(&r));
            MapWindowPoints(tree, nullptr, reinterpret_cast<POINT*>(&r), 2);
        }
        Say(item ? "tree-item " + RectText(r) : std::string("tree-item none"));
    } else if (cmd == "drag") {  // drag x1 y1 x2 y2 with the left button
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        in >> x1 >> y1 >> x2 >> y2;
        ZVGui_InjectMouseMove(x1, y1);
        ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, x1, y1);
        Pump();
        ZVGui_InjectMouseMove(x1 + 12, y1 + 12);
        Pump();
        ZVGui_InjectMouseMove(x2, y2);
        Pump();
        ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, x2, y2);
        Pump();
        Say("drag " + std::to_string(x2) + " " + std::to_string(y2));
    } else if (cmd == "dlg-text" || cmd == "dlg-check" || cmd == "dlg-click") {
        // dlg-text <caption> <id> <text> | dlg-check <caption> <id> <0|1> | dlg-click <caption> <id>
        std::string caption, value;
        int id = 0;
        in >> caption >> id;
        std::getline(in >> std::ws, value);
        HWND w = FindTopWindow(caption);
        bool done = w && GetDlgItem(w, id);
        if (done && cmd == "dlg-text") SetDlgItemTextW(w, id, ZVUtf8ToWide(value).c_str());
        if (done && cmd == "dlg-check") CheckDlgButton(w, id, value == "1" ? BST_CHECKED : BST_UNCHECKED);
        if (done && cmd == "dlg-click")
            SendMessageW(w, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(w, id)));
        Say(cmd + (done ? " ok" : " none"));
    } else if (cmd == "dlg-close") {  // dlg-close <caption>: the caption's close button
        std::string caption;
        in >> caption;
        HWND w = FindTopWindow(caption);
        if (w) PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
        Pump();
        Say(std::string("dlg-close ") + (w ? "ok" : "none"));
    } else if (cmd == "dlg-png") {  // dlg-png <caption> <path>
        std::string caption, path;
        in >> caption >> path;
        Pump();
        HWND w = FindTopWindow(caption);
        Say(std::string("dlg-png ") + (w && SaveWindowPng(w, path.c_str()) ? "ok" : "failed"));
    } else if (cmd == "reqss") {  // reqss <key> <id> <stream> <node> <index> <device type> <type>
        int key = 0, id = 0, stream = 1, index = 0, deviceType = 0, type = 0;
        std::string node;
        in >> key >> id >> stream >> node >> index >> deviceType >> type;
        Say("reqss " + std::to_string(CALL(ZV_Live_ReqVideoBySS, key, id, stream, node.c_str(), index, deviceType,
                                           type, nullptr, nullptr, 1)));
    } else if (cmd == "set-drag") {  // set-drag <id> <node> <flag> <stream> <x> <y>
        int id = 0, flag = 0, stream = 1, x = 0, y = 0;
        std::string node;
        in >> id >> node >> flag >> stream >> x >> y;
        Say("set-drag " + std::to_string(CALL(ZV_Live_SetDragInfo, id, node.c_str(), flag, stream, x, y)));
    } else if (cmd == "color-set") {  // color-set <id> <node> <region> <4 values> <store> <index>
        int id = 0, region = 0, b = 0, c = 0, sat = 0, hue = 0, store = 0, index = 0;
        std::string node;
        in >> id >> node >> region >> b >> c >> sat >> hue >> store >> index;
        Say("color-set " +
            std::to_string(CALL(ZV_SetColor, id, node.c_str(), region, b, c, sat, hue, store, index, 0)));
    } else if (cmd == "color-get") {  // color-get <id> <node> <region> <from store> <index>
        int id = 0, region = 0, fromStore = 0, index = 0;
        std::string node;
        in >> id >> node >> region >> fromStore >> index;
        Say("color-get " + std::to_string(CALL(ZV_GetColor, id, node.c_str(), region, fromStore, index, 0)));
    } else if (cmd == "lock") {  // lock <id> <node> <lock value> <operation> <text>
        int id = 0, value = 0, operation = 0;
        std::string node, text;
        in >> id >> node >> value >> operation >> text;
        Say("lock " + std::to_string(CALL(ZV_LockDevice, id, node.c_str(), value, operation, text.c_str())));
    } else if (cmd == "lock-status") {  // lock-status <id> <node> <operation type>: result, lock, holder
        int id = 0, type = 0;
        std::string node;
        in >> id >> node >> type;
        LockStatusRecord record{};
        LockStatusRecord* out = &record;
        const int rc = CALL(ZV_GetDeviceLockStatus, id, node.c_str(), type, reinterpret_cast<DeviceLockStatus**>(&out));
        Say("lock-status " + std::to_string(rc) + " " + std::to_string(record.iLock) + " " +
            ZVAnsiToUtf8(std::string(record.szUserName, strnlen(record.szUserName, sizeof record.szUserName))));
    } else if (cmd == "wait") {
        std::string action;
        double seconds = 10;
        in >> action >> seconds;
        Say("wait " + action + (WaitAction(action, seconds) ? " ok" : " timeout"));
    } else if (cmd == "threads") {
        std::string names;
        const int n = ThreadCount(&names);
        Say("threads " + std::to_string(n) + " " + names);
    } else if (RunRecord(cmd, in)) {
    } else if (cmd == "cleanup") {
        Say("cleanup " + std::to_string(CALL(ZV_CleanUp)));
    } else if (cmd == "uninit") {
        Say("uninit " + std::to_string(CALL(ZV_UnInit)));
    } else {
        Say("unknown " + cmd);
    }
    Pump();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string module, script, log, preload;
    bool present = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--module" && i + 1 < argc)
            module = argv[++i];
        else if (a == "--script" && i + 1 < argc)
            script = argv[++i];
        else if (a == "--log" && i + 1 < argc)
            log = argv[++i];
        else if (a == "--present")
            present = true;
        else if (a == "--preload" && i + 1 < argc)
            preload = argv[++i];
        else {
            fprintf(stderr,
                    "usage: deskhost [--module DIR] [--script FILE] [--log FILE] [--present] [--preload LIB]\n");
            return 2;
        }
    }
    if (module.empty()) {
        char self[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
        module = n > 0 ? std::string(self, size_t(n)) : std::string("./deskhost");
        module = module.substr(0, module.rfind('/'));
    }
    g_moduleFolder = module;
    if (!preload.empty() && !dlopen(preload.c_str(), RTLD_NOW | RTLD_GLOBAL)) {
        fprintf(stderr, "deskhost: %s\n", dlerror());
        return 2;
    }
    g_module = dlopen((module + "/libMonidesk.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!g_module) {
        fprintf(stderr, "deskhost: %s\n", dlerror());
        return 2;
    }
    for (const char* name : kExports) {
        void* p = dlsym(g_module, name);
        if (!p) {
            fprintf(stderr, "deskhost: export %s missing\n", name);
            return 2;
        }
        g_exports[name] = p;
    }
    if (!log.empty() && !(g_log = fopen(log.c_str(), "ab"))) {
        fprintf(stderr, "deskhost: cannot open %s\n", log.c_str());
        return 2;
    }
    if (present) {
        // A person sees the host window, and only it: the desktop is its size.
        setenv("ZV_GUI_PRESENTER", "1", 1);
        ZVGui_SetScreenSize(kHostWidth, kHostHeight);
    }
    if (!MakeHostWindow()) {
        fprintf(stderr, "deskhost: no host window\n");
        return 2;
    }
    Say("exports " + std::to_string(g_exports.size()));
    std::ifstream file;
    if (!script.empty()) {
        file.open(script);
        if (!file) {
            fprintf(stderr, "deskhost: cannot read %s\n", script.c_str());
            return 2;
        }
    }
    std::istream& in = script.empty() ? std::cin : file;
    for (std::string line; std::getline(in, line);)
        if (!Run(line)) break;
    Pump();
    DestroyWindow(g_host);
    Pump();
    {
        std::lock_guard<std::mutex> guard(g_noteLock);
        if (g_log) fclose(g_log);
        g_log = nullptr;
    }
    return 0;
}
