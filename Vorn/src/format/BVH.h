#pragma once
// Skeletons in the framework's dialect of the BVH motion format, and their poses.
//
// restArmatureInit reads a whole file into a RestArmature: the bone hierarchy with each
// bone's rest head, its own orthonormal axis frame (from an explicit TANGENT or computed),
// its channel columns, left/right mirror partners (names ending ".L" and ".R") and all
// motion frames. A PoseArmature holds one 4 x 4 matrix per bone; poseBoneTransformExt
// fills one bone's matrix for a point between two frames, each optionally mirrored, so
// that one animation serves both sides.
//
//     HIERARCHY
//     ROOT hips
//     {
//     OFFSET 0 0 1
//     CHANNELS 6 Xposition Yposition Zposition Xrotation Yrotation Zrotation
//     JOINT arm.L
//     {
//     OFFSET 1 0 0 TANGENT 0 0 1
//     CHANNELS 3 Xrotation Yrotation Zrotation
//     End Site
//     {
//     OFFSET 0 1 0
//     }
//     }
//     }
//     MOTION
//     Frames: 1
//     Frame Time: 0.04
//     0 0 1 0 0 0 0 90 0
//
// Parse errors of type 0xF00 surface as "BVHS parsing failed on line %u" caused by the
// detailed error; a failed parse leaves nothing of the armature.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/ds/AList.h"
#include "Vorn/src/ds/LHMap.h"
#include "Vorn/src/math/Matrix.h"
#include "Vorn/src/math/Vector.h"

enum : uint32_t {
    BVH_CHANNEL_POSITION = 0,
    BVH_CHANNEL_ROTATION = 1,
    BVH_CHANNEL_SCALE = 2,
};

// "position", "rotation", "scale" and their lengths 8, 8, 5, by channel kind.
extern const char *const channelBaseNames[3];
extern const uint32_t channelBaseNameLengths[3];

struct RestBone {
    int32_t channels[3][3];   // frame column by kind and component (x, y, z); -1 where absent
    uint32_t index;           // position in the armature's bones
    char *name;               // owned
    RestBone *parent;         // null for the root
    RestBone *mirror;         // the ".L"/".R" partner, or null
    AList children;           // RestBone pointers
    V3 head;                  // rest position of the bone's start in armature space
    M3 axes;                  // x axis, y axis (along the bone), z axis
    V3 offset;                // from the parent's head, as in the file
    double length;
};

struct RestArmature {
    Disposable d;             // name "RestArmature", dispose function restArmatureDispose
    LHMap boneMap;            // bone name -> RestBone
    AList bones;              // RestBone pointers in file order, parents before children
    const char **boneNames;   // the bones' names in the same order
    uint32_t frameCount;
    uint32_t channelCount;    // channels of all bones together
    float *frames;            // frameCount x channelCount, frame by frame
    float frameTime;          // seconds per frame
};

struct PoseArmature;

struct PoseBone {
    PoseArmature *pose;
    M4 *matrix;
    RestBone *restBone;
    PoseBone *parent;         // null for the root
};

struct PoseArmature {
    Disposable d;             // name "PoseArmature", dispose function poseArmatureDispose
    RestArmature *rest;       // not owned; must outlive the pose
    PoseBone *poseBones;      // one per rest bone, same order
    M4 *matrices;             // one per bone
};

// Parses the whole file text (not kept). On an error the half-built armature is disposed.
void restArmatureInit(RestArmature *arm, char *text);
RestArmature *restArmatureNewL(const char *func, const char *file, int32_t line, char *text);
void restArmatureDispose(Disposable *arm);
inline RestBone *restArmatureBone(const RestArmature *arm, uint32_t index) {
    return static_cast<RestBone *>(arm->bones.data[index].p);
}

void poseArmatureInit(PoseArmature *pose, RestArmature *rest);
PoseArmature *poseArmatureNewL(const char *func, const char *file, int32_t line, RestArmature *rest);
void poseArmatureDispose(Disposable *pose);

// The bone's matrix at fraction t from frame A to frame B (t = 0 is frame A, 1 frame B),
// each frame optionally mirrored left/right. The parent's matrix must already hold this
// pose: go through the bones in index order.
void poseBoneTransformExt(PoseBone *bone, uint32_t frameA, bool mirrorA, uint32_t frameB, bool mirrorB, double t);
