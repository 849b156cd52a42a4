/*
 * Parses the framework's BVH dialect into a RestArmature and evaluates poses from it. Reader walks
 * the text one trimmed line at a time, and bvhsBone recurses through ROOT, JOINT and End Site
 * blocks. Along the way it creates RestBones, hands out frame columns in file order through
 * readChannels, and derives each bone's axis frame. parseArmature then links mirror partners,
 * lists the bone names and reads the motion table. A PoseArmature mirrors the bones by index, and
 * poseBoneTransformExt needs the parent's matrix filled first, so bones must be posed in index
 * order.
 */
#include "Vorn/src/format/BVH.h"
#include "Vorn/src/Disposable.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Format.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Struts.h"
#include "Vorn/src/format/TextTokens.h"

static const char VORN_SRC[] = "src/format/BVHS";

const char *const channelBaseNames[3] = {"position", "rotation", "scale"};
// Each length equals its name's strlen; readChannels compares only that many bytes after the
// component letter.
const uint32_t channelBaseNameLengths[3] = {8, 8, 5};

namespace {

using namespace textTokens;

// Nested joints are parsed recursively; a deeper hierarchy than this is refused rather
// than allowed to exhaust the stack.
constexpr uint32_t MAX_BONE_DEPTH = 512;
// Also bounds the fixed buffer linkMirrors copies a name into, which holds MAX_BONE_NAME plus the
// terminator.
constexpr size_t MAX_BONE_NAME = 255;

// Line cursor over the whole text: read consumes a line into cur, peek looks ahead, and line feeds
// every error message, including the wrapper in restArmatureInit.
struct Reader {
    const char *next;      // start of the next line, null at the end of the text
    uint32_t line = 0;     // number of the line read last
    Slice cur{};

    static Slice trimmed(const char *start) {
        const char *eol = strEndOfLine(start);
        const char *b = strSkipSpaces2(start, eol);
        return Slice{b, strRewindSpaces(b, eol)};
    }
    void read() {
        // Counted before the end check, so a missing line is reported under the number it would
        // have had.
        line++;
        if (!next) THROW(EX_BAD_DATA, "Unexpected end of file on line %u", line);
        cur = trimmed(next);
        next = strNextLine(next);
    }
    // The next line without reading it; false at the end of the text.
    bool peek(Slice *out) const {
        if (!next) return false;
        *out = trimmed(next);
        return true;
    }
    // Reads a line that must start with the keyword; returns the rest, trimmed.
    Slice expect(const char *keyword) {
        read();
        // A plain prefix test on the trimmed line; for example "OFFSET 1 0 0" yields the rest "1 0
        // 0".
        if (!cur.startsWith(keyword))
            THROW(EX_BAD_DATA, "Expected %s at line %u, got: %.*s", keyword, line, int(cur.len()), cur.b);
        return cur.after(keyword);
    }
    // Reads a line that must be the keyword alone.
    void expectOnly(const char *keyword) {
        Slice rest = expect(keyword);
        if (!rest.empty())
            THROW(EX_BAD_DATA, "Unexpected extra tokens after %s on line %u: %.*s", keyword, line, int(rest.len()), rest.b);
    }
};

enum BoneKind { BONE_ROOT, BONE_JOINT, BONE_END_SITE };

struct Parse {
    RestArmature *arm;
    Reader r;
};

V3 add(V3 a, V3 b) { return V3{a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 cross(V3 p, V3 q) { return V3{p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x}; }
double dot(V3 a, V3 b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }
double magnitude(V3 a) { return std::sqrt(dot(a, a)); }
V3 scaled(V3 a, float d) { return V3{a.x / d, a.y / d, a.z / d}; }

// Axis k occupies m[3k] to m[3k + 2], so axis 1 (the bone direction) is m[3] to m[5].
V3 axisOf(const RestBone *bone, int k) {
    return V3{float(bone->axes.m[3 * k]), float(bone->axes.m[3 * k + 1]), float(bone->axes.m[3 * k + 2])};
}
void setAxis(RestBone *bone, int k, V3 v) {
    bone->axes.m[3 * k] = v.x;
    bone->axes.m[3 * k + 1] = v.y;
    bone->axes.m[3 * k + 2] = v.z;
}

// The bone's axes must be orthonormal within 1e-5.
void checkAxes(const RestBone *bone) {
    V3 x = axisOf(bone, 0), y = axisOf(bone, 1), z = axisOf(bone, 2);
    struct Check {
        const char *label;
        double value;
        double expected;
    } const checks[] = {
        {"|x|", magnitude(x), 1}, {"|y|", magnitude(y), 1}, {"|z|", magnitude(z), 1},
        {"x*y", dot(x, y), 0},    {"x*z", dot(x, z), 0},    {"z*y", dot(z, y), 0},
    };
    for (const Check &c : checks) {
        if (std::fabs(c.value - c.expected) > 1e-5)
            THROW(EX_ILLEGAL, "matrix not orthonormal (%s=%f):\n%f, %f, %f\n%f, %f, %f\n%f, %f, %f", c.label, c.value,
                  double(x.x), double(x.y), double(x.z), double(y.x), double(y.y), double(y.z), double(z.x),
                  double(z.y), double(z.z));
    }
}

// Columns come from the armature's running channelCount, so they follow the file order across
// bones; in the header example, hips takes columns 0 to 5 and arm.L takes 6 to 8, matching the
// nine values of the frame line.
void readChannels(Parse *p, RestBone *bone) {
    Slice rest = p->r.expect("CHANNELS");
    uint32_t n = tokenUnsigned(&rest);
    for (auto &kind : bone->channels)
        for (int32_t &c : kind) c = -1;
    for (uint32_t i = 0; i < n; i++) {
        Slice name = nextToken(&rest);
        int kind = -1;
        // An empty token leaves kind at -1 and so is reported as unrecognized; the check also
        // keeps name.b + 1 from running past the token.
        if (!name.empty()) {
            Slice word{name.b + 1, name.e};
            for (int k = 0; k < 3; k++)
                if (word.len() >= channelBaseNameLengths[k] &&
                    std::memcmp(word.b, channelBaseNames[k], channelBaseNameLengths[k]) == 0)
                    kind = k;
        }
        if (kind < 0) THROW(EX_BAD_DATA, "Unrecognized channel %.*s on line %u", int(name.len()), name.b, p->r.line);
        // The leading letter picks the component: 'X' is 0, 'Y' is 1, 'Z' is 2; any other letter,
        // lowercase included, is refused.
        int component = *name.b - 'X';
        if (component < 0 || component > 2)
            THROW(EX_BAD_DATA, "Bad component for channel %.*s on line %u", int(name.len()), name.b, p->r.line);
        // Keeps every column representable as an int32_t in channels.
        if (p->arm->channelCount == uint32_t(INT32_MAX)) THROW(EX_BAD_DATA, "Too many channels on line %u", p->r.line);
        bone->channels[kind][component] = int32_t(p->arm->channelCount++);
    }
    // Checked from scale down to position.
    for (int k = 2; k >= 0; k--) {
        // Each kind needs all three components or none; hasKind relies on this by testing only the
        // x column.
        int have = 0;
        for (int32_t c : bone->channels[k]) have += c >= 0;
        if (have != 0 && have != 3)
            THROW(EX_BAD_DATA, "Missing component(s) for %s on line %u", channelBaseNames[k], p->r.line);
    }
}

RestBone *newBone(Parse *p, Slice name, RestBone *parent, V3 offset, V3 tangent) {
    RestArmature *arm = p->arm;
    // Zeroed, so mirror and the other fields start null or 0 until set below.
    auto *bone = static_cast<RestBone *>(OCALLOC(sizeof(RestBone)));
    bone->index = arm->bones.count;
    TRY
        ExceptionFinalizer fin;
        // Until aListAdd succeeds, the finalizer frees the bone if the add throws.
        TRY_FINALIZER(&fin, EX_ANY, bone, [](void *b) { OFREE(b); });
        aListAdd(&arm->bones, value64P(bone));
    END_TRY_NO_CATCH
    // From here on the armature owns the bone.
    bone->length = 0;
    // The name is a copy of the slice, and boneMap uses this same string as its key.
    bone->name = strClnLenL(__func__, VORN_SRC, __LINE__, name.b, name.len());
    aListInit(&bone->children, 4);
    lhMapPut(&arm->boneMap, bone->name, value64P(bone));
    if (parent) aListAdd(&parent->children, value64P(bone));
    // The x axis starts as the TANGENT, or zero when none was given; bvhsBone fills in the rest of
    // the frame later.
    setAxis(bone, 0, tangent);
    bone->parent = parent;
    bone->offset = offset;
    // Heads accumulate down the hierarchy; in the header example, arm.L's head is (0,0,1)+(1,0,0)
    // = (1,0,1).
    bone->head = parent ? add(parent->head, offset) : offset;
    return bone;
}

void bvhsBone(Parse *p, BoneKind kind, Slice name, RestBone *parent, uint32_t depth) {
    Reader &r = p->r;
    // The root is depth 0, and each JOINT or End Site adds 1.
    if (depth > MAX_BONE_DEPTH) THROW(EX_BAD_DATA, "Bone hierarchy too deep on line %u", r.line);
    if (name.len() > MAX_BONE_NAME) THROW(EX_BAD_DATA, "Unreasonably long bone name on line %u", r.line);
    if (kind == BONE_END_SITE && !name.empty()) THROW(EX_BAD_DATA, "End site should not be named on line %u", r.line);
    if (kind != BONE_END_SITE && name.empty()) THROW(EX_BAD_DATA, "Missing bone name on line %u", r.line);
    r.expectOnly("{");

    Slice rest = r.expect("OFFSET");
    V3 offset;
    offset.x = tokenFloat(&rest);
    offset.y = tokenFloat(&rest);
    offset.z = tokenFloat(&rest);
    V3 tangent = V3_ZERO;
    Slice more = nextToken(&rest);
    if (more.equals("TANGENT")) {
        tangent.x = tokenFloat(&rest);
        tangent.y = tokenFloat(&rest);
        tangent.z = tokenFloat(&rest);
        // The squared length must lie within 0.1 of 1: (0,0,1) gives 1 and passes, while (0,0,1.1)
        // gives 1.21 and is refused.
        if (std::fabs(dot(tangent, tangent) - 1) > 0.1) {
            char text[32];
            v3StrExt(text, 28, tangent.x, tangent.y, tangent.z);
            THROW(EX_BAD_DATA, "Bad tangent %s on line %u", text, r.line);
        }
    }

    if (kind == BONE_END_SITE) {
        // A non-zero length marks an end site that was already read. The end site's offset becomes
        // the parent's length and unit y axis; any TANGENT given on the end site is parsed but not
        // used.
        if (parent->length != 0)
            THROW(EX_BAD_DATA, "More than one end site for bone %s at line %u", parent->name, r.line);
        double length = magnitude(offset);
        if (length == 0) THROW(EX_BAD_DATA, "Zero end site offset for bone %s at line %u", parent->name, r.line);
        parent->length = length;
        setAxis(parent, 1, scaled(offset, float(length)));
        r.expectOnly("}");
        return;
    }

    RestBone *bone = newBone(p, name, parent, offset, tangent);
    readChannels(p, bone);

    Slice peeked;
    // Children continue until the first line that is neither JOINT nor End Site, which must then
    // be the closing brace.
    while (r.peek(&peeked)) {
        if (peeked.startsWith("JOINT")) {
            r.read();
            bvhsBone(p, BONE_JOINT, r.cur.after("JOINT"), bone, depth + 1);
        } else if (peeked.startsWith("End Site")) {
            r.read();
            bvhsBone(p, BONE_END_SITE, r.cur.after("End Site"), bone, depth + 1);
        } else {
            break;
        }
    }

    // Without an end site, the first child's offset defines the y axis. A leaf with no end site,
    // or a zero offset, gets identity axes and length 1 instead.
    bool frame = true;
    if (bone->length == 0) {
        if (bone->children.count == 0) {
            frame = false;
        } else {
            const auto *first = static_cast<const RestBone *>(bone->children.data[0].p);
            bone->length = magnitude(first->offset);
            if (bone->length == 0) frame = false;
            else setAxis(bone, 1, scaled(first->offset, float(bone->length)));
        }
    }
    if (!frame) {
        bone->length = 1;
        bone->axes = M3_IDENTITY;
    } else {
        V3 x = axisOf(bone, 0), y = axisOf(bone, 1);
        // With no TANGENT, v3Orthonorm derives x from y; z is then x × y. For arm.L, x = (0,0,1)
        // and y = (0,1,0) give z = (-1,0,0).
        if (x.x == 0 && x.y == 0 && x.z == 0) {
            v3Orthonorm(&x, y);
            setAxis(bone, 0, x);
        }
        setAxis(bone, 2, cross(x, y));
        // A TANGENT that is not perpendicular to the bone direction fails here with EX_ILLEGAL.
        checkAxes(bone);
    }
    r.expectOnly("}");
}

// Runs after the whole hierarchy exists, so a partner defined later in the file is still found;
// "arm.L" looks up "arm.R", and the result is null when no such bone exists.
void linkMirrors(RestArmature *arm) {
    for (uint32_t i = 0; i < arm->bones.count; i++) {
        RestBone *bone = restArmatureBone(arm, i);
        bone->mirror = nullptr;
        size_t len = std::strlen(bone->name);
        if (len < 2 || bone->name[len - 2] != '.') continue;
        char side = bone->name[len - 1];
        if (side != 'L' && side != 'R') continue;
        char other[MAX_BONE_NAME + 1];
        std::memcpy(other, bone->name, len + 1);
        other[len - 1] = side == 'L' ? 'R' : 'L';
        bone->mirror = static_cast<RestBone *>(lhMapGet(&arm->boneMap, other).p);
    }
}

size_t bytesFor(uint64_t count, size_t elementSize) {
    size_t bytes;
    // Guards both the narrowing of count to size_t and the multiplication.
    if (count > SIZE_MAX || __builtin_mul_overflow(size_t(count), elementSize, &bytes))
        THROW(EX_OUT_OF_MEMORY, "Out of memory");
    return bytes;
}

void readMotion(Parse *p) {
    RestArmature *arm = p->arm;
    Reader &r = p->r;
    r.expectOnly("MOTION");
    Slice frames = r.expect("Frames:");
    uint32_t frameCount = parseUnsigned(10, frames.b, frames.len());
    Slice time = r.expect("Frame Time:");
    arm->frameTime = parseFloat(time.b, time.len());
    // The frame count comes from the file: the table grows with the lines actually there.
    size_t frameBytes = bytesFor(arm->channelCount, sizeof(float));
    uint64_t capacity = 0;
    for (uint32_t f = 0; f < frameCount; f++) {
        r.read();
        if (f >= capacity) {
            // Capacities go 16, 32, 64 and so on, capped at the declared count; for 100 frames
            // they are 16, 32, 64 and 100. A short file therefore fails in read before much is
            // allocated.
            capacity = capacity ? capacity * 2 : 16;
            if (capacity > frameCount) capacity = frameCount;
            // The extra byte keeps the request at least one byte even when channelCount is 0.
            arm->frames = static_cast<float *>(OREALLOC(arm->frames, bytesFor(capacity, frameBytes) + 1));
        }
        float *row = arm->frames + size_t(f) * arm->channelCount;
        Slice line = r.cur;
        // Tokens beyond channelCount on a frame line are not read.
        for (uint32_t c = 0; c < arm->channelCount; c++) {
            Slice t = nextToken(&line);
            if (t.empty())
                THROW(EX_BAD_DATA, "Expected frame data for %u channels on line %u, got %u", arm->channelCount, r.line,
                      c);
            row[c] = parseFloat(t.b, t.len());
        }
        // Counts only fully parsed rows.
        arm->frameCount = f + 1;
    }
}

void parseArmature(Parse *p) {
    RestArmature *arm = p->arm;
    Reader &r = p->r;
    r.expectOnly("HIERARCHY");
    Slice root = r.expect("ROOT");
    bvhsBone(p, BONE_ROOT, root, nullptr, 0);
    linkMirrors(arm);
    arm->boneNames = static_cast<const char **>(OMALLOC(bytesFor(arm->bones.count, sizeof(char *)) + 1));
    // Points at the bones' own name strings, so the names stay valid only as long as the bones do.
    for (uint32_t i = 0; i < arm->bones.count; i++) arm->boneNames[i] = restArmatureBone(arm, i)->name;
    readMotion(p);
}

void disposeRecord(void *d) { dispose(static_cast<Disposable *>(d)); }

}  // namespace

// ---------------------------------------------------------------- rest armature

void restArmatureInit(RestArmature *arm, char *text) {
    Parse p{arm, Reader{*text ? text : nullptr}};
    TRY
        std::memset(arm, 0, sizeof *arm);
        disposableInitL(__func__, VORN_SRC, __LINE__, &arm->d, restArmatureDispose);
        arm->d.name = "RestArmature";
        ExceptionFinalizer fin;
        // From here on, a recoverable exception disposes the half-built armature through its
        // dispose function.
        TRY_FINALIZER(&fin, EX_RECOVERABLE, arm, disposeRecord);
        lhMapInit(&arm->boneMap, 64, &LH_MAP_KEY_SHARED_STR, &LH_MAP_VAL_REF);
        aListInit(&arm->bones, 64);
        parseArmature(&p);
    CATCH(EX_BAD_DATA)
        THROW_CAUSED(EX_BAD_DATA, "BVHS parsing failed on line %u", p.r.line);
    END_TRY
}

RestArmature *restArmatureNewL(const char *func, const char *file, int32_t line, char *text) {
    return disposableNewL<RestArmature>(func, file, line, [&](RestArmature *a) { restArmatureInit(a, text); });
}

void restArmatureDispose(Disposable *d) {
    auto *arm = reinterpret_cast<RestArmature *>(d);
    // Each bone owns its name, its children list and itself; the children list holds only pointers
    // to bones that are freed by this same loop.
    for (uint32_t i = 0; i < arm->bones.count; i++) {
        RestBone *bone = restArmatureBone(arm, i);
        OFREE(bone->name);
        aListUninit(&bone->children);
        OFREE(bone);
    }
    aListUninit(&arm->bones);
    lhMapUninit(&arm->boneMap);
    OFREE(arm->boneNames);
    arm->boneNames = nullptr;
    OFREE(arm->frames);
    arm->frames = nullptr;
}

// ---------------------------------------------------------------- pose

void poseArmatureInit(PoseArmature *pose, RestArmature *rest) {
    TRY
        std::memset(pose, 0, sizeof *pose);
        disposableInitL(__func__, VORN_SRC, __LINE__, &pose->d, poseArmatureDispose);
        pose->d.name = "PoseArmature";
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_RECOVERABLE, pose, disposeRecord);
        pose->rest = rest;
        uint32_t n = rest->bones.count;
        // The extra byte keeps both allocations non-empty for an armature without bones.
        pose->poseBones = static_cast<PoseBone *>(OCALLOC(bytesFor(n, sizeof(PoseBone)) + 1));
        pose->matrices = static_cast<M4 *>(OMALLOC(bytesFor(n, sizeof(M4)) + 1));
        for (uint32_t i = 0; i < n; i++) {
            RestBone *rb = restArmatureBone(rest, i);
            PoseBone &pb = pose->poseBones[i];
            pb.pose = pose;
            pb.matrix = &pose->matrices[i];
            pb.restBone = rb;
            // Pose bones share the rest bones' indices, so the parent is found by its index.
            pb.parent = rb->parent ? &pose->poseBones[rb->parent->index] : nullptr;
            m4LoadIdentity(pb.matrix);
        }
    END_TRY_NO_CATCH
}

PoseArmature *poseArmatureNewL(const char *func, const char *file, int32_t line, RestArmature *rest) {
    return disposableNewL<PoseArmature>(func, file, line, [&](PoseArmature *p) { poseArmatureInit(p, rest); });
}

void poseArmatureDispose(Disposable *d) {
    auto *pose = reinterpret_cast<PoseArmature *>(d);
    OFREE(pose->poseBones);
    pose->poseBones = nullptr;
    OFREE(pose->matrices);
    pose->matrices = nullptr;
}

namespace {

inline bool hasKind(const RestBone *bone, int kind) { return bone->channels[kind][0] >= 0; }

inline float channel(const float *row, const RestBone *bone, int kind, int component) {
    return row[bone->channels[kind][component]];
}

// Rx(ax) Ry(ay) Rz(az) from the frame's angles in degrees; s = -1 reverses the y and z turns.
M3 frameRotation(const float *row, const RestBone *src, double s) {
    const double k = std::numbers::pi / 180;
    double ax = k * channel(row, src, BVH_CHANNEL_ROTATION, 0);
    double ay = k * channel(row, src, BVH_CHANNEL_ROTATION, 1);
    double az = k * channel(row, src, BVH_CHANNEL_ROTATION, 2);
    double cx = std::cos(ax), sx = std::sin(ax);
    double cy = std::cos(ay), sy = s * std::sin(ay);
    double cz = std::cos(az), sz = s * std::sin(az);
    M3 r;
    m3Load(&r, cy * cz, sx * sy * cz + cx * sz, sx * sz - cx * sy * cz, -cy * sz, cx * cz - sx * sy * sz,
           sx * cz + cx * sy * sz, sy, -sx * cy, cx * cy);
    return r;
}

}  // namespace

void poseBoneTransformExt(PoseBone *bone, uint32_t frameA, bool mirrorA, uint32_t frameB, bool mirrorB, double t) {
    const RestArmature *arm = bone->pose->rest;
    if (frameA >= arm->frameCount) THROW(EX_ILLEGAL, "Frame index 0 out of bounds: %u / %u", frameA, arm->frameCount);
    if (frameB >= arm->frameCount) THROW(EX_ILLEGAL, "Frame index 1 out of bounds: %u / %u", frameB, arm->frameCount);
    const RestBone *R = bone->restBone;
    // Frame A is weighted u = 1 - t and frame B t.
    const double u = 1 - t;
    struct Side {
        const float *row;
        const RestBone *src;
        double s;
        double weight;
    } sides[2] = {
        {arm->frames + size_t(frameA) * arm->channelCount, mirrorA && R->mirror ? R->mirror : R, mirrorA ? -1.0 : 1.0,
         u},
        {arm->frames + size_t(frameB) * arm->channelCount, mirrorB && R->mirror ? R->mirror : R, mirrorB ? -1.0 : 1.0,
         t},
    };

    M4 m;
    m4LoadIdentity(&m);
    if (bone->parent) m4Mul(&m, *bone->parent->matrix);

    for (const Side &side : sides) {
        // A side with weight 0 is skipped, so t = 0 uses frame A alone. Translations are weighted
        // deltas from the rest offset: at t = 0.25, x = 2 in A and 6 in B with offset 0 give
        // 0.75·2 + 0.25·6 = 3.
        if (side.weight == 0 || !hasKind(side.src, BVH_CHANNEL_POSITION)) continue;
        double x = side.s * channel(side.row, side.src, BVH_CHANNEL_POSITION, 0);
        double y = channel(side.row, side.src, BVH_CHANNEL_POSITION, 1);
        double z = channel(side.row, side.src, BVH_CHANNEL_POSITION, 2);
        m4Translate(&m, float(side.weight * (x - R->offset.x)), float(side.weight * (y - R->offset.y)),
                    float(side.weight * (z - R->offset.z)));
    }
    // Together with the translation by -head at the end, this makes the rotation and scale act
    // about the bone's rest head.
    m4TranslateV3(&m, R->head);

    M3 rots[2];
    int rotCount = 0;
    for (const Side &side : sides)
        if (side.weight != 0 && hasKind(side.src, BVH_CHANNEL_ROTATION))
            rots[rotCount++] = frameRotation(side.row, side.src, side.s);
    M3 rot = rots[0];
    // With both sides present, the rotation is slerped from A's to B's by t. With one side, that
    // side's rotation is used as it is.
    if (rotCount == 2) m3Slerp(&rot, rots[1], t);

    double scale[3];
    int scaleCount = 0;
    // Zero-weight sides are not skipped here; the second side blends from the first by t, so
    // scales 1 and 3 at t = 0.5 give 2. A single side with scale gives its own value whatever t
    // is.
    for (const Side &side : sides) {
        if (!hasKind(side.src, BVH_CHANNEL_SCALE)) continue;
        for (int c = 0; c < 3; c++) {
            double v = channel(side.row, side.src, BVH_CHANNEL_SCALE, c);
            scale[c] = scaleCount == 0 ? v : scale[c] + t * (v - scale[c]);
        }
        scaleCount++;
    }
    // A scale of exactly (1,1,1) counts as no scaling.
    bool scaling = scaleCount > 0 && !(scale[0] == 1 && scale[1] == 1 && scale[2] == 1);

    if (rotCount > 0 || scaling) {
        M3 S;
        if (scaling) {
            // Passing through the bone's axes and back through their transpose (which is the
            // inverse, because the axes are orthonormal) applies the scale along the bone's own
            // frame.
            S = R->axes;
            if (rotCount > 0) m3LoadProduct(&S, rot, R->axes);
            m3Scale(&S, scale[0], scale[1], scale[2]);
            M3 back;
            m3LoadTranspose(&back, R->axes);
            m3Mul(&S, back);
        } else {
            S = rot;
        }
        M4 block;
        // The 3 × 3 result is embedded with no translation part.
        m4Load(&block, float(S.m[0]), float(S.m[1]), float(S.m[2]), 0, float(S.m[3]), float(S.m[4]), float(S.m[5]), 0,
               float(S.m[6]), float(S.m[7]), float(S.m[8]), 0, 0, 0, 0, 1);
        m4Mul(&m, block);
    }
    m4Translate(&m, -R->head.x, -R->head.y, -R->head.z);
    *bone->matrix = m;
}
