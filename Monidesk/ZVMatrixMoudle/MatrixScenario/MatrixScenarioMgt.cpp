/*
 * Carries out the host's plan requests against the platform and holds the loaded plans, their ids
 * and their states behind m_lock. InitScenarioList sets the wall and starts the loader, whose SDK
 * callbacks fill the maps before SendScenarioList reports them; until a wall is set, the editor
 * and the reload request do nothing. Edits come back through ScenarioCheckCallBack, and starts and
 * stops show up as later state pushes. Notices leave through Tell, which picks the thread. m_lock
 * is not recursive, so each method copies what it needs and releases it before calling the SDK,
 * the user or the host.
 */
#include "ZVMatrixMoudle/MatrixScenario/MatrixScenarioMgt.h"

#include "GuiThreadQueue.h"

#include <json/json.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "MonideskError.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "Vmsclient/VmsclientError.h"
#include "ZVJson.h"
#include "ZVMatrixMoudle/MatrixData/MatrixInfoMgt.h"
#include "ZVMatrixMoudle/MatrixData/MatrixServiceMange.h"
#include "ZVMatrixMoudle/MatrixData/MatrixText.h"
#include "ZVMatrixMoudle/MatrixScenario/ScenarioConfigDlg.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/ClientTrace.h"
#include "common_ui/LibraryModal.h"

namespace {

// The characters a plan name may not hold.
constexpr wchar_t kIllegalChars[] = L" /\\:*?\"<>|@\uFFE5#%&~\u300A\u300B";

// Fills the caller's own struct through localtime_r, because the loader and the GUI thread can
// both format plan times and localtime's shared buffer would mix them.
std::tm LocalTm(long long seconds) {
    const time_t t = static_cast<time_t>(seconds);
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

// A copy of the SDK record's name, at most 127 bytes.
void CopyName(char (&to)[128], const char* from, size_t size) {
    memset(to, 0, sizeof to);
    // The length is bounded by the source array as well as by 127, so a name without a terminator
    // is not read past its end; the memset above supplies the closing zero.
    const size_t n = strnlen(from, std::min(size, sizeof to - 1));
    memcpy(to, from, n);
}

// Atomic because Tell reads it from the loader while another thread may set it. The pointer is not
// owned.
std::atomic<IScenarioLibrary*> g_scenarioLibrary{nullptr};

}  // namespace

CMatrixScenarioMgt* CMatrixScenarioMgt::GetInstance() {
    // Built on the first call, which the language makes thread-safe, and destroyed at process
    // exit, where the destructor still joins the loader.
    static CMatrixScenarioMgt manager;
    return &manager;
}

CMatrixScenarioMgt::~CMatrixScenarioMgt() {
    CleanUp();
}

// ---- host requests ----

int CMatrixScenarioMgt::Matrix_OprMatrixScenario(int operation, const char* argument) {
    // Stays 0 for a null argument, which is enough for operations 0 and 5, as they use no id.
    int id = 0;
    if (argument) {
        Json::Value value;
        // Only text whose first character is a brace is tried as JSON; if it does not parse, it is
        // read as a leading number like any other text.
        if (argument[0] == '{' && ReadJsonText(argument, value))
            JsonMemberInt(value, "nScenarioID", id);
        else
            id = LeadingInt(argument);
    }
    return Matrix_OprMatrixScenario(operation, id);
}

int CMatrixScenarioMgt::Matrix_OprMatrixScenario(int operation, int argument) {
    if (CMatrixServiceMange::GetInstance()->GetMasterState() == 0) return MD_MATRIX_MASTER_OFFLINE;
    switch (operation) {
        case 0:
            // The id is a placeholder: in mode 0 OpenEditor takes one from NextScenarioId.
            OpenEditor(0, 0);
            break;
        case 1:
            OpenEditor(1, argument);
            break;
        case 2:
        case 3:
        case 4:
            // The result is not passed on, so the caller gets MD_OK even for a refused start; the
            // refusal itself goes to the host as a notice.
            OperMatrixScenario(operation, argument);
            break;
        case 5: {
            // A reload repeats the wall of the last InitScenarioList; 0 means that none was ever
            // given.
            const int wall = GetWallId();
            if (wall > 0) InitScenarioList(wall);
            break;
        }
        default:
            CLIENT_TRACE(1, ZV_A("未知操作类型[%d]"), operation);
            break;
    }
    return MD_OK;
}

int CMatrixScenarioMgt::OperMatrixScenario(int operation, int scenarioId) {
    void* login = CVideoSDKMgt::GetInstance()->GetLoginHandle();
    int wall = 0;
    int state = SCENARIO_STOPPED;
    bool known = false;
    bool hasState = false;
    std::string name;
    {
        // State and name are taken under one lock so that they belong together. It ends before the
        // switch, since the conflict check, the refusals and the notices lock m_lock again.
        std::lock_guard<std::mutex> guard(m_lock);
        wall = m_nWallId;
        state = StateLocked(scenarioId);
        hasState = m_states.count(scenarioId) != 0;
        auto it = m_plans.find(scenarioId);
        known = it != m_plans.end();
        if (known) name = it->second.name;
    }
    // Only traced: a missing state counts as stopped, so a start goes on and a stop is refused.
    if (!hasState && operation >= 2 && operation <= 4)
        CLIENT_TRACE(1, ZV_A("未查找到相关预案的状态[%d]"), scenarioId);
    switch (operation) {
        case 3: {
            if (state == SCENARIO_RUNNING) {
                SendRefusal(MD_SCENARIO_RUNNING, ZV_A("预案已是执行状态，不可再执行"));
                return MD_SCENARIO_RUNNING;
            }
            // Also catches an unknown plan, for which CheckStartConflict returns 1, and a user who
            // declines the conflict question.
            if (CheckStartConflict(scenarioId) != 0) return MD_SCENARIO_OPER_FAILED;
            // A missing login is turned into an error code so that it shares the failure path.
            // Success leaves m_states alone: the new state arrives through UpdateScenarioState.
            const int result =
                login ? ROZediv_SDK_OperMatrixScenario(login, wall, scenarioId, 3) : VMS_LOGIN_NOT_FOUND;
            if (result == 0) return MD_OK;
            CLIENT_TRACE(1, ZV_A("手动启动预案[%d]失败， 错误码[%d]"), scenarioId, result);
            return MD_SCENARIO_OPER_FAILED;
        }
        case 4: {
            if (state == SCENARIO_STOPPED) {
                SendRefusal(MD_SCENARIO_NOT_RUNNING, ZV_A("预案已是停止状态，不可再停止"));
                return MD_SCENARIO_NOT_RUNNING;
            }
            // Waiting gets the same code as stopped, but its own text, so the host can tell the
            // user which of the two it was.
            if (state == SCENARIO_WAITING) {
                SendRefusal(MD_SCENARIO_NOT_RUNNING, ZV_A("预案是等待状态，不可停止"));
                return MD_SCENARIO_NOT_RUNNING;
            }
            const int result =
                login ? ROZediv_SDK_OperMatrixScenario(login, wall, scenarioId, 4) : VMS_LOGIN_NOT_FOUND;
            if (result == 0) return MD_OK;
            CLIENT_TRACE(1, ZV_A("手动停止预案[%d]失败,错误码[%d]"), scenarioId, result);
            return MD_SCENARIO_OPER_FAILED;
        }
        case 2: {
            if (state == SCENARIO_RUNNING) {
                SendRefusal(MD_SCENARIO_RUNNING, ZV_A("预案正在执行，请停止后删除"));
                CLIENT_TRACE(1, ZV_A("手动删除预案[%d]失败--预案正在执行"), scenarioId);
                return MD_SCENARIO_RUNNING;
            }
            // Tested after the running state, so an id with a running state but no plan is
            // reported as running.
            if (!known) return MD_SCENARIO_NOT_FOUND;
            // Zeroed except for the id, so no stored plan data goes out with the delete request.
            MatrixScenarioInfo record{};
            record.scenarioid = scenarioId;
            const int result = login ? ROZediv_SDK_AddMatrixScenario_V4(login, 7, &record) : VMS_LOGIN_NOT_FOUND;
            if (result != 0) {
                CLIENT_TRACE(1, ZV_A("手动删除预案[%s][%d]失败,错误码[%d]"), name.c_str(), scenarioId, result);
                return MD_SCENARIO_OPER_FAILED;
            }
            CLIENT_TRACE(1, ZV_A("手动删除预案[%s]成功"), name.c_str());
            {
                // The local copy goes only after the platform has accepted the delete, so a failed
                // request leaves the plan listed. The block ends the lock before Notify takes it
                // again.
                std::lock_guard<std::mutex> guard(m_lock);
                m_plans.erase(scenarioId);
                m_planIds.erase(scenarioId);
            }
            Json::Value data(Json::objectValue);
            data["nScenarioID"] = scenarioId;
            Notify(0, "MatrixDeleteScenario", data);
            return MD_OK;
        }
        default:
            return MD_OK;
    }
}

// ---- loading ----

void CMatrixScenarioMgt::InitScenarioList(int wallId) {
    if (wallId <= 0) {
        CLIENT_TRACE(1, ZV_A("初始化获取电视墙预案列表失败，VMS的ID[%d]"), wallId);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // m_bFetch is true while no load runs. A call during a load returns before touching the
        // wall id, so the running load keeps the wall it started with.
        if (!m_bFetch) return;
        m_bFetch = false;
        m_nWallId = wallId;
        // Emptied before the load, so plans deleted on the platform do not survive a reload.
        m_plans.clear();
        m_planIds.clear();
        m_states.clear();
    }
    // m_lock is already released here: the loader's callbacks need it, and joining the thread with
    // it held could wait for ever.
    std::lock_guard<std::mutex> guard(m_loaderLock);
    // The previous load has sent its list: only its thread's end is waited for.
    m_loader.Stop();
    m_loader.Join();
    if (!m_loader.Start(&CMatrixScenarioMgt::ReqScenarioInfoThd, this)) {
        CLIENT_TRACE(1, ZV_A("电视墙预案加载线程启动失败"));
        std::lock_guard<std::mutex> state(m_lock);
        // No thread will reach SendScenarioList to reopen the gate, so it is done here; otherwise
        // every later load would be turned away.
        m_bFetch = true;
    }
}

void CMatrixScenarioMgt::ReqScenarioInfoThd(CZVThread* thread, void* user) {
    (void)thread;
    if (user) static_cast<CMatrixScenarioMgt*>(user)->LoadScenarios();
}

// Asks for the plans first and for the states only if that worked. Both requests deliver through
// the static callbacks, with the manager as user pointer.
void CMatrixScenarioMgt::LoadScenarios() {
    const int wall = GetWallId();
    void* login = CVideoSDKMgt::GetInstance()->GetLoginHandle();
    const int result = login ? ROZediv_SDK_GetMatrixScenario_V4(login, 0, &ScenarioListCallBack, this)
                             : VMS_LOGIN_NOT_FOUND;
    if (result == 0) {
        CLIENT_TRACE(1, ZV_A("初始化获取电视墙预案列表成功，VMS的ID[%d]"), wall);
        // Read again so that the second request uses the login current at that moment, and is
        // skipped if there is none.
        login = CVideoSDKMgt::GetInstance()->GetLoginHandle();
        if (login) ROZediv_SDK_GetScenarioState_V4(login, &ScenarioStateCallBack, this);
    } else {
        CLIENT_TRACE(1, ZV_A("初始化获取电视墙预案列表失败，VMS的ID[%d]， 错误码[%d]"), wall, result);
    }
    // Sent after a failure too: the host then gets whatever was stored, possibly an empty list,
    // and the call reopens the gate for the next load.
    SendScenarioList();
}

// Copies the SDK record, with its nested screen and channel arrays, into a plan of its own before
// taking the lock, so no SDK pointer is kept and the lock is held only for the insert.
void CMatrixScenarioMgt::ScenarioListCallBack(const MatrixScenarioInfo* record, void* user) {
    if (!record || !user) return;
    auto* self = static_cast<CMatrixScenarioMgt*>(user);
    ScenarioPlan plan;
    plan.scenarioId = record->scenarioid;
    plan.wallId = record->vmsid;
    CopyName(plan.name, record->name, sizeof record->name);
    plan.ctrlType = record->ctrltype;
    plan.startTime = record->starttime;
    plan.runTime = record->runtime;
    plan.pollInterval = record->pollinterval;
    plan.configMode = record->configmode;
    // A null screen array or a count of 0 or less gives a plan without screens.
    for (int i = 0; record->screens && i < record->screennum; ++i) {
        const MatrixScenarioScreen& item = record->screens[i];
        ScenarioScreen screen;
        screen.screenId = item.screenid;
        screen.wndNum = item.wndnum;
        if (item.chninfo && item.chnnum > 0) screen.channels.assign(item.chninfo, item.chninfo + item.chnnum);
        // Keyed by screen id: if a record names a screen twice, the later entry replaces the
        // earlier one.
        plan.screens[screen.screenId] = std::move(screen);
    }
    std::lock_guard<std::mutex> guard(self->m_lock);
    self->m_planIds.insert(plan.scenarioId);
    self->m_plans[plan.scenarioId] = std::move(plan);
}

void CMatrixScenarioMgt::ScenarioStateCallBack(const MatrixScenarioState* state, void* user) {
    if (!state || !user) return;
    auto* self = static_cast<CMatrixScenarioMgt*>(user);
    std::lock_guard<std::mutex> guard(self->m_lock);
    // Stored without looking for the plan, unlike a push; a state without a plan is never listed,
    // because SendScenarioList walks the plans.
    self->m_states[state->scenarioid] = state->state;
}

int CMatrixScenarioMgt::SendScenarioList() {
    HostNotifyCallBack callback = nullptr;
    void* user = nullptr;
    if (!HostTarget(&callback, &user)) {
        std::lock_guard<std::mutex> guard(m_lock);
        // The gate must reopen on this path as well, or a load without a host would block all
        // later ones.
        m_bFetch = true;
        return VMS_BAD_ARGUMENT;
    }
    Json::Value list(Json::arrayValue);
    std::vector<int> unknown;
    const std::string ocxId = CMatrixInfoMgt::GetInstance()->GetOcxID();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& [id, plan] : m_plans) {
            // The loader stores plans of any wall the platform returns; only those of the current
            // wall go to the host.
            if (plan.wallId != m_nWallId) continue;
            // Collected here and traced after the lock is released.
            if (!m_states.count(id)) unknown.push_back(id);
            list.append(PlanItem(plan, StateLocked(id)));
        }
    }
    for (int id : unknown) CLIENT_TRACE(1, ZV_A("未查找到相关预案的状态[%d]"), id);
    Tell(callback, user, WriteJsonText(MakeHostMessage(0, ocxId.c_str(), "GetMatrixScenarioList", list)));
    std::lock_guard<std::mutex> guard(m_lock);
    // Reopened last, once the text has been handed over, so a following load that joins this
    // thread waits only for its return.
    m_bFetch = true;
    return 0;
}

// ---- states ----

void CMatrixScenarioMgt::UpdateScenarioState(const MatrixScenarioState& pushed) {
    const int id = pushed.scenarioid;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_plans.count(id)) return;
        // Stored before the switch, so a state value outside the three known ones is kept although
        // the host is not told.
        m_states[id] = pushed.state;
    }
    const char* action = nullptr;
    switch (pushed.state) {
        case SCENARIO_RUNNING:
            CLIENT_TRACE(1, ZV_A("手动启动电视墙预案[%d]成功"), id);
            action = "MatrixStartScenario";
            break;
        case SCENARIO_STOPPED:
            CLIENT_TRACE(1, ZV_A("手动停止电视墙预案[%d]成功"), id);
            action = "MatrixStopScenario";
            break;
        case SCENARIO_WAITING:
            CLIENT_TRACE(1, ZV_A("电视墙定时预案[%d]等待中"), id);
            // The host gets the stop action for waiting too and tells the two apart by nState.
            action = "MatrixStopScenario";
            break;
        default:
            return;
    }
    Json::Value data(Json::objectValue);
    data["nScenarioID"] = id;
    // Running 0 becomes 1, waiting 1 becomes 2, stopped 2 becomes 3.
    data["nState"] = pushed.state + 1;
    Notify(0, action, data);
}

// The caller must hold m_lock. A plan without a state counts as stopped.
int CMatrixScenarioMgt::StateLocked(int scenarioId) const {
    auto it = m_states.find(scenarioId);
    return it == m_states.end() ? SCENARIO_STOPPED : it->second;
}

// Takes the lock itself, so it must not be called with m_lock held; code that holds it uses
// StateLocked.
int CMatrixScenarioMgt::GetScenarioState(int scenarioId) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_states.find(scenarioId);
        if (it != m_states.end()) return it->second;
    }
    CLIENT_TRACE(1, ZV_A("未查找到相关预案的状态[%d]"), scenarioId);
    return SCENARIO_STOPPED;
}

// ---- checks ----

bool CMatrixScenarioMgt::IsNameUsed(int scenarioId, const std::wstring& name) {
    std::lock_guard<std::mutex> guard(m_lock);
    // The plan's own id is skipped so that an edited plan can keep its name. Plans of all walls
    // are compared, after widening the stored ANSI name.
    for (const auto& [id, plan] : m_plans)
        if (id != scenarioId && ZVAnsiToWide(plan.name) == name) return true;
    return false;
}

bool CMatrixScenarioMgt::HasIllegalChar(const std::wstring& name) {
    // The set includes the space, so a name with a blank in it is refused; an empty name passes.
    return name.find_first_of(kIllegalChars) != std::wstring::npos;
}

int CMatrixScenarioMgt::CheckScreenConflict(int startTime, int runTime, int scenarioId,
                                            const std::vector<int>& screens) {
    std::vector<int> conflicts;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Widened so that the differences below cannot overflow int.
        const long long m = startTime, t = runTime;
        for (int screen : screens) {
            for (const auto& [id, plan] : m_plans) {
                if (id == scenarioId || plan.wallId != m_nWallId) continue;
                const long long l = plan.startTime, h = plan.runTime;
                // Each plan covers its start up to, but not including, start + run. With m = 1000
                // and t = 600, a plan starting at 1599 overlaps (599 < 600) and one at 1600 does
                // not. A hand-started plan with 0 and 0 does not overlap it either, as 1000 - 0 <
                // 0 fails.
                const bool overlap = (l > m && l - m < t) || (l <= m && m - l < h);
                if (overlap && plan.screens.count(screen)) {
                    conflicts.push_back(screen);
                    // One conflicting plan is enough; going on would list the screen again for
                    // each further plan.
                    break;
                }
            }
        }
    }
    if (conflicts.empty()) return 0;
    std::wstring text;
    for (size_t i = 0; i < conflicts.size(); ++i) text += (i ? L"," : L"") + std::to_wstring(conflicts[i]);
    text += L", 以上屏幕在同一时间段被其他预案引用，确定要继续？";
    HWND owner = m_pEditor ? m_pEditor->m_hWnd : nullptr;
    // Closing the box or cancelling counts as stop. The lock is released by now, so loads and
    // pushes go on while the box is open.
    return ZV_Common_Ui::LibraryMessageBox(owner, text.c_str(), L"提示", MB_OKCANCEL) == IDOK ? 0 : 1;
}

int CMatrixScenarioMgt::CheckStartConflict(int scenarioId) {
    ScenarioPlan plan;
    // An unknown plan returns 1, the same as a declined question, so callers do not start it.
    if (!GetPlan(scenarioId, plan)) return 1;
    std::vector<int> screens;
    for (const auto& [id, screen] : plan.screens) screens.push_back(id);
    return CheckScreenConflict(plan.startTime, plan.runTime, scenarioId, screens);
}

int CMatrixScenarioMgt::NextScenarioId() {
    std::lock_guard<std::mutex> guard(m_lock);
    // The set is sorted, so its last element is the highest id: 1, 2 and 5 give 6. Gaps are not
    // filled, and ids of other walls count too.
    return m_planIds.empty() ? 1 : *m_planIds.rbegin() + 1;
}

// ---- the editor ----

void CMatrixScenarioMgt::OpenEditor(int mode, int scenarioId) {
    const int wall = GetWallId();
    if (wall <= 0) return;
    // One editor at a time: an open one goes first, even if a check below then refuses the new
    // one.
    DestroyEditor();
    ScenarioPlan plan;
    if (mode == 1) {
        if (GetScenarioState(scenarioId) == SCENARIO_RUNNING) {
            SendRefusal(1, ZV_A("该预案正在执行，请停止后进行修改"));
            return;
        }
        if (!GetPlan(scenarioId, plan)) return;
    }
    std::string split, channels;
    CMatrixInfoMgt::GetInstance()->GetSplitScreenCfg(wall, split);
    CMatrixInfoMgt::GetInstance()->GetChnCfg(wall, channels);
    // Both configurations are needed to lay out a plan, so without either the editor is not made.
    if (split.empty() || channels.empty()) {
        CLIENT_TRACE(1, ZV_A("电视墙[%d]的分屏或通道配置为空,不能编辑预案"), wall);
        return;
    }
    auto* editor = new CScenarioConfigDlg;
    if (mode == 1) editor->m_plan = plan;
    editor->SetScenarioParam(mode, wall, mode == 1 ? scenarioId : NextScenarioId(), split, channels);
    editor->m_pfnResult = &CMatrixScenarioMgt::ScenarioCheckCallBack;
    editor->m_pResultUser = this;
    // Set before Create, so code called while the window is being made already finds the editor; a
    // failed Create clears it again before the delete.
    m_pEditor = editor;
    if (!editor->Create(CScenarioConfigDlg::IDD, nullptr)) {
        CLIENT_TRACE(1, ZV_A("预案配置窗口创建失败"));
        m_pEditor = nullptr;
        delete editor;
        return;
    }
    editor->ShowWindow(SW_SHOW);
}

void CMatrixScenarioMgt::ScenarioCheckCallBack(int operation, const ScenarioPlan* plan, void* user) {
    auto* self = static_cast<CMatrixScenarioMgt*>(user);
    if (!self) return;
    if (plan && (operation == 0 || operation == 1)) {
        HostNotifyCallBack callback = nullptr;
        void* hostUser = nullptr;
        const bool host = self->HostTarget(&callback, &hostUser);
        // A modified plan is stored even without a host, while a new one is kept only if a host is
        // registered. A cancel or a null plan skips to closing the editor.
        if (operation == 1 || host) {
            // A timed plan starts out waiting (the host sees 2), a hand-started one stopped (3).
            const int state = plan->ctrlType == 2 ? SCENARIO_WAITING : SCENARIO_STOPPED;
            self->StorePlan(*plan, state);
            self->Notify(0, operation == 0 ? "MatrixAddScenario" : "MatrixModifyScenario",
                         self->PlanItem(*plan, state));
        }
    }
    // The notice above may have led the host to close the editor already; RetireEditor then finds
    // a null pointer and does nothing.
    self->RetireEditor();
}

void CMatrixScenarioMgt::RetireEditor() {
    CScenarioConfigDlg* editor = m_pEditor;
    m_pEditor = nullptr;
    if (!editor) return;
    // Called from the editor's own handlers: the window goes and the object deletes itself once
    // the queue hands it the close, when no handler of it runs any more.
    editor->m_bSelfDelete = true;
    if (editor->m_hWnd) {
        editor->ShowWindow(SW_HIDE);
        // If the post fails, the window is destroyed at once. There is no delete on either path,
        // because m_bSelfDelete leaves that to the object.
        if (::PostMessage(editor->m_hWnd, WM_CLOSE, 0, 0)) return;
        editor->DestroyWindow();
        return;
    }
    // Without a window no close will arrive to trigger the self-deletion.
    delete editor;
}

void CMatrixScenarioMgt::DestroyEditor() {
    CScenarioConfigDlg* editor = m_pEditor;
    // Cleared at once, though the object lives until the queued step runs, so nobody can reach it
    // through the manager and a new editor can take its place.
    m_pEditor = nullptr;
    if (!editor) return;
    // Asked from inside one of the editor's own notices (a plan saved, the wall closed from the
    // host's callback): it goes once that dispatch has unwound.
    if (editor->m_hWnd) editor->ShowWindow(SW_HIDE);
    RunWhenUnwound([editor] {
        // Read before DestroyWindow, because a self-deleting editor may be gone when that returns.
        const bool selfDelete = editor->m_bSelfDelete;
        if (editor->m_hWnd) editor->DestroyWindow();
        if (!selfDelete) delete editor;
    });
}

void CMatrixScenarioMgt::HideEditor() {
    if (m_pEditor && m_pEditor->m_hWnd) m_pEditor->ShowWindow(SW_HIDE);
}

// ---- life ----

void CMatrixScenarioMgt::CleanUp() {
    {
        // The loader ends first so that it cannot refill the maps cleared below. The wall id and
        // the host target are kept, so a later reload still knows its wall.
        std::lock_guard<std::mutex> guard(m_loaderLock);
        m_loader.Stop();
        m_loader.Join();
    }
    DestroyEditor();
    std::lock_guard<std::mutex> guard(m_lock);
    m_plans.clear();
    m_planIds.clear();
    m_states.clear();
    m_bFetch = true;
}

void CMatrixScenarioMgt::WaitLoader() {
    std::lock_guard<std::mutex> guard(m_loaderLock);
    // Joins without asking the thread to stop, so the load runs to its end; other starts and stops
    // wait on m_loaderLock meanwhile.
    m_loader.Join();
}

void CMatrixScenarioMgt::SetHostCallBack(HostNotifyCallBack callback, void* user) {
    // Callback and user change under one lock, so HostTarget never returns a mixed pair.
    std::lock_guard<std::mutex> guard(m_lock);
    m_pHostCallBack = callback;
    m_pHostUser = user;
}

bool CMatrixScenarioMgt::HostTarget(HostNotifyCallBack* callback, void** user) {
    std::lock_guard<std::mutex> guard(m_lock);
    *callback = m_pHostCallBack;
    *user = m_pHostUser;
    // Both outputs are filled even when the result is false. SendScenarioList needs callback and
    // user, while Notify goes by the callback alone.
    return m_pHostCallBack && m_pHostUser;
}

bool CMatrixScenarioMgt::GetPlan(int scenarioId, ScenarioPlan& out) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_plans.find(scenarioId);
    if (it == m_plans.end()) return false;
    out = it->second;
    return true;
}

std::vector<int> CMatrixScenarioMgt::GetPlanIds() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Ascending, as the set keeps them.
    return std::vector<int>(m_planIds.begin(), m_planIds.end());
}

int CMatrixScenarioMgt::GetWallId() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nWallId;
}

void CMatrixScenarioMgt::StorePlan(const ScenarioPlan& plan, int state) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_plans[plan.scenarioId] = plan;
    m_planIds.insert(plan.scenarioId);
    // A negative state leaves the plan's present state as it was.
    if (state >= 0) m_states[plan.scenarioId] = state;
}

// ---- notifications ----

void CMatrixScenarioMgt::Notify(int code, const char* action, const Json::Value& data) {
    HostNotifyCallBack callback = nullptr;
    void* user = nullptr;
    HostTarget(&callback, &user);
    if (!callback) return;
    const std::string ocxId = CMatrixInfoMgt::GetInstance()->GetOcxID();
    Tell(callback, user, WriteJsonText(MakeHostMessage(code, ocxId.c_str(), action, data)));
}

void CMatrixScenarioMgt::SetLibrary(IScenarioLibrary* library) {
    g_scenarioLibrary.store(library);
}

void CMatrixScenarioMgt::Tell(HostNotifyCallBack callback, void* user, const std::string& text) {
    IScenarioLibrary* library = g_scenarioLibrary.load();
    // The shared pointer keeps the queue alive for the length of the call, even if the library
    // drops it meanwhile.
    std::shared_ptr<CGuiThreadQueue> gui = library ? library->GuiQueue() : nullptr;
    if (!gui && library && library->Exists()) return;  // the library is ending: it tells nothing more
    // Without a library, or before its main control exists, there is no queue and the calling
    // thread tells the host itself.
    if (!gui || gui->OnGuiThread()) {
        callback(text.c_str(), user);
        return;
    }
    // The plan loader's thread: the GUI thread sends it, so a host that calls the library from the
    // notice never waits for the loader, which the shutdown and the next load join.
    gui->Run([library, callback, user, text] {
        // Asked again when the queue gets to it, as a shutdown may have begun since. The text is
        // captured by value because the caller's string is gone by then.
        if (library->IsUp()) callback(text.c_str(), user);
    });
}

// All refusals share one action; the host tells them apart by code and description.
void CMatrixScenarioMgt::SendRefusal(int code, const char* text) {
    Json::Value data(Json::objectValue);
    data["description"] = text;
    Notify(code, "OcxMessage", data);
}

Json::Value CMatrixScenarioMgt::PlanItem(const ScenarioPlan& plan, int state) const {
    Json::Value item(Json::objectValue);
    item["nScenarioID"] = plan.scenarioId;
    item["szScenarioName"] = plan.name;
    // Timed plans carry real times and hand-started ones empty texts; for any other type the two
    // members are left out.
    if (plan.ctrlType == 2) {
        item["szStartTime"] = StartText(plan);
        item["szEndTime"] = EndText(plan);
    } else if (plan.ctrlType == 1) {
        item["szStartTime"] = "";
        item["szEndTime"] = "";
    }
    item["nState"] = state + 1;
    return item;
}

std::string CMatrixScenarioMgt::StartText(const ScenarioPlan& plan) {
    const std::tm t = LocalTm(plan.startTime);
    char text[96];
    // tm counts years from 1900 and months from 0. Numbers are not padded and a blank follows: 5
    // March 2024, 8 o'clock gives "2024/3/5 8:0:0 ".
    snprintf(text, sizeof text, "%d/%d/%d %d:%d:%d ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
             t.tm_min, t.tm_sec);
    return text;
}

std::string CMatrixScenarioMgt::EndText(const ScenarioPlan& plan) {
    // A run time of 0 means no end, so the text is empty rather than a repeat of the start.
    if (plan.runTime == 0) return std::string();
    // Widened before adding: 2000000000 + 200000000 would overflow int. A start at 08:00:00 with
    // 3600 seconds ends at 09:00:00, zero-padded unlike StartText.
    const std::tm t = LocalTm(static_cast<long long>(plan.startTime) + plan.runTime);
    char text[96];
    strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &t);
    return text;
}
