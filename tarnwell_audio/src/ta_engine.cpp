// Engine lifecycle, globals, allocation and print hooks, error texts, backends and devices.
#include "tarnwell_audio/src/ta_internal.h"
#include "tarnwell_audio/src/ta_thread.h"

#include <atomic>
#include <stdlib.h>
#include <string.h>

extern "C" {

// taMalloc, taRealloc and taFree are the only allocators this file uses, so every block from the
// first two must go back through taFree.
void* (*taMalloc)(size_t size) = malloc;
void* (*taRealloc)(void* block, size_t size) = realloc;
void (*taFree)(void* block) = free;
int (*taPrint)(const char* format, ...) = NULL;

TaDispatcher* taDispatcher = NULL;
// The results hold one slot for each backend number 0 to 7, and each slot starts at -98, the code
// that taGetErrorString explains as a backend never tried.
TaBackendList taBackendList = {0, NULL, {-98, -98, -98, -98, -98, -98, -98, -98}};
// A -1 in both index fields means there is no default device and no fallback device yet.
TaDeviceList taDeviceList = {0, NULL, -1, -1};
TaSinkList taSinkList = {0, 0, NULL};

// libsoundio 2.0 numbers its backends None 0, JACK 1, PulseAudio 2, ALSA 3, CoreAudio 4,
// WASAPI 5, Dummy 6. The real backends come first; the dummy backend is the fallback whose
// device takes over when an output device cannot be used (and the only one on machines without
// a sound card).
int32_t taBackendOrder[7] = {SoundIoBackendPulseAudio, SoundIoBackendAlsa, SoundIoBackendWasapi, 0,
                             SoundIoBackendCoreAudio,  SoundIoBackendJack, SoundIoBackendDummy};
// The default device of a context on this backend becomes taDeviceList.fallbackIndex. A second
// context on it is opened whenever the first context connected to any other backend.
const int32_t taFallbackBackend = SoundIoBackendDummy;
// Every backend of this build notices device changes by itself.
const int32_t taRescanBackend = SoundIoBackendNone;

}  // extern "C"

int32_t taGetVersion(void) {
    return 5;
}

const char* taGetErrorString(int32_t code) {
    static const char* const texts[21] = {
        "DSP too large: 4*maxChannelCount*maxChunkSize + stackSize + progLen must not exceed 0xFFFF",  // -80
        "Channel vector size does not match the sound model",                                         // -81
        "Buffer size must be positive",                                                               // -82
        "Gain value must be finite",                                                                  // -83
        "Frequency value must be positive",                                                           // -84
        "The given machine does not have the required pull function installed",                       // -85
        "Function requires a specific machine type that differs from the type of the given machine",  // -86
        "Specified machine is not a destination machine",                                             // -87
        "Specified machine is not a source machine",                                                  // -88
        "Bad, unsupported or invalid sample rate",                                                    // -89
        "Bad, unsupported or invalid speaker layout",                                                 // -90
        "Bad, unsupported or invalid sample format",                                                  // -91
        "Index is out of bounds",                                                                     // -92
        "Illegal NULL pointer passed to function",                                                    // -93
        "Inconsistent data detected due to internal error or forbidden usage",                        // -94
        "Condition variable-related error",                                                           // -95
        "Mutex-related error",                                                                        // -96
        "Thread-related error",                                                                       // -97
        "No attempt has been made to initialize the specified backend",                               // -98
        "Tarnwell Audio is not initialized",                                                          // -99
        "Cannot initialize when Tarnwell Audio is already initialized",                               // -100
    };
    // Codes -80 to -100 map in order onto the table: -80 gives entry 0 and -100 gives entry 20.
    if (code <= -80 && code >= -100) return texts[-80 - code];
    // Device-library errors are small positive numbers; anything else gets its "invalid" text.
    int64_t negated = -(int64_t)code;
    // Negating in 64 bits keeps INT32_MIN from overflowing. A positive code turns negative and a
    // code below -1000 goes past 1000, so both are clamped to 1000. Example: -3 becomes
    // soundio_strerror(3).
    if (negated < 0 || negated > 1000) negated = 1000;
    return soundio_strerror((int)negated);
}

int32_t taSleep(uint32_t milliseconds) {
    struct timespec duration, remaining;
    // Example: 1500 ms gives 1 s and 500000000 ns.
    duration.tv_sec = (time_t)(milliseconds / 1000);
    duration.tv_nsec = (long)(milliseconds % 1000) * 1000000L;
    for (;;) {
        int r = taThrdSleep(&duration, &remaining);
        if (r == 0) return 0;
        // -1 marks a sleep cut short, with the time left in remaining. Any other nonzero result is
        // a thread error.
        if (r != -1) return TA_ERR_THREAD;
        duration = remaining;  // interrupted by a signal: sleep the rest
    }
}

// ---------------------------------------------------------------------------------------------
// Locking helpers

void taSetInstalledDispatcher(TaDispatcher* dispatcher) {
    // This is a release store, so a thread that loads the pointer with acquire order also sees
    // everything written to the dispatcher before it was installed.
    std::atomic_ref<TaDispatcher*>(taDispatcher).store(dispatcher, std::memory_order_release);
}

int32_t taLock(void) {
    // The pointer is read once into a local, so the NULL check and the call use the same
    // dispatcher.
    TaDispatcher* d = taDispatcher;
    if (d == NULL) return TA_ERR_NOT_INITIALIZED;
    return d->lock(d);
}

int32_t taUnlock(void) {
    return taDispatcher->unlock(taDispatcher);
}

int32_t taPost(TaSink* sink, TaMessageFunc function, void* argument) {
    return taDispatcher->post(taDispatcher, sink, function, argument);
}

// ---------------------------------------------------------------------------------------------
// Devices

static void taOnBackendDisconnect(struct SoundIo* context, int error) {
    TA_PRINT("Audio backend %s disconnected: %s\n", soundio_backend_name(context->current_backend),
             soundio_strerror(error));
}

// What taGetDeviceName and taGetDeviceID hand out: one copy of each distinct name and
// identifier asked for, kept until the engine stops. A refresh drops the engine's references
// to its devices, and the device library frees a device with its texts once nobody refers to
// it (a backend whose devices changed has already let go of the old ones), while the caller
// reads the text after the query has let the lock go.
static struct {
    int32_t count;
    int32_t capacity;
    // Each entry is a taMalloc copy owned by this list, and only taReleaseKeptTexts frees it.
    char** texts;
} taKeptTexts = {0, 0, NULL};

// Lock held. The kept copy of text; NULL when text is NULL or memory runs out.
static const char* taKeepText(const char* text) {
    if (text == NULL) return NULL;
    // The linear search returns the existing copy, so asking again for an equal text adds nothing
    // and returns the same pointer.
    for (int32_t i = 0; i < taKeptTexts.count; i++) {
        if (strcmp(taKeptTexts.texts[i], text) == 0) return taKeptTexts.texts[i];
    }
    if (taKeptTexts.count == taKeptTexts.capacity) {
        // Doubling past INT32_MAX / 2 would overflow int32_t, so the list stops growing there.
        if (taKeptTexts.capacity > INT32_MAX / 2) return NULL;
        // The capacity grows 0, 8, 16, 32 and so on.
        int32_t capacity = taKeptTexts.capacity > 0 ? taKeptTexts.capacity * 2 : 8;
        char** grown = (char**)taRealloc(taKeptTexts.texts, sizeof(char*) * (size_t)capacity);
        // On failure the old array stays in place and stays valid.
        if (grown == NULL) return NULL;
        taKeptTexts.texts = grown;
        taKeptTexts.capacity = capacity;
    }
    // The size includes the terminating zero, so the copy is a complete string.
    size_t size = strlen(text) + 1;
    char* copy = (char*)taMalloc(size);
    if (copy == NULL) return NULL;
    memcpy(copy, text, size);
    taKeptTexts.texts[taKeptTexts.count++] = copy;
    return copy;
}

static void taReleaseKeptTexts(void) {
    for (int32_t i = 0; i < taKeptTexts.count; i++) taFree(taKeptTexts.texts[i]);
    taFree(taKeptTexts.texts);
    taKeptTexts.texts = NULL;
    taKeptTexts.count = 0;
    taKeptTexts.capacity = 0;
}

static void taReleaseDeviceList(void) {
    // This drops the one reference per device that taRebuildDeviceList took through
    // soundio_get_output_device; NULL slots are skipped.
    for (int32_t i = 0; i < taDeviceList.count; i++) {
        if (taDeviceList.devices[i] != NULL) soundio_device_unref(taDeviceList.devices[i]);
    }
    taFree(taDeviceList.devices);
    taDeviceList.devices = NULL;
    taDeviceList.count = 0;
    taDeviceList.defaultIndex = -1;
    taDeviceList.fallbackIndex = -1;
}

static int32_t taRebuildDeviceList(void) {
    int32_t total = 0;
    for (int32_t c = 0; c < taBackendList.count; c++) {
        // This first pass only sizes the array. A negative count from the device library adds
        // nothing.
        int n = soundio_output_device_count(taBackendList.contexts[c]);
        if (n > 0) total += n;
    }
    // At least one slot is allocated, so the request is never for zero bytes.
    taDeviceList.devices = (struct SoundIoDevice**)taMalloc(sizeof(struct SoundIoDevice*) * (size_t)(total > 0 ? total : 1));
    if (taDeviceList.devices == NULL) return TA_ERR_NO_MEMORY;
    taDeviceList.count = 0;
    taDeviceList.defaultIndex = -1;
    taDeviceList.fallbackIndex = -1;
    // The contexts are walked from last to first, so with two contexts the fallback context's
    // devices get the lowest indexes. Example: one dummy device and three real devices give the
    // dummy index 0 and the real ones 1 to 3.
    for (int32_t c = taBackendList.count - 1; c >= 0; c--) {
        struct SoundIo* context = taBackendList.contexts[c];
        int n = soundio_output_device_count(context);
        int defaultIndex = soundio_default_output_device_index(context);
        // Stopping at total keeps the writes inside the array if a backend now reports more
        // devices than it did in the first pass.
        for (int d = 0; d < n && taDeviceList.count < total; d++) {
            struct SoundIoDevice* device = soundio_get_output_device(context, d);
            if (device == NULL) continue;
            // A context's default device becomes fallbackIndex on the fallback backend and
            // defaultIndex on any other backend.
            if (d == defaultIndex) {
                if (context->current_backend == taFallbackBackend) taDeviceList.fallbackIndex = taDeviceList.count;
                else taDeviceList.defaultIndex = taDeviceList.count;
            }
            taDeviceList.devices[taDeviceList.count++] = device;
        }
    }
    // A device that could not be fetched leaves the list short, which counts as inconsistent. The
    // references already taken stay in the list for taReleaseDeviceList.
    if (taDeviceList.count < total) return TA_ERR_INCONSISTENT;
    if (taDeviceList.fallbackIndex == -1) return TA_ERR_INCONSISTENT;
    // With no default real device, the fallback device also serves as the default.
    if (taDeviceList.defaultIndex == -1) taDeviceList.defaultIndex = taDeviceList.fallbackIndex;
    return 0;
}

// The device comes back with a reference added, which the caller drops with soundio_device_unref.
// An index outside the list, or an empty slot, gives NULL.
struct SoundIoDevice* taPickDevice(int32_t index) {
    // -1 asks for the current default of the first context, looked up afresh rather than taken
    // from the list. When that context has no default, the fallback device stands in.
    if (index == -1) {
        if (taBackendList.count > 0) {
            struct SoundIo* context = taBackendList.contexts[0];
            int d = soundio_default_output_device_index(context);
            if (d >= 0) {
                struct SoundIoDevice* device = soundio_get_output_device(context, d);
                if (device != NULL) return device;
            }
        }
        index = taDeviceList.fallbackIndex;
    }
    if (index < 0 || index >= taDeviceList.count || taDeviceList.devices[index] == NULL) return NULL;
    soundio_device_ref(taDeviceList.devices[index]);
    return taDeviceList.devices[index];
}

int32_t taFlushDeviceEventsImpl(void) {
    // With two contexts the first one runs on a real backend, and only that context's pending
    // events are processed here.
    if (taBackendList.count == 2) soundio_flush_events(taBackendList.contexts[0]);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Engine start and stop (dispatcher's thread, lock held)

static int32_t taEngineStop(void* argument) {
    // Any argument other than NULL is refused.
    if (argument != NULL) return TA_ERR_INCONSISTENT;
    for (int32_t i = 0; i < taSinkList.count; i++) taSinkTeardown(taSinkList.sinks[i]);
    taFree(taSinkList.sinks);
    taSinkList.sinks = NULL;
    taSinkList.capacity = 0;
    taSinkList.count = 0;
    // Device references and kept texts are released before the contexts are destroyed below.
    taReleaseDeviceList();
    taReleaseKeptTexts();
    // This also works on partly built state: taEngineStart calls it after each failure, and counts
    // of zero make the loops do nothing.
    for (int32_t c = 0; c < taBackendList.count; c++) soundio_destroy(taBackendList.contexts[c]);
    taFree(taBackendList.contexts);
    taBackendList.contexts = NULL;
    taBackendList.count = 0;
    return 0;
}

static struct SoundIo* taNewContext(void) {
    struct SoundIo* context = soundio_create();
    if (context == NULL) return NULL;
    context->app_name = "Cargovane";
    context->on_devices_change = taOnDevicesChange;
    context->on_backend_disconnect = taOnBackendDisconnect;
    return context;
}

static int32_t taEngineStart(void* argument) {
    if (argument != NULL) return TA_ERR_INCONSISTENT;
    taBackendList.count = 0;
    // There is room for two contexts: the chosen backend and, when that is not the fallback
    // backend, a second context on the fallback.
    taBackendList.contexts = (struct SoundIo**)taMalloc(sizeof(struct SoundIo*) * 2);
    if (taBackendList.contexts == NULL) return TA_ERR_NO_MEMORY;
    struct SoundIo* context = taNewContext();
    if (context == NULL) {
        taEngineStop(NULL);
        return TA_ERR_NO_MEMORY;
    }
    // All eight results are reset, so a restart shows no results from an earlier run.
    for (int i = 0; i < 8; i++) taBackendList.results[i] = TA_ERR_BACKEND_NOT_TRIED;
    int32_t result = TA_ERR_BACKEND_NOT_TRIED;
    // Backends are tried in the order of taBackendOrder. Each one tried records its negated error,
    // or 0 on success.
    for (int i = 0; i < 7; i++) {
        int32_t backend = taBackendOrder[i];
        // Entries outside 1 to 6, such as the 0 in the order table, are skipped.
        if (backend <= SoundIoBackendNone || backend > SoundIoBackendDummy) continue;
        int e = soundio_connect_backend(context, (enum SoundIoBackend)backend);
        taBackendList.results[backend] = -e;
        result = -e;
        // Success, out of memory or an invalid-argument error ends the search. Any other error
        // moves on to the next backend, and result keeps the error of the last one tried.
        if (e == SoundIoErrorNone || e == SoundIoErrorNoMem || e == SoundIoErrorInvalid) break;
    }
    if (result != 0) {
        // The context is not in the list yet, so it is destroyed here rather than by taEngineStop.
        soundio_destroy(context);
        taEngineStop(NULL);
        return result;
    }
    // The device library fills in its device lists when events are flushed, and
    // taRebuildDeviceList depends on those lists.
    soundio_flush_events(context);
    taBackendList.contexts[0] = context;
    taBackendList.count = 1;
    // A fallback context is added only when the first context uses another backend, so
    // taBackendList.count is 2 exactly in that case.
    if (context->current_backend != taFallbackBackend) {
        struct SoundIo* fallback = taNewContext();
        if (fallback == NULL) {
            taEngineStop(NULL);
            return TA_ERR_NO_MEMORY;
        }
        int e = soundio_connect_backend(fallback, (enum SoundIoBackend)taFallbackBackend);
        taBackendList.results[taFallbackBackend] = -e;
        if (e != SoundIoErrorNone) {
            soundio_destroy(fallback);
            taEngineStop(NULL);
            return -e;
        }
        soundio_flush_events(fallback);
        taBackendList.contexts[1] = fallback;
        taBackendList.count = 2;
    }
    result = taRebuildDeviceList();
    if (result != 0) {
        taEngineStop(NULL);
        return result;
    }
    // The sink list starts with room for four sinks.
    taSinkList.sinks = (TaSink**)taMalloc(sizeof(TaSink*) * 4);
    if (taSinkList.sinks == NULL) {
        taEngineStop(NULL);
        return TA_ERR_NO_MEMORY;
    }
    taSinkList.capacity = 4;
    taSinkList.count = 0;
    return 0;
}

int32_t taInitialize(TaDispatcher* dispatcher) {
    // A non-NULL installed dispatcher means an engine is already running.
    if (taDispatcher != NULL) return TA_ERR_ALREADY_INITIALIZED;
    if (dispatcher == NULL) return TA_ERR_NULL;
    // The dispatcher is installed before the engine starts. Each failure below uninstalls it, so a
    // later taInitialize can try again.
    taSetInstalledDispatcher(dispatcher);
    int32_t e = dispatcher->lock(dispatcher);
    if (e != 0) {
        taSetInstalledDispatcher(NULL);
        return e;
    }
    // The start runs through the dispatcher's invoke while the lock is held.
    e = dispatcher->invoke(dispatcher, taEngineStart, NULL);
    if (e != 0) {
        dispatcher->unlock(dispatcher);
        taSetInstalledDispatcher(NULL);
        return e;
    }
    return dispatcher->unlock(dispatcher);
}

int32_t taUninitialize(void) {
    TaDispatcher* d = taDispatcher;
    if (d == NULL) return TA_ERR_NOT_INITIALIZED;
    int32_t e = d->lock(d);
    if (e != 0) return e;
    int32_t stopResult = d->invoke(d, taEngineStop, NULL);
    // The dispatcher is deleted even when the stop fails, and the stop's error takes precedence in
    // the result.
    int32_t deleteResult = d->del(d);
    return stopResult != 0 ? stopResult : deleteResult;
}

// ---------------------------------------------------------------------------------------------
// Queries

const char* taGetBackendName(int32_t backend) {
    // This accepts 0 to 6, SoundIoBackendNone included.
    if (backend < SoundIoBackendNone || backend > SoundIoBackendDummy) return "(invalid backend)";
    return soundio_backend_name((enum SoundIoBackend)backend);
}

int32_t taGetBackendError(int32_t backend) {
    int32_t e = taLock();
    if (e != 0) return e;
    // Indexes 0 to 7 match the eight result slots. A failed unlock is reported instead of the
    // value.
    int32_t value = (backend >= 0 && backend < 8) ? taBackendList.results[backend] : TA_ERR_INDEX;
    e = taUnlock();
    return e != 0 ? e : value;
}

static int32_t taRefreshImpl(void* argument) {
    (void)argument;
    // The old list is released first, so every old device reference is dropped before the rebuild
    // takes new ones.
    taReleaseDeviceList();
    for (int32_t c = 0; c < taBackendList.count; c++) {
        struct SoundIo* context = taBackendList.contexts[c];
        // A forced scan is made only on contexts whose backend equals taRescanBackend.
        if (context->current_backend == taRescanBackend) {
            soundio_force_device_scan(context);
            soundio_flush_events(context);
        }
    }
    return taRebuildDeviceList();
}

int32_t taRefreshDeviceList(void) {
    int32_t e = taLock();
    if (e != 0) return e;
    int32_t result = taDispatcher->invoke(taDispatcher, taRefreshImpl, NULL);
    e = taUnlock();
    // The refresh result takes precedence over an unlock error.
    return result != 0 ? result : e;
}

int32_t taGetDeviceCount(void) {
    int32_t e = taLock();
    if (e != 0) return e;
    int32_t value = taDeviceList.count;
    e = taUnlock();
    return e != 0 ? e : value;
}

int32_t taGetDefaultDevice(void) {
    int32_t e = taLock();
    if (e != 0) return e;
    int32_t value = taDeviceList.defaultIndex;
    e = taUnlock();
    return e != 0 ? e : value;
}

const char* taGetDeviceName(int32_t index) {
    if (taLock() != 0) return NULL;
    const char* name = NULL;
    if (index == -1) name = "Automatic";
    else if (index >= 0 && index < taDeviceList.count) name = taKeepText(taDeviceList.devices[index]->name);
    if (taUnlock() != 0) return NULL;
    return name;
}

const char* taGetDeviceID(int32_t index) {
    if (taLock() != 0) return NULL;
    const char* id = NULL;
    if (index == -1) id = "auto";
    else if (index >= 0 && index < taDeviceList.count) id = taKeepText(taDeviceList.devices[index]->id);
    if (taUnlock() != 0) return NULL;
    return id;
}

int32_t taGetDeviceBackend(int32_t index) {
    if (taDispatcher == NULL) return TA_ERR_NOT_INITIALIZED;
    // Any lock or unlock failure reports TA_ERR_MUTEX rather than the dispatcher's own code.
    if (taLock() != 0) return TA_ERR_MUTEX;
    int32_t value = TA_ERR_INDEX;
    // -1 is resolved through taPickDevice, so it reports the backend of whatever device that picks
    // at this moment.
    if (index >= -1 && index < taDeviceList.count) {
        struct SoundIoDevice* device = taPickDevice(index);
        if (device != NULL) {
            value = device->soundio->current_backend;
            // This drops the reference that taPickDevice added.
            soundio_device_unref(device);
        }
    }
    if (taUnlock() != 0) return TA_ERR_MUTEX;
    return value;
}
