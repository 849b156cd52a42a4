// Models and materials in a real (software) GL context, on the generated texture tree:
// buffers and display lists of every generated model, drawing, the GL state a material
// leaves, and the release of the GL objects with the owner.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/format/OVO.h"
#include "Vorn/src/glfw/glfw2.h"
#include "src/CGVId.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "src/format/Mtllib.h"
#include "src/res/Model.h"
#include "src/res/ResourceLoaders.h"
#include "src/res/ResourceSets.h"
#include "testkit/ResSetsTestKit.h"

namespace fs = std::filesystem;

static const char VORN_SRC[] = "test/modelsgl";

namespace {

GLint integer(GLenum name) {
    GLint v = 0;
    glGetIntegerv(name, &v);
    return v;
}

GLint bufferSize(GLenum target, GLuint buffer) {
    GLint size = -1;
    glBindBufferARB(target, buffer);
    glGetBufferParameterivARB(target, GL_BUFFER_SIZE_ARB, &size);
    glBindBufferARB(target, 0);
    return size;
}

// A window with the buffer entry points and the generated textures; models are loaded by
// each test.
class ModelsGL : public ::testing::Test {
  protected:
    fs::path saved;
    bool window = false;
    Disposable root{};

    void SetUp() override {
        const char *d = std::getenv("DISPLAY");
        if (!d || !*d) GTEST_SKIP() << "no display (DISPLAY unset)";
        for (int i = 0; i < 100 && glfwInit() != 1; i++) glfwSleep(0.02);
        ASSERT_TRUE(glfwOpenWindow(64, 64, 8, 8, 8, 8, 16, 0, GLFW_WINDOW));
        window = true;
        ASSERT_EQ(raisedBy(glVBOExtInit), "");
        saved = fs::current_path();
        fs::current_path(CGV_APP_DIR);
        disposableInitL(__func__, VORN_SRC, __LINE__, &root, nullptr);
        testing::internal::CaptureStderr();
        std::string failure = raisedBy(textureLoad);
        bindDisposal(&root, &textureOwner);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(failure, "");
        glViewport(0, 0, 64, 64);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_CULL_FACE);
        glDisable(GL_ALPHA_TEST);
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override {
        if (!window) return;
        dispose(&root);
        fs::current_path(saved);
        glfwTerminate();
        glVBOExtReset();
    }
};

}  // namespace

// Every generated model gets its buffers holding the whole mesh, one display list per
// mesh, and draws without a GL error or a message; disposing the owner deletes them.
TEST_F(ModelsGL, EveryGeneratedModelDraws) {
    testing::internal::CaptureStderr();
    std::string failure = raisedBy(modelLoad);
    bindDisposal(&root, &modelOwner);
    ASSERT_EQ(failure, "");
    std::vector<Model *> all;
    for (ListenerNode *n = modelOwner.listeners.oldest; n; n = n->newer)
        if (n->key.callback == modelDispose) all.push_back(static_cast<Model *>(n->key.data));
    ASSERT_EQ(all.size(), 224u);
    for (Model *model : all) {
        const OVO *ovo = model->ovo;
        SCOPED_TRACE(ovo->d.name);
        ASSERT_NE(model->vertexBuffer, 0u);
        EXPECT_EQ(bufferSize(GL_ARRAY_BUFFER_ARB, model->vertexBuffer),
                  GLint(ovo->vertexCount * ovo->stride * sizeof(float)));
        GLint indexBytes = 0;
        for (uint32_t i = 0; i < ovo->primitiveListCount; i++) indexBytes += GLint(ovo->primitiveLists[i].indexCount * 4);
        EXPECT_EQ(bufferSize(GL_ELEMENT_ARRAY_BUFFER_ARB, model->indexBuffer), indexBytes);
        if (ovo->primitiveListCount) {
            ASSERT_NE(model->listBase, 0u);
            for (uint32_t i = 0; i < ovo->primitiveListCount; i++) EXPECT_TRUE(glIsList(model->listBase + i));
        }
        modelVBORender(model);
        for (uint32_t i = 0; i < ovo->primitiveListCount; i++) glCallList(model->listBase + i);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING_ARB), 0);
        EXPECT_EQ(integer(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB), 0);
        EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
        EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");

    // The card slot is a textured plate facing the viewer: it covers part of the view.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glFrontFace(GL_CCW);
    modelVBORender(&models.cardSlot);
    std::vector<unsigned char> pixels(64 * 64 * 4);
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // The plate spans x -0.5 .. 0.5 and y -0.7 .. 0.7: pixels 16 .. 47 and 10 .. 54.
    size_t inside = 0, outside = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const unsigned char *p = &pixels[size_t(y * 64 + x) * 4];
            if (!(p[0] | p[1] | p[2])) continue;
            (x >= 16 && x < 48 && y >= 9 && y < 55 ? inside : outside)++;
        }
    EXPECT_GT(inside, 100u);
    EXPECT_EQ(outside, 0u);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));  // texturing stays as the last material left it

    GLuint vertexBuffer = models.cardSlot.vertexBuffer, list = models.cardSlot.listBase;
    dispose(&modelOwner);
    EXPECT_FALSE(glIsBufferARB(vertexBuffer));
    EXPECT_FALSE(glIsList(list));
    EXPECT_EQ(models.cardSlot.ovo, nullptr);
}

// The GL switches of materials: only differences are applied, and reset and the
// unconditional forms switch what they promise.
TEST_F(ModelsGL, MaterialStateSwitches) {
    Material textured = mtlDefault;
    textured.diffuseMap = &tex.geep.panel;
    textured.alphaTest = 1;
    Material glass = mtlDefault;
    glass.doubleSided = 1;
    glass.diffuse[0] = 0.25f;
    glass.shininess = 12;

    MtlState state{};
    mtlApply(&textured, &state);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(GLuint(integer(GL_TEXTURE_BINDING_2D)), tex.geep.panel.glName);
    EXPECT_EQ(state.boundTexture, &tex.geep.panel);
    EXPECT_EQ(state.valid, 1u);

    // The second time nothing is switched: what is changed behind its back stays changed.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
    mtlApply(&textured, &state);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_ALPHA_TEST);

    mtlApply(&glass, &state);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(state.boundTexture, nullptr);
    mtlReset(&state);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(state.cullDisabled, 1);  // the record is the caller's to reset

    mtlSet(&textured);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    mtlSet(&glass);  // switches texturing off and culling off, leaves the alpha test on
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    mtlUnset(&glass);
    mtlUnset(&textured);
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));

    mtlSet(&textured);
    mtlSet2(&glass);  // both ways, with the colours
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    GLfloat colour[4], shininess = 0;
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 0.25f);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    EXPECT_FLOAT_EQ(shininess, 12);
    mtlSet2(&textured);
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Small models from files of their own: no meshes at all, and a mesh without indices whose
// material is still applied.
TEST_F(ModelsGL, EmptyMeshesBindAndApplyMaterials) {
    char pattern[] = "/tmp/cgv-modelsgl-XXXXXX";
    fs::path work = mkdtemp(pattern);
    auto write = [&](const std::string &name, const std::string &text) {
        std::ofstream(work / name, std::ios::binary) << text;
        return (work / name).string();
    };
    disposableInitL(__func__, VORN_SRC, __LINE__, &modelOwner, nullptr);
    bindDisposal(&root, &modelOwner);
    std::vector<int32_t> lib = idPath("geep/geep");
    std::string libFile = write("geep.mtl", "newmtl body\nmap_Kd panel.png\nmap_d x\n");
    testing::internal::CaptureStderr();
    mtllibLoad(nullptr, &mtllibs.geep.geep, lib.data(), "geep/geep.mtl", libFile.c_str());

    std::string none = write("none.ovo", "VERTICES [v:3] 1\n0 0 0\n");
    std::vector<int32_t> room = idPath("geep/room");
    ovoLoad(nullptr, &meshes.geep.room, room.data(), "geep/room.ovo", none.c_str());
    std::string unindexed =
        write("geep.ovo", "METADATA 1\nmtllib: geep.mtl\nPRIMITIVE_GROUPS 1\nbody\n"
                          "VERTICES [v:3] 1\n0 0 0\nPRIMITIVE_LISTS 1\nTRIANGLES [0] 0\n");
    std::vector<int32_t> geep = idPath("geep/geep");
    ovoLoad(nullptr, &meshes.geep.geep, geep.data(), "geep/geep.ovo", unindexed.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");

    Model &empty = models.geep.room;
    EXPECT_NE(empty.vertexBuffer, 0u);
    EXPECT_EQ(empty.listBase, 0u);
    modelVBORender(&empty);
    EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING_ARB), 0);

    glDisable(GL_TEXTURE_2D);
    modelVBORender(&models.geep.geep);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(GLuint(integer(GL_TEXTURE_BINDING_2D)), tex.geep.panel.glName);
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));  // switched back after the draw
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    fs::remove_all(work);
}

namespace {

struct Extent {
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f, z0 = 1e9f, z1 = -1e9f;
};

// The model's vertices, turned by `turn` quarter turns clockwise seen from above and moved by
// (dx, dy), as the kinds' render functions place them.
Extent extentOf(const Model *model, float dx = 0, float dy = 0, int turn = 0) {
    Extent e;
    const OVO *ovo = model->ovo;
    uint32_t offset = 0;
    for (uint32_t a = 0; a < ovo->attributeCount; a++)
        if (ovo->attributes[a].array == 0x8074) offset = ovo->attributes[a].offset;
    for (uint32_t v = 0; v < ovo->vertexCount; v++) {
        const float *p = ovo->vertices + size_t(v) * ovo->stride + offset;
        float x = p[0], y = p[1];
        if (turn == 2) x = -x, y = -y;
        x += dx, y += dy;
        e.x0 = std::min(e.x0, x), e.x1 = std::max(e.x1, x);
        e.y0 = std::min(e.y0, y), e.y1 = std::max(e.y1, y);
        e.z0 = std::min(e.z0, p[2]), e.z1 = std::max(e.z1, p[2]);
    }
    return e;
}

}  // namespace

// The producing kinds' models draw without a GL error and stand on their tile rectangle as
// their render functions place them: nothing past its edges, most of it used, nothing sunk
// below the ground but the strip mine's pit.
TEST_F(ModelsGL, IndustryModelsFitTheirTileRectangles) {
    testing::internal::CaptureStderr();
    std::string failure = raisedBy(modelLoad);
    bindDisposal(&root, &modelOwner);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(failure, "");
    auto &s = models.structures;
    struct Case {
        const char *name;
        Model *model;
        float size;   // tiles a side
        uint32_t parts;
    } cases[] = {
        {"semiconductorFactory", &s.semiconductorFactory, 4, 2}, {"explosivesFactory", &s.explosivesFactory, 4, 2},
        {"cementPlant", &s.cementPlant, 4, 4},                   {"foodFactory", &s.foodFactory, 4, 3},
        {"electrofuelPlant", &s.electrofuelPlant, 3, 2},         {"glassworks", &s.glassworks, 4, 2},
        {"steelMill", &s.steelMill, 4, 4},                       {"plasticsPlant", &s.plasticsPlant, 4, 2},
        {"sawmill", &s.sawmill, 4, 10},                          {"goodsFactory", &s.goodsFactory, 4, 2},
        {"stripMine", &s.stripMine, 6, 5},                       {"ironOreMine", &s.ironOreMine, 4, 2},
        {"fuelRefinery", &s.fuelRefinery, 4, 5},                 {"loggingCamp", &s.loggingCamp, 3, 6},
        {"farm", &s.farm, 3, 7},                                 {"oilDerrick/frame", &s.oilDerrick.frame, 2, 2},
        {"storage/core", &s.storage.core, 1, 2},
    };
    // Every good's storage unit: a frame and four fill levels.
    auto &u = s.storage;
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (Model *unit : {&u.ore, &u.metal, &u.minerals, &u.glass, &u.logs, &u.lumber, &u.produce, &u.food, &u.oil,
                        &u.fuel, &u.semiconductors, &u.cement, &u.explosives, &u.goods, &u.waste, &u.plastics})
        all.push_back({"storage unit", unit, 1, 5});
    for (const Case &c : all) {
        SCOPED_TRACE(c.model->ovo ? c.model->ovo->d.name : c.name);
        ASSERT_NE(c.model->ovo, nullptr);
        // The render functions pick meshes by index: materials, piles and glows.
        EXPECT_EQ(c.model->ovo->primitiveListCount, c.parts);
        Extent e = extentOf(c.model);
        float h = c.size / 2 + 1e-3f;
        EXPECT_GE(e.x0, -h);
        EXPECT_LE(e.x1, h);
        EXPECT_GE(e.y0, -h);
        EXPECT_LE(e.y1, h);
        EXPECT_GE(e.x1 - e.x0, c.size * 0.6f);
        EXPECT_GE(e.y1 - e.y0, c.size * 0.6f);
        EXPECT_GE(e.z0, std::string(c.name) == "stripMine" ? -0.5f : -1e-3f);
        EXPECT_GT(e.z1, 0.1f);
        modelVBORender(c.model);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // The strip mine's border lies on the ground at every tile corner, where the game bends it
    // onto the terrain.
    const OVO *pit = s.stripMine.ovo;
    for (int32_t i = 0; i <= 6; i++) {
        bool found = false;
        for (uint32_t v = 0; v < pit->vertexCount && !found; v++) {
            const float *p = pit->vertices + size_t(v) * pit->stride;
            found = std::fabs(p[0] - (i - 3.0f)) < 1e-3f && std::fabs(p[1] + 3.0f) < 1e-3f && std::fabs(p[2]) < 1e-3f;
        }
        EXPECT_TRUE(found) << "corner " << i << " of the north edge";
    }
    // The two pumpjacks (at 0 and -0.75 across) stay on the derricks' 2 x 2 tiles.
    for (Model *part : {&s.oilDerrick.body, &s.oilDerrick.arm, &s.oilDerrick.hinge, &s.oilDerrick.pump,
                        &s.oilDerrick.rotator}) {
        SCOPED_TRACE(part->ovo->d.name);
        for (float dx : {0.0f, -0.75f}) {
            Extent e = extentOf(part, dx);
            EXPECT_GE(e.x0, -1.0f);
            EXPECT_LE(e.x1, 1.0f);
            EXPECT_GE(e.y0, -1.0f);
            EXPECT_LE(e.y1, 1.0f);
        }
        modelVBORender(part);
    }
    // The farm's wind pump, turned half round at (1.2, 1.2) with its hub 1.29 up: its mast
    // reaches the ground and its blades stay over the farm's 3 x 3 tiles.
    Extent mast = extentOf(&s.farmTurbine, 1.2f, 1.2f, 2), blades = extentOf(&s.farmBlades, 1.2f, 1.2f, 2);
    EXPECT_NEAR(mast.z0, -1.29f, 0.01f);
    for (const Extent &e : {mast, blades}) {
        EXPECT_LE(e.x1, 1.5f);
        EXPECT_LE(e.y1, 1.5f);
        EXPECT_GE(e.z0 + 1.29f, -1e-3f);
    }
    modelVBORender(&s.farmTurbine);
    modelVBORender(&s.farmBlades);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
