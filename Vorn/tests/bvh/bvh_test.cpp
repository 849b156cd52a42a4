/*
 * Tests the BVH reader and poser. A text listing is parsed into a RestArmature of bones, channel
 * columns and frame values, and a PoseArmature then blends two frames per bone into 4×4 matrices.
 * Armature copies the text into a writable NUL-terminated buffer, runs restArmatureInit under
 * catchVorn, and disposes the result only if parsing succeeded. A failed parse must therefore free
 * everything itself, which LiveBlocks checks. Pose is built from a parsed rest armature and
 * destroyed before it, and at() poses every bone in index order. Matrices are compared column by
 * column, with the translation in elements 12 to 14.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Vorn/src/format/BVH.h"
#include "Vorn/tests/res/MediaTest.h"

namespace {

// Every line, the last included, ends with a newline; an empty list gives an empty text.
std::string join(const std::vector<std::string> &lines) {
    std::string s;
    for (const std::string &l : lines) s += l + "\n";
    return s;
}

// Line numbers below refer to this listing (line 1 is HIERARCHY).
const std::vector<std::string> SKELETON = {
    "HIERARCHY",                                                              // 1
    "ROOT hips",                                                              // 2
    "{",                                                                      // 3
    "\tOFFSET 0 0 1",                                                         // 4
    "\tCHANNELS 6 Xposition Yposition Zposition Xrotation Yrotation Zrotation",  // 5
    "\tJOINT arm.L",                                                          // 6
    "\t{",                                                                    // 7
    "\t\tOFFSET 1 0 0",                                                       // 8
    "\t\tCHANNELS 3 Zrotation Xrotation Yrotation",                           // 9
    "\t\tEnd Site",                                                           // 10
    "\t\t{",                                                                  // 11
    "\t\t\tOFFSET 0 2 0",                                                     // 12
    "\t\t}",                                                                  // 13
    "\t}",                                                                    // 14
    "\tJOINT arm.R",                                                          // 15
    "\t{",                                                                    // 16
    "\t\tOFFSET -1 0 0 TANGENT 0 0 1",                                        // 17
    "\t\tCHANNELS 3 Xrotation Yrotation Zrotation",                           // 18
    "\t\tEnd Site",                                                           // 19
    "\t\t{",                                                                  // 20
    "\t\t\tOFFSET 0 1 0",                                                     // 21
    "\t\t}",                                                                  // 22
    "\t}",                                                                    // 23
    "\tJOINT tail",                                                           // 24
    "\t{",                                                                    // 25
    "\t\tOFFSET 0 -1 0",                                                      // 26
    "\t\tCHANNELS 3 Xscale Yscale Zscale",                                    // 27
    "\t}",                                                                    // 28
    "}",                                                                      // 29
    "MOTION",                                                                 // 30
    "Frames: 2",                                                              // 31
    "Frame Time: 0.04",                                                       // 32
    // hips pos, hips rot, arm.L (z x y), arm.R (x y z), tail scale
    "0 0 1 0 0 0   0 0 0   0 0 0   1 1 1",                                    // 33
    "2 0 1 0 90 0  90 0 0  0 0 0   2 1 1  7",                                 // 34
};

struct Armature {
    RestArmature arm{};
    Caught caught;
    explicit Armature(const std::string &text) {
        // The parser takes a mutable char pointer, so the text is copied into a writable buffer
        // ending in 0.
        std::vector<char> buf(text.begin(), text.end());
        buf.push_back(0);
        caught = catchVorn([&] { restArmatureInit(&arm, buf.data()); });
    }
    ~Armature() {
        // After a raise there is nothing to dispose: the parse-error tests check that a failed
        // init leaves no live blocks.
        if (!caught.raised) dispose(&arm.d);
    }
    RestBone *bone(uint32_t i) { return restArmatureBone(&arm, i); }
};

struct Pose {
    PoseArmature pose{};
    // The rest armature must outlive the pose, which keeps a pointer to it as pose.rest.
    explicit Pose(RestArmature *rest) { poseArmatureInit(&pose, rest); }
    ~Pose() { dispose(&pose.d); }
    // Every bone in index order, as callers must.
    void at(uint32_t a, bool ma, uint32_t b, bool mb, double t) {
        // Each call blends frame a toward frame b with weight t, either one optionally mirrored.
        // In these listings a parent's index is below its children's, so index order poses each
        // parent first.
        for (uint32_t i = 0; i < pose.rest->bones.count; i++) poseBoneTransformExt(&pose.poseBones[i], a, ma, b, mb, t);
    }
    const M4 &matrix(uint32_t i) const { return pose.matrices[i]; }
};

void expectMatrix(const M4 &m, const std::vector<double> &want, const char *what) {
    ASSERT_EQ(want.size(), 16u);
    // The 1e-5 tolerance absorbs rounding from sqrt(0.5) and the trigonometry of the turns.
    for (int i = 0; i < 16; i++) EXPECT_NEAR(m[i], want[i], 1e-5) << what << " element " << i;
}

void expectAxes(const RestBone *b, V3 x, V3 y, V3 z) {
    // axes stores the bone's x, y and z axes one after another, three values each.
    const double want[9] = {x.x, x.y, x.z, y.x, y.y, y.z, z.x, z.y, z.z};
    for (int i = 0; i < 9; i++) EXPECT_NEAR(b->axes[i], want[i], 1e-6) << b->name << " axis value " << i;
}

}  // namespace

TEST(BVH, ReadsTheHierarchyAndFrames) {
    Armature a(join(SKELETON));
    ASSERT_FALSE(a.caught.raised) << a.caught.message << " / " << a.caught.cause;
    RestArmature &arm = a.arm;
    EXPECT_STREQ(arm.d.name, "RestArmature");
    ASSERT_EQ(arm.bones.count, 4u);
    const char *names[] = {"hips", "arm.L", "arm.R", "tail"};
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_STREQ(a.bone(i)->name, names[i]);
        EXPECT_STREQ(arm.boneNames[i], names[i]);
        EXPECT_EQ(a.bone(i)->index, i);
        // The name map returns the same bone object that the index lookup gives.
        EXPECT_EQ(lhMapGet(&arm.boneMap, names[i]).p, a.bone(i));
    }
    RestBone *hips = a.bone(0), *armL = a.bone(1), *armR = a.bone(2), *tail = a.bone(3);
    EXPECT_EQ(hips->parent, nullptr);
    EXPECT_EQ(armR->parent, hips);
    ASSERT_EQ(hips->children.count, 3u);
    // Children keep file order, so tail, the third JOINT under hips, comes last.
    EXPECT_EQ(hips->children.data[2].p, tail);

    EXPECT_EQ(armL->mirror, armR);
    EXPECT_EQ(armR->mirror, armL);
    EXPECT_EQ(hips->mirror, nullptr);
    EXPECT_EQ(tail->mirror, nullptr);

    // head is the sum of offsets from the root: arm.R's (-1, 0, 0) plus the hips' (0, 0, 1) gives
    // (-1, 0, 1).
    EXPECT_EQ(armR->head.x, -1.0f);
    EXPECT_EQ(armR->head.z, 1.0f);
    EXPECT_EQ(tail->head.y, -1.0f);
    EXPECT_EQ(armR->offset.x, -1.0f);

    // No end site: the first child's offset gives the length and the y axis.
    EXPECT_EQ(hips->length, 1.0);
    // With y = (1, 0, 0) and x = (0, -1, 0), z = x × y = (0, 0, 1).
    expectAxes(hips, V3{0, -1, 0}, V3{1, 0, 0}, V3{0, 0, 1});
    // End site at (0, 2, 0), no tangent: x from the orthonormal of y, z = x * y.
    EXPECT_EQ(armL->length, 2.0);
    expectAxes(armL, V3{1, 0, 0}, V3{0, 1, 0}, V3{0, 0, 1});
    // The tangent is the x axis.
    EXPECT_EQ(armR->length, 1.0);
    // With x = (0, 0, 1) from the tangent and y = (0, 1, 0) from the end site, z = x × y = (-1, 0,
    // 0).
    expectAxes(armR, V3{0, 0, 1}, V3{0, 1, 0}, V3{-1, 0, 0});
    // A leaf joint without an end site: length 1 and the identity frame.
    EXPECT_EQ(tail->length, 1.0);
    expectAxes(tail, V3{1, 0, 0}, V3{0, 1, 0}, V3{0, 0, 1});

    // Columns run bone by bone in file order: hips 0 to 5, arm.L 6 to 8, arm.R 9 to 11, tail 12 to
    // 14. -1 marks a channel the bone lacks.
    EXPECT_EQ(arm.channelCount, 15u);
    EXPECT_EQ(hips->channels[BVH_CHANNEL_POSITION][0], 0);
    EXPECT_EQ(hips->channels[BVH_CHANNEL_ROTATION][2], 5);
    EXPECT_EQ(hips->channels[BVH_CHANNEL_SCALE][0], -1);
    // The order in the line decides the columns only.
    EXPECT_EQ(armL->channels[BVH_CHANNEL_ROTATION][2], 6);
    EXPECT_EQ(armL->channels[BVH_CHANNEL_ROTATION][0], 7);
    EXPECT_EQ(armL->channels[BVH_CHANNEL_ROTATION][1], 8);
    EXPECT_EQ(tail->channels[BVH_CHANNEL_SCALE][1], 13);

    EXPECT_EQ(arm.frameCount, 2u);
    EXPECT_FLOAT_EQ(arm.frameTime, 0.04f);
    // Frame values are stored row by row, 15 per frame, so index 15 + 4 is frame 1's hips
    // Yrotation, 90.
    EXPECT_EQ(arm.frames[15 + 4], 90.0f);
    EXPECT_EQ(arm.frames[15 + 14], 1.0f);  // the extra value of the line is ignored
}

TEST(BVH, MirrorNames) {
    std::string text = join({"HIERARCHY", "ROOT a", "{", "OFFSET 0 0 0", "CHANNELS 0", "JOINT x.L", "{",
                             "OFFSET 0 1 0", "CHANNELS 0", "}", "JOINT .R", "{", "OFFSET 0 1 0", "CHANNELS 0", "}",
                             "JOINT arm.C", "{", "OFFSET 0 1 0", "CHANNELS 0", "}", "JOINT x.R", "{", "OFFSET 0 1 0",
                             "CHANNELS 0", "}", "}", "MOTION", "Frames: 0", "Frame Time: 1"});
    // Bones in index order are a, x.L, .R, arm.C and x.R. Only x.L and x.R find each other: .R
    // would need a bone named .L, and arm.C has no pair.
    Armature a(text);
    ASSERT_FALSE(a.caught.raised) << a.caught.cause;
    EXPECT_EQ(a.bone(0)->mirror, nullptr);
    EXPECT_EQ(a.bone(1)->mirror, a.bone(4));
    EXPECT_EQ(a.bone(2)->mirror, nullptr);  // ".L" has no partner
    EXPECT_EQ(a.bone(3)->mirror, nullptr);
    EXPECT_EQ(a.bone(4)->mirror, a.bone(1));
    // Frames: 0 is accepted and leaves the frame table empty.
    EXPECT_EQ(a.arm.frameCount, 0u);
}

namespace {
// Positions are 1-based to match the SKELETON numbering. The list is taken by value, so SKELETON
// is never changed.
std::vector<std::string> with(std::vector<std::string> lines, size_t line, const std::string &text) {
    lines[line - 1] = text;
    return lines;
}
// Removes count lines starting at 1-based position first.
std::vector<std::string> without(std::vector<std::string> lines, size_t first, size_t count) {
    lines.erase(lines.begin() + long(first - 1), lines.begin() + long(first - 1 + count));
    return lines;
}
// Inserts more before 1-based position before, shifting later lines down.
std::vector<std::string> inserted(std::vector<std::string> lines, size_t before, std::vector<std::string> more) {
    lines.insert(lines.begin() + long(before - 1), more.begin(), more.end());
    return lines;
}

// line is the number expected in the outer message; causeType and cause describe the wrapped
// error.
struct BadBvh {
    std::vector<std::string> lines;
    uint32_t line;
    uint32_t causeType;
    std::string cause;
};
}  // namespace

TEST(BVH, ParseErrorsCarryTheirLineAndLeaveNothing) {
    const std::vector<std::string> &S = SKELETON;
    // An OFFSET with two numbers fails on an empty third token, and a count of 4 with three names
    // fails on an empty channel name. The inserted second end site is refused at its OFFSET, two
    // lines after its header. Removing 15 lines from the first End Site body leaves the text
    // ending right after End Site.
    std::vector<BadBvh> cases = {
        {with(S, 1, "HIERARCHY x"), 1, EX_BAD_DATA, "Unexpected extra tokens after HIERARCHY on line 1: x"},
        {with(S, 2, "ROOT  "), 2, EX_BAD_DATA, "Missing bone name on line 2"},
        {with(S, 2, "JOINT hips"), 2, EX_BAD_DATA, "Expected ROOT at line 2, got: JOINT hips"},
        {with(S, 2, "ROOT " + std::string(256, 'b')), 2, EX_BAD_DATA, "Unreasonably long bone name on line 2"},
        {with(S, 3, "[ "), 3, EX_BAD_DATA, "Expected { at line 3, got: ["},
        {with(S, 4, "OFFSET 0 0"), 4, EX_MALFORMED_NUMBER, "Not a number: "},
        {with(S, 4, "OFSET 0 0 1"), 4, EX_BAD_DATA, "Expected OFFSET at line 4, got: OFSET 0 0 1"},
        {with(S, 5, "CHANNELS 3 Xposition Yposition Zrotation"), 5, EX_BAD_DATA,
         "Missing component(s) for rotation on line 5"},
        {with(S, 5, "CHANNELS 2 Xposition Yposition"), 5, EX_BAD_DATA, "Missing component(s) for position on line 5"},
        {with(S, 5, "CHANNELS 3 Xposition Yposition Zfoo"), 5, EX_BAD_DATA, "Unrecognized channel Zfoo on line 5"},
        {with(S, 5, "CHANNELS 3 Xposition Yposition Wposition"), 5, EX_BAD_DATA,
         "Bad component for channel Wposition on line 5"},
        {with(S, 5, "CHANNELS 4 Xposition Yposition Zposition"), 5, EX_BAD_DATA, "Unrecognized channel  on line 5"},
        {with(S, 5, "CHANNELS x"), 5, EX_MALFORMED_NUMBER, "Not a number: x"},
        {with(S, 10, "End Site tip"), 10, EX_BAD_DATA, "End site should not be named on line 10"},
        {with(S, 12, "OFFSET 0 0 0"), 12, EX_BAD_DATA, "Zero end site offset for bone arm.L at line 12"},
        {inserted(S, 14, {"End Site", "{", "OFFSET 0 1 0", "}"}), 16, EX_BAD_DATA,
         "More than one end site for bone arm.L at line 16"},
        {with(S, 13, "} }"), 13, EX_BAD_DATA, "Unexpected extra tokens after } on line 13: }"},
        {with(S, 17, "OFFSET -1 0 0 TANGENT 0 0 2"), 17, EX_BAD_DATA,
         "Bad tangent 0.000000, 0.000000, 2.000000 on line 17"},
        {with(S, 17, "OFFSET -1 0 0 TANGENT 0 0"), 17, EX_MALFORMED_NUMBER, "Not a number: "},
        {with(S, 24, "JOINT"), 24, EX_BAD_DATA, "Missing bone name on line 24"},
        // A line that is not a child ends the children; the bone then wants its "}".
        {with(S, 24, "BONE tail"), 24, EX_BAD_DATA, "Expected } at line 24, got: BONE tail"},
        {with(S, 30, ""), 30, EX_BAD_DATA, "Expected MOTION at line 30, got: "},
        {with(S, 31, "Frames: x"), 31, EX_MALFORMED_NUMBER, "Not a number: x"},
        {with(S, 31, "Frames 2"), 31, EX_BAD_DATA, "Expected Frames: at line 31, got: Frames 2"},
        {with(S, 32, "Frame Time: soon"), 32, EX_MALFORMED_NUMBER, "Not a number: soon"},
        {with(S, 33, "0 0 1"), 33, EX_BAD_DATA, "Expected frame data for 15 channels on line 33, got 3"},
        {with(S, 34, "2 0 1 0 90 0  90 0 0  0 0 0   2 1 x"), 34, EX_MALFORMED_NUMBER, "Not a number: x"},
        {without(S, 34, 1), 34, EX_BAD_DATA, "Unexpected end of file on line 34"},
        {without(S, 20, 15), 20, EX_BAD_DATA, "Unexpected end of file on line 20"},
        {{}, 1, EX_BAD_DATA, "Unexpected end of file on line 1"},
        // The frame count comes from the file: the table holds only the lines that are there.
        {with(S, 31, "Frames: 4000000000"), 35, EX_BAD_DATA, "Unexpected end of file on line 35"},
    };
    for (const BadBvh &c : cases) {
        // LiveBlocks is created before the armature and read after its scope closes, so any block
        // a failed parse left allocated shows up in live.
        LiveBlocks blocks;
        {
            Armature a(join(c.lines));
            // Every parse failure is wrapped in the same outer type and message; the specific
            // reason travels as the cause.
            EXPECT_EQ(a.caught.type, EX_BAD_DATA) << c.cause;
            EXPECT_EQ(a.caught.message, "BVHS parsing failed on line " + std::to_string(c.line)) << c.cause;
            EXPECT_EQ(a.caught.causeType, c.causeType) << c.cause;
            EXPECT_EQ(a.caught.cause, c.cause);
        }
        EXPECT_EQ(blocks.live, 0) << c.cause;
    }
}

TEST(BVH, AxesMustBeOrthonormal) {
    struct Case {
        const char *offsetLine;
        const char *start;
    } cases[] = {
        {"OFFSET -1 0 0 TANGENT 0 0 1.02", "matrix not orthonormal (|x|=1.020000):\n"},
        {"OFFSET -1 0 0 TANGENT 0 1 0", "matrix not orthonormal (|z|=0.000000):\n"},
        {"OFFSET -1 0 0 TANGENT 0 0.6 0.8", "matrix not orthonormal (|z|=0.800000):\n"},
        {"OFFSET -1 0 0 TANGENT 0 0.001 0.9999995", "matrix not orthonormal (x*y=0.001000):\n"},
    };
    for (const Case &c : cases) {
        LiveBlocks blocks;
        {
            // These tangents are parsed but yield axes that fail the orthonormality check: |x| of
            // 1.02, a tangent along y giving z = 0, a tangent at an angle to y giving |z| = 0.8,
            // and a slight tilt giving x·y = 0.001.
            Armature a(join(with(SKELETON, 17, c.offsetLine)));
            // Not a format error: it leaves unwrapped, after the armature was disposed.
            EXPECT_EQ(a.caught.type, EX_ILLEGAL) << c.offsetLine;
            // rfind from position 0 is a prefix test, so the text after the first line of the
            // message is not compared.
            EXPECT_EQ(a.caught.message.rfind(c.start, 0), 0u) << a.caught.message;
            EXPECT_FALSE(a.caught.hasCause);
        }
        EXPECT_EQ(blocks.live, 0) << c.offsetLine;
    }
}

TEST(BVH, DeepHierarchiesAreRefused) {
    std::vector<std::string> lines = {"HIERARCHY", "ROOT r", "{", "OFFSET 0 1 0", "CHANNELS 0"};
    for (int i = 0; i < 600; i++) {
        for (const char *l : {"JOINT j", "{", "OFFSET 0 1 0", "CHANNELS 0"}) lines.push_back(l);
    }
    LiveBlocks blocks;
    {
        Armature a(join(lines));
        EXPECT_EQ(a.caught.cause, "Bone hierarchy too deep on line " + std::to_string(6 + 4 * 512));
    }
    // Even a refusal deep in the nesting must free every block.
    EXPECT_EQ(blocks.live, 0);
}

TEST(BVH, GeneratedConstructors) {
    LiveBlocks blocks;
    std::string bad = join(with(SKELETON, 3, "x"));
    // The generated constructor raises with the same outer message as restArmatureInit and leaves
    // no block live.
    Caught c = catchVorn([&] { restArmatureNewL(__func__, "test", __LINE__, bad.data()); });
    EXPECT_EQ(c.message, "BVHS parsing failed on line 3");
    EXPECT_EQ(blocks.live, 0);

    std::string good = join(SKELETON);
    RestArmature *arm = restArmatureNewL(__func__, "test", __LINE__, good.data());
    PoseArmature *pose = poseArmatureNewL(__func__, "test", __LINE__, arm);
    EXPECT_STREQ(pose->d.name, "PoseArmature");
    // Pose bones follow the rest hierarchy: tail's parent is the hips' pose bone, and each pose
    // bone points at its rest bone and at its own slot in matrices.
    EXPECT_EQ(pose->poseBones[3].parent, &pose->poseBones[0]);
    EXPECT_EQ(pose->poseBones[0].parent, nullptr);
    EXPECT_EQ(pose->poseBones[2].restBone, restArmatureBone(arm, 2));
    EXPECT_EQ(pose->poseBones[1].matrix, &pose->matrices[1]);
    // The matrices array must start on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pose->matrices) % 16, 0u);
    // Before any posing every matrix is the identity.
    expectMatrix(pose->matrices[2], {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "initial");
    // The pose is disposed before the rest armature it points to; afterwards nothing is live.
    dispose(&pose->d);
    dispose(&arm->d);
    EXPECT_EQ(blocks.live, 0);
}

// ---------------------------------------------------------------- posing
// Frame 0 is the rest pose; frame 1 moves the hips by (2, 0, 0) and turns them 90 degrees
// about y, turns arm.L 90 degrees about z and scales the tail by 2 along x.

class BVHPose : public ::testing::Test {
protected:
    // a is declared before p, so it is built first and destroyed last, as Pose needs.
    Armature a{join(SKELETON)};
    Pose p{&a.arm};
    const double c = std::sqrt(0.5);  // cos 45 = sin 45
};

TEST_F(BVHPose, FrameIndicesAreChecked) {
    // a = 2 is past the two frames. The message names which index argument failed (0 for a, 1 for
    // b), its value and the frame count.
    Caught e = catchVorn([&] { poseBoneTransformExt(&p.pose.poseBones[0], 2, false, 0, false, 0); });
    EXPECT_EQ(e.type, EX_ILLEGAL);
    EXPECT_EQ(e.message, "Frame index 0 out of bounds: 2 / 2");
    e = catchVorn([&] { poseBoneTransformExt(&p.pose.poseBones[0], 1, false, 7, false, 0); });
    EXPECT_EQ(e.message, "Frame index 1 out of bounds: 7 / 2");
    // The bounds check comes before the matrix is written, so the failed calls leave the identity.
    expectMatrix(p.matrix(0), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "untouched");
}

TEST_F(BVHPose, RestFrameIsTheIdentity) {
    const std::vector<double> I = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Frame 0 holds the hips position (0, 0, 1), equal to its rest offset, with no turns and unit
    // scales. The position channel is measured against the offset, so every bone keeps the
    // identity.
    p.at(0, false, 1, false, 0);
    for (uint32_t i = 0; i < 4; i++) expectMatrix(p.matrix(i), I, "t=0");
    // Mirroring the rest frame changes nothing either.
    p.at(0, true, 1, true, 0);
    for (uint32_t i = 0; i < 4; i++) expectMatrix(p.matrix(i), I, "t=0 mirrored");
    // Frame 0 as frame B at t = 1.
    p.at(1, false, 0, false, 1);
    for (uint32_t i = 0; i < 4; i++) expectMatrix(p.matrix(i), I, "t=1 to rest");
}

TEST_F(BVHPose, FullStep) {
    // t = 1 puts all the weight on frame 1. For the hips, translation = head − R·head + move = (0,
    // 0, 1) − (1, 0, 0) + (2, 0, 0) = (1, 0, 1).
    p.at(0, false, 1, false, 1);
    // hips: turned 90 about y around its head (0, 0, 1), then moved by (2, 0, 0).
    expectMatrix(p.matrix(0), {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1}, "hips t=1");
    // arm.L: 90 about z around its head (1, 0, 1), carried by the hips.
    expectMatrix(p.matrix(1), {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, -1, 0, 1}, "arm.L t=1");
    // Its tip (1, 2, 1) lands at (2, 0, 2).
    V3 tip = m4MulPos(&p.matrix(1), 1, 2, 1);
    EXPECT_NEAR(tip.x, 2, 1e-5);
    EXPECT_NEAR(tip.y, 0, 1e-5);
    EXPECT_NEAR(tip.z, 2, 1e-5);
    // arm.R has no motion of its own and follows the hips.
    expectMatrix(p.matrix(2), {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1}, "arm.R t=1");
    // tail: scaled by 2 along its own x (the identity frame), head x = 0.
    expectMatrix(p.matrix(3), {0, 0, -2, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1}, "tail t=1");
}

TEST_F(BVHPose, HalfWay) {
    // Halfway gives 45 degrees and a move of (1, 0, 0). The hips translation is (0, 0, 1) − (c, 0,
    // c) + (1, 0, 0) = (1 − c, 0, 1 − c), and the tail scale is 1 + 0.5 × (2 − 1) = 1.5.
    p.at(0, false, 1, false, 0.5);
    // hips: 45 about y, moved by (1, 0, 0).
    expectMatrix(p.matrix(0), {c, 0, -c, 0, 0, 1, 0, 0, c, 0, c, 0, 1 - c, 0, 1 - c, 1}, "hips t=0.5");
    // arm.L: Ry(45) Rz(45), translation Ry(45) (1 - c, -c, 0) + (1 - c, 0, 1 - c).
    expectMatrix(p.matrix(1),
                 {0.5, c, -0.5, 0, -0.5, c, 0.5, 0, c, 0, c, 0, c - 0.5 + 1 - c, -c, -c + 0.5 + 1 - c, 1},
                 "arm.L t=0.5");
    // tail: scale 1.5 along x.
    expectMatrix(p.matrix(3), {1.5 * c, 0, -1.5 * c, 0, 0, 1, 0, 0, c, 0, c, 0, 1 - c, 0, 1 - c, 1}, "tail t=0.5");
}

TEST_F(BVHPose, MirroredFrames) {
    // Frame 1 mirrored: the hips (no partner) move by -2 in x and turn -90 about y.
    p.at(0, false, 1, true, 1);
    // Mirroring negates the x move and the y turn: (0, 0, 1) − Ry(−90)·(0, 0, 1) + (−2, 0, 0) =
    // (0, 0, 1) + (1, 0, 0) − (2, 0, 0) = (−1, 0, 1).
    expectMatrix(p.matrix(0), {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, -1, 0, 1, 1}, "hips mirrored t=1");
    // arm.R reads arm.L's turn with z reversed: the mirror image of arm.L above.
    expectMatrix(p.matrix(2), {0, -1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 0, -1, -1, 0, 1}, "arm.R mirrored t=1");
    // arm.L reads arm.R's channels (no motion) and follows the mirrored hips.
    expectMatrix(p.matrix(1), {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, -1, 0, 1, 1}, "arm.L mirrored t=1");

    // Half way from the rest frame to the mirrored frame 1: -45 about y, moved by -1.
    p.at(0, false, 1, true, 0.5);
    // Ry(−45) maps (0, 0, 1) to (−c, 0, c), giving (c, 0, 1 − c) plus the half move (−1, 0, 0).
    expectMatrix(p.matrix(0), {c, 0, c, 0, 0, 1, 0, 0, -c, 0, c, 0, -1 + c, 0, 1 - c, 1}, "hips mirrored t=0.5");

    // Mirroring frame A only matters while it has weight.
    p.at(1, true, 0, false, 1);
    // At t = 1 frame A, mirrored or not, has no weight, so the rest frame B gives the identity.
    expectMatrix(p.matrix(0), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "mirrored A at t=1");
    p.at(1, true, 1, false, 0);
    // At t = 0 only the mirrored frame 1 counts, which matches the fully mirrored hips above.
    expectMatrix(p.matrix(0), {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, -1, 0, 1, 1}, "mirrored A at t=0");
}

TEST(BVHPoseScale, ScaleFollowsTheBoneAxesAfterTheTurn) {
    // One bone along world x (y axis = (1, 0, 0)); frame: 90 about z, scale 2 along the bone.
    Armature a(join({"HIERARCHY", "ROOT r", "{", "OFFSET 0 0 0",
                     "CHANNELS 6 Xrotation Yrotation Zrotation Xscale Yscale Zscale", "End Site", "{", "OFFSET 3 0 0",
                     "}", "}", "MOTION", "Frames: 2", "Frame Time: 1", "0 0 0 1 2 1", "0 0 90 1 2 1"}));
    ASSERT_FALSE(a.caught.raised) << a.caught.cause;
    // The end site (3, 0, 0) makes world x the bone's y axis.
    expectAxes(a.bone(0), V3{0, -1, 0}, V3{1, 0, 0}, V3{0, 0, 1});
    Pose p(&a.arm);
    p.at(0, false, 0, false, 0);
    // Frame 0 has Yscale 2, which acts along the bone's y axis, world x, so the first diagonal
    // element becomes 2.
    expectMatrix(p.matrix(0), {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "scale along world x");
    p.at(1, false, 1, false, 1);
    // Frame 1 scales in the bone's axes before the 90-degree turn about z: world x scaled by 2
    // becomes (0, 2, 0), and world y becomes (−1, 0, 0).
    expectMatrix(p.matrix(0), {0, 2, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "turned, then scaled");
}
