// Material libraries and models without a display: the material file's lines and their
// faults, the material lookup of a mesh, the mesh loader's model record and its release,
// and the whole generated model tree loaded with no message (the GL objects wait for a
// window: tests/modelsgl).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/format/OVO.h"
#include "src/CGVId.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "src/format/Mtllib.h"
#include "src/res/Model.h"
#include "src/res/ResourceSets.h"
#include "testkit/ResSetsTestKit.h"

namespace fs = std::filesystem;

static const char VORN_SRC[] = "test/models";

namespace {

class TempDir : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        char pattern[] = "/tmp/cgv-models-XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string &name, const std::string &text) {
        fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    // Parses text as the library at the member path (e.g. "geep/geep"); returns the
    // error stream's text.
    std::string parse(Mtllib *library, const std::string &member, const std::string &text,
                      std::string *path = nullptr) {
        std::string file = write(member + ".mtl", text);
        if (path) *path = file;
        std::vector<int32_t> ids = idPath(member);
        testing::internal::CaptureStderr();
        Failure r = failureOf([&] { mtllibInit(library, ids.data(), (member + ".mtl").c_str(), file.c_str()); });
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(r.raised) << r.message;
        return err;
    }
};

void expectColour(const float *c, float r, float g, float b, float a) {
    EXPECT_FLOAT_EQ(c[0], r);
    EXPECT_FLOAT_EQ(c[1], g);
    EXPECT_FLOAT_EQ(c[2], b);
    EXPECT_FLOAT_EQ(c[3], a);
}

// Each expected line in order, each after the one before.
void expectLinesInOrder(const std::string &err, const std::vector<std::string> &lines) {
    size_t at = 0;
    for (const std::string &line : lines) {
        size_t found = err.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << "\nin:\n" << err;
        if (found != std::string::npos) at = found + line.size();
    }
}

}  // namespace

// Every kind of line and every format fault of one file; the library is the one of
// models/geep, so texture links look into textures/geep first. CR LF line ends.
TEST_F(TempDir, MaterialLinesAndTheirFaults) {
    std::string text =
        "# made by hand\r\n"
        "Kd 1 1 1\r\n"
        "newmtl glass.ds\r\n"
        "Kd 0.5 0.25 1 # tinted\r\n"
        "Ks 0.1 0.2\r\n"
        "map_d mask\r\n"
        "map_Kd panel.mip.png\r\n"
        "newmtl plain\r\n"
        " Kd 0.3 0.3 0.3\r\n"
        "d  0.5  \r\n"
        "Ns 500\r\n"
        "map_Ks_extra\r\n"
        "map_dx\r\n"
        "map_Kd nothing.png\r\n"
        "map_Kd fonts\r\n"
        "\t \r\n"
        "newmtl glass.ds\r\n"
        "Kd 0 0 0\r\n"
        "d abc\r\n"
        "Ns x\r\n"
        "newmtl last\r\n"
        "Kd 0.25 0.25 0.25\r\n"
        "Ks 0.16 0.16 0.16\r\n"
        "d 1\r\n"
        "map_Kd cursor.png";
    Mtllib library;
    std::string path;
    std::string err = parse(&library, "geep/geep", text, &path);
    ASSERT_TRUE(mtllibIsLoaded(nullptr, &library));
    EXPECT_STREQ(library.d.name, "geep/geep.mtl");
    EXPECT_EQ(library.materials.count, 3u);
    expectLinesInOrder(err, {
                                "Parameter before newmtl in " + path + ": Kd 1 1 1\n",
                                "Expected RGB in " + path + ": 0.1 0.2\n",
                                "Failed to look up texture for mtllib " + path + ": nothing.png\n",
                                "No such identifier: nothing",
                                "Failed to look up texture for mtllib " + path + ": fonts\n",
                                "No match for linked resource",
                                "Duplicate material in " + path + ": glass.ds\n",
                                "Failed to parse d in " + path + ": abc\n",
                                "Failed to parse Ns in " + path + ": x\n",
                            });
    EXPECT_EQ(err.find("Expected RGB in " + path + ": 0.5"), std::string::npos) << "a comment is no content";

    Material *glass = mtllibGet(&library, "glass.ds");
    ASSERT_NE(glass, nullptr);
    EXPECT_EQ(glass->doubleSided, 1);
    EXPECT_EQ(glass->alphaTest, 1);
    EXPECT_EQ(glass->diffuseMap, &tex.geep.panel);  // beside the library's directory
    expectColour(glass->diffuse, 0.5f, 0.25f, 1, 1);  // the first of the duplicates, as read
    expectColour(glass->specular, 0.1f, 0.2f, 1, 1);  // numbers before the fault stay

    Material *plain = mtllibGet(&library, "plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->doubleSided, 0);
    EXPECT_EQ(plain->alphaTest, 0);  // "map_d" needs its blank
    EXPECT_EQ(plain->specularMap, 1);
    EXPECT_EQ(plain->diffuseMap, nullptr);
    expectColour(plain->diffuse, 1, 1, 1, 0.5f);  // an indented line is no keyword
    EXPECT_FLOAT_EQ(plain->shininess, 64);

    // Only the file's last material gets its colours weighted.
    Material *last = mtllibGet(&library, "last");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->diffuseMap, &tex.cursor);  // from the root of the textures
    expectColour(last->diffuse, 0.5f, 0.5f, 0.5f, 1);
    expectColour(last->specular, 0.4f, 0.4f, 0.4f, 1);
    dispose(&library.d);
    EXPECT_FALSE(mtllibIsLoaded(nullptr, &library));
}

TEST_F(TempDir, LibraryEdges) {
    // No material at all: an empty map, nothing converted, nothing printed.
    Mtllib empty;
    EXPECT_EQ(parse(&empty, "logo", "# nothing here\n\n"), "");
    EXPECT_TRUE(mtllibIsLoaded(nullptr, &empty));
    EXPECT_EQ(empty.materials.count, 0u);
    dispose(&empty.d);

    // A name keeps its blanks; the weighting uses the opacity; the default material.
    Mtllib one;
    EXPECT_EQ(parse(&one, "paper", "newmtl  sheet \nKd 1 0.25 0\nd 0.5\n"), "");
    Material *sheet = mtllibGet(&one, " sheet ");
    ASSERT_NE(sheet, nullptr);
    expectColour(sheet->diffuse, 0.5f, 0.25f, 0, 0.5f);
    dispose(&one.d);
    EXPECT_EQ(mtlDefault.diffuseMap, nullptr);
    EXPECT_EQ(mtlDefault.specularMap, 1);
    EXPECT_FLOAT_EQ(mtlDefault.shininess, 96);

    // An unreadable file stops the load.
    Mtllib missing;
    std::vector<int32_t> ids = idPath("paper");
    Failure r = failureOf([&] { mtllibInit(&missing, ids.data(), "paper.mtl", (dir / "none.mtl").c_str()); });
    EXPECT_TRUE(r.raised);
}

namespace {

// One mesh file: three primitive lists naming the groups body, nothing, and none.
std::string meshText(const char *mtllib) {
    std::string t;
    if (mtllib) t += std::string("METADATA 1\nmtllib: ") + mtllib + "\n";
    t += "PRIMITIVE_GROUPS 2\nbody\nnothere\n"
         "VERTICES [v:3 t0:2] 3\n0 0 0 0 0\n1 0 0 1 0\n0 1 0 0 1\n"
         "PRIMITIVE_LISTS 3\nTRIANGLES [0] 3\n0 1 2\nTRIANGLES [1] 3\n2 1 0\nTRIANGLES 0\n";
    return t;
}

}  // namespace

// Which library a mesh finds, and what each of its meshes draws with.
TEST_F(TempDir, MeshMaterialsFromTheirLibrary) {
    parse(&mtllibs.geep.geep, "geep/geep", "newmtl body\nKd 1 1 1\n");
    Material *body = mtllibGet(&mtllibs.geep.geep, "body");
    ASSERT_NE(body, nullptr);
    struct Case {
        const char *mesh;
        const char *mtllib;  // null: no metadata entry
        bool found;
        const char *message;  // the expected error stream, "" for none
    } cases[] = {
        {"geep/geep.ovo", "geep.mtl", true, "Missing material 1 for mesh geep/geep.ovo: nothere\n"},
        {"geep/room.ovo", "geep.mtl", true, "Missing material 1 for mesh geep/room.ovo: nothere\n"},
        {"logo.ovo", "geep/geep.mtl", true, "Missing material 1 for mesh logo.ovo: nothere\n"},
        {"logo.ovo", nullptr, false, ""},
        // From the root, "geep" is a directory, not a library.
        {"logo.ovo", "geep.mtl", false, "Error looking up materials for mesh logo.ovo: geep.mtl\n"},
        {"geep/geep.ovo", "nowhere.mtl", false, "Error looking up materials for mesh geep/geep.ovo: nowhere.mtl\n"},
        {"geep/geep.ovo", "../geep.mtl", false, "Error looking up materials for mesh geep/geep.ovo: ../geep.mtl\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mesh) + " " + (c.mtllib ? c.mtllib : "(none)"));
        std::string text = meshText(c.mtllib);
        OVO ovo;
        ASSERT_FALSE(failureOf([&] { ovoInit(&ovo, text.data()); }).raised);
        ovo.d.name = c.mesh;
        Material *materials[3] = {body, body, body};
        testing::internal::CaptureStderr();
        modelMaterialsLookup(materials, &ovo);
        std::string err = testing::internal::GetCapturedStderr();
        if (c.found) {
            EXPECT_EQ(materials[0], body);
            EXPECT_EQ(materials[1], &mtlDefault);
        } else {
            EXPECT_EQ(materials[0], nullptr);
            EXPECT_EQ(materials[1], nullptr);
        }
        EXPECT_EQ(materials[2], nullptr);  // a mesh that names no group has no material
        EXPECT_EQ(err.substr(0, std::strlen(c.message)), c.message);
        if (!*c.message) {
            EXPECT_EQ(err, "");
        }
        dispose(&ovo.d);
    }
    dispose(&mtllibs.geep.geep.d);
}

// The mesh loader's model record, without a window: no GL objects yet, index offsets laid
// out, and all of it released with the owner (the model before its mesh).
TEST_F(TempDir, MeshLoaderBuildsTheModelRecord) {
    ASSERT_FALSE(vboExtLoaded());
    disposableInitL(__func__, VORN_SRC, __LINE__, &modelOwner, nullptr);
    parse(&mtllibs.geep.geep, "geep/geep", "newmtl body\n");
    bindDisposal(&modelOwner, &mtllibs.geep.geep.d);
    std::string file = write("geep/geep.ovo", meshText("geep.mtl"));
    std::vector<int32_t> ids = idPath("geep/geep");
    testing::internal::CaptureStderr();
    Failure r = failureOf([&] { ovoLoad(nullptr, &meshes.geep.geep, ids.data(), "geep/geep.ovo", file.c_str()); });
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.raised) << r.message;
    EXPECT_TRUE(ovoIsLoaded(nullptr, &meshes.geep.geep));
    EXPECT_STREQ(meshes.geep.geep.d.name, "geep/geep.ovo");
    Model &model = models.geep.geep;
    EXPECT_EQ(model.ovo, &meshes.geep.geep);
    EXPECT_EQ(model.materials[0], mtllibGet(&mtllibs.geep.geep, "body"));
    EXPECT_EQ(model.indexOffsets[0], 0u);
    EXPECT_EQ(model.indexOffsets[1], 12u);
    EXPECT_EQ(model.indexOffsets[2], 24u);
    EXPECT_EQ(model.vertexBuffer, 0u);
    EXPECT_EQ(model.listBase, 0u);
    modelVBORender(&model);  // no window: nothing to draw into, and no fault

    // A malformed mesh raises from the parser and leaves no model behind.
    std::string bad = write("geep/room.ovo", "PRIMITIVE_LISTS 1\nTRIANGLES 3\n0 1 2\n");
    ids = idPath("geep/room");
    r = failureOf([&] { ovoLoad(nullptr, &meshes.geep.room, ids.data(), "geep/room.ovo", bad.c_str()); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(models.geep.room.ovo, nullptr);

    dispose(&modelOwner);
    EXPECT_EQ(model.ovo, nullptr);
    EXPECT_EQ(model.materials, nullptr);
    EXPECT_FALSE(ovoIsLoaded(nullptr, &meshes.geep.geep));
    EXPECT_FALSE(mtllibIsLoaded(nullptr, &mtllibs.geep.geep));
}

// The generated tree: every library and mesh loads with no message, and every mesh that
// names a material draws with one of its library's, textured.
TEST(GeneratedModels, LoadWithoutAMessage) {
    fs::path saved = fs::current_path();
    fs::current_path(CGV_APP_DIR);
    testing::internal::CaptureStderr();
    Failure r = failureOf(modelLoad);
    std::string err = testing::internal::GetCapturedStderr();
    fs::current_path(saved);
    ASSERT_FALSE(r.raised) << r.message;
    EXPECT_EQ(err, "");
    size_t count = 0, textured = 0;
    std::vector<const OVO *> all;
    // Walk the models record through the meshes of the owner: each model names its mesh.
    for (ListenerNode *n = modelOwner.listeners.oldest; n; n = n->newer)
        if (n->key.callback == modelDispose) {
            auto *model = static_cast<Model *>(n->key.data);
            ASSERT_NE(model->ovo, nullptr);
            count++;
            for (uint32_t i = 0; i < model->ovo->primitiveListCount; i++) {
                if (model->ovo->primitiveLists[i].groupCount == 0) continue;
                ASSERT_NE(model->materials[i], nullptr) << model->ovo->d.name;
                EXPECT_NE(model->materials[i], &mtlDefault) << model->ovo->d.name;
                if (model->materials[i]->diffuseMap) textured++;
            }
        }
    EXPECT_EQ(count, 224u);
    EXPECT_GT(textured, 224u);
    dispose(&modelOwner);
}
