/*
 * Implements the engine's thread, mutex and condition-variable calls on std::thread, std::mutex
 * and std::condition_variable, and turns C++ exceptions into TA_THRD_* result codes. A thread
 * lives in a record taken from taMalloc and built with placement new. taThrdJoin waits for the
 * thread, copies the result of its start function, then destroys and frees the record, so each
 * created thread is joined once. Mutexes and condition variables are built in caller storage by
 * the Init calls and torn down by Destroy. The waits take a mutex the caller already locked with
 * taMtxLock and give it back still locked.
 */
#include "tarnwell_audio/src/ta_thread.h"

#include "tarnwell_audio/src/tarnwell_audio.h"

#include <chrono>
#include <errno.h>
#include <new>
#include <system_error>
#include <thread>

// start and argument are set before the thread begins. result is written by the thread and read
// only after join.
struct TaThrdRecord {
    std::thread thread;
    TaThrdStart start;
    void* argument;
    int result;
};

static void taThrdMain(TaThrdRecord* record) {
    record->result = record->start(record->argument);
}

int taThrdCreate(TaThrd* thread, TaThrdStart start, void* argument) {
    TaThrdRecord* record = (TaThrdRecord*)taMalloc(sizeof(TaThrdRecord));
    if (record == NULL) return TA_THRD_NOMEM;
    // The memory from taMalloc is raw, so the record is constructed before any member is assigned.
    // A default-constructed std::thread is not joinable, which lets the failure paths below run
    // the destructor.
    new (record) TaThrdRecord();
    record->start = start;
    record->argument = argument;
    record->result = 0;
    try {
        record->thread = std::thread(taThrdMain, record);
    } catch (const std::bad_alloc&) {
        record->~TaThrdRecord();
        taFree(record);
        return TA_THRD_NOMEM;
    } catch (const std::system_error& e) {
        record->~TaThrdRecord();
        taFree(record);
        // A system_error with code not_enough_memory is reported as TA_THRD_NOMEM, like bad_alloc.
        // Any other start failure gives TA_THRD_ERROR.
        return e.code() == std::errc::not_enough_memory ? TA_THRD_NOMEM : TA_THRD_ERROR;
    } catch (...) {
        record->~TaThrdRecord();
        taFree(record);
        return TA_THRD_ERROR;
    }
    *thread = record;
    return TA_THRD_SUCCESS;
}

int taThrdJoin(TaThrd thread, int* result) {
    if (thread == NULL) return TA_THRD_ERROR;
    try {
        thread->thread.join();
    } catch (...) {
        return TA_THRD_ERROR;
    }
    // Reading after join sees the value that taThrdMain stored.
    if (result != NULL) *result = thread->result;
    thread->~TaThrdRecord();
    taFree(thread);
    return TA_THRD_SUCCESS;
}

int taThrdSleep(const struct timespec* duration, struct timespec* remaining) {
    if (nanosleep(duration, remaining) == 0) return 0;
    // nanosleep returns -1 with errno EINTR when a signal interrupts it. Any other failure gives
    // -2.
    return errno == EINTR ? -1 : -2;
}

int taMtxInit(TaMtx* mutex) {
    try {
        new (&mutex->mutex) std::mutex();
    } catch (...) {
        return TA_THRD_ERROR;
    }
    return TA_THRD_SUCCESS;
}

void taMtxDestroy(TaMtx* mutex) {
    mutex->mutex.~mutex();
}

int taMtxLock(TaMtx* mutex) {
    try {
        mutex->mutex.lock();
    } catch (...) {
        return TA_THRD_ERROR;
    }
    return TA_THRD_SUCCESS;
}

int taMtxUnlock(TaMtx* mutex) {
    mutex->mutex.unlock();
    return TA_THRD_SUCCESS;
}

int taCndInit(TaCnd* condition) {
    try {
        new (&condition->condition) std::condition_variable();
    } catch (...) {
        return TA_THRD_ERROR;
    }
    return TA_THRD_SUCCESS;
}

void taCndDestroy(TaCnd* condition) {
    condition->condition.~condition_variable();
}

int taCndBroadcast(TaCnd* condition) {
    condition->condition.notify_all();
    return TA_THRD_SUCCESS;
}

int taCndSignal(TaCnd* condition) {
    condition->condition.notify_one();
    return TA_THRD_SUCCESS;
}

int taCndWait(TaCnd* condition, TaMtx* mutex) {
    // adopt_lock wraps the mutex the caller already holds without locking it again. release()
    // below detaches it, so the unique_lock destructor does not unlock, and the caller holds the
    // mutex on return as on entry.
    std::unique_lock<std::mutex> lock(mutex->mutex, std::adopt_lock);
    int result = TA_THRD_SUCCESS;
    try {
        // A wait can return without a notify, so callers must recheck their condition after it.
        condition->condition.wait(lock);
    } catch (...) {
        result = TA_THRD_ERROR;
    }
    lock.release();
    return result;
}

void taTimeNow(struct timespec* now) {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    now->tv_sec = time_t(seconds.count());
    // E.g. 1.25 s since the epoch gives tv_sec 1 and tv_nsec 250000000.
    now->tv_nsec = long(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
}

int taCndTimedWait(TaCnd* condition, TaMtx* mutex, const struct timespec* deadline) {
    // TIME_UTC and the system clock share the Unix epoch.
    auto when = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(deadline->tv_sec) + std::chrono::nanoseconds(deadline->tv_nsec)));
    std::unique_lock<std::mutex> lock(mutex->mutex, std::adopt_lock);
    int result = TA_THRD_SUCCESS;
    try {
        // Reaching the deadline gives TA_THRD_TIMEDOUT. An earlier wake-up, including one without
        // a notify, gives TA_THRD_SUCCESS.
        if (condition->condition.wait_until(lock, when) == std::cv_status::timeout) result = TA_THRD_TIMEDOUT;
    } catch (...) {
        result = TA_THRD_ERROR;
    }
    lock.release();
    return result;
}
