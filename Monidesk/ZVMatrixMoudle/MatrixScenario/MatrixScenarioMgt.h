#pragma once
// CMatrixScenarioMgt: the process's keeper of the TV wall's scenario plans. It loads the plans and
// their running states from the platform on a loader thread, answers the host's scenario requests
// (ZV_Matrix_OprMatrixScenario), opens the plan editor, follows the platform's state pushes and
// tells the host of every change as a JSON notification.
//
// The plan and state maps are under one mutex: the loader and the SDK's push threads write them
// while the GUI thread reads. The host callback and message boxes run with no lock held. One load
// runs at a time. The editor is touched on the GUI thread only.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "HostNotify.h"
#include "Vmsclient/ROZediv_SDK.h"
#include "MonideskBase/CZVThread.h"

class CGuiThreadQueue;
class CScenarioConfigDlg;

// What the manager needs of the library it runs in, to hand notifications to the host. The main
// control gives it when it is made: the manager never reaches the main control itself.
class IScenarioLibrary {
public:
    // Whether the library's main control exists (made, and not yet gone after a shutdown).
    virtual bool Exists() = 0;
    // The GUI thread's queue of the running library; null when it is not up.
    virtual std::shared_ptr<CGuiThreadQueue> GuiQueue() = 0;
    // Whether ZV_Init has run and no shutdown or clean-up runs.
    virtual bool IsUp() = 0;

protected:
    ~IScenarioLibrary() = default;
};

// One screen of a plan: the channel ids in the order they were assigned.
struct ScenarioScreen {
    int screenId = 0;
    int wndNum = 0;
    std::vector<int> channels;
};

// One plan. The first eight fields are those of the SDK's MatrixScenarioInfo.
struct ScenarioPlan {
    int scenarioId = 0;
    int wallId = 0;
    char name[128] = {};  // ANSI, at most 127 bytes
    int ctrlType = 0;     // 1 started by hand, 2 timed
    int startTime = 0;    // seconds since 1970 (local clock); 0 by hand
    int runTime = 0;      // seconds; 0 by hand
    int pollInterval = 0;
    int configMode = 0;
    std::map<int, ScenarioScreen> screens;
};

// Plan states; the host sees state + 1.
enum EScenarioState { SCENARIO_RUNNING = 0, SCENARIO_WAITING = 1, SCENARIO_STOPPED = 2 };

// The editor's result: 0 added, 1 modified, 3 cancelled.
typedef void (*ScenarioResultCallBack)(int operation, const ScenarioPlan* plan, void* user);

class CMatrixScenarioMgt {
public:
    static CMatrixScenarioMgt* GetInstance();
    ~CMatrixScenarioMgt();
    CMatrixScenarioMgt(const CMatrixScenarioMgt&) = delete;
    CMatrixScenarioMgt& operator=(const CMatrixScenarioMgt&) = delete;

    // The host's request: 0 add (editor), 1 modify, 2 delete, 3 start, 4 stop, 5 reload. The
    // argument text carries the scenario id: a decimal number, or an object with "nScenarioID".
    // 20011 while the wall's master service is offline (nothing is done), else 0; outcomes reach
    // the host as notifications.
    int Matrix_OprMatrixScenario(int operation, const char* argument);
    int Matrix_OprMatrixScenario(int operation, int argument);

    // Starts a load of every plan and state for the wall, unless one runs.
    void InitScenarioList(int wallId);
    // A state push {id, state}: ignored for an unknown plan.
    void UpdateScenarioState(const MatrixScenarioState& state);
    int GetScenarioState(int scenarioId);
    // 2 delete, 3 start, 4 stop: 0 or the refusal code (20007 .. 20010).
    int OperMatrixScenario(int operation, int scenarioId);

    // Checks of the editor.
    bool IsNameUsed(int scenarioId, const std::wstring& name);
    static bool HasIllegalChar(const std::wstring& name);
    // 0 to go on, 1 to stop: asks the user when other plans of the wall use the screens at the
    // same time.
    int CheckScreenConflict(int startTime, int runTime, int scenarioId, const std::vector<int>& screens);
    int CheckStartConflict(int scenarioId);
    int NextScenarioId();

    // Stops the loader, deletes the editor, forgets every plan and state.
    void CleanUp();
    // The library the notifications go through; it lives as long as the process. Without one the
    // host is told on the calling thread, as when no main control exists.
    static void SetLibrary(IScenarioLibrary* library);
    // The host notification target (ZV_RegNotifyCallBack copies it here).
    void SetHostCallBack(HostNotifyCallBack callback, void* user);
    // The registry's hold on the editor: destroy it, or hide it.
    void DestroyEditor();
    void HideEditor();
    CScenarioConfigDlg* GetEditor() const { return m_pEditor; }

    // Copies for readers.
    bool GetPlan(int scenarioId, ScenarioPlan& out);
    std::vector<int> GetPlanIds();
    int GetWallId();
    // Puts a plan and its state in place as a load would (state < 0: none).
    void StorePlan(const ScenarioPlan& plan, int state);
    // Waits for a running load to end.
    void WaitLoader();

    // The texts of a plan for the host: "%d/%d/%d %d:%d:%d " and "%Y/%m/%d %H:%M:%S".
    static std::string StartText(const ScenarioPlan& plan);
    static std::string EndText(const ScenarioPlan& plan);

    // The list of the stored wall's plans to the host (after every load); 10013 without a host.
    int SendScenarioList();

    // The SDK's result callbacks (user: the manager) and the editor's.
    static void ScenarioListCallBack(const MatrixScenarioInfo* record, void* user);
    static void ScenarioStateCallBack(const MatrixScenarioState* state, void* user);
    static void ScenarioCheckCallBack(int operation, const ScenarioPlan* plan, void* user);

private:
    CMatrixScenarioMgt() = default;
    static void ReqScenarioInfoThd(CZVThread* thread, void* user);
    void LoadScenarios();
    void OpenEditor(int mode, int scenarioId);
    void RetireEditor();
    void Notify(int code, const char* action, const Json::Value& data);
    // Hands the text to the host; from another thread than the GUI thread, through it.
    static void Tell(HostNotifyCallBack callback, void* user, const std::string& text);
    void SendRefusal(int code, const char* text);
    bool HostTarget(HostNotifyCallBack* callback, void** user);
    int StateLocked(int scenarioId) const;
    Json::Value PlanItem(const ScenarioPlan& plan, int state) const;

    mutable std::mutex m_lock;  // guards everything below up to the loader
    std::map<int, ScenarioPlan> m_plans;
    std::set<int> m_planIds;
    std::map<int, int> m_states;
    int m_nWallId = 0;
    bool m_bFetch = true;
    HostNotifyCallBack m_pHostCallBack = nullptr;
    void* m_pHostUser = nullptr;

    std::mutex m_loaderLock;  // one start, stop or join of the loader at a time
    CZVThread m_loader;

    CScenarioConfigDlg* m_pEditor = nullptr;  // GUI thread
};
