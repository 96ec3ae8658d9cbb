// The exports: library start and clean-up, and the merge editors.
#include "Clipcut.h"

#include "CVideoMerge.h"
#include "ClipcutLog.h"
#include "NamedLogFront.h"
#include "ZVMutex.h"
#include "ZVWin32Module.h"
#include "ZVWin32Path.h"

#include <cstring>
#include <new>
#include <string>

namespace {

ZVMutex& StartLock() {
    static ZVMutex* lock = new ZVMutex;  // a late call at exit still finds it
    return *lock;
}
bool started = false;

// How long the clean-up waits for editors released from another editor's report.
constexpr int kReleasedWaitMs = 30000;

// "log" in the folder of the host's executable, not in its working directory; below the user's
// data folder when the host's folder cannot be written (a system install), "" (no file log) when
// neither can.
std::string LogFolder() {
    const std::string exe = ZVGetExecutableFolder();
    return ZVLogFolder(exe.empty() ? "." : exe, "log");
}

bool PathFits(const char* path) {
    return strnlen(path, CLIPCUT_MAX_PATH) < CLIPCUT_MAX_PATH;
}

}  // namespace

extern "C" {

int Clipcut_Init(void) {
    ZVAutoMutex g(StartLock());
    if (started) return CLIPCUT_OK;
    LogInit(LogFolder().c_str());
    started = true;
    CLIP_LOG(CLIP_LOG_INFO, "recaster sdk init.");
    return CLIPCUT_OK;
}

int Clipcut_CleanUp(void) {
    // Editors released from reports are deleted on their merge threads first. One that has not
    // ended still runs and logs: the library stays as it is, and a later clean-up waits again.
    if (!CVideoMerge::WaitReleased(kReleasedWaitMs)) {
        CLIP_LOG(CLIP_LOG_ERROR, "clean up: a released merge has not ended, the library stays open.");
        return CLIPCUT_E_RUNNING;
    }
    ZVAutoMutex g(StartLock());
    if (started) LogClose();
    started = false;
    return CLIPCUT_OK;
}

int Clipcut_Merge(const ClipcutMergeParam* param, CIClipcut** editor) {
    if (!param || !param->firstInput || !param->secondInput || !param->outputFile || !editor) {
        CLIP_LOG(CLIP_LOG_ERROR, "editor convert param error!");
        return CLIPCUT_E_FAIL;
    }
    // A path cut to fit would name another file.
    if (!PathFits(param->firstInput) || !PathFits(param->secondInput) || !PathFits(param->outputFile)) {
        CLIP_LOG(CLIP_LOG_ERROR, "editor convert param error! a path has " +
                                     std::to_string(CLIPCUT_MAX_PATH) + " characters or more.");
        return CLIPCUT_E_FAIL;
    }
    CLIP_LOG(CLIP_LOG_INFO, std::string("merge info, FirstInputFile: ") + param->firstInput +
                                ", SecondInputFile : " + param->secondInput +
                                ", OutPutFile: " + param->outputFile);
    CVideoMerge* merge =
        new (std::nothrow) CVideoMerge(param->firstInput, param->secondInput, param->outputFile);
    if (!merge) {
        CLIP_LOG(CLIP_LOG_ERROR, "create editor fail.");
        return CLIPCUT_E_FAIL;
    }
    *editor = merge;
    return CLIPCUT_OK;
}

int Clipcut_Start(CIClipcut* editor, ClipcutProgressCallback progress, void* user) {
    if (!editor) {
        CLIP_LOG(CLIP_LOG_ERROR, "Editor start fail! editor is NULL");
        return CLIPCUT_E_FAIL;
    }
    static_cast<CVideoMerge*>(editor)->SetProgress(progress, user);
    const int rc = editor->Start();
    if (rc != CLIPCUT_OK) CLIP_LOG(CLIP_LOG_ERROR, "Editor start fail!");
    return rc;
}

int Clipcut_Stop(CIClipcut* editor) {
    if (!editor) {
        CLIP_LOG(CLIP_LOG_ERROR, "video edit stop fail. editor is NULL");
        return CLIPCUT_E_FAIL;
    }
    const int rc = editor->Stop();
    CLIP_LOG(CLIP_LOG_INFO, "video edit stop.");
    return rc;
}

int Clipcut_Release(CIClipcut* editor) {
    if (!editor) return CLIPCUT_E_FAIL;
    auto* merge = static_cast<CVideoMerge*>(editor);
    if (merge->InOwnCallback()) {
        CLIP_LOG(CLIP_LOG_ERROR, "video edit release from its own progress callback refused.");
        return CLIPCUT_E_FAIL;
    }
    if (CVideoMerge::InAnyCallback()) {
        // From another editor's report: its merge thread deletes it.
        merge->ReleaseToMergeThread();
        return CLIPCUT_OK;
    }
    delete editor;
    return CLIPCUT_OK;
}

}  // extern "C"
