// BVH skeletons: the file read into a rest armature, then a pose of it computed at a few
// of its frames, mirrored and blended.
#include "Vorn/src/format/BVH.h"
#include "fuzz/FuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzkit::Text text(data, size);
    fuzzkit::answer(fuzzkit::ANSWERS, [&] {
        RestArmature rest;
        restArmatureInit(&rest, text.text);
        TRY
            PoseArmature pose;
            poseArmatureInit(&pose, &rest);
            TRY
                uint32_t frames = rest.frameCount;
                for (uint32_t b = 0; frames > 0 && b < rest.bones.count; b++) {
                    PoseBone *bone = &pose.poseBones[b];
                    poseBoneTransformExt(bone, 0, false, frames - 1, true, 0.25);
                    poseBoneTransformExt(bone, frames / 2, true, frames / 2, false, 1.0);
                }
            CATCH(EX_ANY)
                dispose(&pose.d);
                RETHROW();
            END_TRY
            dispose(&pose.d);
        CATCH(EX_ANY)
            dispose(&rest.d);
            RETHROW();
        END_TRY
        dispose(&rest.d);
    });
    return 0;
}
