// Dispatchers (thread-safe with a thread of its own, thread-unsafe inline) and the two message
// rings of every sink.
#include "tarnwell_audio/src/ta_internal.h"
#include "tarnwell_audio/src/ta_thread.h"

#include <atomic>
#include <new>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// ---------------------------------------------------------------------------------------------
// Rings: one writer, one reader. The counters only grow; their difference is the filled size.

int32_t taRingInit(TaRing* ring) {
    // Both counters are constructed in place at 0, so the ring starts empty. They count bytes, not
    // messages.
    new (&ring->written) std::atomic<uint64_t>(0);
    new (&ring->read) std::atomic<uint64_t>(0);
    // A failed allocation leaves messages NULL and reports TA_ERR_NO_MEMORY.
    ring->messages = (TaMessage*)taMalloc(TA_RING_BYTES);
    return ring->messages != NULL ? 0 : TA_ERR_NO_MEMORY;
}

void taRingUninit(TaRing* ring) {
    taFree(ring->messages);
    ring->messages = NULL;
}

uint32_t taRingFillCount(TaRing* ring) {
    // The fill count in bytes: the written total minus the read total, at most TA_RING_BYTES.
    return (uint32_t)(ring->written.load(std::memory_order_acquire) - ring->read.load(std::memory_order_acquire));
}

uint32_t taRingFreeCount(TaRing* ring) {
    return TA_RING_BYTES - taRingFillCount(ring);
}

// Writes without checking free space, so callers must check first. The slot is the byte counter
// modulo the ring size, divided by 16. For example, written 48 is slot 3. The release store
// publishes the slot's contents before the reader's acquire load can see the new count.
static void taRingWrite(TaRing* ring, TaMessageFunc function, void* argument) {
    uint64_t w = ring->written.load(std::memory_order_relaxed);
    TaMessage* slot = &ring->messages[(w % TA_RING_BYTES) / sizeof(TaMessage)];
    slot->function = function;
    slot->argument = argument;
    ring->written.store(w + sizeof(TaMessage), std::memory_order_release);
}

// Runs the messages that are in the ring now, in order. Each message is taken out before it runs,
// so a flush of the same ring from inside a message neither repeats nor loses any.
static void taRingFlush(TaRing* ring, TaSink* sink) {
    // The end is taken once. Messages written while the flush runs, including ones written by the
    // messages themselves, wait for the next flush.
    uint64_t end = ring->written.load(std::memory_order_acquire);
    uint64_t r = ring->read.load(std::memory_order_relaxed);
    // A filled size that is not a whole number of 16-byte messages ends the process.
    if ((end - r) % sizeof(TaMessage) != 0) exit(-78);
    while (r < end) {
        // The message is copied out and read is advanced before it runs, so the writer may reuse
        // the slot at once.
        TaMessage m = ring->messages[(r % TA_RING_BYTES) / sizeof(TaMessage)];
        ring->read.store(r + sizeof(TaMessage), std::memory_order_release);
        m.function(sink, m.argument);
        // Read is loaded again because a nested flush may already have moved it past later
        // messages.
        r = ring->read.load(std::memory_order_relaxed);
    }
}

static_assert(sizeof(TaMessage) == 16, "a ring message takes 16 bytes");

int32_t taFlushUpQueueImpl(TaSink* sink) {
    taRingFlush(&sink->upRing, sink);
    return 0;
}

int32_t taFlushDownQueueImpl(TaSink* sink) {
    taRingFlush(&sink->downRing, sink);
    return 0;
}

static int32_t taFlushDownQueueInvoked(void* sink) {
    return taFlushDownQueueImpl((TaSink*)sink);
}

// Runs the flush through the installed dispatcher's invoke. On the thread-safe dispatcher that is
// its own thread; on the inline one it is the caller.
int32_t taFlushDownQueue(TaSink* sink) {
    return taDispatcher->invoke(taDispatcher, taFlushDownQueueInvoked, sink);
}

// Flushes the down ring of each sink in taSinkList, in list order.
void taFlushAllDownQueues(void) {
    for (int32_t i = 0; i < taSinkList.count; i++) taFlushDownQueueImpl(taSinkList.sinks[i]);
}

// Has the message-function shape (sink, argument), so a block can be freed by whoever runs the
// ring. The sink is unused.
void taDeferredFree(TaSink* sink, void* block) {
    (void)sink;
    taFree(block);
}

int32_t taSendUpMessage(TaSink* sink, TaMessageFunc function, void* argument) {
    TaRing* ring = &sink->upRing;
    // When the ring is full, the sender makes room itself or waits. Without a stream it flushes
    // the ring directly. On an offline sink whose reader claim with value 2 succeeds, it flushes
    // and then releases the claim. Otherwise it flushes every down ring and sleeps 8 ms before
    // checking again. A failed sleep returns TA_ERR_THREAD without writing the message.
    if (taRingFreeCount(ring) < sizeof(TaMessage)) {
        TA_PRINT("Overfull %s-Message queue\n", "Up");
        while (taRingFreeCount(ring) < sizeof(TaMessage)) {
            if (!taSinkHasStream(sink)) {
                // Nobody else reads this ring: the lock holder applies the waiting requests.
                taFlushUpQueueImpl(sink);
                continue;
            }
            if (sink->offline != NULL && taClaimOfflineReader(sink, 2)) {
                // No offline render is running (it may be this very thread's next call).
                taFlushUpQueueImpl(sink);
                taReleaseOfflineReader(sink);
                continue;
            }
            taFlushAllDownQueues();
            if (taSleep(8) != 0) {
                TA_PRINT("Unhandled %s-Message queue sleep error\n", "Up");
                return TA_ERR_THREAD;
            }
        }
    }
    taRingWrite(ring, function, argument);
    return 0;
}

// Unlike the up ring, a full down ring is flushed at most once here; after that the sender sleeps
// until there is room. A failed sleep prints an error and drops the message, since nothing is
// returned to the caller.
void taSendDownMessage(TaSink* sink, TaMessageFunc function, void* argument) {
    TaRing* ring = &sink->downRing;
    if (taRingFreeCount(ring) < sizeof(TaMessage)) {
        TA_PRINT("Overfull %s-Message queue\n", "Down");
        // Without a stream the sender is the lock holder, which also reads this ring; so is a
        // sender that applies an offline sink's requests itself; with the inline dispatcher an
        // offline renderer is the callers' own thread.
        if (!taSinkHasStream(sink) ||
            (sink->offline != NULL &&
             (sink->offlineReader.load(std::memory_order_relaxed) == 2 || taDispatcherIsInline()))) {
            taFlushDownQueueImpl(sink);
        }
        while (taRingFreeCount(ring) < sizeof(TaMessage)) {
            if (taSleep(8) != 0) {
                TA_PRINT("Unhandled %s-Message queue sleep error\n", "Down");
                TA_PRINT("Error %i sending down-message: %s\n", TA_ERR_THREAD, taGetErrorString(TA_ERR_THREAD));
                return;
            }
        }
    }
    taRingWrite(ring, function, argument);
}

// Whether dispatcher d is the installed one (another dispatcher's thread leaves the sinks alone).
static bool taIsInstalled(TaDispatcher* d) {
    // An atomic view of the plain global, so the dispatcher thread reads the installed pointer
    // with acquire ordering.
    return std::atomic_ref<TaDispatcher*>(taDispatcher).load(std::memory_order_acquire) == d;
}

// ---------------------------------------------------------------------------------------------
// Thread-safe dispatcher

struct TaJob;
typedef void (*TaJobFunc)(struct TaSafeState* state, uintptr_t* arguments);

// A queued job. arguments points at the job's own words, so one allocation holds both. next links
// the FIFO list from head to tail.
struct TaJob {
    TaJobFunc function;
    uintptr_t* arguments;
    TaJob* next;
    uintptr_t words[3];
};

struct TaSafeState {
    TaThrd thread;
    TaMtx mutex;
    TaCnd wake;
    TaCnd done;
    // running is cleared only by the stop job. alive is cleared by taSafeThreadFail, after which
    // waiters give up.
    uint8_t running;
    uint8_t alive;  // cleared when the thread ends on an error
    TaJob* head;
    TaJob* tail;
};

struct TaSafeDispatcher {
    TaDispatcher dispatcher;
    TaSafeState state;
};

// The dispatcher's context is the TaSafeDispatcher that contains it.
static TaSafeState* taSafeState(TaDispatcher* d) {
    return &((TaSafeDispatcher*)d->context)->state;
}

// Runs on the dispatcher's thread, so a full up ring blocks that thread rather than the poster.
// Its result is dropped.
static void doSendUpMessage(TaSafeState* state, uintptr_t* arguments) {
    (void)state;
    taSendUpMessage((TaSink*)arguments[0], (TaMessageFunc)arguments[1], (void*)arguments[2]);
}

// Stores the function's result in the waiter's int, then wakes every waiter so taSafeRunJob sees
// the result is no longer 1.
static void doInvokeOnDispatcher(TaSafeState* state, uintptr_t* arguments) {
    int32_t* result = (int32_t*)arguments[0];
    *result = ((TaInvokeFunc)arguments[1])((void*)arguments[2]);
    taCndBroadcast(&state->done);
}

static void doStopDispatcher(TaSafeState* state, uintptr_t* arguments) {
    state->running = 0;
    *(int32_t*)arguments[0] = 0;
    taCndBroadcast(&state->done);
}

// Returns NULL when allocation fails. The caller then reports the error and nothing is queued.
static TaJob* taNewJob(TaJobFunc function, uintptr_t a, uintptr_t b, uintptr_t c) {
    TaJob* job = (TaJob*)taMalloc(sizeof(TaJob));
    if (job == NULL) return NULL;
    job->function = function;
    job->arguments = job->words;
    job->next = NULL;
    job->words[0] = a;
    job->words[1] = b;
    job->words[2] = c;
    return job;
}

// Appends at the tail, so jobs run in the order they were queued. Called with the mutex held.
static void taAppendJob(TaSafeState* state, TaJob* job) {
    if (state->tail != NULL) state->tail->next = job;
    else state->head = job;
    state->tail = job;
}

// Ends the thread on an error: waiters of queued jobs are released (their jobs will never run).
static int taSafeThreadFail(TaSafeState* state, int result) {
    state->alive = 0;
    taCndBroadcast(&state->done);
    taMtxUnlock(&state->mutex);
    return result;
}

// The thread holds the mutex all the time, except while it waits on wake. Sinks are serviced and
// jobs run under the lock, so an invoked function is never run alongside a caller that holds the
// lock. After the stop job clears running, the loop ends and the thread releases the lock.
static int taSafeThreadMain(void* argument) {
    TaSafeDispatcher* self = (TaSafeDispatcher*)argument;
    TaSafeState* state = &self->state;
    if (taMtxLock(&state->mutex) != TA_THRD_SUCCESS) return TA_ERR_MUTEX;
    while (state->running) {
        struct timespec deadline;
        taTimeNow(&deadline);
        // The wait ends after at most 33 ms, so sinks are serviced even with no jobs. The carry
        // keeps tv_nsec below one second. For example, 980,000,000 plus 33,000,000 becomes one
        // more second and 13,000,000.
        deadline.tv_nsec += 33000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        int w = taCndTimedWait(&state->wake, &state->mutex, &deadline);
        if (w != TA_THRD_SUCCESS && w != TA_THRD_TIMEDOUT) return taSafeThreadFail(state, TA_ERR_CONDITION);
        if (taIsInstalled(&self->dispatcher)) {
            taServiceSinks();
            taFlushAllDownQueues();
            taFlushDeviceEventsImpl();
        }
        while (state->head != NULL) {
            TaJob* job = state->head;
            state->head = job->next;
            if (state->head == NULL) {
                // Taking the last job must also be taking the tail. Otherwise the list is
                // inconsistent and the thread stops.
                if (state->tail != job) return taSafeThreadFail(state, TA_ERR_INCONSISTENT);
                state->tail = NULL;
            }
            job->function(state, job->arguments);
            taFree(job);
        }
    }
    return taMtxUnlock(&state->mutex) == TA_THRD_SUCCESS ? 0 : TA_ERR_MUTEX;
}

static int32_t taSafeLock(TaDispatcher* d) {
    return taMtxLock(&taSafeState(d)->mutex) == TA_THRD_SUCCESS ? 0 : TA_ERR_MUTEX;
}

static int32_t taSafeUnlock(TaDispatcher* d) {
    return taMtxUnlock(&taSafeState(d)->mutex) == TA_THRD_SUCCESS ? 0 : TA_ERR_MUTEX;
}

// Expects the caller to hold the mutex and releases it on every path. It returns once the job is
// queued, before the message reaches the ring.
static int32_t taSafePost(TaDispatcher* d, TaSink* sink, TaMessageFunc function, void* argument) {
    TaSafeState* state = taSafeState(d);
    TaJob* job = taNewJob(doSendUpMessage, (uintptr_t)sink, (uintptr_t)function, (uintptr_t)argument);
    if (job == NULL) {
        taMtxUnlock(&state->mutex);
        return TA_ERR_NO_MEMORY;
    }
    taAppendJob(state, job);
    if (taCndBroadcast(&state->wake) != TA_THRD_SUCCESS) {
        taMtxUnlock(&state->mutex);
        return TA_ERR_CONDITION;
    }
    return taMtxUnlock(&state->mutex) == TA_THRD_SUCCESS ? 0 : TA_ERR_MUTEX;
}

// Queues job and waits, with the lock released, until the dispatcher's thread has run it.
static int32_t taSafeRunJob(TaSafeState* state, TaJobFunc function, TaInvokeFunc invoked, void* argument) {
    if (!state->alive) return TA_ERR_THREAD;
    int32_t result = 1;  // pending
    TaJob* job = taNewJob(function, (uintptr_t)&result, (uintptr_t)invoked, (uintptr_t)argument);
    if (job == NULL) return TA_ERR_NO_MEMORY;
    taAppendJob(state, job);
    if (taCndBroadcast(&state->wake) != TA_THRD_SUCCESS) return TA_ERR_CONDITION;
    while (result == 1) {
        if (!state->alive) return TA_ERR_THREAD;
        if (taCndWait(&state->done, &state->mutex) != TA_THRD_SUCCESS) return TA_ERR_CONDITION;
    }
    return result;
}

static int32_t taSafeInvoke(TaDispatcher* d, TaInvokeFunc function, void* argument) {
    return taSafeRunJob(taSafeState(d), doInvokeOnDispatcher, function, argument);
}

static int32_t taSafeDelete(TaDispatcher* d) {
    TaSafeDispatcher* self = (TaSafeDispatcher*)d->context;
    TaSafeState* state = &self->state;
    // A dead thread is not sent a stop job. It is joined directly below.
    int32_t e = state->alive ? taSafeRunJob(state, doStopDispatcher, NULL, NULL) : 0;
    if (e != 0) {
        taMtxUnlock(&state->mutex);
        return e;
    }
    // The thread has run its last job and released the lock for good (the job list is empty
    // and the running flag clear): join it.
    int threadResult = 0;
    if (taThrdJoin(state->thread, &threadResult) != TA_THRD_SUCCESS) {
        taMtxUnlock(&state->mutex);
        return TA_ERR_THREAD;
    }
    taCndDestroy(&state->wake);
    taCndDestroy(&state->done);
    int unlock = taMtxUnlock(&state->mutex);
    taMtxDestroy(&state->mutex);
    // Frees jobs left queued, which happens only if the thread ended before reaching them.
    while (state->head != NULL) {
        TaJob* job = state->head;
        state->head = job->next;
        taFree(job);
    }
    // Uninstalls this dispatcher if it is still the installed one.
    if (std::atomic_ref<TaDispatcher*>(taDispatcher).load() == d) taSetInstalledDispatcher(NULL);
    taFree(self);
    // A thread failure code takes precedence over the result of the final unlock.
    if (threadResult != 0) return threadResult;
    return unlock == TA_THRD_SUCCESS ? 0 : TA_ERR_MUTEX;
}

// Each init step undoes the earlier ones if it fails. running and alive are set before the thread
// starts, so its loop runs from the first check.
int32_t taNewThreadSafeDispatcher(TaDispatcher** out) {
    if (out == NULL) return TA_ERR_NULL;
    TaSafeDispatcher* self = (TaSafeDispatcher*)taMalloc(sizeof(TaSafeDispatcher));
    if (self == NULL) return TA_ERR_NO_MEMORY;
    memset((void*)self, 0, sizeof(*self));
    self->dispatcher.context = self;
    self->dispatcher.lock = taSafeLock;
    self->dispatcher.unlock = taSafeUnlock;
    self->dispatcher.post = taSafePost;
    self->dispatcher.invoke = taSafeInvoke;
    self->dispatcher.del = taSafeDelete;
    TaSafeState* state = &self->state;
    if (taMtxInit(&state->mutex) != TA_THRD_SUCCESS) {
        taFree(self);
        return TA_ERR_MUTEX;
    }
    if (taCndInit(&state->wake) != TA_THRD_SUCCESS) {
        taMtxDestroy(&state->mutex);
        taFree(self);
        return TA_ERR_CONDITION;
    }
    if (taCndInit(&state->done) != TA_THRD_SUCCESS) {
        taCndDestroy(&state->wake);
        taMtxDestroy(&state->mutex);
        taFree(self);
        return TA_ERR_CONDITION;
    }
    state->running = 1;
    state->alive = 1;
    state->head = NULL;
    state->tail = NULL;
    int r = taThrdCreate(&state->thread, taSafeThreadMain, self);
    if (r != TA_THRD_SUCCESS) {
        taCndDestroy(&state->done);
        taCndDestroy(&state->wake);
        taMtxDestroy(&state->mutex);
        taFree(self);
        // Thread-creation failures map to TA_ERR_NO_MEMORY when out of memory and TA_ERR_THREAD
        // otherwise.
        return r == TA_THRD_NOMEM ? TA_ERR_NO_MEMORY : TA_ERR_THREAD;
    }
    *out = &self->dispatcher;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Thread-unsafe dispatcher: everything runs inline on the calling thread.

struct TaUnsafeDispatcher {
    TaDispatcher dispatcher;
    // Counts unlocks since sinks were last serviced.
    int32_t unlockCount;
};

static int32_t taUnsafeLock(TaDispatcher* d) {
    (void)d;
    return 0;
}

// Does the inline dispatcher's background work. While installed, device events are flushed on
// every unlock. Sinks are serviced and down rings flushed when the count exceeds 32, which is
// every 33rd unlock.
static int32_t taUnsafeUnlock(TaDispatcher* d) {
    TaUnsafeDispatcher* self = (TaUnsafeDispatcher*)d->context;
    if (!taIsInstalled(d)) return 0;
    if (++self->unlockCount > 32) {
        taServiceSinks();
        taFlushAllDownQueues();
        self->unlockCount = 0;
    }
    taFlushDeviceEventsImpl();
    return 0;
}

// Sends on the caller's thread, then does the unlock work, as the thread-safe post ends by
// unlocking.
static int32_t taUnsafePost(TaDispatcher* d, TaSink* sink, TaMessageFunc function, void* argument) {
    int32_t e = taSendUpMessage(sink, function, argument);
    taUnsafeUnlock(d);
    return e;
}

static int32_t taUnsafeInvoke(TaDispatcher* d, TaInvokeFunc function, void* argument) {
    (void)d;
    return function(argument);
}

static int32_t taUnsafeDelete(TaDispatcher* d) {
    if (taDispatcher == d) taSetInstalledDispatcher(NULL);
    taFree(d->context);
    return 0;
}

// The inline dispatcher is recognised by its lock function, the only dispatcher built with
// taUnsafeLock.
bool taDispatcherIsInline(void) {
    TaDispatcher* d = taDispatcher;
    return d != NULL && d->lock == taUnsafeLock;
}

// No memset is done here; each field is set explicitly.
int32_t taNewThreadUnsafeDispatcher(TaDispatcher** out) {
    if (out == NULL) return TA_ERR_NULL;
    TaUnsafeDispatcher* self = (TaUnsafeDispatcher*)taMalloc(sizeof(TaUnsafeDispatcher));
    if (self == NULL) return TA_ERR_NO_MEMORY;
    self->dispatcher.context = self;
    self->dispatcher.lock = taUnsafeLock;
    self->dispatcher.unlock = taUnsafeUnlock;
    self->dispatcher.post = taUnsafePost;
    self->dispatcher.invoke = taUnsafeInvoke;
    self->dispatcher.del = taUnsafeDelete;
    self->unlockCount = 0;
    *out = &self->dispatcher;
    return 0;
}
