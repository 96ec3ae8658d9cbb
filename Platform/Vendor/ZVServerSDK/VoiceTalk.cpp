/*
 * Echoes sent sound back to its sender on a separate thread. Send copies a block into a queue
 * under mu_ and wakes Run, which takes blocks off in order and hands each to callback_. Stop sets
 * stop_, after which Start and Send are refused for good, and moves the thread out of the object
 * so that it is taken only once.
 */
#include "VoiceTalk.h"

#include "SdkInternal.h"
#include "ZVOwnThread.h"

namespace zvss {

CVoiceTalk::~CVoiceTalk() {
    Stop();
}

int CVoiceTalk::Start() {
    std::lock_guard<std::mutex> lock(mu_);
    // Refuses a second start, and a start after Stop, since stop_ is never cleared.
    if (thread_.joinable() || stop_) return SS_ERR_STATE;
    try {
        // The thread's own reference keeps the talk alive while Run uses it.
        auto self = shared_from_this();
        threadEnded_ = std::make_shared<std::atomic<bool>>(false);
        thread_ = StartDeliveryThread([self] { self->Run(); }, threadEnded_);
        delivery_ = thread_.get_id();
    } catch (const std::exception& e) {
        SdkLog("talk %d: no thread: %s", handle_, e.what());
        return SS_ERR_RESOURCE;
    }
    return SS_OK;
}

int CVoiceTalk::Send(const char* data, int length) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (stop_) return SS_ERR_STATE;
        // A block that fills the queue exactly still fits: with 1,048,000 bytes queued, 576 more
        // are taken and 577 refused.
        if (queuedBytes_ + static_cast<size_t>(length) > kMaxQueuedBytes) {
            SdkLog("talk %d: %d bytes refused, the echo queue is full", handle_, length);
            return SS_ERR_RESOURCE;
        }
        queue_.emplace_back(data, static_cast<size_t>(length));
        queuedBytes_ += static_cast<size_t>(length);
    }
    cv_.notify_one();
    return SS_OK;
}

void CVoiceTalk::Stop() {
    std::thread running;
    std::shared_ptr<std::atomic<bool>> ended;
    std::thread::id delivery;
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
        running = ZVTakeThreadToJoin(thread_);  // none on its own thread, or once an earlier stop took it
        ended = threadEnded_;
        delivery = delivery_;
    }
    cv_.notify_all();
    // Waited for, unless that delivery waits in turn for the caller's (a callback closing this
    // one's caller): then it ends by itself after its callback.
    EndDeliveryThread(std::move(running), delivery, ended);
}

bool CVoiceTalk::Quiet() {
    std::lock_guard<std::mutex> lock(mu_);
    return stop_ && (!threadEnded_ || threadEnded_->load());
}

void CVoiceTalk::Run() {
    for (;;) {
        std::string block;
        {
            std::unique_lock<std::mutex> lock(mu_);
            cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            // Checked before the queue is read, so blocks still waiting at a stop are dropped.
            if (stop_) return;
            block = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= block.size();
        }
        // Runs without mu_, so the callback can itself call Send or Stop.
        callback_(handle_, block.data(), static_cast<int>(block.size()), user_);
    }
}

}  // namespace zvss
