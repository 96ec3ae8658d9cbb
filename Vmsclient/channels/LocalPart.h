#pragma once
// The local part of the channel manager: the local file players of each window (one QRF and
// one AVI player at most, picked by the file's extension) and the pool of local cut tasks.
#include "ROZediv_SDK.h"
#include "channels/PlayRecordFileBase.h"
#include "records/RecordFileCutter.h"

#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace VMSCLIENT {

struct LocalPlayerEntry {
    // Shared with the calls under way and the players' own threads, which keep them past the end.
    std::shared_ptr<CPlayRecordFileBase> qrf;
    std::shared_ptr<CPlayRecordFileBase> avi;
    int kind = 0;  // 0 QRF, 1 AVI
    VmsWindowHandle window = nullptr;
    bool playing = false;
    std::string path;  // the file played while playing, from the root
    // Guards the fields above; never held while a player is called (players keep their own order).
    std::mutex use;

    // The player of the entry's kind, or null.
    std::shared_ptr<CPlayRecordFileBase> Current() { return kind == 1 ? avi : qrf; }
};

class CLocalPart {
public:
    enum { LOCAL_SOURCE_BUSY = 10076 };

    std::shared_ptr<LocalPlayerEntry> GetLocalPlayer(VmsWindowHandle window);
    std::shared_ptr<LocalPlayerEntry> FindLocalPlayer(VmsWindowHandle window);
    int PlayLocalRecordFile(LocalPlayerEntry& entry, VmsWindowHandle window, const char* path, int* outTimes);
    int LocalPlayerControl(VmsWindowHandle window, int code, int parameter, int third);
    int GetPlayLocalRecordStamp(VmsWindowHandle window, int* out);
    int LocalCapture(VmsWindowHandle window, const char* path);
    // True when the path names a file that a local player plays, a writer records into or a running
    // writer makes: a picture taken there would replace it or be replaced.
    bool IsFileInUse(const char* path);
    int LocalVoiceListening(VmsWindowHandle window, int on);
    int LocalSetVolume(VmsWindowHandle window, int volume);
    int LocalRefresh(VmsWindowHandle window);
    int LocalSetImageFrameNotify(VmsWindowHandle window, ImageFrameNotifyCallback callback, void* user);

    int StartCutLocalRecord(const char* targetPath, const char* sourcePath, uint32_t start, uint32_t end,
                            int* handle);
    // Shared with the caller for its use: the SDK's end takes the tasks off meanwhile.
    std::shared_ptr<CRecordFileCutter> FindCutTask(int handle);
    std::shared_ptr<CRecordFileCutter> TakeFreeCutTask();
    // Stops the task and hands it back to the pool.
    int StopCutTask(int handle);

    void CloseAllLocal();
    // Takes cuts again after an end closed them.
    void ReopenCuts();

private:
    // fn(player) for the window's entry; 39 for no window, 15 for no entry, 0 without a player.
    template <typename Fn>
    int WithPlayer(VmsWindowHandle window, int nullWindowCode, Fn fn);
    bool CutSourceBusyLocked(const char* targetPath, const char* sourcePath);
    std::shared_ptr<CRecordFileCutter> TakeFreeCutTaskLocked();

    std::mutex m_playerLock;
    std::list<std::shared_ptr<LocalPlayerEntry>> m_players;
    std::mutex m_cutLock;
    std::list<std::shared_ptr<CRecordFileCutter>> m_cuts;
    // The stop of a cut under way, by handle, under the cut-task lock: a stop of the same handle
    // meanwhile waits for it (within a bound) and answers as it does.
    struct CutStop {
        std::mutex lock;
        std::condition_variable done;
        bool over = false;
        int rc = 0;
    };
    std::map<int, std::shared_ptr<CutStop>> m_cutStops;
    // From the SDK's end to its next Init, under the cut-task lock: a stop that finds no cut then
    // answers that the SDK ended.
    bool m_cutsClosed = false;
    static void EndCutStop(CutStop& stop, int rc);
    // The source of every taken task, set and cleared under the cut-task lock with the task.
    std::map<const CRecordFileCutter*, std::string> m_cutSources;
};

}  // namespace VMSCLIENT
