// The machine graph: machine heads, sources and destinations, ramps of gain and frequency, and
// the operations every machine accepts.
#include "tarnwell_audio/src/ta_internal.h"

#include <cmath>

void taInitMachine(TaMachine* machine, void* self, TaDestination* destination, TaSource* source, TaSink* sink,
                   TaDeleteFunc deleteFunction) {
    machine->self = self;
    machine->destination = destination;
    machine->source = source;
    machine->sink = sink;
    // Each machine starts at unity gain and unity playback rate with a zero step, so the ramp
    // updates return at once until a gain or frequency request sets a step.
    machine->gain[TA_RAMP_START] = 1.0f;
    machine->gain[TA_RAMP_CURRENT] = 1.0f;
    machine->gain[TA_RAMP_TARGET] = 1.0f;
    machine->gain[TA_RAMP_STEP] = 0.0f;
    machine->frequency[TA_RAMP_START] = 1.0;
    machine->frequency[TA_RAMP_CURRENT] = 1.0;
    machine->frequency[TA_RAMP_TARGET] = 1.0;
    machine->frequency[TA_RAMP_STEP] = 0.0;
    machine->deleteFunction = deleteFunction;
}

void taUninitMachine(TaMachine* machine) {
    (void)machine;
}

// ---------------------------------------------------------------------------------------------
// Sources

int32_t taInitSource(TaSource* source, TaMachine* machine, TaDestination* destination, TaSourcePull pull,
                     TaMessageFunc release) {
    source->machine = machine;
    source->destination = destination;
    source->connectedPrev = NULL;
    source->connectedNext = NULL;
    source->activePrev = NULL;
    source->activeNext = NULL;
    source->pull = pull;
    source->release = release;
    return 0;
}

void taUninitSource(TaSource* source) {
    (void)source;
}

// Appends the source to the tail of its destination's caller-side connected list. It expects
// source->destination to be set and the source not to be in the list already.
void taSourceConnect(TaSource* source) {
    TaDestination* d = source->destination;
    source->connectedNext = NULL;
    source->connectedPrev = d->connectedTail;
    if (d->connectedTail != NULL) d->connectedTail->connectedNext = source;
    else d->connectedHead = source;
    d->connectedTail = source;
}

// Unlinks the source from the connected list. Head and tail change only when the source really is
// the head or tail, so a source whose links are both NULL and which is not the head leaves the
// destination untouched. Its links are cleared so a later connect starts clean.
void taSourceDisconnect(TaSource* source) {
    TaDestination* d = source->destination;
    if (source->connectedPrev != NULL) source->connectedPrev->connectedNext = source->connectedNext;
    else if (d->connectedHead == source) d->connectedHead = source->connectedNext;
    if (source->connectedNext != NULL) source->connectedNext->connectedPrev = source->connectedPrev;
    else if (d->connectedTail == source) d->connectedTail = source->connectedPrev;
    source->connectedPrev = NULL;
    source->connectedNext = NULL;
}

// Message function for the audio side: it appends the source to the active list, which is the list
// the pull walks. It keeps its own links, so a source can be connected without being active, and
// the caller-side list is never touched from the audio thread.
void taSourceActivate(TaSink* sink, void* argument) {
    (void)sink;
    TaSource* source = (TaSource*)argument;
    TaDestination* d = source->destination;
    source->activeNext = NULL;
    source->activePrev = d->activeTail;
    if (d->activeTail != NULL) d->activeTail->activeNext = source;
    else d->activeHead = source;
    d->activeTail = source;
}

// Mirror of taSourceDisconnect for the active list, run on the audio thread; clearing both links
// lets the same source be activated again later.
void taSourceDeactivate(TaSink* sink, void* argument) {
    (void)sink;
    TaSource* source = (TaSource*)argument;
    TaDestination* d = source->destination;
    if (source->activePrev != NULL) source->activePrev->activeNext = source->activeNext;
    else if (d->activeHead == source) d->activeHead = source->activeNext;
    if (source->activeNext != NULL) source->activeNext->activePrev = source->activePrev;
    else if (d->activeTail == source) d->activeTail = source->activePrev;
    source->activePrev = NULL;
    source->activeNext = NULL;
}

// ---------------------------------------------------------------------------------------------
// Destinations

static TaDestinationFunc* taNewDefaultDestinationFunc(TaDestination* destination) {
    // The default record pulls through taDestinationPullImpl, has no format-change callback, and
    // is released with taDeferredFree when the audio thread hands it back.
    TaDestinationFunc* record = (TaDestinationFunc*)taMalloc(sizeof(TaDestinationFunc));
    if (record == NULL) return NULL;
    record->destination = destination;
    record->userData = NULL;
    record->pull = taDestinationPullImpl;
    record->change = NULL;
    record->release = taDeferredFree;
    return record;
}

int32_t taInitDestination(TaDestination* destination, TaMachine* owner) {
    destination->owner = owner;
    destination->connectedHead = NULL;
    destination->connectedTail = NULL;
    destination->activeHead = NULL;
    destination->activeTail = NULL;
    // The caller and audio sides share one record until a replacement is posted. If allocation
    // fails, both are NULL and the caller gets TA_ERR_NO_MEMORY.
    TaDestinationFunc* record = taNewDefaultDestinationFunc(destination);
    destination->callerFunc = record;
    destination->audioFunc = record;
    return record != NULL ? 0 : TA_ERR_NO_MEMORY;
}

void taUninitDestination(TaDestination* destination) {
    TaSink* sink = destination->owner->sink;
    // The caller-side record is released through its own release function with the owning sink.
    // Both pointers are then cleared so neither side can reach it again.
    if (destination->callerFunc != NULL) destination->callerFunc->release(sink, destination->callerFunc);
    destination->callerFunc = NULL;
    destination->audioFunc = NULL;
    TaSource* source = destination->connectedHead;
    while (source != NULL) {
        TaSource* next = source->connectedNext;  // the release frees the source's machine
        source->release(sink, source->machine);
        source = next;
    }
    // Every connected source has just been released, so the active list is emptied by resetting
    // its ends rather than unlinking each source.
    destination->connectedHead = NULL;
    destination->connectedTail = NULL;
    destination->activeHead = NULL;
    destination->activeTail = NULL;
}

void taDestinationPullImpl(TaSink* sink, TaDestinationFunc* record, int32_t frames, float* buffer, float gain0,
                           float gain1, double frequency0, double frequency1) {
    // Walks the active list through each source's pull. The pull returns the next source, read
    // before it could unlink itself, so a source that deactivates during its own pull does not
    // break the walk. Every source gets the same gain and frequency pair for the chunk.
    TaSource* source = record->destination->activeHead;
    while (source != NULL)
        source = source->pull(sink, source->machine->self, frames, buffer, gain0, gain1, frequency0, frequency1);
}

void taDestinationChangeFunc(TaSink* sink, void* argument) {
    TaDestinationFunc* record = (TaDestinationFunc*)argument;
    TaDestination* destination = record->destination;
    // Runs on the audio thread. The swap takes effect before the old record goes down the ring to
    // its own release function. Skipping the send when old equals record keeps the record now in
    // use from being freed.
    TaDestinationFunc* old = destination->audioFunc;
    destination->audioFunc = record;
    if (old != NULL && old != record) taSendDownMessage(sink, old->release, old);
}

int32_t taResetDestinationFunc(TaMachine* machine) {
    if (machine == NULL) return TA_ERR_NULL;
    if (machine->destination == NULL) return TA_ERR_NOT_DESTINATION;
    int32_t e = taLock();
    if (e != 0) return e;
    TaDestination* destination = machine->destination;
    // If the caller side already uses the default pull, nothing is allocated or posted, and the
    // result is that of the unlock.
    if (destination->callerFunc != NULL && destination->callerFunc->pull == taDestinationPullImpl) return taUnlock();
    TaDestinationFunc* record = taNewDefaultDestinationFunc(destination);
    if (record == NULL) {
        taUnlock();
        return TA_ERR_NO_MEMORY;
    }
    // The caller side switches to the new record at once under the lock. The audio side switches
    // only when the posted taDestinationChangeFunc runs.
    destination->callerFunc = record;
    return taPost(machine->sink, taDestinationChangeFunc, record);
}

static void taNotifyDestination(TaDestination* destination) {
    TaDestinationFunc* record = destination->callerFunc;
    // Depth first: this destination's change function sees the head of its connected list, then
    // each connected machine that has a destination of its own is notified in turn.
    if (record != NULL && record->change != NULL) record->change(record, destination->connectedHead);
    for (TaSource* s = destination->connectedHead; s != NULL; s = s->connectedNext) {
        if (s->machine->destination != NULL) taNotifyDestination(s->machine->destination);
    }
}

void taNotifyFormatChange(TaSink* sink) {
    taNotifyDestination(&sink->destination);
}

// ---------------------------------------------------------------------------------------------
// Ramps

void taUpdateGainRamp(float* g, int32_t frames, double rate) {
    // A zero step means no ramp is running, so START keeps its value and the chunk is flat.
    if (g[TA_RAMP_STEP] == 0.0f) return;
    // START takes the value reached last chunk, so the next chunk moves from START to CURRENT.
    // Once CURRENT equals TARGET, a final call makes START equal too and stops the ramp.
    g[TA_RAMP_START] = g[TA_RAMP_CURRENT];
    if (g[TA_RAMP_CURRENT] == g[TA_RAMP_TARGET]) {
        g[TA_RAMP_STEP] = 0.0f;
        return;
    }
    // Example: current 0, target 1, step 2 per second, 512 frames at 48000 Hz gives next = 0 + 512
    // * 2 / 48000 ≈ 0.0213.
    float next = g[TA_RAMP_CURRENT] + (float)frames * g[TA_RAMP_STEP] / (float)rate;
    // The step's sign gives the direction, and an overshoot is clamped to the target, so CURRENT
    // never passes TARGET.
    bool arrived = g[TA_RAMP_STEP] > 0.0f ? next >= g[TA_RAMP_TARGET] : g[TA_RAMP_TARGET] >= next;
    g[TA_RAMP_CURRENT] = arrived ? g[TA_RAMP_TARGET] : next;
}

void taUpdateFrequencyRamp(double* f, int32_t frames, double rate) {
    if (f[TA_RAMP_STEP] == 0.0) return;
    f[TA_RAMP_START] = f[TA_RAMP_CURRENT];
    if (f[TA_RAMP_CURRENT] == f[TA_RAMP_TARGET]) {
        f[TA_RAMP_STEP] = 0.0;
        return;
    }
    // Same rule as the gain ramp in double precision, for example 1.0 toward 2.0 at step 4 per
    // second over 480 frames at 48000 Hz gives 1.04.
    double next = f[TA_RAMP_CURRENT] + (double)frames * f[TA_RAMP_STEP] / rate;
    bool arrived = f[TA_RAMP_STEP] > 0.0 ? next >= f[TA_RAMP_TARGET] : f[TA_RAMP_TARGET] >= next;
    f[TA_RAMP_CURRENT] = arrived ? f[TA_RAMP_TARGET] : next;
}

// ---------------------------------------------------------------------------------------------
// Gain and frequency requests

typedef struct TaGainRequest {
    // Heap records carried to the audio thread in a message, then sent back down the ring to
    // taDeferredFree.
    TaMachine* machine;
    double seconds;
    float gain;
} TaGainRequest;

typedef struct TaFrequencyRequest {
    TaMachine* machine;
    double seconds;
    double frequency;
} TaFrequencyRequest;

static void taGainImmediate(TaSink* sink, void* argument) {
    TaGainRequest* r = (TaGainRequest*)argument;
    float* g = r->machine->gain;
    // START, CURRENT and TARGET all take the new value, so the whole next chunk plays at it. The
    // zero step keeps taUpdateGainRamp from moving it.
    g[TA_RAMP_START] = g[TA_RAMP_CURRENT] = g[TA_RAMP_TARGET] = r->gain;
    g[TA_RAMP_STEP] = 0.0f;
    taSendDownMessage(sink, taDeferredFree, r);
}

static void taGainRamp(TaSink* sink, void* argument) {
    TaGainRequest* r = (TaGainRequest*)argument;
    float* g = r->machine->gain;
    g[TA_RAMP_TARGET] = r->gain;
    // The step is figured from CURRENT at the moment the audio thread applies the message, not
    // when it was requested. Example: current 1, target 0, 0.25 seconds gives a step of -4 per
    // second.
    g[TA_RAMP_STEP] = (float)((double)(g[TA_RAMP_TARGET] - g[TA_RAMP_CURRENT]) / r->seconds);
    taSendDownMessage(sink, taDeferredFree, r);
}

static void taFrequencyImmediate(TaSink* sink, void* argument) {
    TaFrequencyRequest* r = (TaFrequencyRequest*)argument;
    double* f = r->machine->frequency;
    f[TA_RAMP_START] = f[TA_RAMP_CURRENT] = f[TA_RAMP_TARGET] = r->frequency;
    f[TA_RAMP_STEP] = 0.0;
    taSendDownMessage(sink, taDeferredFree, r);
}

static void taFrequencyRamp(TaSink* sink, void* argument) {
    TaFrequencyRequest* r = (TaFrequencyRequest*)argument;
    double* f = r->machine->frequency;
    f[TA_RAMP_TARGET] = r->frequency;
    f[TA_RAMP_STEP] = (f[TA_RAMP_TARGET] - f[TA_RAMP_CURRENT]) / r->seconds;
    taSendDownMessage(sink, taDeferredFree, r);
}

int32_t taSetGain(TaMachine* machine, double seconds, float gain) {
    if (machine == NULL) return TA_ERR_NULL;
    if (!std::isfinite(gain)) return TA_ERR_GAIN;
    if (taDispatcher == NULL) return TA_ERR_NOT_INITIALIZED;
    TaGainRequest* r = (TaGainRequest*)taMalloc(sizeof(TaGainRequest));
    if (r == NULL) return TA_ERR_NO_MEMORY;
    r->machine = machine;
    r->seconds = seconds;
    r->gain = gain;
    int32_t e = taLock();
    // If the lock fails, the request never reached a ring, so it is freed here.
    if (e != 0) {
        taFree(r);
        return e;
    }
    // A NaN duration counts as no ramp.
    return taPost(machine->sink, seconds > 0.0 ? taGainRamp : taGainImmediate, r);
}

int32_t taSetFrequency(TaMachine* machine, double seconds, double frequency) {
    if (machine == NULL) return TA_ERR_NULL;
    // NaN and infinity would stall the sampler's position on the audio thread.
    if (!(frequency >= 0.0) || !std::isfinite(frequency)) return TA_ERR_FREQUENCY;
    if (taDispatcher == NULL) return TA_ERR_NOT_INITIALIZED;
    TaFrequencyRequest* r = (TaFrequencyRequest*)taMalloc(sizeof(TaFrequencyRequest));
    if (r == NULL) return TA_ERR_NO_MEMORY;
    r->machine = machine;
    r->seconds = seconds;
    r->frequency = frequency;
    int32_t e = taLock();
    if (e != 0) {
        taFree(r);
        return e;
    }
    return taPost(machine->sink, seconds > 0.0 ? taFrequencyRamp : taFrequencyImmediate, r);
}

int32_t taDeleteMachine(TaMachine* machine) {
    if (machine == NULL) return TA_ERR_NULL;
    if (machine->deleteFunction == NULL) return TA_ERR_INCONSISTENT;
    // Deletion goes to the kind-specific function stored at init. A machine without one returns
    // TA_ERR_INCONSISTENT instead of being freed.
    return machine->deleteFunction(machine);
}
