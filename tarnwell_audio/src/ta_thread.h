// Threads, mutexes and condition variables of the audio engine: a thin layer over the
// standard C++ thread library with the result codes of the C11 thread interface, so that a
// timed wait tells a time-out from an error and a failed thread start tells "no memory" from
// other failures.
#pragma once

#include <condition_variable>
#include <mutex>
#include <stdint.h>
#include <time.h>

enum {
    TA_THRD_SUCCESS = 0,
    TA_THRD_TIMEDOUT = 1,
    TA_THRD_BUSY = 2,
    TA_THRD_NOMEM = 3,
    TA_THRD_ERROR = 4,
};

typedef int (*TaThrdStart)(void* argument);

// A started thread; its record is allocated with the engine's allocation hooks.
typedef struct TaThrdRecord* TaThrd;

int taThrdCreate(TaThrd* thread, TaThrdStart start, void* argument);
// Waits for the thread to end, stores its result in *result (when not NULL) and frees the record.
int taThrdJoin(TaThrd thread, int* result);
// Sleeps for duration; 0 on success, -1 when interrupted (remaining receives the rest), other
// negative values on failure.
int taThrdSleep(const struct timespec* duration, struct timespec* remaining);

typedef struct TaMtx {
    std::mutex mutex;
} TaMtx;

typedef struct TaCnd {
    std::condition_variable condition;
} TaCnd;

// Init constructs in place on caller storage; Destroy destructs.
int taMtxInit(TaMtx* mutex);
void taMtxDestroy(TaMtx* mutex);
int taMtxLock(TaMtx* mutex);
int taMtxUnlock(TaMtx* mutex);

int taCndInit(TaCnd* condition);
void taCndDestroy(TaCnd* condition);
int taCndBroadcast(TaCnd* condition);
int taCndSignal(TaCnd* condition);
// The mutex must be held; it is released while waiting and held again on return.
int taCndWait(TaCnd* condition, TaMtx* mutex);
// As taCndWait with an absolute deadline on the TIME_UTC clock; TA_THRD_TIMEDOUT when the
// deadline passed without a wake-up.
int taCndTimedWait(TaCnd* condition, TaMtx* mutex, const struct timespec* deadline);
// The time now on that clock (timespec_get with TIME_UTC, which not every C runtime has).
void taTimeNow(struct timespec* now);
