// What the two implementations of the parse workers share: one job at a
// time, cut into parts that the workers and the calling thread take in turn,
// and the loop each worker runs.  Inside the operating-system layer only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Past this many the parts of one read of a dictionary are too small to pay
// for the threads that take them.
constexpr uint32_t kMaxWorkers = 15;

struct WorkerPool {
    // Raised once for every job and once to stop; the workers sleep until
    // it changes.
    std::atomic<uint32_t> generation;
    std::atomic<bool> stop;
    // The job: stable from the raise of its generation until every worker
    // has checked in from it, so no worker ever sees half of the next one.
    void (*task)(void* context, uint32_t part);
    void* context;
    uint32_t parts;
    std::atomic<uint32_t> nextPart;
    std::atomic<uint32_t> checkedIn;  // workers done with the current job
    uint32_t workers;                 // started
    std::atomic<uint32_t> running;    // not yet ended, for the tests
    // The generation when the workers were started, which they have seen:
    // a pool started again in the same process (as a harness runs build
    // after build) must not take the last raise for a job.
    uint32_t startGeneration;
    // Every wait of the workers and of the thread that gives the jobs
    // sleeps on this one condition, and every change that one waits for
    // wakes the sleepers, which look again: so a thread between two jobs
    // takes no processor time from the build or from anything else.  A
    // sleeper counts itself before it looks at its value a last time, and
    // a change looks at the sleepers after it is made (all sequentially
    // consistent), so one of the two always sees the other and no change
    // goes unheard.
    std::mutex sleep;
    std::condition_variable wake;
    std::atomic<uint32_t> sleepers;
};

// Sleeps until done() holds; done reads what the change it waits for
// writes, with sequentially consistent loads.
template <typename Done>
inline void SleepUntil(WorkerPool* p, Done done) {
    if (done()) return;
    std::unique_lock<std::mutex> lock(p->sleep);
    p->sleepers.fetch_add(1);
    while (!done()) p->wake.wait(lock);
    p->sleepers.fetch_sub(1);
}

// After a change that a thread may sleep for, made with a sequentially
// consistent write.
inline void WakeSleepers(WorkerPool* p) {
    if (p->sleepers.load() == 0) return;
    // Taken and let go, so that a sleeper between its last look and its
    // wait is waiting before it is woken.
    { std::lock_guard<std::mutex> lock(p->sleep); }
    p->wake.notify_all();
}

// Takes one part of the job on the calling thread; false when none is left.
inline bool TakeOnePart(WorkerPool* p) {
    uint32_t part = p->nextPart.fetch_add(1, std::memory_order_relaxed);
    if (part >= p->parts) return false;
    p->task(p->context, part);
    return true;
}

// One worker: sleeps until each job, takes parts until none is left, checks
// in, and ends when told to stop.
inline void RunWorker(WorkerPool* p) {
    uint32_t seen = p->startGeneration;
    for (;;) {
        SleepUntil(p, [&] { return p->generation.load() != seen; });
        seen = p->generation.load();
        if (p->stop.load()) break;
        while (TakeOnePart(p)) {
        }
        p->checkedIn.fetch_add(1);
        WakeSleepers(p);
    }
    p->running.fetch_sub(1, std::memory_order_release);
}

inline void RaiseGeneration(WorkerPool* p) {
    p->generation.fetch_add(1);
    WakeSleepers(p);
}

// Gives the workers the job of running task(context, part) for every part.
inline void StartJob(WorkerPool* p, void (*task)(void*, uint32_t), void* context, uint32_t parts) {
    p->task = task;
    p->context = context;
    p->parts = parts;
    p->nextPart.store(0, std::memory_order_relaxed);
    p->checkedIn.store(0, std::memory_order_relaxed);
    RaiseGeneration(p);
}

// Takes what is left of the job, then sleeps until every worker has checked
// in from it.
inline void FinishJob(WorkerPool* p) {
    while (TakeOnePart(p)) {
    }
    SleepUntil(p, [p] { return p->checkedIn.load() == p->workers; });
}

// How many workers to start when the caller wants that many and that many
// processors are free beside its own.
inline uint32_t WorkersFor(uint32_t wanted, uint32_t freeProcessors) {
    if (wanted > freeProcessors) wanted = freeProcessors;
    return wanted < kMaxWorkers ? wanted : kMaxWorkers;
}

// The one pool of the process: its threads are started and joined by the
// POSIX or the Win32 layer, its jobs run by worker_pool.cpp.
extern WorkerPool g_workers;

inline void StartWorkerPool(WorkerPool* p) {
    p->startGeneration = p->generation.load();
    p->stop.store(false);
    p->workers = 0;
    p->parts = 0;
    p->nextPart.store(0);
}

inline void TellWorkersToStop(WorkerPool* p) {
    p->stop.store(true, std::memory_order_release);
    RaiseGeneration(p);
}
