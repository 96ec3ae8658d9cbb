#pragma once
// The live play channel of one window: a live stream fed from the server library's thread into
// the window's display decoder, the local recording writer and the instant-replay buffer.
#include "channels/InstantReplay.h"
#include "channels/VideoChannel.h"
#include "records/RecordFileWriter.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace VMSCLIENT {

class CPlayChannel : public CVideoChannel {
public:
    explicit CPlayChannel(VmsWindowHandle window, ServerLibrary& lib = GetServerLibrary());
    // A stream still open (a caller that kept the channel past the manager's close) is closed here.
    ~CPlayChannel() override;

    int CloseChannel() override;
    void OnStreamException(int kind, int code) override;

    int Open(const char* url, DrawCallback draw, void* drawUser);
    int OpenEx(const char* url, DrawCallback draw, void* drawUser);
    // Caller holds m_mutex.
    int CloseStream();
    // hostStop: a host's close, which waits for another close under way only within a bound
    // (VMS_TASK_BUSY then).
    int Close(bool hostStop = false);

    void SetDecodeEnabled(bool on) { m_decode = on ? 1 : 0; }
    bool Recording() const { return m_localRecording.load(); }

    int StartLocalRecord(const char* path, const NodeRecord& node, const char* devDomainJson);
    int StopLocalRecord();

    int InitInstantReplay(int seconds, InstantReplayCallback callback, void* user);
    int InstantReplayOperator(int operation, int value1, int value2, const char* path,
                              VmsWindowHandle window);
    int UnInitInstantReplay();

    static void OnStreamData(int stream, SSPacketInfo info, const char* data, int length, void* user);

private:
    int OpenWith(SSOpenFn open, const char* url, DrawCallback draw, void* drawUser);
    // Marks an open under way (from its start, while it still closes the window's earlier stream) as
    // cut and asks the server library to end it; returns without waiting for the opening thread,
    // which opens nothing or closes what its open got. True when there was such an open.
    bool CutOpen();

    std::atomic<bool> m_closing{false};  // a close holds m_mutex and ends the stream
    // One open of the channel at a time; held across the server library's open, which m_mutex
    // is not, so that a close is not kept waiting for the network.
    std::mutex m_openMutex;
    // The open under way, between the opening thread and a close.
    std::mutex m_openLock;
    bool m_opening = false;  // under m_openLock: from the start of a play until it installs or gives up
    bool m_inOpen = false;   // under m_openLock: inside the server library's open
    bool m_openCut = false;  // under m_openLock: a close came during the open
    bool m_ended = false;    // under m_openLock: the manager's close at the SDK's end; no open after it
    std::atomic<bool> m_localRecording{false};
    int m_recordStopResult = 0;  // under m_recordLock: the answer of the stop that ended the last recording
    std::atomic<int> m_decode{1};
    // The recording file between the packet thread and start/stop of a recording.
    std::mutex m_recordLock;
    CRecordFileWriter m_writer;
    // The instant-replay buffer between Init/UnInit and the packet thread.
    std::mutex m_replayLock;
    std::shared_ptr<CInstantReplay> m_replay;
    // Buffers being released, under m_replayLock: a release beside one under way waits for it too.
    std::vector<std::shared_ptr<CInstantReplay>> m_releasing;
    // The stream's latest header packet, under m_replayLock: a buffer made after it came by
    // starts with it, so that its replay and clips can be decoded.
    std::string m_streamHeader;
    RecordPacketInfo m_streamHeaderInfo{};
};

}  // namespace VMSCLIENT
