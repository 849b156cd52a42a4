// Signal-processor programs on machines, their interrupt routines and resources.
//
// Threads: installation, messages and error queries run under the engine lock. The
// initialisation runs on the caller's thread at installation and on the dispatcher's
// thread from the change function (while the sink's stream is being opened, so no audio
// thread runs the program then). The message and main routines run on the audio thread
// inside the pull; an error found there is recorded there and published through the down
// ring. The audio thread frees nothing: consumed message nodes go down to taDeferredFree.
#include "tarnwell_audio/src/ta_dsp.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tarnwell_audio/src/ta_biquad.h"
#include "tarnwell_audio/src/ta_internal.h"
#include "tarnwell_audio/src/ta_reverb.h"

namespace {

struct TaDSP;

// A message for a message processor; the words follow the node.
struct TaDSPMessage {
    TaDSP *dsp;
    size_t count;
    uint32_t *words;
    TaDSPMessage *next;
};

struct TaDSPErrorReport {
    int32_t code;                        // 0 for none
    uint32_t registers[RIS_REGISTER_COUNT];
    int32_t routine;
    uint8_t traceCount;
    uint16_t trace[TA_DSP_MAX_TRACE];
};

// One block per installed program; the destination function record comes first.
struct TaDSP {
    TaDestinationFunc func;
    RisMachine *machine;
    uint16_t bufferAddress;
    uint32_t bufferFloats;               // W x F
    uint16_t entries[3];                 // routines 1, 2 and 3
    bool initialised;                    // the initializer has returned its entries
    TaDSPMessage *initMessage;           // for the initializer message processor (caller side)
    TaDSPMessage *queueHead;             // for the main message processor (audio side)
    TaDSPMessage *queueTail;
    TaDSPErrorReport *published;         // NULL, or &report once published (under the lock)
    TaDSPErrorReport report;
    TaDSPResourceList resources;
};

void dspPull(TaSink *sink, TaDestinationFunc *record, int32_t frames, float *buffer, float gain0,
             float gain1, double frequency0, double frequency1);
void dspChange(TaDestinationFunc *record, TaSource *connected);
void dspRelease(TaSink *sink, void *record);

TaDSP *dspOf(TaDestinationFunc *record) {
    return record != NULL && record->pull == dspPull ? (TaDSP *)record->userData : NULL;
}

// ---- Running routines ------------------------------------------------------------------

void recordError(TaDSP *d, int32_t code, int32_t routine) {
    RisMachine *m = d->machine;
    TaDSPErrorReport *r = &d->report;
    r->code = code;
    memcpy(r->registers, m->registers, sizeof r->registers);
    r->routine = routine;
    // The trace follows the frames that interrupts 0 and 1 build: at the frame pointer the
    // saved link, 4 bytes above it the caller's frame pointer.
    const int64_t size = m->memorySize;
    uint32_t n = 0;
    r->trace[n++] = uint16_t(m->registers[RIS_PC]);
    uint32_t link = m->registers[RIS_LR], frame = m->registers[RIS_FP];
    while (n < TA_DSP_MAX_TRACE && link != 0 && int64_t(link) < size &&
           int64_t(frame) <= size - 8) {
        r->trace[n++] = uint16_t(link);
        const uint8_t *p = m->memory + frame;
        link = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        frame = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
    }
    r->traceCount = uint8_t(n);
}

// Starts a routine: the frame pointer takes the stack pointer, and the stack must have room
// for `need` bytes of arguments (else 6).
int32_t beginRoutine(TaDSP *d, uint64_t need) {
    RisMachine *m = d->machine;
    const uint32_t sp = m->registers[RIS_SP];
    m->registers[RIS_FP] = sp;
    if (sp < m->stackBase || sp > m->memorySize || uint64_t(sp - m->stackBase) < need)
        return RIS_STACK_OVERFLOW;
    return 0;
}

// Runs a routine whose arguments have been pushed, from `entry`, under the instruction
// budget. The machine is reset after a successful run. Returns 0 or the error code.
int32_t runRoutine(TaDSP *d, int32_t kind, uint32_t entry) {
    RisMachine *m = d->machine;
    m->registers[RIS_PC] = entry;
    int32_t rc = risRun(m, TA_DSP_BUDGET);
    if (rc != 0) return rc;
    if (kind == TA_DSP_INITIALIZER) {
        for (int i = 0; i < 3; ++i)
            if (m->registers[i] >= m->memorySize) return TA_DSP_BAD_RESULT;
        for (int i = 0; i < 3; ++i) d->entries[i] = uint16_t(m->registers[i]);
    } else if (m->registers[0] != 0) {
        return TA_DSP_BAD_RESULT;
    }
    risReset(m);
    return 0;
}

// Runs a routine with two arguments, `second` on top.
int32_t runWithTwo(TaDSP *d, int32_t kind, uint32_t entry, uint64_t need, uint32_t first,
                   uint32_t second) {
    int32_t rc = beginRoutine(d, need);
    if (rc != 0) return rc;
    risStackPush(d->machine, first);
    risStackPush(d->machine, second);
    return runRoutine(d, kind, entry);
}

// Runs a message processor with one message: its words pushed last word first, then the
// word count on top.
int32_t runMessage(TaDSP *d, int32_t kind, const uint32_t *words, size_t count) {
    int32_t rc = beginRoutine(d, (uint64_t(count) + 1) * 4);
    if (rc != 0) return rc;
    for (size_t i = count; i-- > 0;) risStackPush(d->machine, words[i]);
    risStackPush(d->machine, uint32_t(count));
    return runRoutine(d, kind, d->entries[kind == TA_DSP_INIT_MESSAGE_PROCESSOR ? 0 : 1]);
}

// Runs the initializer and the initializer message processor (caller side, lock held);
// an error is recorded and published at once.
void initialise(TaDSP *d, TaSink *sink) {
    RisMachine *m = d->machine;
    risReset(m);
    d->initialised = false;
    // The initializer asks for four words of stack, though it gets two arguments.
    int32_t routine = TA_DSP_INITIALIZER;
    int32_t rc = runWithTwo(d, routine, 0, 16, uint32_t(sink->soundModel->frameWidth),
                            uint32_t(sink->sampleRate));
    if (rc == 0) {
        routine = TA_DSP_INIT_MESSAGE_PROCESSOR;
        TaDSPMessage *msg = d->initMessage;
        d->initMessage = NULL;
        rc = msg ? runMessage(d, routine, msg->words, msg->count)
                 : runMessage(d, routine, NULL, 0);
        taFree(msg);
        if (rc == 0) d->initialised = true;
    }
    if (rc != 0) {
        recordError(d, rc, routine);
        d->published = &d->report;
    }
}

// ---- Destination functions -------------------------------------------------------------

// Down-message (dispatcher's side): makes an error recorded on the audio thread visible.
void publishReport(TaSink *sink, void *argument) {
    TaDSP *d = (TaDSP *)argument;
    if (d->report.code != 0) d->published = &d->report;
}

// Up-message (audio thread): appends a message to its program's queue.
void appendMessage(TaSink *sink, void *argument) {
    TaDSPMessage *msg = (TaDSPMessage *)argument;
    TaDSP *d = msg->dsp;
    msg->next = NULL;
    if (d->queueTail) d->queueTail->next = msg;
    else d->queueHead = msg;
    d->queueTail = msg;
}

// Runs the queued messages and the main routine over `frames` frames in the buffer.
void process(TaSink *sink, TaDSP *d, int32_t frames) {
    int32_t routine = TA_DSP_MAIN_MESSAGE_PROCESSOR;
    int32_t rc = 0;
    while (d->queueHead != NULL) {
        TaDSPMessage *msg = d->queueHead;
        d->queueHead = msg->next;
        if (d->queueHead == NULL) d->queueTail = NULL;
        rc = runMessage(d, routine, msg->words, msg->count);
        taSendDownMessage(sink, taDeferredFree, msg);
        if (rc != 0) break;
    }
    if (rc == 0) {
        routine = TA_DSP_MAIN_ROUTINE;
        rc = runWithTwo(d, routine, d->entries[2], 12, d->bufferAddress, uint32_t(frames));
    }
    if (rc != 0) {
        recordError(d, rc, routine);
        taSendDownMessage(sink, publishReport, d);
    }
}

void dspPull(TaSink *sink, TaDestinationFunc *record, int32_t frames, float *buffer, float gain0,
             float gain1, double frequency0, double frequency1) {
    TaDSP *d = (TaDSP *)record->userData;
    TaSoundModel *model = sink->soundModel;
    const int32_t width = model->frameWidth;
    float *audio = (float *)(d->machine->memory + d->bufferAddress);
    const int32_t chunk = width > 0 ? int32_t(d->bufferFloats / uint32_t(width)) : 0;
    if (chunk <= 0) return;
    // A chunk never holds more frames than the buffer was made for; should it, the frames
    // are processed in pieces of the buffer's size.
    for (int32_t done = 0; done < frames;) {
        int32_t n = frames - done < chunk ? frames - done : chunk;
        memset(audio, 0, sizeof(float) * size_t(n) * size_t(width));
        taDestinationPullImpl(sink, record, n, audio, gain0, gain1, frequency0, frequency1);
        if (d->report.code == 0 && d->initialised) process(sink, d, n);
        model->accumulate(model, n, audio, buffer + size_t(done) * size_t(width));
        done += n;
    }
}

void dspChange(TaDestinationFunc *record, TaSource *connected) {
    TaDSP *d = (TaDSP *)record->userData;
    if (d->published != NULL || d->report.code != 0) return;
    for (int32_t i = 1; i < d->resources.count; ++i)
        d->resources.entries[i].release(d->resources.entries[i].argument);
    d->resources.count = 1;
    // Called while the sink's stream is being opened: its rate is known, though the stream
    // is not yet in place.
    initialise(d, record->destination->owner->sink);
}

void freeDSP(TaDSP *d) {
    taDSPFreeResources(&d->resources);
    for (TaDSPMessage *msg = d->queueHead; msg != NULL;) {
        TaDSPMessage *next = msg->next;
        taFree(msg);
        msg = next;
    }
    taFree(d->initMessage);
    risDeleteVM(d->machine);
    taFree(d);
}

void dspRelease(TaSink *sink, void *record) { freeDSP((TaDSP *)((TaDestinationFunc *)record)->userData); }

TaDSPMessage *newMessage(TaDSP *d, size_t count, const uint32_t *words) {
    if (count > (SIZE_MAX - sizeof(TaDSPMessage)) / 4) return NULL;
    TaDSPMessage *msg = (TaDSPMessage *)taMalloc(sizeof(TaDSPMessage) + 4 * count);
    if (msg == NULL) return NULL;
    msg->dsp = d;
    msg->count = count;
    msg->words = (uint32_t *)(msg + 1);
    msg->next = NULL;
    if (count) memcpy(msg->words, words, 4 * count);
    return msg;
}

// The program record of a machine's destination (lock held): 0, -87 or -85.
int32_t callerDSP(TaMachine *machine, TaDSP **out) {
    if (machine->destination == NULL) return TA_ERR_NOT_DESTINATION;
    *out = dspOf(machine->destination->callerFunc);
    return *out ? 0 : TA_ERR_NO_PULL_FUNCTION;
}

// ---- Interrupt routines ----------------------------------------------------------------

inline float asFloat(uint32_t v) {
    float f;
    memcpy(&f, &v, 4);
    return f;
}
inline uint32_t asWord(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}

// Pops k argument words into args (first popped first); 7 when fewer are on the stack.
bool popArgs(RisMachine *m, uint32_t *args, int k) {
    if (risStackCount(m) < 4 * k) return false;
    for (int i = 0; i < k; ++i) args[i] = risStackPop(m);
    return true;
}

#define TA_ARGS(k)                                    \
    uint32_t a[k];                                    \
    if (!popArgs(m, a, k)) return RIS_STACK_UNDERFLOW

int32_t result(RisMachine *m, uint32_t value) {
    m->registers[0] = value;
    return 0;
}
int32_t resultF(RisMachine *m, float value) { return result(m, asWord(value)); }

int32_t intEnterFrame(RisMachine *m) {
    uint32_t sp = m->registers[RIS_SP];
    if (sp > m->memorySize) return RIS_STACK_UNDERFLOW;
    if (sp < uint32_t(m->stackBase) + 8) return RIS_STACK_OVERFLOW;
    risStackPush(m, m->registers[RIS_FP]);
    risStackPush(m, m->registers[RIS_LR]);
    m->registers[RIS_FP] = m->registers[RIS_SP];
    return 0;
}

int32_t intLeaveFrame(RisMachine *m) {
    uint32_t fp = m->registers[RIS_FP];
    // The saved words must lie on the stack.
    if (fp < m->stackBase || uint64_t(fp) + 8 > m->memorySize) return RIS_STACK_UNDERFLOW;
    m->registers[RIS_SP] = fp;
    m->registers[RIS_LR] = risStackPop(m);
    m->registers[RIS_FP] = risStackPop(m);
    return 0;
}

template <float (*F)(float)>
int32_t intUnary(RisMachine *m) {
    TA_ARGS(1);
    return resultF(m, F(asFloat(a[0])));
}

template <float (*F)(float, float)>
int32_t intBinary(RisMachine *m) {
    TA_ARGS(2);
    return resultF(m, F(asFloat(a[0]), asFloat(a[1])));
}

float fCos(float x) { return cosf(x); }
float fSin(float x) { return sinf(x); }
float fTan(float x) { return tanf(x); }
float fAcos(float x) { return acosf(x); }
float fAsin(float x) { return asinf(x); }
float fAtan(float x) { return atanf(x); }
float fAtan2(float y, float x) { return atan2f(y, x); }
float fCosh(float x) { return coshf(x); }
float fSinh(float x) { return sinhf(x); }
float fTanh(float x) { return tanhf(x); }
float fExp(float x) { return expf(x); }
float fLog(float x) { return logf(x); }
float fLog10(float x) { return log10f(x); }
float fPow(float x, float y) { return powf(x, y); }
float fSqrt(float x) { return sqrtf(x); }
float fMod(float x, float y) { return fmodf(x, y); }
float fFloor(float x) { return floorf(x); }
float fCeil(float x) { return ceilf(x); }
float fRound(float x) { return roundf(x); }  // halves away from zero
float fSign(float x) { return x > 0.0f ? 1.0f : x < 0.0f ? -1.0f : 0.0f; }
float fMin(float x, float y) { return fminf(x, y); }
float fMax(float x, float y) { return fmaxf(x, y); }

int32_t intFabs(RisMachine *m) {
    TA_ARGS(1);
    return result(m, a[0] & 0x7FFFFFFFu);
}
int32_t intIabs(RisMachine *m) {
    TA_ARGS(1);
    // Unsigned negation: the absolute value of INT_MIN stays INT_MIN.
    return result(m, int32_t(a[0]) < 0 ? 0u - a[0] : a[0]);
}
int32_t intIsign(RisMachine *m) {
    TA_ARGS(1);
    int32_t v = int32_t(a[0]);
    return result(m, v > 0 ? 1u : v < 0 ? 0xFFFFFFFFu : 0u);
}
int32_t intMinU(RisMachine *m) {
    TA_ARGS(2);
    return result(m, a[0] < a[1] ? a[0] : a[1]);
}
int32_t intMinS(RisMachine *m) {
    TA_ARGS(2);
    return result(m, int32_t(a[0]) < int32_t(a[1]) ? a[0] : a[1]);
}
int32_t intMaxU(RisMachine *m) {
    TA_ARGS(2);
    return result(m, a[0] > a[1] ? a[0] : a[1]);
}
int32_t intMaxS(RisMachine *m) {
    TA_ARGS(2);
    return result(m, int32_t(a[0]) > int32_t(a[1]) ? a[0] : a[1]);
}

// Resources. The two kinds are told apart by their release functions, which must differ.
void releaseBiquad(void *state) {
    ((SFBiquadState *)state)->rate = 0;
    taFree(state);
}
void releaseReverb(void *block) { taFree(block); }

TaDSPResourceList *resourcesOf(RisMachine *m) { return (TaDSPResourceList *)m->user; }

// The resource at `index` when it is of the kind that `release` identifies.
void *resource(RisMachine *m, uint32_t index, TaDSPRelease release) {
    TaDSPResourceList *list = resourcesOf(m);
    if (list == NULL || int32_t(index) < 1 || int32_t(index) >= list->count) return NULL;
    const TaDSPResource &r = list->entries[index];
    return r.release == release ? r.argument : NULL;
}

// Whether `count` groups of `values` floats, `stride` floats apart from `address`, lie
// inside the memory; the address must be 4-byte aligned.
bool floatsInside(RisMachine *m, uint32_t address, uint32_t count, uint32_t stride,
                  int64_t values) {
    int64_t addr = int32_t(address), n = int32_t(count), s = int32_t(stride);
    if (addr < 0 || n < 0 || (addr & 3) != 0) return false;
    if (n == 0) return true;
    int64_t first = addr, last = addr + (n - 1) * s * 4;
    int64_t low = first < last ? first : last, high = first < last ? last : first;
    return low >= 0 && high + values * 4 <= int64_t(m->memorySize);
}

int32_t addResource(RisMachine *m, TaDSPRelease release, void *argument) {
    int32_t index = taDSPAddResource(resourcesOf(m), release, argument);
    if (index < 0) {
        release(argument);
        return index;
    }
    return result(m, uint32_t(index));
}

int32_t intBiquadNew(RisMachine *m) {
    if (risStackCount(m) < 4) return result(m, RIS_STACK_UNDERFLOW);
    int32_t rate = int32_t(risStackPop(m));
    if (rate < 1) return TA_ERR_SAMPLE_RATE;
    SFBiquadState *s = (SFBiquadState *)taMalloc(sizeof(SFBiquadState));
    if (s == NULL) return TA_ERR_NO_MEMORY;
    memset(s, 0, sizeof *s);
    s->rate = rate;
    return addResource(m, releaseBiquad, s);
}

int32_t intBiquadProcess(RisMachine *m) {
    TA_ARGS(4);
    SFBiquadState *s = (SFBiquadState *)resource(m, a[0], releaseBiquad);
    if (s == NULL) return TA_DSP_BAD_RESOURCE;
    if (!floatsInside(m, a[1], a[2], a[3], 1)) return RIS_BAD_ADDRESS;
    sf_biquad_process(s, (float *)(m->memory + a[1]), int32_t(a[2]), int32_t(a[3]));
    return result(m, 0);
}

int32_t intBiquadReset(RisMachine *m) {
    TA_ARGS(1);
    SFBiquadState *s = (SFBiquadState *)resource(m, a[0], releaseBiquad);
    if (s == NULL) return TA_DSP_BAD_RESOURCE;
    sf_state_reset(s);
    return result(m, 0);
}

template <void (*Design)(SFBiquadState *, float, float)>
int32_t intBiquadDesign2(RisMachine *m) {
    TA_ARGS(3);
    SFBiquadState *s = (SFBiquadState *)resource(m, a[0], releaseBiquad);
    if (s == NULL) return TA_DSP_BAD_RESOURCE;
    Design(s, asFloat(a[1]), asFloat(a[2]));
    return result(m, 0);
}

template <void (*Design)(SFBiquadState *, float, float, float)>
int32_t intBiquadDesign3(RisMachine *m) {
    TA_ARGS(4);
    SFBiquadState *s = (SFBiquadState *)resource(m, a[0], releaseBiquad);
    if (s == NULL) return TA_DSP_BAD_RESOURCE;
    Design(s, asFloat(a[1]), asFloat(a[2]), asFloat(a[3]));
    return result(m, 0);
}

int32_t intReverbNew(RisMachine *m) {
    if (risStackCount(m) < 32) return result(m, RIS_STACK_UNDERFLOW);
    uint32_t a[8];
    popArgs(m, a, 8);
    int32_t rate = int32_t(a[0]), channels = int32_t(a[1]);
    size_t size = fv_rm_size(rate);
    if (size == 0) return TA_ERR_SAMPLE_RATE;
    if (channels < 1) return TA_ERR_SPEAKER_LAYOUT;
    FVReverb *rv = (FVReverb *)taMalloc(size);
    if (rv == NULL) return TA_ERR_NO_MEMORY;
    fv_rm_init(rv, rate, channels, asFloat(a[2]), asFloat(a[3]), asFloat(a[4]), asFloat(a[5]),
               asFloat(a[6]), asFloat(a[7]));
    return addResource(m, releaseReverb, rv);
}

int32_t intReverbProcess(RisMachine *m) {
    TA_ARGS(4);
    FVReverb *rv = (FVReverb *)resource(m, a[0], releaseReverb);
    if (rv == NULL) return TA_DSP_BAD_RESOURCE;
    if (!floatsInside(m, a[1], a[2], a[3], rv->channels)) return RIS_BAD_ADDRESS;
    fv_rm_process(rv, (float *)(m->memory + a[1]), int32_t(a[2]), int32_t(a[3]));
    return result(m, 0);
}

int32_t intReverbMute(RisMachine *m) {
    TA_ARGS(1);
    FVReverb *rv = (FVReverb *)resource(m, a[0], releaseReverb);
    if (rv == NULL) return TA_DSP_BAD_RESOURCE;
    fv_rm_mute(rv);
    return result(m, 0);
}

template <void (*Set)(FVReverb *, float)>
int32_t intReverbSet(RisMachine *m) {
    TA_ARGS(2);
    FVReverb *rv = (FVReverb *)resource(m, a[0], releaseReverb);
    if (rv == NULL) return TA_DSP_BAD_RESOURCE;
    Set(rv, asFloat(a[1]));
    return result(m, 0);
}

}  // namespace

TaDSPInterrupt taDSPInterruptCallbacks[256] = {
    /* 0 */ intEnterFrame, intLeaveFrame, NULL, NULL, NULL, NULL, NULL, NULL,
    /* 8 */ NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
    /* 16 */ intUnary<fCos>, intUnary<fSin>, intUnary<fTan>, intUnary<fAcos>, intUnary<fAsin>,
    /* 21 */ intUnary<fAtan>, intBinary<fAtan2>, intUnary<fCosh>, intUnary<fSinh>,
    /* 25 */ intUnary<fTanh>, intUnary<fExp>, intUnary<fLog>, intUnary<fLog10>,
    /* 29 */ intBinary<fPow>, intUnary<fSqrt>, intBinary<fMod>, intUnary<fFloor>,
    /* 33 */ intUnary<fCeil>, intUnary<fRound>, intFabs, intIabs, intUnary<fSign>, intIsign,
    /* 39 */ intBinary<fMin>, intMinU, intMinS, intBinary<fMax>, intMaxU, intMaxS,
    /* 45 */ NULL, NULL, NULL,
    /* 48 */ NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
    /* 56 */ NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
    /* 64 */ NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
    /* 72 */ NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
    /* 80 */ NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
    /* 88 */ NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
    /* 96 */ intBiquadNew, intBiquadProcess, intBiquadReset, intBiquadDesign2<sf_lowpass>,
    /* 100 */ intBiquadDesign2<sf_highpass>, intBiquadDesign2<sf_bandpass>,
    /* 102 */ intBiquadDesign2<sf_notch>, intBiquadDesign3<sf_peaking>,
    /* 104 */ intBiquadDesign2<sf_allpass>, intBiquadDesign3<sf_lowshelf>,
    /* 106 */ intBiquadDesign3<sf_highshelf>, NULL,
    /* 108 */ NULL, NULL, NULL, NULL,
    /* 112 */ intReverbNew, intReverbProcess, intReverbMute, intReverbSet<fv_rm_setroomsize>,
    /* 116 */ intReverbSet<fv_rm_setdamp>, intReverbSet<fv_rm_setwet>,
    /* 118 */ intReverbSet<fv_rm_setdry>, intReverbSet<fv_rm_setwidth>,
    /* 120 */ intReverbSet<fv_rm_setmode>,
    // 121 to 255: empty
};

bool taDSPDispatchInterrupt(RisMachine *machine, uint32_t number) {
    TaDSPInterrupt routine = taDSPInterruptCallbacks[number % 256];
    int32_t rc = routine ? routine(machine) : RIS_INTERRUPT_FAILED;
    if (rc == 0) return true;
    machine->registers[0] = uint32_t(rc);
    return false;
}

int32_t taDSPInitResources(TaDSPResourceList *list) {
    list->entries = (TaDSPResource *)taMalloc(4 * sizeof(TaDSPResource));
    if (list->entries == NULL) return TA_ERR_NO_MEMORY;
    list->capacity = 4;
    list->count = 1;
    list->entries[0].release = NULL;
    list->entries[0].argument = NULL;
    return 0;
}

void taDSPFreeResources(TaDSPResourceList *list) {
    for (int32_t i = 1; i < list->count; ++i)
        list->entries[i].release(list->entries[i].argument);
    taFree(list->entries);
    list->entries = NULL;
    list->count = list->capacity = 0;
}

int32_t taDSPAddResource(TaDSPResourceList *list, TaDSPRelease release, void *argument) {
    if (list == NULL) return TA_ERR_NULL;
    if (list->count >= list->capacity) {
        if (list->capacity >= TA_DSP_MAX_RESOURCES) return TA_ERR_NO_MEMORY;
        int32_t capacity = list->capacity < 1 ? 4 : list->capacity * 2;
        if (capacity > TA_DSP_MAX_RESOURCES) capacity = TA_DSP_MAX_RESOURCES;
        TaDSPResource *grown =
            (TaDSPResource *)taRealloc(list->entries, sizeof(TaDSPResource) * size_t(capacity));
        if (grown == NULL) return TA_ERR_NO_MEMORY;
        list->entries = grown;
        list->capacity = capacity;
    }
    list->entries[list->count].release = release;
    list->entries[list->count].argument = argument;
    return list->count++;
}

int32_t taGetDSPVersion(void) { return 0; }

const char *taGetDSPErrorString(int32_t code) {
    switch (code) {
    case 0: return "No error";
    case 1: return "Signal processor is not responding";
    case 2: return "Signal processor program encountered an unknown opcode";
    case 3: return "Signal processor program encountered an unsupported opcode";
    case 4: return "Signal processor tried to access an invalid register";
    case 5: return "Signal processor error occurred while processing an interrupt";
    case 6: return "Signal processor stack overflow";
    case 7: return "Signal processor stack underflow";
    case 8: return "Signal processor tried to access an invalid memory address";
    case 9: return "Signal processor returned an error code or bad value";
    case 10: return "Signal processor tried to divide by zero";
    case 11: return "Signal processor referred to a missing resource or one of another kind";
    default: return "Not a DSP error code";
    }
}

const char *taGetDSPRoutineName(int32_t kind) {
    switch (kind) {
    case 0: return "Initializer Routine";
    case 1: return "Initializer Message Processor";
    case 2: return "Main Message Processor";
    case 3: return "Main Routine";
    default: return "Not a DSP Routine";
    }
}

int32_t taSetDSP(TaMachine *machine, uint32_t programLength, const void *program,
                 uint32_t stackSize, uint32_t initWordCount, const uint32_t *initWords) {
    if (machine == NULL || program == NULL || (initWordCount != 0 && initWords == NULL))
        return TA_ERR_NULL;
    if (machine->destination == NULL) return TA_ERR_NOT_DESTINATION;
    TaSink *sink = machine->sink;
    // Sizes are added at full width, so that no length can wrap the total below the limit.
    const uint64_t width = uint64_t(sink->soundModel->frameWidth);
    const uint64_t chunk = uint64_t(sink->chunkFrames);
    const uint32_t align = (4 - programLength % 4) % 4;
    const uint64_t buffer = 4 * width * chunk;
    if (uint64_t(programLength) + align + buffer + stackSize > RIS_MAX_MEMORY)
        return TA_ERR_DSP_TOO_LARGE;

    TaDSP *d = (TaDSP *)taMalloc(sizeof(TaDSP));
    if (d == NULL) return TA_ERR_NO_MEMORY;
    memset(d, 0, sizeof *d);
    d->machine = risNewVM(program, programLength, uint32_t(align + buffer), stackSize);
    if (d->machine == NULL || taDSPInitResources(&d->resources) != 0) {
        risDeleteVM(d->machine);
        taFree(d);
        return TA_ERR_NO_MEMORY;
    }
    risOnInterrupt(d->machine, taDSPDispatchInterrupt);
    d->machine->user = &d->resources;
    d->bufferAddress = uint16_t(programLength + align);
    d->bufferFloats = uint32_t(width * chunk);
    d->func.destination = machine->destination;
    d->func.userData = d;
    d->func.pull = dspPull;
    d->func.change = dspChange;
    d->func.release = dspRelease;
    if (initWordCount > 0) {
        d->initMessage = newMessage(d, initWordCount, initWords);
        if (d->initMessage == NULL) {
            freeDSP(d);
            return TA_ERR_NO_MEMORY;
        }
    }

    int32_t e = taLock();
    if (e != 0) {
        freeDSP(d);
        return e;
    }
    if (taSinkHasStream(sink)) initialise(d, sink);
    TaDestination *dest = machine->destination;
    TaDestinationFunc *previous = dest->callerFunc;
    dest->callerFunc = &d->func;
    e = taPost(sink, taDestinationChangeFunc, &d->func);
    if (e == TA_ERR_NO_MEMORY) {
        // The request never left: the previous program stays.
        if (taLock() == 0) {
            if (dest->callerFunc == &d->func) dest->callerFunc = previous;
            taUnlock();
        }
        freeDSP(d);
    }
    return e;
}

int32_t taSendDSPMessage(TaMachine *machine, size_t count, const uint32_t *words) {
    if (machine == NULL || (words == NULL && count != 0)) return TA_ERR_NULL;
    if (machine->destination == NULL) return TA_ERR_NOT_DESTINATION;
    int32_t e = taLock();
    if (e != 0) return e;
    TaDSP *d;
    e = callerDSP(machine, &d);
    if (e != 0 || d->published != NULL) {
        int32_t u = taUnlock();
        return e != 0 ? e : u;
    }
    TaDSPMessage *msg = newMessage(d, count, words);
    if (msg == NULL) {
        taUnlock();
        return TA_ERR_NO_MEMORY;
    }
    e = taPost(machine->sink, appendMessage, msg);
    if (e == TA_ERR_NO_MEMORY) taFree(msg);
    return e;
}

int32_t taGetDSPError(TaMachine *machine, uint8_t *routine, uint32_t *registers,
                      uint8_t *traceCount, uint16_t *trace) {
    if (traceCount) *traceCount = 0;
    if (machine == NULL) return TA_ERR_NULL;
    if (machine->destination == NULL) return TA_ERR_NOT_DESTINATION;
    int32_t e = taLock();
    if (e != 0) return e;
    TaDSP *d;
    e = callerDSP(machine, &d);
    if (e != 0) {
        taUnlock();
        return e;
    }
    int32_t code = 0;
    const TaDSPErrorReport *r = d->published;
    if (r != NULL) {
        code = r->code;
        if (routine) *routine = uint8_t(r->routine);
        if (registers) memcpy(registers, r->registers, sizeof r->registers);
        if (traceCount) *traceCount = r->traceCount;
        if (trace) memcpy(trace, r->trace, sizeof(uint16_t) * r->traceCount);
    }
    e = taUnlock();
    return e != 0 ? e : code;
}
