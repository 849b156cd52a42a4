// Models and materials in a real (software) GL context, on the generated texture tree:
// buffers and display lists of every generated model, drawing, the GL state a material
// leaves, and the release of the GL objects with the owner.
#include <gtest/gtest.h>

#include <unistd.h>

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
#include "tests/ressets/ResSetsTestKit.h"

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
