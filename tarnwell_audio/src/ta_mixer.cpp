// Mixers: sum everything connected to them and apply their own gain and frequency on the way up.
#include "tarnwell_audio/src/ta_internal.h"

static TaSource* taMixerPull(TaSink* sink, void* machine, int32_t frames, float* buffer, float gain0, float gain1,
                             double frequency0, double frequency1) {
    TaMixer* mixer = (TaMixer*)machine;
    // Taken before the pull below, so the successor returned is the one linked when this mixer was
    // reached.
    TaSource* next = mixer->source.activeNext;
    TaMachine* m = &mixer->machine;
    // Both ramps advance by this block's frames at the sink's rate before their start and current
    // values are read below.
    taUpdateGainRamp(m->gain, frames, (double)sink->sampleRate);
    taUpdateFrequencyRamp(m->frequency, frames, (double)sink->sampleRate);
    TaDestinationFunc* record = mixer->destination.audioFunc;
    // The mixer's start and current values multiply the incoming pair, so a parent gain ramp of
    // 1.0 to 0.5 and a mixer ramp of 1.0 to 0.8 reach everything below as 1.0 to 0.4; frequency
    // scales the same way.
    record->pull(sink, record, frames, buffer, gain0 * m->gain[TA_RAMP_START], gain1 * m->gain[TA_RAMP_CURRENT],
                 frequency0 * m->frequency[TA_RAMP_START], frequency1 * m->frequency[TA_RAMP_CURRENT]);
    return next;
}

// Dispatcher's thread: frees the mixer and everything connected below it.
static void taMixerRelease(TaSink* sink, void* machine) {
    (void)sink;
    TaMixer* mixer = (TaMixer*)machine;
    taUninitDestination(&mixer->destination);
    taUninitSource(&mixer->source);
    taUninitMachine(&mixer->machine);
    taFree(mixer);
}

// Audio thread.
static void mixerDelete(TaSink* sink, void* machine) {
    TaMixer* mixer = (TaMixer*)machine;
    // Deactivated before the release is queued, so the mixer leaves the pull path before its
    // memory is handed to the dispatcher.
    taSourceDeactivate(sink, &mixer->source);
    taSendDownMessage(sink, taMixerRelease, mixer);
}

int32_t taNewMixer(TaMachine** out, TaMachine* parent) {
    if (out == NULL || parent == NULL) return TA_ERR_NULL;
    if (parent->destination == NULL) return TA_ERR_NOT_DESTINATION;
    if (taDispatcher == NULL) return TA_ERR_NOT_INITIALIZED;
    TaMixer* mixer = (TaMixer*)taMalloc(sizeof(TaMixer));
    if (mixer == NULL) return TA_ERR_NO_MEMORY;
    // taDeleteMixer accepts only machines whose deleteFunction is taDeleteMixer, and this is the
    // value passed here.
    taInitMachine(&mixer->machine, mixer, &mixer->destination, &mixer->source, parent->sink, taDeleteMixer);
    taInitSource(&mixer->source, &mixer->machine, parent->destination, taMixerPull, taMixerRelease);
    int32_t e = taInitDestination(&mixer->destination, &mixer->machine);
    // Only the block is freed, since nothing has been connected at this point.
    if (e != 0) {
        taFree(mixer);
        return e;
    }
    e = taLock();
    if (e != 0) {
        // taInitDestination has already run, so the destination's callerFunc is freed along with
        // the block.
        taFree(mixer->destination.callerFunc);
        taFree(mixer);
        return e;
    }
    *out = &mixer->machine;
    taSourceConnect(&mixer->source);
    // The source is connected on this thread and activated on the audio thread through the post,
    // and the caller gets the post's result.
    return taPost(mixer->machine.sink, taSourceActivate, &mixer->source);
}

int32_t taDeleteMixer(TaMachine* machine) {
    if (machine == NULL) return TA_ERR_NULL;
    if (machine->deleteFunction != taDeleteMixer) return TA_ERR_MACHINE_TYPE;
    int32_t e = taLock();
    if (e != 0) return e;
    TaMixer* mixer = (TaMixer*)machine;
    taSourceDisconnect(&mixer->source);
    return taPost(machine->sink, mixerDelete, mixer);
}
