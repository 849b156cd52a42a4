// The resource-set loaders on the generated application data tree (<build>/app), in a real
// (software) GL context with the audio engine's dummy device: every member of every set is
// filled, nothing is reported unmapped or missing, every sprite array holds the sprites
// its texture file declares, and a texture reload keeps every member's address.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Vorn/src/Audio.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/format/PNG.h"
#include "Vorn/src/glfw/glfw2.h"
#include "src/CGVId.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "src/format/Mtllib.h"
#include "src/res/Model.h"
#include "src/res/ResourceLoaders.h"
#include "src/res/ResourceSets.h"
#include "Vorn/src/AudioTesting.h"
#include "tools/catalogue/Catalogue.h"
#include "testkit/ResSetsTestKit.h"

namespace fs = std::filesystem;

// Passed to disposableInitL as the source label of the test's root Disposable.
static const char VORN_SRC[] = "test/ressetsgl";

namespace {

// The root Disposable of the test, which stands in for the program's.
Disposable *reloadRoot = nullptr;

class GeneratedTree : public ::testing::Test {
  protected:
    fs::path saved;
    // These flags record how far SetUp got, so TearDown undoes only what was actually set up.
    bool window = false, audio = false;
    Disposable root{};
    Catalogue catalogue;

    void SetUp() override {
        const char *d = std::getenv("DISPLAY");
        // Skipping leaves window false, and TearDown then returns at once.
        if (!d || !*d) GTEST_SKIP() << "no display (DISPLAY unset)";
        std::string error;
        ASSERT_TRUE(catalogueRead(CGV_CATALOGUE, catalogue, error)) << error;
        // The X server refuses connections for a moment while it resets after its last client.
        for (int i = 0; i < 100 && glfwInit() != 1; i++) glfwSleep(0.02);
        ASSERT_TRUE(glfwOpenWindow(64, 64, 8, 8, 8, 8, 16, 0, GLFW_WINDOW));
        window = true;
        audioTestUseDummyDevice();
        audioInit();
        audio = true;
        saved = fs::current_path();
        // The loaders open paths relative to the working directory, so it is switched to the
        // generated application tree.
        fs::current_path(CGV_APP_DIR);
        // Every loader's owner is bound under this root, so disposing it in TearDown releases
        // whatever was loaded, even after a failure partway through.
        disposableInitL(__func__, VORN_SRC, __LINE__, &root, nullptr);
    }
    void TearDown() override {
        if (!window) return;
        dispose(&root);
        fs::current_path(saved);
        if (audio) audioTerminate();
        audioTestRestoreDevices();
        glfwTerminate();
        glVBOExtReset();
    }

    // Every texture of the catalogue: loaded, with its image and exactly its sprites.
    void checkTextures() {
        size_t count = 0, sprites = 0;
        for (const CatalogueMember *m : catalogueSet(catalogue, "tex")) {
            SCOPED_TRACE(m->path);
            // One id path addresses the texture, its decoded image and its first sprite, because
            // the three sets share a member tree.
            std::vector<int32_t> ids = idPath(m->path);
            auto *t = static_cast<Tex *>(kivGetPtrA(&KIV_STRUCT_Textures, &tex, ids.data()));
            auto *image = static_cast<LodePNGImage *>(kivGetPtrA(&KIV_STRUCT_Images, &images, ids.data()));
            auto *cut = static_cast<Sprite *>(kivGetPtrA(&KIV_STRUCT_Sprites, &spr, ids.data()));
            ASSERT_TRUE(t && image && cut);
            EXPECT_TRUE(textureIsLoaded(nullptr, t));
            EXPECT_NE(image->pixels, nullptr);
            // The sprite count the catalogue expects must match both the array length in the
            // Sprites record and the grid parsed from the texture's tags.
            uint32_t want = catalogueGrid(*m).count();
            EXPECT_EQ(resourceArrayLength(&KIV_STRUCT_Sprites, ids.data()), want);
            // The grid that the file on disk declares, read back from the texture's tags.
            ASSERT_NE(t->tags, nullptr);
            TextureOptions o{};
            o.columns = o.rows = 1;
            textureTagsParse(&o, (std::string("x") + t->tags).c_str());
            EXPECT_EQ(o.columns * o.rows, want) << t->tags;
            for (uint32_t k = 0; k < want; k++) {
                EXPECT_EQ(cut[k].texture, t) << "sprite " << k;
                EXPECT_GT(cut[k].ds, 0.0f) << "sprite " << k;
            }
            count++;
            sprites += want;
        }
        // Totals over the whole catalogue: 404 textures and 689 sprites.
        EXPECT_EQ(count, 404u);
        EXPECT_EQ(sprites, 689u);
    }
};

TEST_F(GeneratedTree, EveryLoaderFillsEveryMember) {
    testing::internal::CaptureStderr();
    // Each loader runs only if everything before it succeeded, but each owner is bound right away
    // so cleanup covers a partial load; glVBOExtInit comes before modelLoad, whose models are
    // checked for a nonzero vertex buffer.
    std::string failure = raisedBy(textureLoad);
    bindDisposal(&root, &textureOwner);
    if (failure.empty()) failure = raisedBy(soundLoad);
    bindDisposal(&root, &soundOwner);
    if (failure.empty()) failure = raisedBy(fontLoad);
    bindDisposal(&root, &fontOwner);
    if (failure.empty()) failure = raisedBy(armatureLoad);
    bindDisposal(&root, &armatureOwner);
    if (failure.empty()) failure = raisedBy(glVBOExtInit);
    if (failure.empty()) failure = raisedBy(modelLoad);
    bindDisposal(&root, &modelOwner);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(failure, "");
    EXPECT_EQ(err.find("Unmapped"), std::string::npos) << err;
    EXPECT_EQ(err.find("Missing"), std::string::npos) << err;

    checkTextures();
    for (const CatalogueMember *m : catalogueSet(catalogue, "snd")) {
        std::vector<int32_t> ids = idPath(m->path);
        auto *s = static_cast<Sound *>(kivGetPtrA(&KIV_STRUCT_Sounds, &sounds, ids.data()));
        ASSERT_NE(s, nullptr) << m->path;
        EXPECT_TRUE(soundIsLoaded(nullptr, s)) << m->path;
        // The loaded name is the file name without its directory, as derived from the catalogue.
        EXPECT_EQ(std::string(s->d.name), fs::path(catalogueFileName(*m)).filename().string());
    }
    for (const CatalogueMember *m : catalogueSet(catalogue, "font")) {
        std::vector<int32_t> ids = idPath(m->path);
        auto *f = static_cast<BMFont *>(kivGetPtrA(&KIV_STRUCT_Fonts, &fonts, ids.data()));
        ASSERT_NE(f, nullptr) << m->path;
        // The page count must match the catalogue; page p is the texture fonts/<path>_<p+1>, so
        // numbering starts at 1.
        ASSERT_EQ(uint32_t(f->common->pages), uint32_t(std::stoul(m->value("pages"))));
        for (uint32_t p = 0; p < f->common->pages; p++) {
            std::vector<int32_t> page = idPath("fonts/" + m->path + "_" + std::to_string(p + 1));
            EXPECT_EQ(f->pageTextures[p], kivGetPtrA(&KIV_STRUCT_Textures, &tex, page.data())) << m->path << " " << p;
        }
    }
    EXPECT_TRUE(armatureIsLoaded(nullptr, &bvhs.animal));
    EXPECT_TRUE(armatureIsLoaded(nullptr, &bvhs.bvhs));
    EXPECT_TRUE(armatureIsLoaded(nullptr, &bvhs.oilDerrick));
    for (const CatalogueMember *m : catalogueSet(catalogue, "mtl")) {
        std::vector<int32_t> ids = idPath(m->path);
        EXPECT_TRUE(mtllibIsLoaded(nullptr, kivGetPtrA(&KIV_STRUCT_Mtllibs, &mtllibs, ids.data()))) << m->path;
    }
    for (const CatalogueMember *m : catalogueSet(catalogue, "mesh")) {
        std::vector<int32_t> ids = idPath(m->path);
        // Meshes and Models share ids; each model points at the mesh loaded under the same path.
        auto *ovo = static_cast<OVO *>(kivGetPtrA(&KIV_STRUCT_Meshes, &meshes, ids.data()));
        auto *model = static_cast<Model *>(kivGetPtrA(&KIV_STRUCT_Models, &models, ids.data()));
        ASSERT_TRUE(ovo && model) << m->path;
        EXPECT_TRUE(ovoIsLoaded(nullptr, ovo)) << m->path;
        EXPECT_EQ(model->ovo, ovo) << m->path;
        EXPECT_NE(model->vertexBuffer, 0u) << m->path;
    }

    // The reload refills the same members: what points at them stays valid.
    Tex *page = fonts.ubuntu12.pageTextures[0];
    Tex *goSprites = spr.icons.go[3].texture;
    Material *body = mtllibGet(&mtllibs.geep.geep, "body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->diffuseMap, &tex.geep.geep);
    // Keeps the old GL name so the test can check it was replaced and deleted.
    GLuint pageName = page->glName;
    ASSERT_NE(pageName, 0u);
    testing::internal::CaptureStderr();
    reloadRoot = &root;
    failure = raisedBy([] { textureReload(reloadRoot); });
    err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(failure, "");
    EXPECT_EQ(err.find("Unmapped"), std::string::npos) << err;
    EXPECT_EQ(fonts.ubuntu12.pageTextures[0], page);
    EXPECT_EQ(page, &tex.fonts.ubuntu12_1);
    EXPECT_TRUE(textureIsLoaded(nullptr, page));
    EXPECT_EQ(spr.icons.go[3].texture, goSprites);
    EXPECT_EQ(goSprites, &tex.icons.go);
    EXPECT_EQ(body->diffuseMap, &tex.geep.geep);
    EXPECT_TRUE(textureIsLoaded(nullptr, body->diffuseMap));
    // The same member holds a new GL texture; the old one is gone.
    EXPECT_NE(page->glName, 0u);
    EXPECT_NE(page->glName, pageName);
    // glIsTexture is false for the old name, so the reload released it rather than leaking it.
    EXPECT_FALSE(glIsTexture(pageName));
    EXPECT_STREQ(textureOwner.name, "textureOwner");
    checkTextures();
}

// The texture loader's failures on a copy of the texture tree (links to the generated files).
TEST_F(GeneratedTree, TextureTreeFaults) {
    // SetUp has already switched to the application tree, so app is that directory.
    fs::path app = fs::current_path();
    char pattern[] = "/tmp/cgv-ressetsgl-XXXXXX";
    fs::path work = mkdtemp(pattern);
    fs::current_path(work);
    // Each case rebuilds a fresh copy: directories are real and files are symlinks, so removing or
    // renaming entries touches only the links, never the generated files.
    auto fresh = [&] {
        fs::remove_all(work / "textures");
        fs::create_directory(work / "textures");
        for (const fs::directory_entry &e : fs::recursive_directory_iterator(app / "textures")) {
            fs::path to = work / "textures" / fs::relative(e.path(), app / "textures");
            if (e.is_directory()) fs::create_directory(to);
            else fs::create_symlink(e.path(), to);
        }
    };
    struct Case {
        const char *what;
        void (*change)();
        // "" expects success; "*" accepts any failure whose type is 0xF00; anything else is the
        // exact message of a 0x400000 failure.
        const char *message;     // "" when the load succeeds
        const char *diagnostic;  // on the error stream, or ""
    } cases[] = {
        {"extra file", [] { fs::copy("textures/cursor.chv.png", "textures/unknownThing.png"); }, "",
         "Unmapped file unknownThing (textures/unknownThing.png)"},
        {"extra directory", [] { fs::create_directory("textures/misc"); }, "", "Unmapped dir: misc (textures/misc)"},
        {"missing file", [] { fs::remove("textures/cursor.chv.png"); }, "Missing Tex: cursor", ""},
        {"more sprites than the record holds",
         [] { fs::rename("textures/icons/go.4.chv.png", "textures/icons/go.5.chv.png"); }, "*", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        c.change();
        testing::internal::CaptureStderr();
        std::string failure = raisedBy(textureLoad);
        std::string err = testing::internal::GetCapturedStderr();
        // The type is read before dispose, while the current exception is still the load's.
        uint32_t type = failure.empty() ? 0 : exceptionCurrent()->type;
        // Disposing between cases means each load starts from an empty texture set.
        dispose(&textureOwner);
        if (std::string(c.message).empty()) {
            EXPECT_EQ(failure, "");
        } else if (std::string(c.message) == "*") {
            EXPECT_NE(failure, "");
            EXPECT_EQ(type, 0xF00u);
        } else {
            EXPECT_EQ(failure, c.message);
            EXPECT_EQ(type, 0x400000u);
        }
        if (*c.diagnostic) {
            EXPECT_NE(err.find(c.diagnostic), std::string::npos) << err;
        }
    }
    // The working directory returns to the application tree before the copy is removed, leaving
    // TearDown's restore unaffected.
    fs::current_path(app);
    fs::remove_all(work);
}

}  // namespace
