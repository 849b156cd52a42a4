// The skeleton writer: bone hierarchies with their motion in the framework's BVH dialect.
// Bones carry no tangents: the reader derives each bone's frame from the direction to its
// first child or end site, which always passes its orthonormality checks.
#include <cmath>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tools/cgvdata/Gen.h"
#include "tools/cgvdata/Generator.h"

namespace {

const double PI = 3.14159265358979323846;

struct Bone {
    std::string name;
    int parent;               // -1 for the root
    double offset[3];         // from the parent's head
    double end[3];            // end-site offset (only for bones without children)
    bool position, rotation;  // channels
};

struct Skeleton {
    std::vector<Bone> bones;
    int add(const std::string &name, int parent, double ox, double oy, double oz, bool pos, bool rot) {
        bones.push_back({name, parent, {ox, oy, oz}, {0, 0.1, 0}, pos, rot});
        return int(bones.size()) - 1;
    }
    void tip(int bone, double x, double y, double z) {
        bones[size_t(bone)].end[0] = x;
        bones[size_t(bone)].end[1] = y;
        bones[size_t(bone)].end[2] = z;
    }
};

// The values of one bone in one frame: position (x, y, z) relative to its rest offset,
// rotation angles in degrees about x, y and z.
struct Pose {
    double move[3] = {0, 0, 0};
    double turn[3] = {0, 0, 0};
};
using Motion = std::function<Pose(const Bone &bone, int frame)>;

void writeBone(std::ostringstream &o, const Skeleton &s, int index) {
    const Bone &b = s.bones[size_t(index)];
    o << (b.parent < 0 ? "ROOT " : "JOINT ") << b.name << "\n{\n";
    o << "OFFSET " << genNum(b.offset[0]) << " " << genNum(b.offset[1]) << " " << genNum(b.offset[2]) << "\n";
    int n = (b.position ? 3 : 0) + (b.rotation ? 3 : 0);
    o << "CHANNELS " << n;
    if (b.position) o << " Xposition Yposition Zposition";
    if (b.rotation) o << " Xrotation Yrotation Zrotation";
    o << "\n";
    bool children = false;
    for (size_t i = 0; i < s.bones.size(); i++)
        if (s.bones[i].parent == index) {
            writeBone(o, s, int(i));
            children = true;
        }
    if (!children) {
        o << "End Site\n{\nOFFSET " << genNum(b.end[0]) << " " << genNum(b.end[1]) << " " << genNum(b.end[2])
          << "\n}\n";
    }
    o << "}\n";
}

// The bones in file order: depth first, as writeBone visits them.
void fileOrder(const Skeleton &s, int index, std::vector<int> &out) {
    out.push_back(index);
    for (size_t i = 0; i < s.bones.size(); i++)
        if (s.bones[i].parent == index) fileOrder(s, int(i), out);
}

std::string bvhText(const Skeleton &s, int frames, double frameTime, const Motion &motion) {
    std::ostringstream o;
    o << "HIERARCHY\n";
    writeBone(o, s, 0);
    o << "MOTION\nFrames: " << frames << "\nFrame Time: " << genNum(frameTime) << "\n";
    std::vector<int> order;
    fileOrder(s, 0, order);
    for (int f = 0; f < frames; f++) {
        bool first = true;
        for (int i : order) {
            const Bone &b = s.bones[size_t(i)];
            Pose p = motion(b, f);
            auto put = [&](double v) {
                if (!first) o << ' ';
                o << genNum(v);
                first = false;
            };
            if (b.position)
                for (int k = 0; k < 3; k++) put(b.offset[k] + p.move[k]);
            if (b.rotation)
                for (int k = 0; k < 3; k++) put(p.turn[k]);
        }
        o << "\n";
    }
    return o.str();
}

// The oil derrick: a walking beam on its post, the crank that drives it, the connecting
// rod between them and the pump rod at the beam's head. One cycle takes frames 1 to
// frames - 1; frame 0 is the rest pose.
std::string oilDerrick(int frames) {
    Skeleton s;
    int base = s.add("Base", -1, 0, 0, 0, false, false);
    int front = s.add("Front", base, 0, 0, 0.62, false, true);
    s.tip(front, 0, 0.38, 0);
    int rotator = s.add("Rotator", base, 0, -0.3, 0.25, false, true);
    s.tip(rotator, 0, 0, 0.12);
    int back = s.add("BackConnector", base, 0, -0.3, 0.37, true, true);
    s.tip(back, 0, 0, 0.25);
    int pump = s.add("Pump", base, 0, 0.38, 0.3, true, false);
    s.tip(pump, 0, 0, 0.3);
    (void)front;
    (void)rotator;
    (void)back;
    (void)pump;
    int cycle = frames - 1;
    return bvhText(s, frames, 1.0 / 30, [cycle](const Bone &b, int f) {
        Pose p;
        double a = f == 0 ? 0 : 2 * PI * (f - 1) / cycle;
        double beam = 14.0 * std::sin(a);  // degrees
        if (b.name == "Front") p.turn[0] = beam;
        if (b.name == "Rotator") p.turn[0] = a * 180 / PI;
        if (b.name == "BackConnector") {
            p.move[1] = 0.12 * std::sin(a) * 0.3;
            p.move[2] = 0.12 * std::cos(a) - 0.12;
            p.turn[0] = -8.0 * std::sin(a);
        }
        if (b.name == "Pump") p.move[2] = 0.38 * std::sin(beam * PI / 180);
        return p;
    });
}

// A four-legged animal walking in place.
std::string animal(int frames) {
    Skeleton s;
    int hips = s.add("hips", -1, 0, 0, 0.35, true, true);
    int spine = s.add("spine", hips, 0, 0.05, 0.05, false, true);
    int neck = s.add("neck", spine, 0, 0.3, 0.05, false, true);
    int head = s.add("head", neck, 0, 0.12, 0.12, false, true);
    s.tip(head, 0, 0.12, 0);
    for (const char *side : {"L", "R"}) {
        double x = side[0] == 'L' ? 0.1 : -0.1;
        int fl = s.add(std::string("frontLeg.") + side, spine, x, 0.28, -0.05, false, true);
        s.tip(fl, 0, 0, -0.33);
        int bl = s.add(std::string("backLeg.") + side, hips, x, -0.05, -0.02, false, true);
        s.tip(bl, 0, 0, -0.33);
    }
    int tail = s.add("tail", hips, 0, -0.08, 0.03, false, true);
    s.tip(tail, 0, -0.2, 0.05);
    (void)neck;
    return bvhText(s, frames, 1.0 / 24, [frames](const Bone &b, int f) {
        Pose p;
        double a = 2 * PI * f / frames;
        double side = b.name.size() > 2 && b.name.back() == 'R' ? PI : 0;
        if (b.name.rfind("frontLeg", 0) == 0) p.turn[0] = 25 * std::sin(a + side);
        if (b.name.rfind("backLeg", 0) == 0) p.turn[0] = 25 * std::sin(a + side + PI);
        if (b.name == "hips") p.move[2] = 0.015 * std::sin(2 * a);
        if (b.name == "head") p.turn[0] = 6 * std::sin(2 * a);
        if (b.name == "tail") p.turn[2] = 20 * std::sin(a);
        return p;
    });
}

// A general two-bone arm (cranes and loaders): a mast that turns and a jib that nods.
std::string arm(int frames) {
    Skeleton s;
    int root = s.add("root", -1, 0, 0, 0, true, true);
    int mast = s.add("mast", root, 0, 0, 0.2, false, true);
    int jib = s.add("jib", mast, 0, 0, 0.8, false, true);
    s.tip(jib, 0, 0.9, 0);
    (void)jib;
    return bvhText(s, frames, 1.0 / 24, [frames](const Bone &b, int f) {
        Pose p;
        double a = 2 * PI * f / frames;
        if (b.name == "mast") p.turn[2] = 90 * std::sin(a);
        if (b.name == "jib") p.turn[0] = 10 * std::sin(2 * a);
        return p;
    });
}

}  // namespace

void genArmatureFile(const CatalogueMember &m, const std::string &appDir) {
    int frames = std::stoi(m.value("frames"));
    std::string text;
    if (m.path == "oilDerrick") text = oilDerrick(frames);
    else if (m.path == "animal") text = animal(frames);
    else text = arm(frames);
    // Bones the game looks up by name must be there.
    if (const std::string *bones = m.get("bones")) {
        std::istringstream in(*bones);
        std::string bone;
        while (std::getline(in, bone, ','))
            if (text.find("JOINT " + bone + "\n") == std::string::npos && text.find("ROOT " + bone + "\n") == std::string::npos)
                throw std::runtime_error(m.path + ": the skeleton has no bone " + bone);
    }
    genWriteText(appDir + "/" + catalogueFileName(m), text);
}
