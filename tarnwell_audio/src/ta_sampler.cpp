// Samplers: queues of PCM clips played one after another at a variable rate, with optional linear
// interpolation, looping from a loop start and an optional (ramping) channel matrix.
#include "tarnwell_audio/src/ta_internal.h"
#include "tarnwell_audio/src/ta_testing.h"

#ifdef _WIN32
#include <malloc.h>  // alloca
#else
#include <alloca.h>
#endif
#include <cmath>
#include <new>
#include <string.h>

// Source tag printed in the assertion messages of this file.
static const char TA_SAMPLER_SRC[] = "src/ta_sampler";

// Only prints when the condition is false and then carries on; the queue checks that use it are
// diagnostic and never stop the audio thread.
#define TA_SAMPLER_ASSERT(condition, text, line)                                                   \
    do {                                                                                            \
        if (!(condition)) TA_PRINT("Assertion " text " failed @ %s : %d\n", TA_SAMPLER_SRC, line);  \
    } while (0)

// Largest advance of the position per output frame, in clip frames; bounds the work of one frame
// whatever rates a caller combines.
static const double TA_MAX_STEP = 1048576.0;

// ---------------------------------------------------------------------------------------------
// Sample decoding

static inline float taDecodeF32(const uint8_t* p) {
    // memcpy reads the four bytes regardless of their alignment in the clip buffer and without
    // breaking strict aliasing.
    float v;
    memcpy(&v, p, 4);
    return v;
}
static inline float taDecodeI32(const uint8_t* p) {
    int32_t v;
    memcpy(&v, p, 4);
    // Scales by 2^-31, so INT32_MIN maps to -1.0 and INT32_MAX to just below 1.0.
    return (float)v * (1.0f / 2147483648.0f);
}
static inline float taDecodeI24(const uint8_t* p) {
    // The three little-endian bytes go into the top three bytes of a 32-bit word, so the third
    // byte's sign bit becomes the word's sign and the int32 scale applies; bytes 00 00 80 give
    // 0x80000000, which is -1.0.
    int32_t v = (int32_t)(((uint32_t)p[0] << 8) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 24));
    return (float)v * (1.0f / 2147483648.0f);
}
static inline float taDecodeI16(const uint8_t* p) {
    int16_t v;
    memcpy(&v, p, 2);
    // 16-bit: -32768 gives -1.0 and 32767 gives 32767/32768.
    return (float)v * (1.0f / 32768.0f);
}
static inline float taDecodeI8(const uint8_t* p) {
    return (float)(int8_t)p[0] * (1.0f / 128.0f);
}
static inline float taDecodeU8(const uint8_t* p) {
    // Offset binary: 128 is silence, 0 gives -1.0 and 255 gives 127/128.
    return (float)((int32_t)p[0] - 128) * (1.0f / 128.0f);
}

// Picks the decoder at compile time, so the fast render loops have no per-sample format switch;
// any F other than the five named formats decodes as unsigned 8-bit.
template <int F>
static inline float taDecode(const uint8_t* p) {
    if constexpr (F == TA_FORMAT_FLOAT32) return taDecodeF32(p);
    else if constexpr (F == TA_FORMAT_INT32) return taDecodeI32(p);
    else if constexpr (F == TA_FORMAT_INT24) return taDecodeI24(p);
    else if constexpr (F == TA_FORMAT_INT16) return taDecodeI16(p);
    else if constexpr (F == TA_FORMAT_INT8) return taDecodeI8(p);
    else return taDecodeU8(p);
}

// Decodes the first count samples of frame p of a clip.
static void taDecodeFrame(const TaClip* clip, size_t p, int count, float* out) {
    const size_t size = (size_t)clip->bytesPerSample;
    // Samples are interleaved, so frame p starts at p * channels * bytesPerSample; for example,
    // stereo 16-bit frame 10 starts at byte 40. count must not exceed the clip's channels, and the
    // callers pass a minimum for that.
    const uint8_t* s = clip->data + p * (size_t)clip->channels * size;
    // The switch sits outside the per-sample loop, so the format is tested once per frame. The
    // default case also covers formats that are not listed.
    switch (clip->format) {
    case TA_FORMAT_FLOAT32: for (int k = 0; k < count; k++) out[k] = taDecodeF32(s + k * size); break;
    case TA_FORMAT_INT32: for (int k = 0; k < count; k++) out[k] = taDecodeI32(s + k * size); break;
    case TA_FORMAT_INT24: for (int k = 0; k < count; k++) out[k] = taDecodeI24(s + k * size); break;
    case TA_FORMAT_INT16: for (int k = 0; k < count; k++) out[k] = taDecodeI16(s + k * size); break;
    case TA_FORMAT_INT8: for (int k = 0; k < count; k++) out[k] = taDecodeI8(s + k * size); break;
    default: for (int k = 0; k < count; k++) out[k] = taDecodeU8(s + k * size); break;
    }
}

// ---------------------------------------------------------------------------------------------
// Queue (audio side) and hand-back (dispatcher side)

static void taSamplerAppend(TaSampler* s, TaClip* clip) {
    // Tail insert into the doubly linked queue. The asserts check that head and tail are either
    // both NULL or both set.
    clip->next = NULL;
    clip->prev = s->tail;
    if (s->tail != NULL) {
        TA_SAMPLER_ASSERT(s->head != NULL, "sampler->head != NULL", 67);
        s->tail->next = clip;
    } else {
        TA_SAMPLER_ASSERT(s->head == NULL, "sampler->head == NULL", 72);
        s->head = clip;
    }
    s->tail = clip;
}

static void taSamplerUnlink(TaSampler* s, TaClip* clip) {
    if (clip->prev != NULL) {
        TA_SAMPLER_ASSERT(s->head != clip, "sampler->head != clip", 85);
        clip->prev->next = clip->next;
    } else {
        TA_SAMPLER_ASSERT(s->head == clip, "sampler->head == clip", 90);
        s->head = clip->next;
    }
    if (clip->next != NULL) {
        TA_SAMPLER_ASSERT(s->tail != clip, "sampler->tail != clip", 96);
        clip->next->prev = clip->prev;
    } else {
        TA_SAMPLER_ASSERT(s->tail == clip, "sampler->tail == clip", 101);
        s->tail = clip->prev;
    }
    // Clearing both links turns the unlinked clip into a one-element chain, so taGiveBackClips,
    // which follows next until NULL, frees only this clip and not the rest of the queue.
    clip->prev = NULL;
    clip->next = NULL;
}

// Dispatcher: gives a chain of clips back to their owners.
static void taGiveBackClips(TaSink* sink, void* argument) {
    (void)sink;
    TaClip* clip = (TaClip*)argument;
    while (clip != NULL) {
        // next is read before the callback runs and before the clip is freed.
        TaClip* next = clip->next;
        TaSampler* s = clip->sampler;
        // Guarded so the caller-side count cannot wrap below zero.
        if (s->queueSize > 0) s->queueSize--;
        // The owner gets its data pointer back and may free or reuse the buffer.
        if (clip->callback != NULL) clip->callback(clip->data, clip->argument);
        taFree(clip);
        clip = next;
    }
}

// Dispatcher: the audio thread found nothing to play.
static void taSamplerStopped(TaSink* sink, void* argument) {
    (void)sink;
    ((TaSampler*)argument)->stateCaller = TA_STOPPED;
}

// Dispatcher: the queue has played out (the audio thread has counted the last clip).
static void taSamplerFinished(TaSink* sink, void* argument) {
    (void)sink;
    ((TaSampler*)argument)->stateCaller = TA_STOPPED;
}

// Audio thread: stops playback, keeping the queue.
static void taSamplerHalt(TaSink* sink, TaSampler* s) {
    // A repeated stop does not deactivate the source a second time. current is kept, but a later
    // start from the stopped state resets it to head.
    if (s->stateAudio != TA_STOPPED) {
        taSourceDeactivate(sink, &s->source);
        s->stateAudio = TA_STOPPED;
        s->position = 0.0;
    }
}

// ---------------------------------------------------------------------------------------------
// Rendering (audio thread)

// Moves past the end of the current clip (possibly several times); false when the queue played
// out and the sampler stopped.
static bool taSamplerAdvance(TaSink* sink, TaSampler* s) {
    // One step can cross several clips when it is longer than the clips that follow. guard allows
    // 2^21 + 1 crossings, then drops the position to the start of whatever clip is current.
    for (uint32_t guard = 0; s->position >= (double)s->current->frames; guard++) {
        if (guard > (1u << 21)) {
            s->position = 0.0;
            break;
        }
        TaClip* clip = s->current;
        // The overshoot past the end is carried into the next clip.
        s->position -= (double)clip->frames;
        // Read before a release clip is unlinked, because unlinking clears its next.
        TaClip* following = clip->next;
        const double oldRate = clip->sampleRate;
        // Release clips leave the queue once they have played and go back to their owner. Other
        // clips stay in the queue, so looping can replay them.
        if (clip->release) {
            taSamplerUnlink(s, clip);
            taSendDownMessage(sink, taGiveBackClips, clip);
        }
        if (following != NULL) {
            s->current = following;
            // The overshoot is rescaled by the rate ratio so that it covers the same time. For
            // example, 5 frames past a 44100 Hz clip become 5 * 48000 / 44100 ≈ 5.44 frames into a
            // 48000 Hz clip.
            s->position = s->position * following->sampleRate / oldRate;
            s->processed.fetch_add(1, std::memory_order_relaxed);
        } else if (s->loopingAudio && s->head != NULL) {
            // The overshoot in seconds, which is converted into whichever clip the loop lands on.
            const double leftover = s->position / oldRate;
            TaClip* target = s->head;
            double position = leftover * s->head->sampleRate;
            // The loop start in seconds is found by subtracting clip durations. With a 1.5 s loop
            // start, a 1 s head and a 2 s second clip, play goes to the second clip at (0.5 +
            // leftover) * rate. A loop start past the whole queue falls back to the head.
            if (s->loopStartAudio > 0.0) {
                double t = s->loopStartAudio;
                for (TaClip* c = s->head; c != NULL; c = c->next) {
                    double duration = (double)c->frames / c->sampleRate;
                    if (t < duration) {
                        target = c;
                        position = (t + leftover) * c->sampleRate;
                        break;
                    }
                    t -= duration;
                }
            }
            s->current = target;
            s->position = position;
            s->processed.fetch_add(1, std::memory_order_relaxed);
        } else {
            // The queue has played out and looping is off: playback stops on the audio side, the
            // clip is counted, and the dispatcher is told so the caller state becomes stopped.
            s->stateAudio = TA_STOPPED;
            s->position = 0.0;
            s->current = NULL;
            taSourceDeactivate(sink, &s->source);
            s->processed.fetch_add(1, std::memory_order_relaxed);
            taSendDownMessage(sink, taSamplerFinished, s);
            return false;
        }
        // The negated comparison also catches NaN.
        if (!(s->position < 9.0e15)) s->position = 0.0;  // extreme rate ratios
    }
    return true;
}

// Per-chunk constants shared by the generic and fast paths. The only state that changes during a
// chunk is the sampler's current clip and position, and the matrix values while they ramp.
typedef struct TaRenderContext {
    TaSink* sink;
    TaSampler* sampler;
    TaSoundModel* model;
    TaChannelMatrix* matrix;
    float* buffer;
    int32_t frames;
    int32_t width;      // W: the model's frame width, or the matrix rows
    double sinkRate;
    float gain0;
    float gainStep;     // per output frame
    // The rate factor at frame 0 of the chunk. The factor at frame i is rate0 + i * rateStep,
    // which taStep scales by clip rate / sink rate.
    double rate0;
    double rateStep;
    bool interpolate;
} TaRenderContext;

// Renders output frame i (decode, interpolate, mix) without advancing.
static void taRenderFrameGeneric(const TaRenderContext* x, int32_t i) {
    TaSampler* s = x->sampler;
    const TaClip* clip = s->current;
    float a[TA_MAX_MATRIX_ROWS], b[TA_MAX_MATRIX_ROWS];
    const double position = s->position;
    // Truncates to the frame index. The clamp keeps p a valid index if the position ever reaches
    // the clip's frame count.
    size_t p = (size_t)position;
    if (p >= clip->frames) p = clip->frames - 1;
    // With interpolation off, the fraction is 0, so the lower frame plays as it is.
    const float fraction = x->interpolate ? (float)(position - (double)p) : 0.0f;
    // The number of channels decoded is capped at the width, which is itself capped at
    // TA_MAX_MATRIX_ROWS, so a and b never overflow.
    int c = clip->channels < x->width ? clip->channels : x->width;
    taDecodeFrame(clip, p, c, a);
    if (fraction > 0.0f) {
        const TaClip* nc = NULL;
        size_t np = 0;
        // The interpolation partner is the next frame of this clip, else frame 0 of the next clip,
        // else the head when looping. The head is skipped when it is this same release clip,
        // because that clip leaves the queue when it ends. The loop start is not consulted here.
        if (p + 1 < clip->frames) {
            nc = clip;
            np = p + 1;
        } else if (clip->next != NULL) {
            nc = clip->next;
        } else if (s->loopingAudio && s->head != NULL && !(s->head == clip && clip->release)) {
            nc = s->head;
        }
        int cb = 0;
        if (nc != NULL) {
            // When the partner has more channels, c grows to its count (capped at the width) and
            // the new channels of a start at 0, so they fade in. For example, a mono clip followed
            // by a stereo one at width 2 gives c = 2 and a[1] = 0.
            if (nc->channels > c && c < x->width) {
                int grown = nc->channels < x->width ? nc->channels : x->width;
                for (int k = c; k < grown; k++) a[k] = 0.0f;
                c = grown;
            }
            // Channels the partner lacks are zeroed in b, so they fade out over the fraction.
            cb = nc->channels < c ? nc->channels : c;
            taDecodeFrame(nc, np, cb, b);
        }
        for (int k = cb; k < c; k++) b[k] = 0.0f;
        for (int k = 0; k < c; k++) a[k] = a[k] + (b[k] - a[k]) * fraction;
    }
    // The gain moves linearly across the chunk, from gain0 at frame 0.
    const float gain = x->gain0 + (float)i * x->gainStep;
    // Output frames are spaced by the model's frame width, whatever the matrix width is.
    float* out = x->buffer + (size_t)i * (size_t)x->model->frameWidth;
    // The model's mixer gets c decoded channels, plus the ramped matrix values when a matrix is
    // set.
    if (x->matrix != NULL) x->model->mixMatrix(x->model, c, x->matrix->current, a, out, gain);
    else x->model->mixFrame(x->model, c, NULL, a, out, gain);
}

static inline double taStep(const TaRenderContext* x, int32_t i, double clipRate) {
    // For example, rate 1.0 with a 22050 Hz clip and a 44100 Hz sink gives 0.5 clip frames per
    // output frame.
    double step = (x->rate0 + (double)i * x->rateStep) * clipRate / x->sinkRate;
    return step <= TA_MAX_STEP ? step : TA_MAX_STEP;  // also catches NaN
}

// Frames i.. of the chunk through the generic path, with a ramping matrix when deltas is set.
// Returns the next frame to render after a clip change, n at the end, -1 when the sampler stopped.
static int32_t taRunGeneric(const TaRenderContext* x, int32_t i, const float* deltas, int32_t deltaCount) {
    TaSampler* s = x->sampler;
    // Each frame is rendered at the current position before the position moves, so the step taken
    // after frame i applies to frame i + 1.
    for (; i < x->frames; i++) {
        taRenderFrameGeneric(x, i);
        const TaClip* clip = s->current;
        s->position += taStep(x, i, clip->sampleRate);
        bool changed = false;
        if (s->position >= (double)clip->frames) {
            if (!taSamplerAdvance(x->sink, s)) return -1;
            changed = true;
        }
        if (deltas != NULL) {
            float* current = x->matrix->current;
            // Each frame moves the matrix values by one delta toward the target.
            for (int32_t j = 0; j < deltaCount; j++) current[j] += deltas[j];
        }
        // Without a ramp, control returns after a clip change so the caller can choose the fast
        // path again for the new clip's format. A ramping matrix stays here for the whole chunk.
        if (changed && deltas == NULL) return i + 1;
    }
    return i;
}

// Fast path without a matrix for the two standard sound models (MODEL = frame width) and clip
// format F. Frames whose interpolation partner lies beyond the clip go through the generic path.
template <int F, int MODEL>
static int32_t taRunFast(const TaRenderContext* x, int32_t i) {
    // The clip's fields are cached for the loop. They stay valid only until the clip changes,
    // which is why the loop returns right after any advance.
    TaSampler* s = x->sampler;
    const TaClip* clip = s->current;
    const size_t size = (size_t)clip->bytesPerSample;
    const size_t frameBytes = size * (size_t)clip->channels;
    const uint8_t* data = clip->data;
    const size_t frames = clip->frames;
    const double clipFrames = (double)frames;
    // The stereo model decodes a second channel only from clips with at least two channels; a mono
    // clip feeds both outputs. The mono model uses the first channel only.
    const bool second = MODEL == 2 && clip->channels >= 2;
    const double clipRate = clip->sampleRate;
    const bool constantRate = x->rateStep == 0.0;
    // Computed once and used when the rate does not ramp within the chunk.
    const double constantStep = taStep(x, 0, clipRate);
    double position = s->position;
    float* out = x->buffer + (size_t)i * MODEL;
    for (; i < x->frames; i++, out += MODEL) {
        size_t p = (size_t)position;
        const float fraction = x->interpolate ? (float)(position - (double)p) : 0.0f;
        // The last frame with a fraction needs a partner from another clip, which only the generic
        // path finds. s->position is stored first because the generic path reads it from there.
        if (fraction > 0.0f && p + 1 >= frames) {
            s->position = position;
            taRenderFrameGeneric(x, i);
        } else {
            const uint8_t* f = data + p * frameBytes;
            float l = taDecode<F>(f);
            float r = second ? taDecode<F>(f + size) : l;
            if (fraction > 0.0f) {
                const uint8_t* g = f + frameBytes;
                float nl = taDecode<F>(g);
                float nr = second ? taDecode<F>(g + size) : nl;
                l = l + (nl - l) * fraction;
                r = second ? r + (nr - r) * fraction : l;
            }
            const float gain = x->gain0 + (float)i * x->gainStep;
            if constexpr (MODEL == 2) {
                // The fast path adds into the buffer, so other sources mixed into it are kept.
                out[0] += l * gain;
                out[1] += r * gain;
            } else {
                out[0] += gain / 1.0f * l;
            }
        }
        position += constantRate ? constantStep : taStep(x, i, clipRate);
        // The local position is written back before the advance, which works on s->position.
        if (position >= clipFrames) {
            s->position = position;
            if (!taSamplerAdvance(x->sink, s)) return -1;
            return i + 1;
        }
    }
    s->position = position;
    return i;
}

typedef int32_t (*TaFastRun)(const TaRenderContext* x, int32_t i);

// Indexed by [model kind - 1][format]: the first row is the mono model (one output per frame) and
// the second the stereo model; the columns instantiate the decoders for formats 0 to 5.
static const TaFastRun taFastRuns[2][6] = {
    {taRunFast<0, 1>, taRunFast<1, 1>, taRunFast<2, 1>, taRunFast<3, 1>, taRunFast<4, 1>, taRunFast<5, 1>},
    {taRunFast<0, 2>, taRunFast<1, 2>, taRunFast<2, 2>, taRunFast<3, 2>, taRunFast<4, 2>, taRunFast<5, 2>},
};

static TaSource* taSamplerRender(TaSink* sink, void* machine, int32_t n, float* buffer, float g0, float g1,
                                 double f0, double f1) {
    TaSampler* s = (TaSampler*)machine;
    // Captured before rendering, which may deactivate this source when the queue plays out.
    TaSource* next = s->source.activeNext;
    const double sinkRate = (double)sink->sampleRate;
    TaMachine* m = &s->machine;
    // The machine's ramps are updated even when nothing plays, so they keep pace with the sink.
    taUpdateGainRamp(m->gain, n, sinkRate);
    taUpdateFrequencyRamp(m->frequency, n, sinkRate);
    if (s->current == NULL || n <= 0) return next;

    TaRenderContext x;
    x.sink = sink;
    x.sampler = s;
    x.model = sink->soundModel;
    x.matrix = s->matrixAudio;
    x.buffer = buffer;
    x.frames = n;
    x.width = x.matrix != NULL ? x.matrix->rows : x.model->frameWidth;
    if (x.width > TA_MAX_MATRIX_ROWS) x.width = TA_MAX_MATRIX_ROWS;
    x.sinkRate = sinkRate;
    // The chunk's gain runs from G0 toward G1. With G0 = 0, G1 = 1 and n = 4, frames get 0, 0.25,
    // 0.5 and 0.75.
    const float G0 = g0 * m->gain[TA_RAMP_START], G1 = g1 * m->gain[TA_RAMP_CURRENT];
    x.gain0 = G0;
    x.gainStep = (G1 - G0) / (float)n;
    double R0 = f0 * m->frequency[TA_RAMP_START], R1 = f1 * m->frequency[TA_RAMP_CURRENT];
    // While paused, the rate is 0, so the position holds; frames are still rendered at the held
    // position.
    if (s->stateAudio == TA_PAUSED) R0 = R1 = 0.0;
    x.rate0 = R0;
    x.rateStep = (R1 - R0) / (double)n;
    // interpolationAudio is either all ones or 0; any non-zero value means interpolate.
    x.interpolate = s->interpolationAudio != 0;

    if (x.matrix != NULL) {
        TaChannelMatrix* matrix = x.matrix;
        const int32_t count = matrix->rows * matrix->columns;
        float* deltas = NULL;
        // A non-zero remaining time means the matrix is ramping. The deltas live on the stack for
        // this chunk only, and their size is rows * columns.
        if (matrix->remaining != 0.0) {
            deltas = (float*)alloca(sizeof(float) * (size_t)count);
            const double chunkTime = (double)n / sinkRate;
            // The ramp ends within this chunk: the deltas reach the target in n frames, and -1
            // marks the ramp as done.
            if (matrix->remaining <= chunkTime) {
                for (int32_t j = 0; j < count; j++)
                    deltas[j] = (matrix->target[j] - matrix->current[j]) / (float)n;
                matrix->remaining = -1.0;
            } else {
                // Otherwise the deltas are scaled to the frames left in the ramp. For example, 0.1
                // s at 48000 Hz is 4800 frames, so a 480-frame chunk moves a tenth of the way and
                // leaves 0.09 s.
                const float frames = (float)(sinkRate * matrix->remaining);
                for (int32_t j = 0; j < count; j++) deltas[j] = (matrix->target[j] - matrix->current[j]) / frames;
                matrix->remaining -= chunkTime;
            }
        }
        // If the sampler stops mid-chunk, the matrix is left where the ramp reached.
        if (taRunGeneric(&x, 0, deltas, count) < 0) return next;
        // After the last ramp step, current is set exactly to target, so rounding left by the
        // summed deltas does not persist. When there is no ramp, current and target are the same
        // array.
        if (matrix->remaining < 0.0 && matrix->current != matrix->target)
            memcpy(matrix->current, matrix->target, sizeof(float) * (size_t)count);
        return next;
    }

    // The fast paths apply only when the model's mixer is one of the two standard functions; any
    // other model renders through the generic path.
    const int modelKind = x.model->mixFrame == taStereoMixFrame ? 2 : (x.model->mixFrame == taMonoMixFrame ? 1 : 0);
    for (int32_t i = 0; i < n;) {
        const int32_t format = s->current->format;
        // Each run returns the next frame to render or -1. The loop chooses again after each clip
        // change until the chunk is full or the sampler stops.
        if (modelKind != 0 && format >= 0 && format <= 5) i = taFastRuns[modelKind - 1][format](&x, i);
        else i = taRunGeneric(&x, i, NULL, 0);
        if (i < 0) break;
    }
    return next;
}

// ---------------------------------------------------------------------------------------------
// Handlers (audio thread)

static void taSamplerAppendHandler(TaSink* sink, void* argument) {
    (void)sink;
    TaClip* clip = (TaClip*)argument;
    // The queue is changed only on the audio thread. The caller side tracks just the count.
    taSamplerAppend(clip->sampler, clip);
}

static void taSamplerStart(TaSink* sink, TaSampler* s, bool restart) {
    // With an empty queue, the dispatcher is told the sampler stopped and the audio state is left
    // as it is.
    if (s->head == NULL) {
        taSendDownMessage(sink, taSamplerStopped, s);
        return;
    }
    switch (s->stateAudio) {
    case TA_STOPPED:
        s->current = s->head;
        s->position = 0.0;
        taSourceActivate(sink, &s->source);
        break;
    case TA_PLAYING:
        if (restart) {
            s->current = s->head;
            s->position = 0.0;
        }
        break;
    // A paused sampler resumes at its position even for a restart request.
    default:  // paused: resume where it was
        break;
    }
    s->stateAudio = TA_PLAYING;
}

static void taSamplerPlayHandler(TaSink* sink, void* argument) {
    taSamplerStart(sink, (TaSampler*)argument, true);
}

static void taSamplerEnsureHandler(TaSink* sink, void* argument) {
    taSamplerStart(sink, (TaSampler*)argument, false);
}

static void taSamplerStopHandler(TaSink* sink, void* argument) {
    taSamplerHalt(sink, (TaSampler*)argument);
}

static void taSamplerPauseHandler(TaSink* sink, void* argument) {
    (void)sink;
    TaSampler* s = (TaSampler*)argument;
    // Pause and resume change only the expected state, so repeated requests do nothing.
    if (s->stateAudio == TA_PLAYING) s->stateAudio = TA_PAUSED;
}

static void taSamplerResumeHandler(TaSink* sink, void* argument) {
    (void)sink;
    TaSampler* s = (TaSampler*)argument;
    if (s->stateAudio == TA_PAUSED) s->stateAudio = TA_PLAYING;
}

static void taSamplerClearHandler(TaSink* sink, void* argument) {
    TaSampler* s = (TaSampler*)argument;
    // Playback is halted first. The whole queue is then handed back to the dispatcher in one
    // message, and current is cleared so the render returns early.
    taSamplerHalt(sink, s);
    s->current = NULL;
    if (s->head != NULL) {
        TaClip* chain = s->head;
        s->head = NULL;
        s->tail = NULL;
        taSendDownMessage(sink, taGiveBackClips, chain);
    }
}

static void taSamplerLoopOnHandler(TaSink* sink, void* argument) {
    (void)sink;
    ((TaSampler*)argument)->loopingAudio = 1;
}

static void taSamplerLoopOffHandler(TaSink* sink, void* argument) {
    (void)sink;
    ((TaSampler*)argument)->loopingAudio = 0;
}

static void taSamplerInterpolationOnHandler(TaSink* sink, void* argument) {
    (void)sink;
    ((TaSampler*)argument)->interpolationAudio = ~(uint64_t)0;
}

static void taSamplerInterpolationOffHandler(TaSink* sink, void* argument) {
    (void)sink;
    ((TaSampler*)argument)->interpolationAudio = 0;
}

// A request allocated for each call. The audio thread copies the seconds and hands the request
// back for freeing.
typedef struct TaLoopStartRequest {
    TaSampler* sampler;
    double seconds;
} TaLoopStartRequest;

static void taSamplerLoopStartHandler(TaSink* sink, void* argument) {
    TaLoopStartRequest* r = (TaLoopStartRequest*)argument;
    r->sampler->loopStartAudio = r->seconds;
    taSendDownMessage(sink, taDeferredFree, r);
}

typedef struct TaSeekRequest {
    TaSampler* sampler;
    double seconds;
    uint8_t reset;
} TaSeekRequest;

// Dispatcher: a seek has been applied, whichever way it went; a reset is no longer pending.
static void taSamplerSeekDone(TaSink* sink, void* argument) {
    (void)sink;
    TaSeekRequest* r = (TaSeekRequest*)argument;
    // Only a reset seek clears the pending flag; while it is set, taGetProcessedClips reports 0.
    if (r->reset) r->sampler->resetPending = 0;
    taFree(r);
}

static void taSamplerSeekHandler(TaSink* sink, void* argument) {
    TaSeekRequest* r = (TaSeekRequest*)argument;
    TaSampler* s = r->sampler;
    // The count restarts where the seek applies, on the thread that counts: no clip finished
    // after the seek is lost, none finished before it survives.
    if (r->reset) s->processed.exchange(0, std::memory_order_relaxed);
    if (s->head == NULL) {
        taSendDownMessage(sink, taSamplerSeekDone, r);
        taSendDownMessage(sink, taSamplerStopped, s);
        return;
    }
    // Clip durations are subtracted until a clip is longer than what is left. A 2.5 s seek over a
    // 1 s and a 2 s clip lands 1.5 s into the second clip.
    double remaining = r->seconds;
    TaClip* found = NULL;
    for (TaClip* c = s->head; c != NULL; c = c->next) {
        double duration = (double)c->frames / c->sampleRate;
        if (duration > remaining) {
            found = c;
            break;
        }
        remaining -= duration;
    }
    if (found != NULL) {
        s->current = found;
        s->position = remaining * found->sampleRate;
        // remaining * rate can round onto the frame count; nextafter toward 0 keeps the position
        // just inside the clip.
        if (!(s->position < (double)found->frames)) s->position = std::nextafter((double)found->frames, 0.0);
    } else if (s->loopingAudio) {
        s->current = s->head;
        s->position = 0.0;
    } else {
        // A seek past the end without looping stops the sampler. The dispatcher gets the seek
        // completion and the stop, in that order.
        s->position = 0.0;
        s->current = NULL;
        if (s->stateAudio != TA_STOPPED) taSourceDeactivate(sink, &s->source);
        s->stateAudio = TA_STOPPED;
        taSendDownMessage(sink, taSamplerSeekDone, r);
        taSendDownMessage(sink, taSamplerStopped, s);
        return;
    }
    // A seek starts playback from stopped and also turns paused into playing.
    if (s->stateAudio == TA_STOPPED) taSourceActivate(sink, &s->source);
    s->stateAudio = TA_PLAYING;
    taSendDownMessage(sink, taSamplerSeekDone, r);
}

static void taSamplerMatrixHandler(TaSink* sink, void* argument) {
    TaChannelMatrix* matrix = (TaChannelMatrix*)argument;
    TaSampler* s = matrix->sampler;
    TaChannelMatrix* old = s->matrixAudio;
    // For a ramp, current starts from the old matrix's values wherever the shapes overlap and from
    // 0 elsewhere, so the ramp begins from what was heard. For example, going from one row to two
    // starts the second row at 0.
    if (matrix->remaining != 0.0) {
        const int32_t columns = matrix->columns;
        if (old == NULL) {
            // Nothing to ramp from: the matrix applies at once.
            TA_PRINT("Assertion tmp != NULL failed @ %s : %d\n", TA_SAMPLER_SRC, 412);
            memcpy(matrix->current, matrix->target, sizeof(float) * (size_t)(matrix->rows * columns));
            matrix->remaining = 0.0;
        } else {
            for (int32_t r = 0; r < matrix->rows; r++) {
                for (int32_t k = 0; k < columns; k++) {
                    matrix->current[r * columns + k] =
                        (r < old->rows && k < old->columns) ? old->current[r * old->columns + k] : 0.0f;
                }
            }
        }
    }
    s->matrixAudio = matrix;
    // The replaced matrix is freed by the dispatcher, not on the audio thread.
    if (old != NULL) taSendDownMessage(sink, taDeferredFree, old);
}

static void taSamplerMatrixClearHandler(TaSink* sink, void* argument) {
    TaSampler* s = (TaSampler*)argument;
    TaChannelMatrix* old = s->matrixAudio;
    s->matrixAudio = NULL;
    if (old != NULL) taSendDownMessage(sink, taDeferredFree, old);
}

// Dispatcher (after deletion, or when the sampler's parent is torn down): gives every queued
// clip back and frees the sampler.
static void taSamplerRelease(TaSink* sink, void* machine) {
    TaSampler* s = (TaSampler*)machine;
    TaClip* chain = s->head;
    s->head = NULL;
    s->tail = NULL;
    s->current = NULL;
    taGiveBackClips(sink, chain);
    // The audio matrix may be the same allocation as the caller's latest matrix; it is freed only
    // once in that case.
    if (s->matrixAudio != NULL && s->matrixAudio != s->matrixCaller) taFree(s->matrixAudio);
    taFree(s->matrixCaller);
    // processed was built with placement new in taNewSampler, so it is destroyed explicitly before
    // the raw memory is freed.
    s->processed.~atomic();
    taFree(s);
}

static void taSamplerDeleteHandler(TaSink* sink, void* argument) {
    TaSampler* s = (TaSampler*)argument;
    // Playback is halted on the audio thread first. The sampler is freed later on the dispatcher,
    // so the machine pointer must not be used after deletion.
    taSamplerHalt(sink, s);
    taSendDownMessage(sink, taSamplerRelease, s);
}

// ---------------------------------------------------------------------------------------------
// Interface

static int32_t taCheckSampler(TaMachine* machine) {
    if (machine == NULL) return TA_ERR_NULL;
    // A machine is a sampler exactly when its delete function is taDeleteSampler.
    if (machine->deleteFunction != taDeleteSampler) return TA_ERR_MACHINE_TYPE;
    if (taDispatcher == NULL) return TA_ERR_NOT_INITIALIZED;
    return 0;
}

// Checks the machine is a sampler, then takes the engine lock; non-zero (nothing locked)
// on failure.
static int32_t taLockSampler(TaMachine* machine) {
    int32_t e = taCheckSampler(machine);
    if (e != 0) return e;
    return taLock();
}

// Locks and posts handler(sampler) after setting the caller state (when state >= 0).
static int32_t taSamplerPostSimple(TaMachine* machine, int32_t state, TaMessageFunc handler) {
    int32_t e = taLockSampler(machine);
    if (e != 0) return e;
    TaSampler* s = (TaSampler*)machine;
    // Pass a negative state to keep the caller state as it is.
    if (state >= 0) s->stateCaller = state;
    return taPost(machine->sink, handler, s);
}

int32_t taNewSampler(TaMachine** out, TaMachine* parent) {
    if (out == NULL || parent == NULL) return TA_ERR_NULL;
    if (parent->destination == NULL) return TA_ERR_NOT_DESTINATION;
    if (taDispatcher == NULL) return TA_ERR_NOT_INITIALIZED;
    TaSampler* s = (TaSampler*)taMalloc(sizeof(TaSampler));
    if (s == NULL) return TA_ERR_NO_MEMORY;
    // taMalloc returns raw memory, so the block is zeroed and the atomic counter is then
    // constructed in place.
    memset((void*)s, 0, sizeof(*s));
    new (&s->processed) std::atomic<size_t>(0);
    taInitMachine(&s->machine, s, NULL, &s->source, parent->sink, taDeleteSampler);
    taInitSource(&s->source, &s->machine, parent->destination, taSamplerRender, taSamplerRelease);
    s->matrixCaller = NULL;
    s->matrixAudio = NULL;
    s->head = s->tail = s->current = NULL;
    s->position = 0.0;
    s->loopStartAudio = 0.0;
    s->loopStartCaller = 0.0;
    s->stateCaller = TA_STOPPED;
    s->stateAudio = TA_STOPPED;
    s->queueSize = 0;
    s->resetPending = 0;
    s->loopingCaller = 0;
    s->loopingAudio = 0;
    // Interpolation is on by default on both the caller side and the audio side.
    s->interpolationCaller = 1;
    s->interpolationAudio = ~(uint64_t)0;
    int32_t e = taLock();
    if (e != 0) {
        taFree(s);
        return e;
    }
    *out = &s->machine;
    // out is set and the source is connected while the lock is held.
    taSourceConnect(&s->source);
    return taUnlock();
}

int32_t taDeleteSampler(TaMachine* machine) {
    int32_t e = taLockSampler(machine);
    if (e != 0) return e;
    TaSampler* s = (TaSampler*)machine;
    s->stateCaller = TA_STOPPED;
    // The source is disconnected under the lock before the delete is posted.
    taSourceDisconnect(&s->source);
    return taPost(machine->sink, taSamplerDeleteHandler, s);
}

int32_t taEnqueueClip(TaMachine* machine, int32_t release, TaClipCallback callback, void* argument, int32_t channels,
                      double sampleRate, int32_t format, int32_t nativeByteOrder, size_t frames, void* data) {
    int32_t e = taCheckSampler(machine);
    if (e != 0) return e;
    if (data == NULL) return TA_ERR_NULL;
    if (frames == 0) return TA_ERR_BUFFER_SIZE;
    if (channels < 1) return TA_ERR_SPEAKER_LAYOUT;
    // The negated test rejects 0, negative values and NaN; infinities are rejected separately.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) return TA_ERR_SAMPLE_RATE;
    const int32_t size = taGetSampleSize(format);
    if (size < 0) return TA_ERR_SAMPLE_FORMAT;
    // The byte count of the data must be representable.
    if (frames > SIZE_MAX / (size_t)channels / (size_t)size) return TA_ERR_BUFFER_SIZE;
    TaClip* clip = (TaClip*)taMalloc(sizeof(TaClip));
    if (clip == NULL) return TA_ERR_NO_MEMORY;
    clip->sampler = (TaSampler*)machine;
    clip->channels = channels;
    clip->sampleRate = sampleRate;
    clip->format = format;
    clip->bytesPerSample = size;
    clip->frames = frames;
    clip->data = (uint8_t*)data;
    clip->release = release != 0 ? 1 : 0;
    clip->callback = callback;
    clip->argument = argument;
    clip->prev = NULL;
    clip->next = NULL;
    // Byte swapping happens in place in the caller's buffer, before the clip is queued.
    if (nativeByteOrder == 0) taByteSwap(data, 1, size, (size_t)channels * frames);
    e = taLock();
    if (e != 0) {
        taFree(clip);
        return e;
    }
    // Counted on the caller side under the lock and decremented when the clip comes back in
    // taGiveBackClips.
    clip->sampler->queueSize++;
    return taPost(machine->sink, taSamplerAppendHandler, clip);
}

int32_t taPlay(TaMachine* sampler) {
    // Play rewinds a playing sampler to the head; taEnsurePlaying leaves a playing sampler where
    // it is.
    return taSamplerPostSimple(sampler, TA_PLAYING, taSamplerPlayHandler);
}

int32_t taEnsurePlaying(TaMachine* sampler) {
    return taSamplerPostSimple(sampler, TA_PLAYING, taSamplerEnsureHandler);
}

int32_t taStop(TaMachine* sampler) {
    return taSamplerPostSimple(sampler, TA_STOPPED, taSamplerStopHandler);
}

int32_t taClearClipQueue(TaMachine* sampler) {
    return taSamplerPostSimple(sampler, TA_STOPPED, taSamplerClearHandler);
}

static int32_t taSeek(TaMachine* machine, double seconds, uint8_t reset) {
    int32_t e = taCheckSampler(machine);
    if (e != 0) return e;
    TaSeekRequest* r = (TaSeekRequest*)taMalloc(sizeof(TaSeekRequest));
    if (r == NULL) return TA_ERR_NO_MEMORY;
    r->sampler = (TaSampler*)machine;
    r->seconds = seconds > 0.0 ? seconds : 0.0;  // negative and NaN become 0
    r->reset = reset;
    e = taLock();
    if (e != 0) {
        taFree(r);
        return e;
    }
    // The caller state is set to playing here; the seek handler can later report a stop through
    // the dispatcher.
    r->sampler->stateCaller = TA_PLAYING;
    if (reset) r->sampler->resetPending = 1;
    return taPost(machine->sink, taSamplerSeekHandler, r);
}

int32_t taPlayAt(TaMachine* sampler, double seconds) {
    return taSeek(sampler, seconds, 0);
}

int32_t taPlayReset(TaMachine* sampler, double seconds) {
    return taSeek(sampler, seconds, 1);
}

// Locks and, when the caller state is from, switches it to to and posts handler(sampler);
// any other state is left alone.
static int32_t taSamplerSwitchState(TaMachine* machine, int32_t from, int32_t to, TaMessageFunc handler) {
    int32_t e = taLockSampler(machine);
    if (e != 0) return e;
    TaSampler* s = (TaSampler*)machine;
    // The caller state is not in the from state: unlock and post nothing.
    if (s->stateCaller != from) return taUnlock();
    s->stateCaller = to;
    return taPost(machine->sink, handler, s);
}

int32_t taPause(TaMachine* machine) {
    return taSamplerSwitchState(machine, TA_PLAYING, TA_PAUSED, taSamplerPauseHandler);
}

int32_t taResume(TaMachine* machine) {
    return taSamplerSwitchState(machine, TA_PAUSED, TA_PLAYING, taSamplerResumeHandler);
}

int32_t taGetState(TaMachine* machine) {
    int32_t e = taLockSampler(machine);
    if (e != 0) return e;
    TaSampler* s = (TaSampler*)machine;
    // Only a playing sampler can have a pending finished or stopped message. Flushing the down
    // queue applies such messages before the state is read.
    if (s->stateCaller == TA_PLAYING) {
        int32_t f = taFlushDownQueue(machine->sink);
        if (f != 0) {
            taUnlock();
            return f;
        }
    }
    int32_t state = s->stateCaller;
    e = taUnlock();
    return e != 0 ? e : state;
}

int32_t taGetClipQueueSize(TaMachine* machine) {
    int32_t e = taLockSampler(machine);
    if (e != 0) return e;
    // The flush applies the pending hand-backs, so the count includes their decrements.
    int32_t f = taFlushDownQueue(machine->sink);
    if (f != 0) {
        taUnlock();
        return f;
    }
    size_t size = ((TaSampler*)machine)->queueSize;
    e = taUnlock();
    return e != 0 ? e : (int32_t)(size < (size_t)INT32_MAX ? size : (size_t)INT32_MAX);
}

int32_t taGetProcessedClips(TaMachine* machine) {
    int32_t e = taLockSampler(machine);
    if (e != 0) return e;
    int32_t f = taFlushDownQueue(machine->sink);
    if (f != 0) {
        taUnlock();
        return f;
    }
    TaSampler* s = (TaSampler*)machine;
    // While a reset seek is pending, 0 is reported, so counts from before the reset do not show.
    // Results are clamped to INT32_MAX.
    size_t count = s->resetPending ? 0 : s->processed.load(std::memory_order_acquire);
    e = taUnlock();
    return e != 0 ? e : (int32_t)(count < (size_t)INT32_MAX ? count : (size_t)INT32_MAX);
}

int32_t taSetLooping(TaMachine* machine, int32_t on) {
    int32_t e = taLockSampler(machine);
    if (e != 0) return e;
    TaSampler* s = (TaSampler*)machine;
    s->loopingCaller = on != 0 ? 1 : 0;
    return taPost(machine->sink, on != 0 ? taSamplerLoopOnHandler : taSamplerLoopOffHandler, s);
}

int32_t taGetLooping(TaMachine* machine) {
    int32_t e = taCheckSampler(machine);
    if (e != 0) return e;
    // Reads the caller-side copy under the lock, without waiting on the audio thread.
    return taReadLocked<int32_t>([&] { return (int32_t)((TaSampler*)machine)->loopingCaller; });
}

int32_t taSetLoopStart(TaMachine* machine, double seconds) {
    int32_t e = taCheckSampler(machine);
    if (e != 0) return e;
    TaLoopStartRequest* r = (TaLoopStartRequest*)taMalloc(sizeof(TaLoopStartRequest));
    if (r == NULL) return TA_ERR_NO_MEMORY;
    r->sampler = (TaSampler*)machine;
    r->seconds = seconds > 0.0 ? seconds : 0.0;
    e = taLock();
    if (e != 0) {
        taFree(r);
        return e;
    }
    r->sampler->loopStartCaller = r->seconds;
    return taPost(machine->sink, taSamplerLoopStartHandler, r);
}

double taGetLoopStart(TaMachine* machine) {
    int32_t e = taCheckSampler(machine);
    // An error code comes back converted to a double.
    if (e != 0) return (double)e;
    return taReadLocked<double>([&] { return (double)((TaSampler*)machine)->loopStartCaller; });
}

int32_t taSetInterpolation(TaMachine* machine, int32_t on) {
    int32_t e = taLockSampler(machine);
    if (e != 0) return e;
    TaSampler* s = (TaSampler*)machine;
    s->interpolationCaller = on != 0 ? 1 : 0;
    return taPost(machine->sink, on != 0 ? taSamplerInterpolationOnHandler : taSamplerInterpolationOffHandler, s);
}

int32_t taGetInterpolation(TaMachine* machine) {
    int32_t e = taCheckSampler(machine);
    if (e != 0) return e;
    return taReadLocked<int32_t>([&] { return (int32_t)((TaSampler*)machine)->interpolationCaller; });
}

int32_t taClearChannelMatrix(TaMachine* machine) {
    int32_t e = taLockSampler(machine);
    if (e != 0) return e;
    TaSampler* s = (TaSampler*)machine;
    // With no matrix on the caller side, this only unlocks.
    if (s->matrixCaller == NULL) return taUnlock();
    s->matrixCaller = NULL;
    return taPost(machine->sink, taSamplerMatrixClearHandler, s);
}

int32_t taSetChannelMatrix(TaMachine* machine, double seconds, int32_t rows, int32_t columns, const float* values) {
    int32_t e = taCheckSampler(machine);
    if (e != 0) return e;
    // A NULL values pointer clears the matrix.
    if (values == NULL) return taClearChannelMatrix(machine);
    // The rows size the render's frame arrays on the audio thread.
    if (rows < 1 || rows > TA_MAX_MATRIX_ROWS) return TA_ERR_CHANNEL_VECTOR;
    // There must be one column for each output channel of the sink's sound model.
    if (columns != machine->sink->soundModel->outputChannels) return TA_ERR_CHANNEL_VECTOR;
    e = taLock();
    if (e != 0) return e;
    TaSampler* s = (TaSampler*)machine;
    // A duration of 0 (or less, or NaN) applies the matrix at once.
    const bool ramp = seconds > 0.0 && s->matrixCaller != NULL;
    const size_t count = (size_t)rows * (size_t)columns;
    TaChannelMatrix* matrix =
        (TaChannelMatrix*)taMalloc(sizeof(TaChannelMatrix) + sizeof(float) * count * (ramp ? 2 : 1));
    if (matrix == NULL) {
        taUnlock();
        return TA_ERR_NO_MEMORY;
    }
    matrix->sampler = s;
    matrix->remaining = ramp ? seconds : 0.0;
    matrix->rows = rows;
    matrix->columns = columns;
    matrix->target = (float*)(matrix + 1);
    // Without a ramp, current aliases target. The render and taSamplerRelease use that pointer
    // equality.
    matrix->current = ramp ? matrix->target + count : matrix->target;
    memcpy(matrix->target, values, sizeof(float) * count);
    // These current values are replaced on the audio thread with the old matrix's values when the
    // ramp starts.
    if (ramp) memcpy(matrix->current, values, sizeof(float) * count);
    s->matrixCaller = matrix;
    return taPost(machine->sink, taSamplerMatrixHandler, matrix);
}

// ---------------------------------------------------------------------------------------------
// Test seam (ta_testing.h)

int32_t taTestChannelMatrix(TaMachine* machine, int32_t* rows, int32_t* columns, float* targets,
                            int32_t capacity, double* remaining) {
    int32_t e = taLockSampler(machine);
    if (e != 0) return e;
    const TaChannelMatrix* m = ((TaSampler*)machine)->matrixCaller;
    if (m == NULL) {
        taUnlock();
        return TA_ERR_INDEX;
    }
    *rows = m->rows;
    *columns = m->columns;
    *remaining = m->remaining;
    int32_t count = m->rows * m->columns;
    // At most capacity values are copied; rows and columns give the full size.
    for (int32_t i = 0; i < count && i < capacity; i++) targets[i] = m->target[i];
    return taUnlock();
}
