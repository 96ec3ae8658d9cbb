// Tasks per second through ZVTaskPool, ZVRefThreadPool and ZVThreadPool against a plain
// mutex-and-condition queue with the same number of worker threads. Each task bumps a counter;
// an iteration submits kTasks tasks from one thread and waits until the last one has run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchRatios.h"
#include "ZVRefThreadPool.h"
#include "ZVTaskPool.h"
#include "ZVThreadPool.h"

namespace {

constexpr int kTasks = 20000;

// Counts finished tasks and wakes the submitter after the last one.
class Done {
public:
    // Call it only between rounds, before the first task is submitted: expected_ is a plain int
    // that the workers read in Hit.
    void Reset(int expected) {
        count_.store(0);
        expected_ = expected;
    }
    void Hit() {
        // fetch_add returns the old value, so of 20000 hits only the one that gets 19999 takes the
        // lock. Without the lock the notify could fall between Wait's check of the count and its
        // going to sleep, and be lost.
        if (count_.fetch_add(1) + 1 == expected_) {
            std::lock_guard<std::mutex> lock(m_);
            cv_.notify_one();
        }
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return count_.load() == expected_; });
    }

private:
    std::atomic<int> count_{0};
    int expected_ = 0;
    std::mutex m_;
    std::condition_variable cv_;
};

// The reference: one std::mutex, one std::condition_variable, a deque and n workers.
class PlainQueue {
public:
    // Threads start in the constructor's body, when stop_ and idle_, though declared after
    // workers_, already have their values.
    explicit PlainQueue(int threads) {
        for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Run(); });
    }
    // Tasks still queued are run before the workers leave, since Run returns only on an empty
    // queue.
    ~PlainQueue() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        for (auto& t : workers_) t.join();
    }
    // Notifies only if a worker is asleep; a busy one looks at the queue again before it waits.
    // The notify comes after the unlock, so the woken worker does not run straight into a held
    // mutex.
    void Post(void (*fn)(void*), void* arg) {
        bool wake;
        {
            std::lock_guard<std::mutex> lock(m_);
            tasks_.push_back({fn, arg});
            wake = idle_ > 0;
        }
        if (wake) cv_.notify_one();
    }

private:
    struct Task {
        void (*fn)(void*);
        void* arg;
    };
    void Run() {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            // idle_ changes only under m_, which wait gives up while asleep and holds again on
            // return. The loop also covers wake-ups that find the queue already emptied by another
            // worker.
            while (!stop_ && tasks_.empty()) {
                ++idle_;
                cv_.wait(lock);
                --idle_;
            }
            // Empty at this point means stop_ is set.
            if (tasks_.empty()) return;
            Task t = tasks_.front();
            tasks_.pop_front();
            // The task runs unlocked, so other workers can take tasks and the submitter can post
            // meanwhile.
            lock.unlock();
            t.fn(t.arg);
            lock.lock();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Task> tasks_;
    std::vector<std::thread> workers_;
    bool stop_ = false;
    int idle_ = 0;
};

void HitPlain(void* done) {
    static_cast<Done*>(done)->Hit();
}
void HitRef(void* done, long) {
    static_cast<Done*>(done)->Hit();
}
// The Done is the pointer given to Init; the task itself is a null pointer here.
void HitTask(void*, void* done) {
    static_cast<Done*>(done)->Hit();
}

// Makes the reported items per second mean tasks per second.
void Finish(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTasks);
}

void BM_PlainQueue(benchmark::State& state) {
    PlainQueue q(static_cast<int>(state.range(0)));
    Done done;
    for (auto _ : state) {
        done.Reset(kTasks);
        for (int i = 0; i < kTasks; ++i) q.Post(HitPlain, &done);
        done.Wait();
    }
    Finish(state);
}

void BM_ZVThreadPool(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    ZVThreadPool pool(n, n, 60);
    Done done;
    for (auto _ : state) {
        done.Reset(kTasks);
        for (int i = 0; i < kTasks; ++i) pool.Start(HitPlain, &done);
        done.Wait();
    }
    Finish(state);
}

void BM_ZVRefThreadPool(benchmark::State& state) {
    ZVRefThreadPool* pool = ZVRefThreadPool::Create(static_cast<int>(state.range(0)), 0);
    Done done;
    for (auto _ : state) {
        done.Reset(kTasks);
        for (int i = 0; i < kTasks; ++i) pool->Start(HitRef, &done);
        done.Wait();
    }
    pool->Unref();
    Finish(state);
}

// range(1) task pools with one runner each (a channel's delivery queue), tasks dealt round-robin.
void BM_ZVTaskPool(benchmark::State& state) {
    ZVRefThreadPool* pool = ZVRefThreadPool::Create(static_cast<int>(state.range(0)), 0);
    const int queues = static_cast<int>(state.range(1));
    Done done;
    // Held by pointer, so each task pool keeps its address while the vector grows.
    std::vector<std::unique_ptr<ZVTaskPool>> tps;
    for (int i = 0; i < queues; ++i) {
        tps.push_back(std::make_unique<ZVTaskPool>(0, 1));
        tps.back()->Init(pool, HitTask, nullptr, &done);
    }
    for (auto _ : state) {
        done.Reset(kTasks);
        // With 16 queues each gets 1250 tasks; with 256 the first 32 get 79 and the others 78.
        for (int i = 0; i < kTasks; ++i) tps[i % queues]->Task(nullptr, false);
        done.Wait();
    }
    // The task pools are shut down and destroyed before the reference to the thread pool they were
    // given is dropped.
    for (auto& tp : tps) tp->Uninit(false);
    tps.clear();
    pool->Unref();
    Finish(state);
}

}  // namespace

BENCHMARK(BM_PlainQueue)->ArgName("threads")->Arg(4)->UseRealTime();
BENCHMARK(BM_ZVThreadPool)->ArgName("threads")->Arg(4)->UseRealTime();
BENCHMARK(BM_ZVRefThreadPool)->ArgName("threads")->Arg(4)->UseRealTime();
// The argument names become part of the run names that main looks up.
BENCHMARK(BM_ZVTaskPool)
    ->ArgNames({"threads", "taskpools"})
    ->Args({4, 1})
    ->Args({4, 16})
    ->Args({4, 256})
    ->UseRealTime();

// These strings must equal the run names, with the argument names and the "/real_time" that
// UseRealTime adds. A pair with a name that does not match is left out of the ratios without a
// message.
int main(int argc, char** argv) {
    return benchratio::Main(
        argc, argv,
        {{"BM_ZVThreadPool/threads:4/real_time", "BM_PlainQueue/threads:4/real_time"},
         {"BM_ZVRefThreadPool/threads:4/real_time", "BM_PlainQueue/threads:4/real_time"},
         {"BM_ZVTaskPool/threads:4/taskpools:1/real_time", "BM_PlainQueue/threads:4/real_time"},
         {"BM_ZVTaskPool/threads:4/taskpools:16/real_time", "BM_PlainQueue/threads:4/real_time"},
         {"BM_ZVTaskPool/threads:4/taskpools:256/real_time", "BM_PlainQueue/threads:4/real_time"}});
}
