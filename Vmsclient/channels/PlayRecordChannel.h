#pragma once
// A platform recording from a VOD server: played in a window, or downloaded into a local QRF
// file while a thread of the channel counts the bytes that arrive each second.
#include "channels/VideoChannel.h"
#include "records/DownloadRecord.h"
#include "records/RecordFileWriter.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace VMSCLIENT {

class CPlayRecordChannel : public CVideoChannel {
public:
    enum { MODE_PLAYBACK = 1, MODE_DOWNLOAD = 2 };

    explicit CPlayRecordChannel(VmsWindowHandle window = nullptr, ServerLibrary& lib = GetServerLibrary());
    ~CPlayRecordChannel() override;

    int CloseChannel() override;
    void OnStreamException(int kind, int code) override;

    int Open(const char* url, DrawCallback draw, void* drawUser);
    // A stop while a play still stops the window's earlier recording or asks the server for its
    // stream: that play opens nothing, or closes what it gets, and plays nothing. False when no play
    // is under way.
    bool StopOpenUnderWay();
    int StartDownload(int* downloadHandle, const char* devDomainJson, const DownloadRecord& record);
    int StopDownload(int downloadHandle, const char* endTime);
    int SetDownloadSpeed(int multiple);

    int Mode() const { return m_mode.load(); }
    int DownloadSpeedMultiple() const { return m_downloadSpeed; }
    int GetDownloadTimeStamp() const { return GetPictureTime(); }
    int GetDownloadSpeed() const { return m_bytesPerSecond.load(); }
    // Why a running download can no longer make its file (a failed write, a lost stream); 0 while
    // it can.
    int DownloadFailure() const;

    static void OnVodData(int stream, SSPacketInfo info, const char* data, int length, void* user);

private:
    void StartSpeedThread();
    void StopSpeedThread();
    void ReleaseAudioPort();

    std::atomic<int> m_mode{MODE_PLAYBACK};
    // Under m_endLock: the end closed the channel; a play stops the window's earlier recording
    // before it asks the server; an open is on its way to the server; a stop came while either was.
    std::mutex m_endLock;
    bool m_ended = false;
    bool m_playing = false;
    bool m_inOpen = false;
    bool m_openStopped = false;
    CRecordFileWriter m_writer;
    // The one stop or close that ends the download's stream, writer and speed thread. A second stop
    // waits for it within a bound (the first may wait in VODSClose for a notice the host forwards to
    // the second's thread) and answers as it did.
    bool TakeDownloadEnd(int downloadHandle, const char* endTime, int* answer);
    // Under m_endState: the download's end is this thread's, with its mark and its thread set in one.
    void TakeEndLocked();
    void GiveDownloadEnd();
    // A stop's end once its stream is closed: the file, the writer and the speed thread, with the
    // stop's answer kept for a later stop of the same download.
    int EndStoppedDownload(int stream, const char* endTime);
    std::mutex m_endState;
    std::condition_variable m_endGiven;
    bool m_ending = false;           // under m_endState: a stop or close is ending the download
    std::thread::id m_endingThread;  // under m_endState: the thread that runs that stop or close
    bool m_downloadStopped = false;  // under m_endState: a stop ended the download,
    int m_downloadStopResult = 0;    // with this answer
    int m_stoppedHandle = 0;         // of this download
    std::string m_stopEndTime;       // under m_endState: the end time of the stop under way
    bool m_downloadClosed = false;   // under m_endState: the channel's close ended it
    std::atomic<bool> m_streamLost{false};   // the download's stream broke before its end
    std::atomic<bool> m_streamEnded{false};  // the download's stream has ended, lost or not
    std::thread m_speedThread;
    std::mutex m_speedLock;
    std::condition_variable m_speedWake;
    bool m_speedExit = false;  // under m_speedLock
    std::atomic<uint32_t> m_byteCounter{0};
    std::atomic<int> m_bytesPerSecond{0};
    int m_downloadSpeed = 16;
    VODSStreamInfo m_info{};
};

}  // namespace VMSCLIENT
