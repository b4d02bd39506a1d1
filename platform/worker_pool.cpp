// The jobs of the worker pool, the same on every platform.
#include "platform/platform.h"
#include "platform/worker_pool.h"

// Static storage starts every counter at zero, so with no workers started FinishJob runs all parts
// on the calling thread and then finds checkedIn equal to workers.
WorkerPool g_workers;

void PlatStartJob(void (*task)(void*, uint32_t), void* context, uint32_t parts) {
    StartJob(&g_workers, task, context, parts);
}

bool PlatTakeOnePart() { return TakeOnePart(&g_workers); }

void PlatFinishJob() { FinishJob(&g_workers); }

void PlatSleepUntilSet(const std::atomic<bool>* flag) {
    SleepUntil(&g_workers, [flag] { return flag->load(); });
}

void PlatSetAndWake(std::atomic<bool>* flag) {
    // Stored before the sleepers are counted; the other way round, a thread could fall asleep on
    // the old value unheard.
    flag->store(true);
    WakeSleepers(&g_workers);
}

void PlatSleepUntilAbove(const std::atomic<uint32_t>* count, uint32_t floor) {
    SleepUntil(&g_workers, [count, floor] { return count->load() > floor; });
}

void PlatStoreAndWake(std::atomic<uint32_t>* count, uint32_t value) {
    count->store(value);
    WakeSleepers(&g_workers);
}

uint32_t PlatWorkersRunning() { return g_workers.running.load(std::memory_order_acquire); }
