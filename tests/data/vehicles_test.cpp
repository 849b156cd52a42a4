// The rail vehicles' generated models: every one of the 27 vehicle types must be told apart
// by its shape alone (from the side, from an end and from above), so that a player knows an
// engine or a wagon in the build window and on the track without reading its name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/format/OVO.h"
#include "Vorn/src/format/TextFile.h"
#include "tools/catalogue/Catalogue.h"

namespace {

// The model of every vehicle type, in the order of the types: ten engines, then the wagons.
const char *const MODELS[27] = {"mamut",          "skugg",       "dodo",           "kobold",
                                "spingaru",       "hermes",      "zlotnik",        "emilia",
                                "cornelius",      "naiseru",     "flatCar",        "hopper",
                                "tanker",         "boxcar",      "refrigeratedCar", "flatCarSmall",
                                "hopperSmall",    "tankerSmall", "boxcarSmall",    "refrigeratedCarSmall",
                                "boxcarTiny",     "reeferTiny",  "flatCarComposite", "hopperComposite",
                                "tankerComposite", "boxcarComposite", "reeferComposite"};
const int ENGINES = 10;

// Silhouettes on a grid of 0.01 tile: the side (length y, height z), the end (width x,
// height z) and the top (x, y). The loads ("RES_" parts) are left out: an empty wagon.
constexpr double CELL = 0.01;
constexpr int NY = 70, NZ = 45, NX = 32;

struct Silhouette {
    std::vector<uint8_t> side = std::vector<uint8_t>(NY * NZ), end = std::vector<uint8_t>(NX * NZ),
                         top = std::vector<uint8_t>(NX * NY);
};

// Marks the cells whose centres the triangle (a, b, c) covers, in a grid of w x h cells whose
// cell (0, 0) has its centre at (ox, oy).
void fill(std::vector<uint8_t> &grid, int w, int h, double ox, double oy, const double a[2], const double b[2],
          const double c[2]) {
    double area = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
    if (std::fabs(area) < 1e-12) return;
    double lo0 = std::min({a[0], b[0], c[0]}), hi0 = std::max({a[0], b[0], c[0]});
    double lo1 = std::min({a[1], b[1], c[1]}), hi1 = std::max({a[1], b[1], c[1]});
    int i0 = std::max(0, int(std::floor((lo0 - ox) / CELL))), i1 = std::min(w - 1, int(std::ceil((hi0 - ox) / CELL)));
    int j0 = std::max(0, int(std::floor((lo1 - oy) / CELL))), j1 = std::min(h - 1, int(std::ceil((hi1 - oy) / CELL)));
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++) {
            double p0 = ox + i * CELL, p1 = oy + j * CELL;
            double u = ((b[0] - p0) * (c[1] - p1) - (c[0] - p0) * (b[1] - p1)) / area;
            double v = ((c[0] - p0) * (a[1] - p1) - (a[0] - p0) * (c[1] - p1)) / area;
            if (u >= -1e-9 && v >= -1e-9 && u + v <= 1 + 1e-9) grid[size_t(j) * w + i] = 1;
        }
}

Silhouette silhouetteOf(const OVO &ovo) {
    Silhouette s;
    for (uint32_t l = 0; l < ovo.primitiveListCount; l++) {
        const OVOPrimitiveList &list = ovo.primitiveLists[l];
        if (list.groupCount && std::string(ovo.primitiveGroups[list.groups[0]]).rfind("RES_", 0) == 0) continue;
        for (uint32_t i = 0; i + 2 < list.indexCount; i += 3) {
            const float *p[3];
            for (int k = 0; k < 3; k++) p[k] = ovo.vertices + size_t(list.indices[i + k]) * ovo.stride;
            double side[3][2], end[3][2], top[3][2];
            for (int k = 0; k < 3; k++) {
                side[k][0] = p[k][1], side[k][1] = p[k][2];
                end[k][0] = p[k][0], end[k][1] = p[k][2];
                top[k][0] = p[k][0], top[k][1] = p[k][1];
            }
            fill(s.side, NY, NZ, -NY * CELL / 2, 0, side[0], side[1], side[2]);
            fill(s.end, NX, NZ, -NX * CELL / 2, 0, end[0], end[1], end[2]);
            fill(s.top, NX, NY, -NX * CELL / 2, -NY * CELL / 2, top[0], top[1], top[2]);
        }
    }
    return s;
}

size_t differing(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
    return n;
}

class VehicleModels : public ::testing::Test {
  protected:
    static std::vector<Silhouette> shapes;
    static void SetUpTestSuite() {
        Catalogue catalogue;
        std::string error;
        ASSERT_TRUE(catalogueRead(CGV_CATALOGUE, catalogue, error)) << error;
        for (const char *name : MODELS) {
            const CatalogueMember *m = catalogueFind(catalogue, "mesh", std::string("trains/") + name);
            ASSERT_NE(m, nullptr) << name;
            std::string path = std::string(CGV_APP_DIR) + "/" + catalogueFileName(*m);
            char *text = nullptr;
            bool read = false;
            TRY
                text = txtRead(path.c_str());
                OVO ovo{};
                ovoInit(&ovo, text);
                shapes.push_back(silhouetteOf(ovo));
                dispose(&ovo.d);
                read = true;
            CATCH(EX_ANY)
            END_TRY
            if (text) ofree("test", "data", 0, text);
            ASSERT_TRUE(read) << path;
        }
    }
    static void TearDownTestSuite() { shapes.clear(); }
};
std::vector<Silhouette> VehicleModels::shapes;

TEST_F(VehicleModels, EveryTypeHasAShapeOfItsOwn) {
    ASSERT_EQ(shapes.size(), 27u);
    for (int a = 0; a < 27; a++)
        for (int b = a + 1; b < 27; b++) {
            const Silhouette &p = shapes[size_t(a)], &q = shapes[size_t(b)];
            size_t d = differing(p.side, q.side) + differing(p.end, q.end) + differing(p.top, q.top);
            // Engines differ from each other in their whole build; wagons of one kind at
            // least in length, frame or body.
            size_t least = a < ENGINES && b < ENGINES ? 120 : 25;
            EXPECT_GE(d, least) << MODELS[a] << " and " << MODELS[b];
        }
}

}  // namespace
