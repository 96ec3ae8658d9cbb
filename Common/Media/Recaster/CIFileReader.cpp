#include "CIFileReader.h"

#include "CAVIReader.h"
#include "CDaHuaReader.h"
#include "CHIKReader.h"
#include "CJYRReader.h"
#include "CQRFReader.h"

#include <chrono>
#include <condition_variable>
#include <new>

namespace {

// Read threads let go by their own callback, counted until their loop and action are done.
struct Released {
    std::mutex lock;
    std::condition_variable done;
    int running = 0;
};
Released& TheReleased() {
    static Released* released = new Released;  // a late thread still finds it at exit
    return *released;
}

}  // namespace

CIFileReader::~CIFileReader() {
    StopThread();
}

bool CIFileReader::OnReadThread() const {
    std::lock_guard<std::mutex> g(m_threadLock);
    return m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id();
}

void CIFileReader::ReleaseFromReadThread(std::function<void()> then) {
    m_running = false;
    std::lock_guard<std::mutex> g(m_threadLock);
    Released& r = TheReleased();
    {
        std::lock_guard<std::mutex> rg(r.lock);
        ++r.running;
    }
    m_afterLoop = std::move(then);
    m_thread.detach();
}

bool CIFileReader::WaitReleasedThreads(int timeoutMs) {
    Released& r = TheReleased();
    std::unique_lock<std::mutex> g(r.lock);
    return r.done.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return r.running == 0; });
}

void CIFileReader::ThreadMain(CIFileReader* self) {
    self->ReadLoop();
    std::function<void()> then;
    {
        std::lock_guard<std::mutex> g(self->m_threadLock);
        then = std::move(self->m_afterLoop);
    }
    if (!then) return;
    then();  // the object may be gone from here on
    Released& r = TheReleased();
    std::lock_guard<std::mutex> g(r.lock);
    --r.running;
    r.done.notify_all();
}

bool CIFileReader::StartThread() {
    std::lock_guard<std::mutex> g(m_threadLock);
    if (m_thread.joinable()) return false;
    m_running = true;
    try {
        m_thread = std::thread(&CIFileReader::ThreadMain, this);
    } catch (...) {
        m_running = false;
        return false;
    }
    return true;
}

void CIFileReader::StopThread() {
    m_running = false;
    std::thread thread;
    {
        std::lock_guard<std::mutex> g(m_threadLock);
        if (!m_thread.joinable() || m_thread.get_id() == std::this_thread::get_id()) return;
        thread = std::move(m_thread);
    }
    thread.join();
}

void CIFileReader::Deliver(unsigned char* data, int length, ZVFV_FRAME_INFO* info, int percent, int error) {
    if (m_callback) m_callback(this, data, length, info, percent, error, m_user);
}

CIFileReader* CreateFileReader(int kind) {
    switch (kind) {
        case FILE_KIND_AVI:
            return new (std::nothrow) CAVIReader;
        case FILE_KIND_QRF:
            return new (std::nothrow) CQRFReader;
        case FILE_KIND_HIK:
            return new (std::nothrow) CHIKReader;
        case FILE_KIND_DAHUA:
            return new (std::nothrow) CDaHuaReader;
        case FILE_KIND_JYR:
            return new (std::nothrow) CJYRReader;
        default:
            return nullptr;
    }
}
