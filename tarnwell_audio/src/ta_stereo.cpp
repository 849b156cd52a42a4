// The stereo sound model: a left/right pair per rendered frame, written onto the device's
// channels by five groups (left, left-centre, centre, right-centre, right).
#include "tarnwell_audio/src/ta_internal.h"

#ifdef _WIN32
#include <malloc.h>  // alloca
#else
#include <alloca.h>
#endif
#include <string.h>

// Group of each libsoundio channel identifier (-1: none).
static int8_t taStereoGroupOf(int id) {
    // Each identifier maps to one of five groups: 0 left, 1 left-centre, 2 centre, 3 right-centre,
    // 4 right. taStereoWrite feeds these groups left/right weights of 1/0, 0.75/0.25, 0.5/0.5,
    // 0.25/0.75 and 0/1. An identifier not listed returns -1, and configure leaves that channel
    // out of every group.
    switch (id) {
    case 1: case 5: case 10: case 13: case 16: case 21: case 23: case 28: case 30:
        return 0;
    case 7: case 19: case 26: case 34: case 44:
        return 1;
    case 3: case 4: case 9: case 12: case 14: case 17: case 24: case 32: case 33:
        return 2;
    case 8: case 20: case 27: case 35: case 45:
        return 3;
    case 2: case 6: case 11: case 15: case 18: case 22: case 25: case 29: case 31:
        return 4;
    default:
        return -1;
    }
}

static void taStereoConfigure(TaSoundModel* model, struct SoundIoOutStream* stream) {
    // 255 marks an empty slot. taStereoWrite stops scanning a group at the first 255, so each
    // group fills from slot 0 with no gaps.
    memset(model->groups, 255, sizeof(model->groups));
    const struct SoundIoChannelLayout* layout = &stream->layout;
    for (int i = 0; i < layout->channel_count && i < SOUNDIO_MAX_CHANNELS; i++) {
        int g = taStereoGroupOf(layout->channels[i]);
        if (g < 0) continue;
        uint8_t* group = &model->groups[g * TA_STEREO_GROUP_SIZE];
        // Each channel takes the first free slot of its group. When all TA_STEREO_GROUP_SIZE slots
        // are taken, the channel joins no group and taStereoWrite gives it silence.
        for (int j = 0; j < TA_STEREO_GROUP_SIZE; j++) {
            if (group[j] == 255) {
                group[j] = (uint8_t)i;
                break;
            }
        }
    }
}

static void taStereoAccumulate(TaSoundModel* model, int32_t count, const float* source, float* destination) {
    (void)model;
    // Adds count stereo frames (2 * count floats) of source onto destination; nothing in the model
    // is needed.
    for (int32_t i = 0; i < 2 * count; i++) destination[i] += source[i];
}

void taStereoMixFrame(TaSoundModel* model, int32_t count, const float* ignored, const float* frame, float* out,
                      float gain) {
    (void)model;
    (void)ignored;
    // count is the clip's channel count. One channel goes to both sides; two or more use the first
    // two as left and right, and any further channels are dropped. E.g. count 1, frame[0] 0.5 and
    // gain 2 add 1.0 to both out[0] and out[1].
    if (count <= 0) return;
    out[0] += frame[0] * gain;
    out[1] += (count >= 2 ? frame[1] : frame[0]) * gain;
}

static void taStereoMixMatrix(TaSoundModel* model, int32_t count, const float* matrix, const float* frame, float* out,
                              float gain) {
    (void)model;
    // matrix holds one row of two gains (left, right) per clip channel. E.g. count 2, matrix {1,
    // 0, 0.5, 0.5} and gain 1 give left = frame[0] + 0.5 * frame[1] and right = 0.5 * frame[1].
    // Both sums are built first and added to out once.
    float left = 0.0f, right = 0.0f;
    for (int32_t r = 0; r < count; r++) {
        left += frame[r] * matrix[2 * r] * gain;
        right += frame[r] * matrix[2 * r + 1] * gain;
    }
    out[0] += left;
    out[1] += right;
}

static void taWriteChannel(struct SoundIoChannelArea* area, TaConverter converter, TaDitherState* dither,
                           int32_t bytesPerSample, uint8_t byteSwap, int32_t frames, const float* source,
                           size_t sourceStride) {
    // area->step counts bytes, while converters count strides in samples. E.g. stereo int16 with a
    // step of 4 bytes gives a stride of 2.
    size_t stride = (size_t)(area->step / bytesPerSample);
    converter(area->ptr, stride, source, sourceStride, (size_t)frames, dither);
    // The swap works in place on samples already converted into the device buffer.
    if (byteSwap) taByteSwap(area->ptr, stride, bytesPerSample, (size_t)frames);
    // Advancing the area pointer makes the next write to this channel continue after these frames.
    // Configure puts each channel in at most one slot, and the silence pass skips written
    // channels, so each channel is written once per taStereoWrite.
    area->ptr += (ptrdiff_t)frames * area->step;
}

static void taStereoWrite(TaSoundModel* model, const struct SoundIoChannelLayout* layout, TaConverter converter,
                          TaDitherState* dither, int32_t bytesPerSample, uint8_t byteSwap, int32_t frames,
                          const float* buffer, struct SoundIoChannelArea* areas) {
    static const float weights[3] = {0.75f, 0.5f, 0.25f};  // left share of the three middle groups
    uint32_t written = 0;
    for (int g = 0; g < TA_STEREO_GROUPS; g++) {
        const uint8_t* group = &model->groups[g * TA_STEREO_GROUP_SIZE];
        // An empty group has no channels, so no source is prepared for it.
        if (group[0] == 255) continue;
        const float* source;
        size_t stride;
        // The outer groups read the interleaved buffer directly with stride 2: offset 0 for left,
        // offset 1 for right.
        if (g == 0) {
            source = buffer;
            stride = 2;
        } else if (g == TA_STEREO_GROUPS - 1) {
            source = buffer + 1;
            stride = 2;
        } else {
            // Middle groups need one mono mix per frame, held on the stack until this function
            // returns. E.g. with left 1.0 and right 0.0, group 1 writes 0.75, group 2 writes 0.5
            // and group 3 writes 0.25.
            float* mix = (float*)alloca(sizeof(float) * (size_t)frames);
            const float l = weights[g - 1], r = 1.0f - weights[g - 1];
            for (int32_t i = 0; i < frames; i++) mix[i] = l * buffer[2 * i] + r * buffer[2 * i + 1];
            source = mix;
            stride = 1;
        }
        for (int j = 0; j < TA_STEREO_GROUP_SIZE && group[j] != 255; j++) {
            // Skips slots whose channel index lies beyond the layout passed here.
            if (group[j] >= layout->channel_count) continue;
            taWriteChannel(&areas[group[j]], converter, dither, bytesPerSample, byteSwap, frames, source, stride);
            // Records the channel so the silence pass below leaves it alone.
            written |= 1u << group[j];
        }
    }
    // Channels of no group get silence rather than whatever the device buffer held.
    static const float silence = 0.0f;
    for (int ch = 0; ch < layout->channel_count && ch < SOUNDIO_MAX_CHANNELS; ch++) {
        if (written & (1u << ch)) continue;
        // A source stride of 0 makes the converter repeat the single zero sample for every frame.
        taWriteChannel(&areas[ch], converter, dither, bytesPerSample, byteSwap, frames, &silence, 0);
    }
}

static int32_t taDeleteStereoModel(TaSoundModel* model) {
    // The groups live inside the model block, so freeing that block releases everything
    // taNewStereoSoundModel allocated.
    taFree(model);
    return 0;
}

int32_t taNewStereoSoundModel(TaSoundModel** out) {
    if (out == NULL) return TA_ERR_NULL;
    TaSoundModel* model = (TaSoundModel*)taMalloc(sizeof(TaSoundModel));
    if (model == NULL) return TA_ERR_NO_MEMORY;
    memset(model, 0, sizeof(*model));
    model->frameWidth = 2;
    model->outputChannels = 2;
    // layoutData points into the model's own groups array, so it stays valid as long as the model
    // does.
    model->layoutData = model->groups;
    model->configure = taStereoConfigure;
    model->accumulate = taStereoAccumulate;
    model->mixFrame = taStereoMixFrame;
    model->mixMatrix = taStereoMixMatrix;
    model->write = taStereoWrite;
    model->del = taDeleteStereoModel;
    // Marks every group empty until configure runs, so a write before then gives every channel
    // silence.
    memset(model->groups, 255, sizeof(model->groups));
    *out = model;
    return 0;
}
