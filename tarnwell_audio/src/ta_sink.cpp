// Sinks: the roots of the machine trees, each with one output stream of the device library
// (or an offline output for tests and benchmarks).
#include "tarnwell_audio/src/ta_internal.h"
#include "tarnwell_audio/src/ta_testing.h"

#ifdef _WIN32
#include <malloc.h>  // alloca
#else
#include <alloca.h>
#endif
#include <new>
#include <string.h>

// ---------------------------------------------------------------------------------------------
// Formats

int taEngineFormatOf(int deviceFormat, int32_t* engineFormat, uint8_t* byteSwap, uint8_t* low24) {
    const bool little = taIsLittleEndian() != 0;
    *low24 = 0;
    switch (deviceFormat) {
    case SoundIoFormatFloat32LE: *engineFormat = TA_FORMAT_FLOAT32; *byteSwap = !little; return 1;
    case SoundIoFormatFloat32BE: *engineFormat = TA_FORMAT_FLOAT32; *byteSwap = little; return 1;
    case SoundIoFormatS16LE: *engineFormat = TA_FORMAT_INT16; *byteSwap = !little; return 1;
    case SoundIoFormatS16BE: *engineFormat = TA_FORMAT_INT16; *byteSwap = little; return 1;
    case SoundIoFormatS32LE: *engineFormat = TA_FORMAT_INT32; *byteSwap = !little; return 1;
    case SoundIoFormatS32BE: *engineFormat = TA_FORMAT_INT32; *byteSwap = little; return 1;
    case SoundIoFormatS24LE: *engineFormat = TA_FORMAT_INT32; *byteSwap = !little; *low24 = 1; return 1;
    case SoundIoFormatS24BE: *engineFormat = TA_FORMAT_INT32; *byteSwap = little; *low24 = 1; return 1;
    case SoundIoFormatU8: *engineFormat = TA_FORMAT_UINT8; *byteSwap = 0; return 1;
    case SoundIoFormatS8: *engineFormat = TA_FORMAT_INT8; *byteSwap = 0; return 1;
    default: return 0;
    }
}

// Device formats in the order of preference.
static const int taDeviceFormatOrder[10] = {
    SoundIoFormatFloat32LE, SoundIoFormatFloat32BE, SoundIoFormatS16LE, SoundIoFormatS16BE, SoundIoFormatS32LE,
    SoundIoFormatS32BE,     SoundIoFormatS24LE,     SoundIoFormatS24BE, SoundIoFormatU8,    SoundIoFormatS8,
};

// Float to a 24-bit sample in the low three bytes of a 32-bit word: the int32 conversion, shifted
// down arithmetically (a device reading only the low bytes would otherwise play the low bits of
// full-scale 32-bit samples).
static void taConvertFloatToLow24(void* destination, size_t destinationStride, const void* source,
                                  size_t sourceStride, size_t count, TaDitherState* dither) {
    // The stride and count arguments go straight through to the int32 conversion, so each 32-bit
    // word below holds a full-scale sample in host byte order before it is shifted.
    taConverters[3](destination, destinationStride, source, sourceStride, count, dither);
    uint8_t* d = (uint8_t*)destination;
    // The destination stride counts 32-bit words, so it is multiplied by 4 to get bytes; with two
    // interleaved channels (stride 2) each step moves 8 bytes.
    for (size_t i = 0; i < count; i++, d += 4 * destinationStride) {
        int32_t v;
        // memcpy reads the word without assuming the area is 4-byte aligned.
        memcpy(&v, d, 4);
        // The shift is on a signed value, so the sign is kept: 0x7FFFFF00 becomes 0x007FFFFF, the
        // largest positive 24-bit sample, and a negative sample stays negative.
        v >>= 8;
        memcpy(d, &v, 4);
    }
}

// Sets engine format, bytes per sample, byte swap and converter for a device format.
static void taSinkSetFormat(TaSink* sink, int deviceFormat) {
    // These defaults stay in place if taEngineFormatOf does not know the device format, which
    // leaves the sink on float32 without byte swapping.
    int32_t engineFormat = TA_FORMAT_FLOAT32;
    uint8_t byteSwap = 0, low24 = 0;
    taEngineFormatOf(deviceFormat, &engineFormat, &byteSwap, &low24);
    sink->engineFormat = engineFormat;
    sink->byteSwap = byteSwap;
    // The sample size follows the engine format, so both 24-bit formats use 4 bytes, the 32-bit
    // word that taConvertFloatToLow24 writes.
    sink->bytesPerSample = taGetSampleSize(engineFormat);
    // 24-bit device formats need the extra shift in taConvertFloatToLow24; every other format
    // takes the plain float-to-engine-format converter.
    sink->converter = low24 ? taConvertFloatToLow24 : taSelectConverter(TA_FORMAT_FLOAT32, engineFormat, 1, 0);
}

// ---------------------------------------------------------------------------------------------
// Rendering (audio thread)

void taSinkRenderChunk(TaSink* sink, int32_t frames, const struct SoundIoChannelLayout* layout,
                       struct SoundIoChannelArea* areas) {
    // Messages from the up queue are applied first, so this chunk is rendered with the tree's
    // latest state.
    taFlushUpQueueImpl(sink);
    TaSoundModel* model = sink->soundModel;
    // The buffer holds interleaved floats, frameWidth per frame; for example, 256 frames at a
    // width of 2 give 512 floats. Its size is bounded because taNewSink caps chunkFrames at
    // TA_MAX_CHUNK_FRAMES.
    size_t count = (size_t)frames * (size_t)model->frameWidth;
    float* buffer = (float*)alloca(sizeof(float) * count);
    // The buffer starts as silence before the tree is pulled into it.
    memset(buffer, 0, sizeof(float) * count);
    TaMachine* m = &sink->machine;
    // The ramps advance by this chunk's length at the sink's current rate; the pull then gets each
    // ramp's start and current value for the chunk.
    taUpdateGainRamp(m->gain, frames, (double)sink->sampleRate);
    taUpdateFrequencyRamp(m->frequency, frames, (double)sink->sampleRate);
    TaDestinationFunc* record = sink->destination.audioFunc;
    record->pull(sink, record, frames, buffer, m->gain[TA_RAMP_START], m->gain[TA_RAMP_CURRENT],
                 m->frequency[TA_RAMP_START], m->frequency[TA_RAMP_CURRENT]);
    // The model converts the float buffer to the device format through the sink's converter,
    // dither and byte-swap settings, and writes it into the channel areas.
    model->write(model, layout, sink->converter, &sink->dither, sink->bytesPerSample, sink->byteSwap, frames, buffer,
                 areas);
}

// The device library runs this on its audio thread; it keeps asking for frames until maxFrames is
// used up.
static void taWriteCallback(struct SoundIoOutStream* stream, int minFrames, int maxFrames) {
    TaSink* sink = (TaSink*)stream->userdata;
    struct SoundIoChannelArea areas[SOUNDIO_MAX_CHANNELS];
    const int channels = stream->layout.channel_count;
    while (maxFrames > 0) {
        // Each request is at least one chunk and at least minFrames, and never more than
        // maxFrames. For example, with chunkFrames 256, minFrames 100 and maxFrames 1000, the
        // requests are 256, 256, 256, then 232.
        int frames = sink->chunkFrames > minFrames ? sink->chunkFrames : minFrames;
        if (frames > maxFrames) frames = maxFrames;
        struct SoundIoChannelArea* granted = NULL;
        // begin_write may lower frames, so the counters below are reduced by what was actually
        // granted.
        if (soundio_outstream_begin_write(stream, &granted, &frames) != SoundIoErrorNone) return;
        if (frames <= 0 || granted == NULL) {
            soundio_outstream_end_write(stream);
            return;
        }
        // minFrames can go negative once it is met; it only matters through the comparison at the
        // top of the loop.
        minFrames -= frames;
        maxFrames -= frames;
        // The granted areas are copied into a local array, which is handed to the model for every
        // chunk of this write.
        memcpy(areas, granted, sizeof(struct SoundIoChannelArea) * (size_t)channels);
        for (int left = frames; left > 0;) {
            // A grant can exceed one chunk when minFrames is larger, so it is split into pieces of
            // at most chunkFrames; this keeps the stack buffer in taSinkRenderChunk within its
            // bound.
            int n = left < sink->chunkFrames ? left : sink->chunkFrames;
            taSinkRenderChunk(sink, n, &stream->layout, areas);
            left -= n;
        }
        if (soundio_outstream_end_write(stream) != SoundIoErrorNone) return;
    }
}

// Underflows are ignored; the next write callback simply fills again.
static void taUnderflowCallback(struct SoundIoOutStream* stream) {
    (void)stream;
}

// This only logs and raises a flag, because recovery must run on the dispatcher's thread;
// taServiceSinks picks up the flag there, and its acquire-release exchange pairs with this release
// store.
void taStreamErrorCallback(struct SoundIoOutStream* stream, int error) {
    TA_PRINT("Error code %d in stream: %s\n", error, stream->name != NULL ? stream->name : "");
    TaSink* sink = (TaSink*)stream->userdata;
    sink->streamFailed.store(1, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// Streams (dispatcher's thread, lock held)

static void taSinkCloseStream(TaSink* sink) {
    // Each handle is cleared after release, so closing twice, or closing a sink that was never
    // opened, does nothing.
    if (sink->stream != NULL) {
        soundio_outstream_destroy(sink->stream);
        sink->stream = NULL;
    }
    if (sink->device != NULL) {
        soundio_device_unref(sink->device);
        sink->device = NULL;
    }
    if (sink->offline != NULL) {
        // Offline streams come from taMalloc in taSinkOpenOfflineInvoked, so they go back through
        // taFree rather than the device library.
        taFree(sink->offline);
        sink->offline = NULL;
    }
}

// Test seam (ta_testing.h): the device-library error that the next opening on a chosen device
// is given instead of its own answer, 0 for none.
static std::atomic<int32_t> taTestOpenError{0};

// Only the next normal open consumes this value, through an exchange with 0, so it affects exactly
// one attempt.
int32_t taTestFailNextOpen(int32_t error) {
    taTestOpenError.store(error, std::memory_order_relaxed);
    return 0;
}

// At most two passes are made. With error 0 the requested device is tried; any failure stores a
// nonzero error and loops, and the next pass opens the fallback device as float32 LE, 8000 Hz,
// builtin layout 0, then returns its result.
static int32_t taSinkOpenStream(TaSink* sink) {
    for (;;) {
        // A nonzero error before the loop, as set by taSinkRecover, goes straight to the fallback
        // pass.
        const bool normal = sink->error == 0;
        struct SoundIoDevice* device = taPickDevice(normal ? sink->requestedDevice : taDeviceList.fallbackIndex);
        if (device == NULL) return TA_ERR_INCONSISTENT;
        struct SoundIoOutStream* stream = soundio_outstream_create(device);
        if (stream == NULL) {
            soundio_device_unref(device);
            return TA_ERR_NO_MEMORY;
        }
        stream->userdata = sink;
        stream->write_callback = taWriteCallback;
        stream->error_callback = taStreamErrorCallback;
        stream->underflow_callback = taUnderflowCallback;
        stream->name = "Cargovane";
        int deviceFormat = SoundIoFormatFloat32LE;
        if (normal) {
            stream->sample_rate = soundio_device_nearest_sample_rate(device, sink->requestedRate);
            deviceFormat = SoundIoFormatInvalid;
            // The first format in taDeviceFormatOrder that the device supports wins, so float32 is
            // preferred and S8 is the last resort.
            for (int i = 0; i < 10; i++) {
                if (soundio_device_supports_format(device, (enum SoundIoFormat)taDeviceFormatOrder[i])) {
                    deviceFormat = taDeviceFormatOrder[i];
                    break;
                }
            }
            if (deviceFormat == SoundIoFormatInvalid) {
                sink->error = TA_ERR_SAMPLE_FORMAT;
                soundio_outstream_destroy(stream);
                soundio_device_unref(device);
                continue;
            }
        } else {
            stream->sample_rate = 8000;
            stream->layout = *soundio_channel_layout_get_builtin(0);
        }
        stream->format = (enum SoundIoFormat)deviceFormat;
        taSinkSetFormat(sink, deviceFormat);
        // This guards against a non-positive rate, which would break the latency division below.
        if (stream->sample_rate <= 0) stream->sample_rate = 8000;
        // The requested latency is one chunk; for example, 512 frames at 48000 Hz is about 10.7
        // ms.
        stream->software_latency = (double)sink->chunkFrames / (double)stream->sample_rate;
        int e = soundio_outstream_open(stream);
        if (normal) {
            const int32_t forced = taTestOpenError.exchange(0, std::memory_order_relaxed);
            if (forced != 0) e = forced;
            // A layout error counts as a failure even if the open itself succeeded.
            if (e == SoundIoErrorNone && stream->layout_error != SoundIoErrorNone) e = stream->layout_error;
            if (e == SoundIoErrorNone) {
                // The rate and speaker count are taken from the stream after open, since the
                // library may have adjusted them; the model is configured before it renders.
                sink->sampleRate = stream->sample_rate;
                sink->speakerCount = stream->layout.channel_count;
                if (sink->soundModel->configure != NULL) sink->soundModel->configure(sink->soundModel, stream);
                taNotifyFormatChange(sink);
                // The stream and device are the sink's before the audio thread starts.
                sink->stream = stream;
                sink->device = device;
                e = soundio_outstream_start(stream);
                if (e == SoundIoErrorNone) return 0;
                // When start fails the handles are cleared, so the destroy calls below release
                // them and later closes do not repeat that.
                sink->stream = NULL;
                sink->device = NULL;
            }
            // Library errors are stored negated; any nonzero value makes the next pass use the
            // fallback device.
            sink->error = -e;
            soundio_outstream_destroy(stream);
            soundio_device_unref(device);
            continue;
        }
        // Fallback attempt.
        sink->sampleRate = stream->sample_rate;
        sink->speakerCount = stream->layout.channel_count;
        if (sink->soundModel->configure != NULL) sink->soundModel->configure(sink->soundModel, stream);
        taNotifyFormatChange(sink);
        if (e == SoundIoErrorNone && stream->layout_error != SoundIoErrorNone) e = stream->layout_error;
        if (e == SoundIoErrorNone) {
            sink->stream = stream;
            sink->device = device;
            e = soundio_outstream_start(stream);
            if (e == SoundIoErrorNone) return 0;
            sink->stream = NULL;
            sink->device = NULL;
        }
        soundio_outstream_destroy(stream);
        soundio_device_unref(device);
        // A fallback failure returns the negated library error and leaves sink->error as the first
        // pass set it.
        return -e;
    }
}

static int32_t taSinkOpenInvoked(void* argument) {
    TaSink* sink = (TaSink*)argument;
    // Any earlier stream or offline output is released before the new stream is opened.
    taSinkCloseStream(sink);
    return taSinkOpenStream(sink);
}

// Reopens a sink whose stream reported an error, on the fallback device.
static void taSinkRecover(TaSink* sink) {
    taSinkCloseStream(sink);
    // A nonzero error forces taSinkOpenStream onto the fallback device.
    sink->error = -SoundIoErrorStreaming;
    taSinkOpenStream(sink);
}

void taServiceSinks(void) {
    for (int32_t i = 0; i < taSinkList.count; i++) {
        TaSink* sink = taSinkList.sinks[i];
        // The flag is cleared whether or not recovery runs; offline sinks are never reopened on a
        // device.
        if (sink->streamFailed.exchange(0, std::memory_order_acq_rel) != 0 && sink->offline == NULL)
            taSinkRecover(sink);
        // Without a stream no render call flushes the up queue, so it is flushed here instead.
        if (!taSinkHasStream(sink)) taFlushUpQueueImpl(sink);
    }
}

void taOnDevicesChange(struct SoundIo* context) {
    (void)context;
    for (int32_t i = 0; i < taSinkList.count; i++) {
        TaSink* sink = taSinkList.sinks[i];
        // Only sinks on an open device that follow the default (requestedDevice -1) follow device
        // changes.
        if (sink->device == NULL || sink->requestedDevice != -1) continue;
        struct SoundIoDevice* now = taPickDevice(-1);
        // Two devices count as the same when both the id and the raw flag match.
        bool same = now != NULL && strcmp(now->id, sink->device->id) == 0 &&
                    now->is_raw == sink->device->is_raw;
        if (now != NULL) soundio_device_unref(now);
        if (same) continue;
        taSinkCloseStream(sink);
        taFlushDownQueueImpl(sink);
        // The error is reset so the reopen tries the new default device before falling back.
        sink->error = 0;
        taSinkOpenStream(sink);
    }
}

// The stream is closed first so the audio thread stops before the queues and the tree are torn
// down; the atomics built with placement new in taNewSink are destroyed before the memory is
// freed.
void taSinkTeardown(TaSink* sink) {
    taSinkCloseStream(sink);
    taFlushUpQueueImpl(sink);
    taFlushDownQueueImpl(sink);
    taUninitDestination(&sink->destination);
    // Memory handed back while the tree came down.
    taFlushDownQueueImpl(sink);
    taRingUninit(&sink->upRing);
    taRingUninit(&sink->downRing);
    if (sink->soundModel != NULL) sink->soundModel->del(sink->soundModel);
    sink->streamFailed.~atomic();
    sink->offlineReader.~atomic();
    taFree(sink);
}

// ---------------------------------------------------------------------------------------------
// Interface

static TaSink* taAsSink(TaMachine* machine) {
    // Callers check that deleteFunction is taDeleteSink first, so the machine is one made by
    // taNewSink.
    return (TaSink*)machine;
}

int32_t taNewSink(TaMachine** out, TaSoundModel* soundModel, int32_t chunkFrames) {
    if (taDispatcher == NULL) return TA_ERR_NOT_INITIALIZED;
    if (out == NULL || soundModel == NULL) return TA_ERR_NULL;
    // The chunk sizes a stack buffer on the audio thread.
    if (chunkFrames < 1 || chunkFrames > TA_MAX_CHUNK_FRAMES) return TA_ERR_BUFFER_SIZE;
    TaSink* sink = (TaSink*)taMalloc(sizeof(TaSink));
    if (sink == NULL) return TA_ERR_NO_MEMORY;
    // After zeroing, the atomics are built in place with placement new, since taMalloc runs no
    // constructors.
    memset((void*)sink, 0, sizeof(*sink));
    new (&sink->streamFailed) std::atomic<int32_t>(0);
    new (&sink->offlineReader) std::atomic<int32_t>(0);
    taInitializeTriangularDitherState(&sink->dither);
    sink->chunkFrames = chunkFrames;
    sink->soundModel = soundModel;
    sink->error = 0;
    sink->requestedDevice = -1;
    sink->device = NULL;
    sink->stream = NULL;
    sink->offline = NULL;
    sink->engineFormat = TA_FORMAT_FLOAT32;
    sink->bytesPerSample = 4;
    sink->converter = taSelectConverter(TA_FORMAT_FLOAT32, TA_FORMAT_FLOAT32, 1, 0);
    int32_t e = taRingInit(&sink->upRing);
    if (e == 0) e = taRingInit(&sink->downRing);
    // The machine is set up even on earlier failure, and the destination is initialized only when
    // both rings exist.
    taInitMachine(&sink->machine, sink, &sink->destination, NULL, sink, taDeleteSink);
    if (e == 0) e = taInitDestination(&sink->destination, &sink->machine);
    if (e == 0) e = taLock();
    if (e == 0 && taSinkList.count == taSinkList.capacity) {
        // Capacity starts at 4 and doubles each time it is full: 4, 8, 16 and so on.
        int32_t capacity = taSinkList.capacity > 0 ? taSinkList.capacity * 2 : 4;
        TaSink** grown = (TaSink**)taRealloc(taSinkList.sinks, sizeof(TaSink*) * (size_t)capacity);
        if (grown == NULL) {
            // The lock is released here because the cleanup below returns without reaching
            // taUnlock.
            taUnlock();
            e = TA_ERR_NO_MEMORY;
        } else {
            taSinkList.sinks = grown;
            taSinkList.capacity = capacity;
        }
    }
    if (e != 0) {
        taFree(sink->destination.callerFunc);
        taRingUninit(&sink->upRing);
        taRingUninit(&sink->downRing);
        taFree(sink);
        return e;
    }
    // This runs with the lock held, so the count and list stay consistent with taServiceSinks and
    // taOnDevicesChange.
    taSinkList.sinks[taSinkList.count++] = sink;
    *out = &sink->machine;
    return taUnlock();
}

int32_t taOpenSink(TaMachine* machine, int32_t device, int32_t sampleRate) {
    if (machine == NULL) return TA_ERR_NULL;
    if (machine->deleteFunction != taDeleteSink) return TA_ERR_MACHINE_TYPE;
    // A device of -1 means the default device; other indices are checked against the device list
    // under the lock.
    if (device < -1) return TA_ERR_INDEX;
    int32_t e = taLock();
    if (e != 0) return e;
    if (device >= taDeviceList.count) {
        taUnlock();
        return TA_ERR_INDEX;
    }
    TaSink* sink = taAsSink(machine);
    sink->requestedDevice = device;
    sink->error = 0;
    sink->requestedRate = sampleRate;
    // The open runs on the dispatcher's thread, and its result takes precedence over an unlock
    // error.
    int32_t result = taDispatcher->invoke(taDispatcher, taSinkOpenInvoked, sink);
    e = taUnlock();
    return result != 0 ? result : e;
}

static int32_t taSinkTeardownInvoked(void* argument) {
    taSinkTeardown((TaSink*)argument);
    return 0;
}

int32_t taDeleteSink(TaMachine* machine) {
    if (machine == NULL) return TA_ERR_NULL;
    if (machine->deleteFunction != taDeleteSink) return TA_ERR_MACHINE_TYPE;
    int32_t e = taLock();
    if (e != 0) return e;
    TaSink* sink = taAsSink(machine);
    int32_t index = -1;
    for (int32_t i = 0; i < taSinkList.count; i++) {
        if (taSinkList.sinks[i] == sink) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        taUnlock();
        return TA_ERR_INCONSISTENT;
    }
    // Later entries move down one slot; for example, with count 3 and index 0, two pointers move.
    memmove(&taSinkList.sinks[index], &taSinkList.sinks[index + 1], sizeof(TaSink*) * (size_t)(taSinkList.count - index - 1));
    taSinkList.count--;
    // The sink leaves the list before teardown, so the service loops no longer see it.
    int32_t result = taDispatcher->invoke(taDispatcher, taSinkTeardownInvoked, sink);
    e = taUnlock();
    return result != 0 ? result : e;
}

int32_t taGetSinkError(TaMachine* machine) {
    if (machine == NULL) return TA_ERR_NULL;
    return taReadLocked<int32_t>([&] { return (int32_t)machine->sink->error; });
}

int32_t taGetSampleRate(TaMachine* machine) {
    if (machine == NULL) return TA_ERR_NULL;
    return taReadLocked<int32_t>([&] {
        TaSink* sink = machine->sink;
        // The rate is only reported while the sink has a stream; otherwise the caller gets
        // TA_ERR_SAMPLE_RATE.
        return taSinkHasStream(sink) ? sink->sampleRate : (int32_t)TA_ERR_SAMPLE_RATE;
    });
}

int32_t taGetSpeakerCount(TaMachine* machine) {
    if (machine == NULL) return TA_ERR_NULL;
    return taReadLocked<int32_t>([&] {
        TaSink* sink = machine->sink;
        return taSinkHasStream(sink) ? sink->speakerCount : (int32_t)TA_ERR_SPEAKER_LAYOUT;
    });
}

// ---------------------------------------------------------------------------------------------
// Offline output

typedef struct TaOfflineRequest {
    TaSink* sink;
    int32_t sampleRate;
    int32_t deviceFormat;
    int32_t channelCount;
    const int32_t* channelIds;
} TaOfflineRequest;

// The output is built by hand instead of by the device library, with the same fields a real stream
// would give to taSinkSetFormat, the model's configure call and the format notice.
static int32_t taSinkOpenOfflineInvoked(void* argument) {
    TaOfflineRequest* r = (TaOfflineRequest*)argument;
    TaSink* sink = r->sink;
    taSinkCloseStream(sink);
    struct SoundIoOutStream* stream = (struct SoundIoOutStream*)taMalloc(sizeof(struct SoundIoOutStream));
    if (stream == NULL) return TA_ERR_NO_MEMORY;
    memset(stream, 0, sizeof(*stream));
    stream->userdata = sink;
    stream->format = (enum SoundIoFormat)r->deviceFormat;
    stream->sample_rate = r->sampleRate;
    stream->layout.name = NULL;
    stream->layout.channel_count = r->channelCount;
    // The channel count was checked against SOUNDIO_MAX_CHANNELS by taOpenSinkOffline, so the
    // layout array is not overrun.
    for (int32_t i = 0; i < r->channelCount; i++) stream->layout.channels[i] = (enum SoundIoChannelId)r->channelIds[i];
    taSinkSetFormat(sink, r->deviceFormat);
    stream->bytes_per_sample = sink->bytesPerSample;
    stream->bytes_per_frame = sink->bytesPerSample * r->channelCount;
    sink->error = 0;
    sink->sampleRate = r->sampleRate;
    sink->speakerCount = r->channelCount;
    if (sink->soundModel->configure != NULL) sink->soundModel->configure(sink->soundModel, stream);
    taNotifyFormatChange(sink);
    sink->offline = stream;
    return 0;
}

int32_t taOpenSinkOffline(TaMachine* machine, int32_t sampleRate, int32_t deviceFormat, int32_t channelCount,
                          const int32_t* channelIds) {
    if (machine == NULL || channelIds == NULL) return TA_ERR_NULL;
    if (machine->deleteFunction != taDeleteSink) return TA_ERR_MACHINE_TYPE;
    if (sampleRate < 1) return TA_ERR_SAMPLE_RATE;
    if (channelCount < 1 || channelCount > SOUNDIO_MAX_CHANNELS) return TA_ERR_SPEAKER_LAYOUT;
    int32_t engineFormat;
    uint8_t byteSwap, low24;
    // The format is checked here so the dispatcher only receives formats that taEngineFormatOf
    // knows.
    if (!taEngineFormatOf(deviceFormat, &engineFormat, &byteSwap, &low24)) return TA_ERR_SAMPLE_FORMAT;
    int32_t e = taLock();
    if (e != 0) return e;
    // The request sits on this stack frame; invoke returns the open's result, so the request is
    // read before this function returns.
    TaOfflineRequest r = {taAsSink(machine), sampleRate, deviceFormat, channelCount, channelIds};
    int32_t result = taDispatcher->invoke(taDispatcher, taSinkOpenOfflineInvoked, &r);
    e = taUnlock();
    return result != 0 ? result : e;
}

int32_t taRenderSinkOffline(TaMachine* machine, int32_t frames, void* out) {
    if (machine == NULL || out == NULL) return TA_ERR_NULL;
    if (machine->deleteFunction != taDeleteSink) return TA_ERR_MACHINE_TYPE;
    TaSink* sink = taAsSink(machine);
    struct SoundIoOutStream* stream = sink->offline;
    if (stream == NULL) return TA_ERR_INCONSISTENT;
    if (frames < 0) return TA_ERR_BUFFER_SIZE;
    const int channels = stream->layout.channel_count;
    struct SoundIoChannelArea areas[SOUNDIO_MAX_CHANNELS];
    while (!taClaimOfflineReader(sink, 1)) taSleep(1);
    for (int ch = 0; ch < channels; ch++) {
        // The output is interleaved: channel ch starts ch samples in and steps one frame. For
        // example, with two int16 channels, channel 1 starts at byte 2 with a step of 4, so out
        // needs frames times bytes_per_frame bytes.
        areas[ch].ptr = (char*)out + (size_t)ch * (size_t)stream->bytes_per_sample;
        areas[ch].step = stream->bytes_per_frame;
    }
    for (int32_t left = frames; left > 0;) {
        int32_t n = left < sink->chunkFrames ? left : sink->chunkFrames;
        taSinkRenderChunk(sink, n, &stream->layout, areas);
        left -= n;
    }
    taReleaseOfflineReader(sink);
    return 0;
}

bool taClaimOfflineReader(TaSink* sink, int32_t who) {
    int32_t expected = 0;
    // The slot is taken only if it is free (0); the acquire order pairs with the release store in
    // taReleaseOfflineReader.
    return sink->offlineReader.compare_exchange_strong(expected, who, std::memory_order_acquire);
}

void taReleaseOfflineReader(TaSink* sink) {
    sink->offlineReader.store(0, std::memory_order_release);
}

int32_t taSyncSink(TaMachine* machine) {
    if (machine == NULL) return TA_ERR_NULL;
    int32_t e = taLock();
    if (e != 0) return e;
    // The sink's down queue is flushed under the lock, and that result takes precedence over an
    // unlock error.
    int32_t result = taFlushDownQueue(machine->sink);
    e = taUnlock();
    return result != 0 ? result : e;
}
