// The mono sound model: one value per rendered frame; every device channel gets that value.
#include "tarnwell_audio/src/ta_internal.h"

#include <string.h>

// Adds each of `count` mono values into the destination, one value per frame, as frameWidth 1
// requires.
static void taMonoAccumulate(TaSoundModel* model, int32_t count, const float* source, float* destination) {
    (void)model;
    for (int32_t i = 0; i < count; i++) destination[i] += source[i];
}

void taMonoMixFrame(TaSoundModel* model, int32_t count, const float* ignored, const float* frame, float* out,
                    float gain) {
    (void)model;
    (void)ignored;
    // A count of zero or less would divide by zero below, so nothing is added.
    if (count <= 0) return;
    float sum = 0.0f;
    for (int32_t r = 0; r < count; r++) sum += frame[r];
    // Averages the frame, then scales it: values 0.2 and 0.4 with gain 1.0 add 0.3 to the single
    // output value.
    out[0] += gain / (float)count * sum;
}

// Unlike taMonoMixFrame, this does not divide by count. Each value is weighted by its matrix entry
// and the gain, and a count of zero adds nothing.
static void taMonoMixMatrix(TaSoundModel* model, int32_t count, const float* matrix, const float* frame, float* out,
                            float gain) {
    (void)model;
    float sum = 0.0f;
    for (int32_t r = 0; r < count; r++) sum += frame[r] * matrix[r] * gain;
    out[0] += sum;
}

static void taMonoWrite(TaSoundModel* model, const struct SoundIoChannelLayout* layout, TaConverter converter,
                        TaDitherState* dither, int32_t bytesPerSample, uint8_t byteSwap, int32_t frames,
                        const float* buffer, struct SoundIoChannelArea* areas) {
    (void)model;
    for (int ch = 0; ch < layout->channel_count; ch++) {
        struct SoundIoChannelArea* area = &areas[ch];
        // A mismatch is only printed, and the write goes on.
        if (area->step % bytesPerSample != 0)
            TA_PRINT("Assertion (dst[ch].step %% bytesPerSample) == 0 failed @ %s : %d\n", "src/ta_mono", 35);
        // The area's step is in bytes and the converter works in samples: a step of 8 bytes with
        // 2-byte samples gives a stride of 4.
        size_t stride = (size_t)(area->step / bytesPerSample);
        // Every channel gets the same mono buffer, read with a source stride of 1.
        converter(area->ptr, stride, buffer, 1, (size_t)frames, dither);
        if (byteSwap) taByteSwap(area->ptr, stride, bytesPerSample, (size_t)frames);
        // Moves the area past the frames written, so the next write continues after them.
        area->ptr += (ptrdiff_t)frames * area->step;
    }
}

static int32_t taDeleteSoundModel(TaSoundModel* model) {
    taFree(model);
    return 0;
}

int32_t taNewMonoSoundModel(TaSoundModel** out) {
    if (out == NULL) return TA_ERR_NULL;
    TaSoundModel* model = (TaSoundModel*)taMalloc(sizeof(TaSoundModel));
    if (model == NULL) return TA_ERR_NO_MEMORY;
    // Zeroes the model before fields are set, so any field not set below reads as zero.
    memset(model, 0, sizeof(*model));
    model->frameWidth = 1;
    model->outputChannels = 1;
    model->layoutData = NULL;
    model->configure = NULL;
    model->accumulate = taMonoAccumulate;
    model->mixFrame = taMonoMixFrame;
    model->mixMatrix = taMonoMixMatrix;
    model->write = taMonoWrite;
    model->del = taDeleteSoundModel;
    memset(model->groups, 255, sizeof(model->groups));
    *out = model;
    return 0;
}
