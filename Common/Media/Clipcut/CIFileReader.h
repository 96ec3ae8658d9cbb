#pragma once
// Clipcut's readers and writers of recording files. A reader delivers the frames of its input
// through the callback on a thread of its own and tells the end of the input by a frame at 100 %
// or an end call (no frame) with CLIPCUT_READ_END; a failure is one end call with percent 0 and
// the error. A writer takes frames and makes its output file, under a temporary name that takes
// the output's name when CloseTarget completes it.
#include "Clipcut.h"
#include "ReadThread.h"
#include "Recaster/Recaster.h"  // ZVFV_FRAME_INFO, ZVFV_ReadFrameCallback

#include <atomic>
#include <functional>

// File kinds: the path's extension, in any case.
enum ClipcutFileKind {
    CLIP_KIND_NONE = -1,
    CLIP_KIND_QRF = 0,
    CLIP_KIND_AVI = 4,
    CLIP_KIND_AVI_OTHER = 5,  // read and written as kind 4
};

// The kind of the text from the path's last "." on, lower-cased: ".qrf" or ".avi" exactly.
int GetFileKind(const char* path);

class CIFileReader {
public:
    CIFileReader() = default;
    virtual ~CIFileReader();
    CIFileReader(const CIFileReader&) = delete;
    CIFileReader& operator=(const CIFileReader&) = delete;

    virtual int StartRead(const char* path) = 0;
    // Ends the read thread and waits for it; not from the callback.
    virtual void StopRead() = 0;
    virtual int CreateTargetFile(const char* path) = 0;
    virtual int WriteFrame(unsigned char* data, int length, const ZVFV_FRAME_INFO* info) = 0;
    // Completes the output; after DiscardTarget (or when it cannot be completed) the output goes.
    virtual int CloseTarget() = 0;
    // The stream facts of the file's header, without a read thread: frameType, codecId, width,
    // height, frameRate.
    virtual int GetFileInfo(const char* path, ZVFV_FRAME_INFO* info) = 0;

    // True once the read thread has made its last call.
    bool ReadEnded() const { return m_thread.Ended(); }
    // The merge failed: CloseTarget removes the output.
    void DiscardTarget() { m_discardTarget = true; }
    // The exact frame rate GetFileInfo found, which the record has only as a whole number; 0 when
    // the file tells no more. A writer given it keeps it where its format can carry it.
    double ExactRate() const { return m_exactRate; }
    void TakeExactRate(double rate) { m_exactRate = rate; }
    // Before a read: the exact rate GetFileInfo found for the file (on another reader), which the
    // read takes instead of measuring it again.
    void TakeInputRate(double rate) {
        m_exactRate = rate;
        m_inputRateKnown = true;
    }

    // Sound the reader read and could not hand over (a QRF input's audio frames, which name no
    // format): set on the read thread before the next call of the callback.
    bool SoundLeftOut() const { return m_soundLeftOut; }

    ZVFV_ReadFrameCallback callback = nullptr;
    void* user = nullptr;

protected:
    double m_exactRate = 0;
    bool m_inputRateKnown = false;  // m_exactRate is the read file's, TakeInputRate gave it
    std::atomic<bool> m_soundLeftOut{false};

    // Sets running and starts the loop on a new thread; false when none could be started.
    bool StartThread(std::function<void()> loop) { return m_thread.Start(std::move(loop)); }
    // Clears running and joins the thread.
    void StopThread() { m_thread.Stop(); }
    bool Running() const { return m_thread.Running(); }
    void ClearRunning() { m_thread.ClearRunning(); }
    bool OnReadThread() const { return m_thread.OnThread(); }
    void Deliver(unsigned char* data, int length, ZVFV_FRAME_INFO* info, int percent, int error);
    // Whether CloseTarget keeps what was written; a new output keeps it again.
    bool KeepTarget() const { return !m_discardTarget; }
    void NewTarget() { m_discardTarget = false; }

private:
    media::ReadThread m_thread;
    bool m_discardTarget = false;
};

// A QRF reader for kind 0, an AVI reader for kinds 4 and 5; NULL for another kind or without
// memory.
CIFileReader* CreateFileReader(int kind);
