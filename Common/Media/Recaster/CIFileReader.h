#pragma once
// One reader or writer of recording files. A reader delivers the frames of its source through the
// callback on a thread of its own; a writer takes frames and makes its target file, written under
// a temporary name that takes the target's name when CloseTarget completes it.
#include "AviInput.h"
#include "FileKind.h"
#include "ReadThread.h"
#include "Recaster.h"

#include <functional>
#include <utility>

class CIFileReader {
public:
    explicit CIFileReader(int kind) : m_kind(kind) {}
    virtual ~CIFileReader();
    CIFileReader(const CIFileReader&) = delete;
    CIFileReader& operator=(const CIFileReader&) = delete;

    virtual int StartRead(const char* path, const char* extra) = 0;
    // Ends the read thread and waits for it; from the read thread itself it only asks it to end.
    virtual void StopRead() = 0;
    virtual int CreateTargetFile(const char* path) = 0;
    virtual int WriteFrame(unsigned char* data, int length, const ZVFV_FRAME_INFO* info) = 0;
    // A dropped frame of the source, with the record of the picture after it: a writer whose format
    // counts time in frames keeps it as one; others have its time in the pictures' stamps.
    virtual int WriteDroppedFrame(const ZVFV_FRAME_INFO*) { return ZVFV_OK; }
    // Completes the target; after DiscardTarget (or when it cannot be completed) the output goes.
    virtual int CloseTarget() = 0;
    virtual void ReadLoop() = 0;

    int Kind() const { return m_kind; }
    void SetCallback(ZVFV_ReadFrameCallback callback, void* user) {
        m_callback = callback;
        m_user = user;
    }
    bool OnReadThread() const { return m_thread.OnThread(); }
    // False once the reader was closed or stopped: no callback is to be entered from then on.
    bool MayCall() const { return m_thread.Enter(); }
    // For a callback that ends this reader (its own or another reader's): the read thread is let
    // go, and `then` runs on it once its loop has returned (it may delete this object); no callback
    // of this reader is entered after. ZVFV_CleanUp waits for such threads.
    void ReleaseFromReadThread(std::function<void()> then) { m_thread.Release(std::move(then)); }
    // Whether the calling thread is any reader's read thread (inside some reader's callback).
    static bool OnAnyReadThread() { return media::ReadThread::OnAnyReadThread(); }
    // Waits (at most the time) until no released read thread is running, the calling one aside;
    // false on time-out.
    static bool WaitReleasedThreads(int timeoutMs) { return media::ReadThread::WaitReleased(timeoutMs); }
    // The run that writes the target failed or was stopped: CloseTarget removes the output.
    void DiscardTarget() { m_discardTarget = true; }
    // The source's exact frame rate, which the frame records carry only as a whole number; 0 when
    // the reader knows no more than that. A writer keeps it where its format can carry it.
    double ExactRate() const { return m_exactRate; }
    void TakeExactRate(double rate) { m_exactRate = rate; }
    // The source's dropped frames (an AVI file's empty chunks) read since the last call; on the
    // read thread, from the callback.
    long TakeDroppedFrames() { return std::exchange(m_droppedFrames, 0); }
    // The format of the source's sound, which audio frame records do not name; NULL when the
    // reader knows none. A writer that carries sound in a format of its own takes it.
    const media::AviAudioFormat* SourceAudio() const { return m_haveSourceAudio ? &m_sourceAudio : nullptr; }
    void TakeSourceAudio(const media::AviAudioFormat* format) {
        m_haveSourceAudio = format != nullptr;
        if (format) m_sourceAudio = *format;
    }

protected:
    bool StartThread();
    // Clears running and joins the thread (unless it was released or this is that thread).
    void StopThread() { m_thread.Stop(); }
    bool Running() const { return m_thread.Running(); }
    void Deliver(unsigned char* data, int length, ZVFV_FRAME_INFO* info, int percent, int error);
    // Whether CloseTarget keeps what was written; a new target keeps it again.
    bool KeepTarget() const { return !m_discardTarget; }
    void NewTarget() { m_discardTarget = false; }

    const int m_kind;
    ZVFV_ReadFrameCallback m_callback = nullptr;
    void* m_user = nullptr;
    double m_exactRate = 0;
    long m_droppedFrames = 0;
    bool m_haveSourceAudio = false;
    media::AviAudioFormat m_sourceAudio;

private:
    media::ReadThread m_thread;
    bool m_discardTarget = false;
};

// A new object of the kind's class; NULL for another kind or without memory.
CIFileReader* CreateFileReader(int kind);
