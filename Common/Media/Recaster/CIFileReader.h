#pragma once
// One reader or writer of recording files. A reader delivers the frames of its source through the
// callback on a thread of its own; a writer takes frames and makes its target file.
#include "FileKind.h"
#include "Recaster.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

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
    virtual int CloseTarget() = 0;
    virtual void ReadLoop() = 0;

    int Kind() const { return m_kind; }
    void SetCallback(ZVFV_ReadFrameCallback callback, void* user) {
        m_callback = callback;
        m_user = user;
    }
    bool OnReadThread() const;
    // For a callback that ends its own reader: the read thread is let go, and `then` runs on it
    // once its loop has returned (it may delete this object). ZVFV_CleanUp waits for such threads.
    void ReleaseFromReadThread(std::function<void()> then);
    // Waits (at most the time) until no released read thread is running; false on time-out.
    static bool WaitReleasedThreads(int timeoutMs);

protected:
    bool StartThread();
    // Clears running and joins the thread (unless it was released or this is that thread).
    void StopThread();
    bool Running() const { return m_running.load(); }
    void Deliver(unsigned char* data, int length, ZVFV_FRAME_INFO* info, int percent, int error);

    const int m_kind;
    ZVFV_ReadFrameCallback m_callback = nullptr;
    void* m_user = nullptr;

private:
    static void ThreadMain(CIFileReader* self);

    std::atomic<bool> m_running{false};
    std::thread m_thread;
    mutable std::mutex m_threadLock;  // the thread object and the action after a release
    std::function<void()> m_afterLoop;
};

// A new object of the kind's class; NULL for another kind or without memory.
CIFileReader* CreateFileReader(int kind);
