/*
 * Takes decoded YV12 pictures from the decoding thread, converts them on a worker thread and
 * serves the results as numbered slices. PushFrame pairs a picture with its time stamp and queues
 * it; Run takes it off the queue, Convert writes the two JPEG files, and AddSlice lists the
 * result, which may release a caller waiting in GetPage. Queue, spare buffers, stamps, slices and
 * file names have separate locks, and no two of these are held together. Start has to set the
 * prefix before pictures come, since the file names are built on it.
 */
#include "SliceWorker.h"

#include "SdkLog.h"
#include "SdkUtil.h"
#include "VmsclientError.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>

namespace {

constexpr size_t kQueueLimit = 25;
constexpr size_t kSpareLimit = 10;
constexpr int kJpegQuality = 80;
constexpr int kIdleWaitMs = 1000;
constexpr int kPageWaitMs = 3000;
// The colour sums in ToRgb run from -277 (blue at Y 0, U 0) to 534 (blue at Y 255, U 255), so with
// 384 added the index stays between 107 and 918, inside the 1024 entries of m_clamp.
constexpr int kClampOffset = 384;

}  // namespace

void CSliceWorker::Event::Set() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_set = true;
    m_cv.notify_all();
}

void CSliceWorker::Event::Reset() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_set = false;
}

bool CSliceWorker::Event::Wait(int ms) {
    std::unique_lock<std::mutex> guard(m_lock);
    // The flag is tested before sleeping, so a Set that came earlier ends the wait at once. It
    // stays set until someone calls Reset.
    return m_cv.wait_for(guard, std::chrono::milliseconds(ms), [this] { return m_set; });
}

CSliceWorker::CSliceWorker()
    : m_rgb(new uint8_t[kBufferSize]),
      m_yuv(new uint8_t[kBufferSize]),
      m_thumb(size_t(kThumbWidth) * kThumbHeight * 3) {
    // 16.16 fixed point, ITU-R BT.601 studio range.
    for (int i = 0; i < 256; ++i) {
        m_vrTable[i] = 104597 * (i - 128);
        m_ubTable[i] = 132201 * (i - 128);
        m_ugTable[i] = 25675 * (i - 128);
        m_vgTable[i] = 53279 * (i - 128);
        m_yTable[i] = 76309 * (i - 16);
    }
    for (int i = 0; i < 1024; ++i) {
        const int v = i - kClampOffset;
        m_clamp[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    m_slices.reserve(100);
    m_timeStamps.reserve(100);
}

CSliceWorker::~CSliceWorker() {
    // The thread uses m_scaler, so it must be joined before the context is freed. sws_freeContext
    // accepts null, for a worker that never made a thumbnail.
    StopThread();
    sws_freeContext(m_scaler);
}

void CSliceWorker::StopThread() {
    if (!m_thread.joinable()) return;
    // Raised before the wake-up, so that Run finds the request as soon as it wakes.
    m_stopRequested = true;
    m_wake.Set();
    // A conversion in progress is bounded; the thread must be gone before its buffers are.
    m_thread.join();
    m_running = false;
}

bool CSliceWorker::Start(const char* prefix) {
    if (!prefix || !*prefix) {
        WriteSdkLog(4, "slice worker: empty picture prefix");
        return false;
    }
    if (MakeDirectories(prefix) != 0) {
        WriteSdkLog(4, std::string("slice worker: cannot make ") + prefix);
        return false;
    }
    std::string path = prefix;
    ToForwardSlashes(path);
    {
        // Queue, stamps and picture count are not reset here but in Stop, so a new run needs Stop
        // before Start.
        std::lock_guard<std::mutex> guard(m_sliceLock);
        m_prefix = path;
        m_slices.clear();
        m_pageFirst = 0;
        m_pageSize = 0;
    }
    // After a Stop without join the thread is still alive and is kept; it reads the new m_prefix
    // with the next picture it converts.
    if (!m_thread.joinable()) {
        // A previous Stop with join leaves the stop request set.
        m_stopRequested = false;
        m_idle = false;
        try {
            m_thread = std::thread(&CSliceWorker::Run, this);
            m_running = true;
        } catch (const std::system_error& e) {
            WriteSdkLog(4, std::string("slice worker: no thread: ") + e.what());
        }
    }
    return true;
}

void CSliceWorker::Stop(bool join) {
    // With join the thread is gone before the lists are emptied, so no conversion can add a slice
    // or a file after the clearing.
    if (join) StopThread();
    {
        std::lock_guard<std::mutex> guard(m_sliceLock);
        m_slices.clear();
    }
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_queue.clear();
    }
    {
        std::lock_guard<std::mutex> guard(m_spareLock);
        m_spares.clear();
    }
    // Count and stamps restart together, because PushFrame finds a picture's stamp by its count.
    m_frameCount = 0;
    {
        std::lock_guard<std::mutex> guard(m_timeLock);
        m_timeStamps.clear();
    }
    // Only our own pictures: the folder is the caller's and may hold anything else.
    std::vector<std::string> files;
    {
        std::lock_guard<std::mutex> guard(m_filesLock);
        files.swap(m_files);
    }
    for (const std::string& file : files) std::remove(file.c_str());
    m_streamEnded = false;
}

void CSliceWorker::AddTimeStamp(uint32_t t) {
    std::lock_guard<std::mutex> guard(m_timeLock);
    m_timeStamps.push_back(t);
    WriteSdkLog(1, "m_nTimeStampCount : " + std::to_string(m_timeStamps.size()));
}

void CSliceWorker::PushFrame(const char* data, int length, const void* frameInfo) {
    // Counted before the checks, so that a dropped picture still uses up its stamp. If the second
    // of three is empty, the third still has count 3 and takes m_timeStamps[2].
    const int count = ++m_frameCount;
    WriteSdkLog(1, "m_nYuvFrameCount : " + std::to_string(count));
    if (!data || length <= 0 || !frameInfo) {
        WriteSdkLog(4, "slice worker: empty picture dropped");
        return;
    }
    QueuedFrame frame;
    {
        std::lock_guard<std::mutex> guard(m_spareLock);
        for (auto it = m_spares.begin(); it != m_spares.end(); ++it) {
            // The first spare that is large enough is taken, so its capacity may exceed the
            // picture; the real size is kept in frame.length.
            if (it->capacity >= size_t(length)) {
                frame.buffer = std::move(*it);
                m_spares.erase(it);
                break;
            }
        }
    }
    if (!frame.buffer.data) {
        frame.buffer.data.reset(new (std::nothrow) char[size_t(length)]);
        if (!frame.buffer.data) {
            WriteSdkLog(4, "slice worker: no memory for a picture of " + std::to_string(length) + " bytes");
            return;
        }
        frame.buffer.capacity = size_t(length);
    }
    std::memcpy(frame.buffer.data.get(), data, size_t(length));
    frame.length = size_t(length);
    {
        std::lock_guard<std::mutex> guard(m_timeLock);
        // A picture that arrives before its stamp keeps time 0, so AddTimeStamp must run before
        // the packet is decoded.
        if (size_t(count) <= m_timeStamps.size()) frame.timeStamp = m_timeStamps[size_t(count) - 1];
    }
    std::memcpy(&frame.info, frameInfo, sizeof frame.info);
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        // With 25 pictures waiting the oldest gives way, which bounds memory when conversion is
        // slow. Its buffer is freed, not returned to the spares.
        if (m_queue.size() >= kQueueLimit) m_queue.pop_front();
        m_queue.push_back(std::move(frame));
    }
    // A busy worker looks at the queue again before it sleeps and needs no wake-up. If Run found
    // the queue empty before this push, it set m_idle under the same lock, so the flag is already
    // true here.
    if (m_idle) m_wake.Set();
}

void CSliceWorker::Run() {
    while (!m_stopRequested) {
        QueuedFrame frame;
        bool have = false;
        {
            // Idle is told under the queue's lock, so that a page that finds the queue empty and
            // the worker idle knows no picture is on its way to a slice.
            std::lock_guard<std::mutex> guard(m_queueLock);
            if (!m_queue.empty()) {
                frame = std::move(m_queue.front());
                m_queue.pop_front();
                have = true;
            }
            m_idle = !have;
        }
        if (have) {
            // An exception leaving the thread function would end the process; caught here, it
            // costs one picture.
            try {
                Convert(frame);
            } catch (const std::exception& e) {
                WriteSdkLog(4, std::string("slice worker: picture dropped: ") + e.what());
            }
            std::lock_guard<std::mutex> guard(m_spareLock);
            if (m_spares.size() >= kSpareLimit) m_spares.pop_front();
            m_spares.push_back(std::move(frame.buffer));
            continue;
        }
        // Once the stream has ended and every stamped picture came and was handled, no slice is
        // coming: a waiting page has all there will be.
        if (!m_pageSignalled && m_streamEnded && !PicturesDue()) m_pageReady.Set();
        m_wake.Wait(kIdleWaitMs);
        // Nothing is lost by resetting after the wait: a picture pushed in between is already in
        // the queue, which the next turn checks first.
        m_wake.Reset();
    }
    m_running = false;
}

void CSliceWorker::Convert(const QueuedFrame& frame) {
    std::memset(m_rgb.get(), 0, kBufferSize);
    std::memset(m_yuv.get(), 0, kBufferSize);
    const int width = frame.info.width, height = frame.info.height;
    const int64_t rgbSize = int64_t(width) * height * 3;
    // The limit is on the area, not the sides: 2560 x 810 gives exactly 6220800 bytes and passes.
    // YV12 needs half the bytes of RGB, so its planes fit in m_yuv too.
    if (width <= 0 || height <= 0 || rgbSize > int64_t(kBufferSize) || frame.length > kBufferSize) {
        WriteSdkLog(4, "slice worker: picture of " + std::to_string(width) + " x " + std::to_string(height) +
                           " dropped");
        return;
    }
    std::memcpy(m_yuv.get(), frame.buffer.data.get(), frame.length);
    YV12ToRgb(width, height);

    SdkDateTime when{};
    TimeToDateTime(&when, int64_t(frame.timeStamp));
    char timeText[64];
    std::snprintf(timeText, sizeof timeText, "%4d-%02d-%02d_%02d-%02d-%02d", when.wYear, when.wMonth,
                  when.wDay, when.wHour, when.wMinute, when.wSecond);
    std::string base;
    {
        std::lock_guard<std::mutex> guard(m_sliceLock);
        // The number in the name is the count of slices so far, so the first files carry 0 while
        // their slice gets index 1.
        base = m_prefix + std::to_string(m_slices.size()) + "_" + timeText;
    }
    const std::string picture = base + ".JPG";
    const std::string thumbnail = base + "_small.JPG";
    // The thumbnail's name is the longer one and must fit SliceEntry::path with its NUL, so 259
    // characters is the most. Checked before either file is written.
    if (thumbnail.size() >= sizeof(SliceEntry::path)) {
        WriteSdkLog(4, "slice worker: path too long: " + thumbnail);
        return;
    }
    if (!m_jpeg.RGBToJpegFile(picture.c_str(), m_rgb.get(), width, height, 1, kJpegQuality)) return;
    // Recorded at once, so that Stop also deletes a picture whose thumbnail then fails and which
    // never becomes a slice.
    Remember(picture);
    if (!WriteThumbnail(width, height, thumbnail)) return;
    Remember(thumbnail);
    AddSlice(thumbnail, frame.timeStamp);
}

void CSliceWorker::YV12ToRgb(int width, int height) { ToRgb(m_yuv.get(), width, height, m_rgb.get()); }

void CSliceWorker::ToRgb(const uint8_t* yv12, int width, int height, uint8_t* rgb) const {
    const uint8_t* yPlane = yv12;
    const size_t pixels = size_t(width) * height;
    const uint8_t* vPlane = yPlane + pixels;
    // V comes before U, each a quarter of the Y plane: at 176 x 144, Y takes 25344 bytes, V starts
    // at 25344 and U at 31680.
    const uint8_t* uPlane = yPlane + pixels * 5 / 4;
    const int chromaWidth = width / 2;
    const uint8_t* clamp = m_clamp + kClampOffset;
    // Every index stays inside the zeroed buffer, also for odd sizes.
    for (int row = 0; row < height; ++row) {
        const uint8_t* ys = yPlane + size_t(row) * width;
        const size_t chromaRow = size_t(row / 2) * chromaWidth;
        uint8_t* out = rgb + size_t(row) * width * 3;
        for (int x = 0; x < width; ++x) {
            const int u = uPlane[chromaRow + x / 2];
            const int v = vPlane[chromaRow + x / 2];
            // Example for red: Y 180 and V 200 give 12514676 + 7530984 = 20045660, which is 305
            // after the shift and 255 after the clamp.
            const int y = m_yTable[ys[x]];
            *out++ = clamp[(y + m_vrTable[v]) >> 16];
            *out++ = clamp[(y - m_vgTable[v] - m_ugTable[u]) >> 16];
            *out++ = clamp[(y + m_ubTable[u]) >> 16];
        }
    }
}

bool CSliceWorker::WriteThumbnail(int width, int height, const std::string& path) {
    // Area averaging: every source pixel counts, as a half-tone stretch does.
    m_scaler = sws_getCachedContext(m_scaler, width, height, AV_PIX_FMT_RGB24, kThumbWidth, kThumbHeight,
                                    AV_PIX_FMT_RGB24, SWS_AREA, nullptr, nullptr, nullptr);
    // sws_getCachedContext keeps the context while the source size is unchanged and otherwise
    // frees it and makes another, so m_scaler must take whatever it returns, null included.
    if (!m_scaler) {
        WriteSdkLog(4,
                    "slice worker: no scaler for " + std::to_string(width) + " x " + std::to_string(height));
        return false;
    }
    const uint8_t* src[4] = {m_rgb.get(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {width * 3, 0, 0, 0};
    uint8_t* dst[4] = {m_thumb.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {kThumbWidth * 3, 0, 0, 0};
    if (sws_scale(m_scaler, src, srcStride, 0, height, dst, dstStride) != kThumbHeight) {
        WriteSdkLog(4, "slice worker: thumbnail not scaled");
        return false;
    }
    return m_jpeg.RGBToJpegFile(path.c_str(), m_thumb.data(), kThumbWidth, kThumbHeight, 1, kJpegQuality) !=
           0;
}

void CSliceWorker::Remember(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_filesLock);
    m_files.push_back(path);
}

void CSliceWorker::AddSlice(const std::string& path, uint32_t t) {
    std::lock_guard<std::mutex> guard(m_sliceLock);
    SliceEntry entry{};
    entry.index = int32_t(m_slices.size() + 1);
    entry.timeStamp = int32_t(t);
    std::snprintf(entry.path, sizeof entry.path, "%s", path.c_str());
    m_slices.push_back(entry);
    // The page is complete with its last slice: first 6 and size 5 need slice 10.
    if (!m_pageSignalled && int64_t(m_slices.size()) >= int64_t(m_pageFirst) + m_pageSize - 1) {
        m_pageReady.Set();
        m_pageSignalled = true;
    }
}

bool CSliceWorker::PicturesDue() {
    if (!m_running) return false;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        // A picture being converted has left the queue already; only m_idle being false tells of
        // it.
        if (!m_queue.empty() || !m_idle) return true;
    }
    // A stamp whose picture has not come yet: the decoder still has it.
    std::lock_guard<std::mutex> guard(m_timeLock);
    // Dropped pictures are counted too and keep no page waiting. With 8 stamps and 7 pictures, one
    // is still due.
    return size_t(m_frameCount.load()) < m_timeStamps.size();
}

int CSliceWorker::SliceCount() {
    std::lock_guard<std::mutex> guard(m_sliceLock);
    return int(m_slices.size());
}

std::string CSliceWorker::Prefix() {
    std::lock_guard<std::mutex> guard(m_sliceLock);
    return m_prefix;
}

void CSliceWorker::SetStreamEnded(bool ended) {
    m_streamEnded = ended;
    // Lets Run test for the end now instead of after its idle wait.
    if (ended && m_running) m_wake.Set();
}

// Blocks for up to three seconds when slices are missing, then hands out what there is, so a page
// may be short. The worker holds one page request at a time, in m_pageFirst, m_pageSize and
// m_pageReady.
int CSliceWorker::GetPage(int first, int pageSize, SliceEntry* out, int* count) {
    if (first <= 0 || !out || !count) return VMS_BAD_ARGUMENT;
    *count = 0;
    size_t existing = 0;
    {
        std::lock_guard<std::mutex> guard(m_sliceLock);
        m_pageFirst = first;
        m_pageSize = pageSize;
        // Cleared under the lock, so that a slice added from here on signals this page.
        m_pageSignalled = false;
        m_pageReady.Reset();
        existing = m_slices.size();
    }
    const int64_t needed = int64_t(first) + pageSize - 1;
    if (int64_t(existing) < needed) {
        // After the stream's end, pictures still queued or being converted are slices to come:
        // the page waits for them (the worker tells it when none is left) as it waits for a
        // running stream's.
        if (!m_streamEnded) {
            m_pageReady.Wait(kPageWaitMs);
        } else if (PicturesDue()) {
            m_wake.Set();
            m_pageReady.Wait(kPageWaitMs);
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_sliceLock);
        int copied = 0;
        // A first beyond the list copies nothing and leaves the count at 0.
        for (size_t i = size_t(first) - 1; i < m_slices.size() && copied < pageSize; ++i)
            out[copied++] = m_slices[i];
        *count = copied;
    }
    m_pageSignalled = true;
    // The finished code can come with a filled page, so *count matters for both results.
    return m_streamEnded ? VMS_SLICE_FINISHED : 0;
}
