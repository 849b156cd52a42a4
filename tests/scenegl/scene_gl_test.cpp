// The game screen in a real (software) GL context with the generated textures and fonts,
// started the way the program starts: the application directory is the working directory at
// start, the user directory is current while the game runs. F3 reloads the textures from
// the application directory; a reload that fails keeps every texture the game had; the
// status bar shows each item's icon before its value (written to a PNG beside the test).
// The main camera paints the world list in its own viewport, saves screenshots on F2 and
// keeps hidden views from drawing.
#include <gtest/gtest.h>

#include <lodepng.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Vorn/src/Memory.h"
#include "src/CGVScreenshot.h"
#include "Vorn/src/glfw/glfw2.h"
#include "src/gui/Bar.h"
#include "src/gui/GuiGL.h"
#include "src/gui/Label.h"
#include "src/res/ResourceLoaders.h"
#include "src/res/ResourceSets.h"
#include "src/tool/SystemTools.h"
#include "src/ErrorMessages.h"
#include "src/CGVIDMap.h"
#include "src/cards/EventCards.h"
#include "src/tool/CardTools.h"
#include "src/structures/RailCost.h"
#include "src/tool/RailConstruction.h"
#include "testkit/GLWindowKit.h"
#include "testkit/SceneTestKit.h"
#include "src/SceneScreen.h"
#include "testkit/PictureFile.h"

namespace fs = std::filesystem;

namespace {

const int SCENE_WIDTH = 1024, SCENE_HEIGHT = 680;

std::string workingDirectory() {
    char *cwd = getcwd(nullptr, 0);
    std::string s = cwd ? cwd : "";
    std::free(cwd);
    return s;
}

// The pixels of the window, looked up with rows from the top, as 0xRRGGBB.
struct GrabbedScreen {
    std::vector<uint8_t> rgba;  // rows from the bottom, as GL reads them
    uint32_t at(int x, int y) const {
        const uint8_t *p = &rgba[(size_t(SCENE_HEIGHT - 1 - y) * SCENE_WIDTH + size_t(x)) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    bool writePNG(const std::string &path) const {
        std::vector<uint8_t> top(rgba.size());
        for (int y = 0; y < SCENE_HEIGHT; y++)
            std::memcpy(&top[size_t(y) * SCENE_WIDTH * 4], &rgba[size_t(SCENE_HEIGHT - 1 - y) * SCENE_WIDTH * 4], size_t(SCENE_WIDTH) * 4);
        for (size_t i = 3; i < top.size(); i += 4) top[i] = 0xFF;
        return picturefile::writePNG(path.c_str(), top.data(), SCENE_WIDTH, SCENE_HEIGHT) == 0;
    }
};

// The game screen as the last frame painted it, painted once more into the back buffer
// (what a presented frame leaves there is undefined) and read back.
GrabbedScreen paintAndGrab() {
    GrabbedScreen s;
    s.rgba = scenekit::paintGameScreen(SCENE_WIDTH, SCENE_HEIGHT);
    return s;
}

std::vector<uint8_t> bytesOf(const void *record, size_t size) {
    const auto *p = static_cast<const uint8_t *>(record);
    return std::vector<uint8_t>(p, p + size);
}

class GameScreen : public ::testing::Test {
  protected:
    fs::path app, saved;
    bool window = false;

    void SetUp() override {
        const char *display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no display (DISPLAY unset)";
        if (!fs::exists(fs::path(CGV_APP_DIR) / "textures")) GTEST_SKIP() << "no application data tree";
        saved = fs::current_path();
        // An application directory of its own over the generated textures and fonts, so that
        // a test can damage its textures without touching the shared tree.
        char tmpl[] = "/tmp/cgvscreenXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        app = tmpl;
        linkTextures();
        fs::create_directory_symlink(fs::canonical(fs::path(CGV_APP_DIR) / "fonts"), app / "fonts");
        fs::current_path(app);

        exceptionInit();
        char program[] = "cargovane", user[] = "user", name[] = "gltest";
        char *argv[] = {program, user, name, nullptr};
        testing::internal::CaptureStdout();
        cgvDirectoriesInit(3, argv);
        testing::internal::GetCapturedStdout();
        // The test's own events are the only input: the display is shared with other tests,
        // whose windows and pointer moves would otherwise move this one's pointer.
        glfwInjectedInputOnly = 1;
        // The window and the art the suite's last test left as new, or new ones.
        cgvWireServices();
        disposableInitL(__func__, "tests", __LINE__, &mainDisp, nullptr);
        ASSERT_TRUE(scenekit::openKeptWindow(SCENE_WIDTH, SCENE_HEIGHT, false));
        window = true;
        guiGLReset();
        glReadBuffer(GL_BACK);
        scenekit::startUpWithArt();

        rateLimiterTime = scenekit::fakeTime;
        rateLimiterSleep = scenekit::fakeSleep;
        rateLimiterReset();
        std::memset(vkState, 0, sizeof vkState);
        CGVGameConf conf = cgvGameConfNormal();
        conf.noStartWindows = 1;  // the world alone: no bonus card window over it
        conf.seed = 1;
        scenekit::startGame(conf);
    }

    void TearDown() override {
        if (window) {
            dispose(&mainDisp);
            cgvCurrentScreen = CGVCurrentScreen{};
            scenekit::leaveKeptWindow();
        }
        glfwInjectedInputOnly = 0;
        if (!saved.empty()) fs::current_path(saved);
        std::error_code ec;
        if (!app.empty()) fs::remove_all(app, ec);
        cgvDirectoriesRelease();
    }

    void linkTextures() {
        std::error_code ec;
        fs::remove_all(app / "textures", ec);
        fs::create_directory_symlink(fs::canonical(fs::path(CGV_APP_DIR) / "textures"), app / "textures");
    }

    // The texture tree as a directory of links to the generated files, to be damaged.
    void copyTextures() {
        fs::path from = fs::canonical(fs::path(CGV_APP_DIR) / "textures");
        fs::remove(app / "textures");
        fs::create_directory(app / "textures");
        for (const fs::directory_entry &e : fs::recursive_directory_iterator(from)) {
            fs::path to = app / "textures" / fs::relative(e.path(), from);
            if (e.is_directory()) fs::create_directory(to);
            else fs::create_symlink(e.path(), to);
        }
    }

    // One frame of the game screen, rendered and presented; key counts as pressed in it.
    void frame(int key = -1) {
        if (key >= 0) vkState[key] = INPUT_PRESSED | INPUT_HELD;
        sceneRun(cgvScene);
        std::memset(vkState, 0, sizeof vkState);
    }

    // Every named item of the status bar shows pixels of its icon where the icon is drawn,
    // and its value after the icon.
    void expectStatusIcons(const GrabbedScreen &screen) {
        const Bar &bar = cgvScene->screen->statusBar;
        int32_t barX = bar.c.x, barY = bar.c.y + cgvScene->screen->mainColumn.c.y;
        int items = 0;
        for (uint32_t i = 0; i < barCount(&bar); i++) {
            Component *c = barGet(&bar, i);
            if (c == &cgvScene->screen->statusSpacer.c) continue;
            auto *label = reinterpret_cast<Label *>(c);
            SCOPED_TRACE(c->d.name);
            const Sprite *icon = vsGet(label->icons[0].sprite);
            ASSERT_NE(icon, nullptr);
            int32_t iw = spriteWidth(icon), ih = spriteHeight(icon);
            ASSERT_GT(iw, 0);
            ASSERT_LE(ih, c->h);
            int32_t x0 = barX + c->x + label->insets.left, y0 = barY + c->y + (c->h - ih) / 2;
            // The background behind the item: its last column, past the text.
            uint32_t background = screen.at(barX + c->x + c->w - 1, barY + c->y);
            int drawn = 0;
            for (int y = y0; y < y0 + ih; y++)
                for (int x = x0; x < x0 + iw; x++) drawn += screen.at(x, y) != background;
            EXPECT_GT(drawn, iw * ih / 4) << "icon pixels at " << x0 << ", " << y0;
            int text = 0;
            for (int y = barY + c->y; y < barY + c->y + c->h; y++)
                for (int x = x0 + iw + label->icons[0].gap; x < barX + c->x + c->w; x++)
                    text += screen.at(x, y) != background;
            EXPECT_GT(text, 10) << "no value after the icon";
            items++;
        }
        EXPECT_EQ(items, 8);  // reputation, stigma, power, rain, wind, sun, cycle, cycle timer
    }
};

}  // namespace

TEST_F(GameScreen, StatusBarShowsAnIconBeforeEachValue) {
    frame();
    frame();
    GrabbedScreen screen = paintAndGrab();
    std::string shot = (fs::read_symlink("/proc/self/exe").parent_path() / "scenegl-statusbar.png").string();
    EXPECT_TRUE(screen.writePNG(shot)) << shot;
    expectStatusIcons(screen);
    // The items stand apart: the bar's spacing lies between each and the next.
    const Bar &bar = cgvScene->screen->statusBar;
    for (uint32_t i = 0; i + 1 < barCount(&bar); i++) {
        const Component *a = barGet(&bar, i), *b = barGet(&bar, i + 1);
        EXPECT_GE(b->x, a->x + a->w + bar.spacing) << a->d.name << " / " << b->d.name;
    }
    EXPECT_GT(bar.spacing, 0);
}

TEST_F(GameScreen, F3ReloadsTheTexturesWhileTheUserDirectoryIsCurrent) {
    frame();
    ASSERT_EQ(workingDirectory(), std::string(userDir));
    Tex *icon = &tex.icons.reputation;
    Tex *page = fonts.ubuntu12.pageTextures[0];
    GLuint iconName = icon->glName, pageName = page->glName;
    ASSERT_TRUE(glIsTexture(iconName));
    testing::internal::CaptureStderr();
    frame(GLFW_KEY_F3);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Failed to reload textures"), std::string::npos) << err;
    EXPECT_EQ(workingDirectory(), std::string(userDir));
    // The same members hold new textures; the old ones are gone.
    EXPECT_TRUE(textureIsLoaded(nullptr, icon));
    EXPECT_NE(icon->glName, iconName);
    EXPECT_FALSE(glIsTexture(iconName));
    EXPECT_EQ(fonts.ubuntu12.pageTextures[0], page);
    EXPECT_NE(page->glName, pageName);
    EXPECT_EQ(spr.icons.reputation[0].texture, icon);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    frame();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    expectStatusIcons(paintAndGrab());
}

TEST_F(GameScreen, AFailedReloadKeepsEveryTextureAsItWas) {
    struct Case {
        const char *what;
        void (*damage)(const fs::path &textures);
        const char *message;
    } cases[] = {
        {"missing file", [](const fs::path &t) { fs::remove(t / "cursor.chv.png"); }, "Missing Tex: cursor"},
        {"damaged file",
         [](const fs::path &t) {
             fs::remove(t / "icons" / "calendar.chv.png");
             scenekit::writeFile((t / "icons" / "calendar.chv.png").string(), {0x89, 'P', 'N', 'G', 0, 0, 0, 0});
         },
         ""},
    };
    frame();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> texBefore = bytesOf(&tex, sizeof tex), imagesBefore = bytesOf(&images, sizeof images),
                             spritesBefore = bytesOf(&spr, sizeof spr);
        GLuint iconName = tex.icons.reputation.glName, pageName = fonts.ubuntu12.pageTextures[0]->glName;
        copyTextures();
        c.damage(app / "textures");
        testing::internal::CaptureStderr();
        frame(GLFW_KEY_F3);
        std::string err = testing::internal::GetCapturedStderr();
        // Reported once, and the game goes on with the textures it had.
        size_t first = err.find("Failed to reload textures\n");
        EXPECT_NE(first, std::string::npos) << err;
        EXPECT_EQ(err.find("Failed to reload textures", first + 1), std::string::npos) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(workingDirectory(), std::string(userDir));
        EXPECT_TRUE(bytesOf(&tex, sizeof tex) == texBefore);
        EXPECT_TRUE(bytesOf(&images, sizeof images) == imagesBefore);
        EXPECT_TRUE(bytesOf(&spr, sizeof spr) == spritesBefore);
        EXPECT_TRUE(glIsTexture(iconName));
        EXPECT_TRUE(glIsTexture(pageName));
        testing::internal::CaptureStderr();
        for (int i = 0; i < 3; i++) {
            frame();
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        expectStatusIcons(paintAndGrab());
        linkTextures();
    }
    // Once the files are whole again, F3 loads them.
    GLuint iconName = tex.icons.reputation.glName;
    testing::internal::CaptureStderr();
    frame(GLFW_KEY_F3);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Failed to reload textures"), std::string::npos) << err;
    EXPECT_NE(tex.icons.reputation.glName, iconName);
    EXPECT_FALSE(glIsTexture(iconName));
}

// ---------------------------------------------------------------- the main camera

namespace {

std::vector<uint8_t> readBackRGB(int x, int y, int w, int h) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return rgb;
}

unsigned decodeRGB(std::vector<unsigned char> *pixels, unsigned *w, unsigned *h, const char *path) {
    unsigned char *out = nullptr;
    unsigned e = lodepng_decode24_file(&out, w, h, path);
    if (e == 0) pixels->assign(out, out + size_t(*w) * *h * 3);
    std::free(out);
    return e;
}

}  // namespace

TEST_F(GameScreen, AScreenshot1023PixelsWideHoldsExactlyThePixelsOfTheFrame) {
    frame();
    paintAndGrab();
    // Rows of 3 x 1023 bytes are no multiple of 4: a reader that pads them would overrun.
    const int w = 1023, h = 301;
    std::vector<uint8_t> direct = readBackRGB(0, 5, w, h);
    fs::create_directory("shots");
    cgvScreenshot("shots/plain.png", Rectangle{0, 5, w, h}, false);
    std::vector<unsigned char> png;
    unsigned pw = 0, ph = 0;
    ASSERT_EQ(decodeRGB(&png, &pw, &ph, "shots/plain.png"), 0u);
    ASSERT_EQ(pw, unsigned(w));
    ASSERT_EQ(ph, unsigned(h));
    // The file is upright: its top row is the top row of the rectangle.
    for (int row = 0; row < h; row++)
        ASSERT_EQ(std::memcmp(&png[size_t(row) * w * 3], &direct[size_t(h - 1 - row) * w * 3], size_t(w) * 3), 0)
            << "row " << row;
    // An empty rectangle writes nothing.
    cgvScreenshot("shots/none.png", Rectangle{0, 0, 0, 10}, true);
    EXPECT_FALSE(fs::exists("shots/none.png"));
}

TEST_F(GameScreen, F2SavesTheCameraPictureAsTheNextNumberedFile) {
    frame();
    testing::internal::CaptureStderr();
    frame(GLFW_KEY_F2);
    frame(GLFW_KEY_F2);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    const Component &c = cgvScene->screen->camera.v.c;
    for (const char *name : {"screenshots/0000.png", "screenshots/0001.png"}) {
        std::vector<unsigned char> png;
        unsigned pw = 0, ph = 0;
        ASSERT_EQ(decodeRGB(&png, &pw, &ph, name), 0u) << name;
        EXPECT_EQ(pw, unsigned(c.w));
        EXPECT_EQ(ph, unsigned(c.h));
    }
    // Held down, the key takes no more pictures.
    vkState[GLFW_KEY_F2] = INPUT_HELD;
    sceneRun(cgvScene);
    vkState[GLFW_KEY_F2] = 0;
    EXPECT_FALSE(fs::exists("screenshots/0002.png"));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// At a low frame rate most passes of the loop paint nothing: a press on such a pass is kept and
// the picture taken at the next paint, once.
TEST_F(GameScreen, F2OnAPassThatPaintsNothingTakesThePictureAtTheNextPaint) {
    frame();
    while ((cgvScene->frame + 1) % 8 == 0) frame();
    const RateMeasurement painted = cgvScene->renderRate;
    scenekit::fakeNow += 0.25;  // the loop far behind its rate: this pass does not paint
    frame(GLFW_KEY_F2);
    ASSERT_TRUE(cgvScene->renderRate.count == painted.count && cgvScene->renderRate.last == painted.last)
        << "the pass painted";
    EXPECT_FALSE(fs::exists("screenshots/0000.png"));
    // The next pass that paints (every eighth paints however far behind the loop is).
    for (int i = 0; i < 8 && !fs::exists("screenshots/0000.png"); i++) frame();
    EXPECT_TRUE(fs::exists("screenshots/0000.png"));
    for (int i = 0; i < 8; i++) frame();
    EXPECT_FALSE(fs::exists("screenshots/0001.png"));
}

TEST_F(GameScreen, AScreenshotThatCannotBeWrittenIsReportedOnceAndTheGameGoesOn) {
    frame();
    // A plain file where the directory should be: neither it nor anything in it can be made.
    scenekit::writeFile("screenshots", {'x'});
    uint64_t frames = cgvScene->frame;
    testing::internal::CaptureStderr();
    frame(GLFW_KEY_F2);
    std::string err = testing::internal::GetCapturedStderr();
    size_t first = err.find("Failed to take screenshot\n");
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find("Failed to take screenshot", first + 1), std::string::npos) << err;
    frame();
    EXPECT_EQ(cgvScene->frame, frames + 2);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GameScreen, TheCameraPaintsTheWorldListInItsOwnViewportAndRestoresTheGuiState) {
    struct Seen {
        Disposable d;
        int calls;
        CGVView *view;
        GLint viewport[4];
    };
    static Seen seen;
    disposableInitL(__func__, "tests", __LINE__, &seen.d, nullptr);
    bindDisposal(&cgvScene->disposable, &seen.d);
    seen.calls = 0;
    instanceListAdd(&cgvScene->renderList, &seen.d, [](void *) {
        seen.calls++;
        seen.view = cgvScene->screen->currentView;
        glGetIntegerv(GL_VIEWPORT, seen.viewport);
    }, 50.0, INSTANCE_LIST_AUTO_SEQUENCE);
    frame();
    GrabbedScreen screen = paintAndGrab();
    EXPECT_GE(seen.calls, 1);
    EXPECT_EQ(seen.view, &cgvScene->screen->camera.v);
    const Component &c = cgvScene->screen->camera.v.c;
    Point o = componentToRoot(&c, 0, 0);
    EXPECT_EQ(seen.viewport[0], o.x);
    EXPECT_EQ(seen.viewport[1], SCENE_HEIGHT - o.y - c.h);
    EXPECT_EQ(seen.viewport[2], c.w);
    EXPECT_EQ(seen.viewport[3], c.h);
    GLint after[4];
    glGetIntegerv(GL_VIEWPORT, after);
    EXPECT_EQ(after[2], SCENE_WIDTH);
    EXPECT_EQ(after[3], SCENE_HEIGHT);
    EXPECT_EQ(cgvScene->screen->currentView, nullptr);
    expectStatusIcons(screen);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GameScreen, HiddenViewsDrawNothingAndRaiseNothing) {
    frame();
    GrabbedScreen before = paintAndGrab();
    auto cases = {Rectangle{0, 0, 0, 300}, Rectangle{0, 0, 300, 0}, Rectangle{5000, 0, 300, 300}};
    for (Rectangle r : cases) {
        CGVView *view = cgvViewNewL(__func__, "tests", __LINE__, VsV3{V3{10, 10, 0}, nullptr, nullptr},
                                    VsDouble{2.0, nullptr, nullptr});
        view->c.x = r.x;
        view->c.y = r.y;
        view->c.w = r.w;
        view->c.h = r.h;
        Failure f = failureOf([&] {
            guiState.hover = nullptr;
            cgvViewUpdate(&view->c, 10, 10);
            PaintState saved = paintPush(r.x, r.y, r.w, r.h);
            cgvViewPaint(&view->c);
            paintPop(saved);
        });
        EXPECT_FALSE(f.raised) << f.message;
        EXPECT_EQ(view->cursor.x, CGV_CURSOR_NONE);
        dispose(&view->c.d);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    glFinish();
    std::vector<uint8_t> now(before.rgba.size());
    glReadPixels(0, 0, SCENE_WIDTH, SCENE_HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, now.data());
    EXPECT_TRUE(now == before.rgba);
    // A minimised window: the screen has no size and the frame draws nothing.
    guiResize(&cgvScene->screen->guiRoot.c, 0, 0);
    guiPaint(&cgvScene->screen->guiRoot.c);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GameScreen, TheCameraShowsTheGeneratedMapAndTurnsIt) {
    dispose(&cgvScene->disposable);
    CGVGameConf conf = cgvGameConfNormal();
    conf.noStartWindows = 1;  // the world alone: no bonus card window over it
    conf.seed = 7;
    conf.noStartWindows = 1;
    sceneInit(&conf);
    cgvScene->screen->camera.v.zoom.value = 32.0;
    frame();
    GrabbedScreen flat = paintAndGrab();
    std::string shot = (fs::read_symlink("/proc/self/exe").parent_path() / "scenegl-camera.png").string();
    EXPECT_TRUE(flat.writePNG(shot)) << shot;
    // The terrain fills the middle of the view with more than one shade.
    const Component &c = cgvScene->screen->camera.v.c;
    Point o = componentToRoot(&c, 0, 0);
    std::vector<uint32_t> shades;
    for (int y = o.y + c.h / 4; y < o.y + 3 * c.h / 4; y += 7)
        for (int x = o.x + c.w / 4; x < o.x + 3 * c.w / 4; x += 7) shades.push_back(flat.at(x, y));
    std::sort(shades.begin(), shades.end());
    shades.erase(std::unique(shades.begin(), shades.end()), shades.end());
    EXPECT_GT(shades.size(), 4u);
    // The same view through F2, blurred towards the top and bottom, kept beside the test.
    frame(GLFW_KEY_F2);
    ASSERT_TRUE(fs::exists("screenshots/0000.png"));
    fs::copy_file("screenshots/0000.png", fs::path(shot).replace_filename("scenegl-camera-f2.png"),
                  fs::copy_options::overwrite_existing);
    // Turned by 30 degrees the picture changes.
    cgvScene->screen->camera.v.rotation.value = 30.0;
    cgvScene->screen->camera.pivotSet = 1;
    cgvScene->screen->camera.rotateMode = 2;
    cgvViewUpdateModelview(&cgvScene->screen->camera.v);
    GrabbedScreen turned = paintAndGrab();
    EXPECT_FALSE(turned.rgba == flat.rgba);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GameScreen, EveryCameraControlWorksThroughTheFrameLoop) {
    CGVCam &cam = cgvScene->screen->camera;
    frame();
    const Component &c = cam.v.c;
    Point centre = componentToRoot(&c, c.w / 2, c.h / 2);
    // One frame with the mouse at (x, y) in the camera; the buttons' pressed and released
    // bits last one frame, as the input swap leaves them.
    auto step = [&](int x, int y) {
        glfwSetMousePos(centre.x + x, centre.y + y);
        frame();
        for (uint8_t &b : mbState) b &= INPUT_HELD;
        mouseWheel = 0;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    };
    step(0, 0);
    ASSERT_EQ(guiState.hover, &c);

    mouseWheel = -2;  // two steps back: 2 -> 8
    step(0, 0);
    EXPECT_EQ(cam.v.zoom.value, 8.0);
    mouseWheel = 1;
    step(0, 0);
    EXPECT_EQ(cam.v.zoom.value, 4.0);

    mbState[2] = INPUT_HELD | INPUT_PRESSED;  // middle drag 100 units left: 25 degrees
    step(0, 0);
    EXPECT_EQ(cam.rotateMode, 2);
    step(-100, 0);
    EXPECT_DOUBLE_EQ(cam.v.rotation.value, 25.0);
    mbState[2] = INPUT_RELEASED;
    step(-100, 0);
    EXPECT_EQ(cam.rotateMode, -1);
    EXPECT_DOUBLE_EQ(cam.v.rotation.value, 22.0);
    for (int i = 0; i < 8; i++) step(0, 0);
    EXPECT_EQ(cam.v.rotation.value, 0.0);

    V3 before = cam.v.focus.value;  // right drag pans
    mbState[1] = INPUT_HELD | INPUT_PRESSED;
    step(0, 0);
    EXPECT_EQ(cam.rightMode, 1);
    step(40, 0);
    // 40 units right at zoom 4: a = 160 / H; the focus moves by -sqrt 2 a on both axes.
    float a = 160.0f / float(c.h);
    EXPECT_NEAR(cam.v.focus.value.x - before.x, -1.4142135f * a, 1e-4f);
    EXPECT_NEAR(cam.v.focus.value.y - before.y, -1.4142135f * a, 1e-4f);
    mbState[1] = INPUT_RELEASED;
    step(40, 0);
    EXPECT_EQ(cam.rightMode, 0);

    vkState[GLFW_KEY_RSHIFT] = INPUT_HELD;  // Shift + right drag zooms and turns
    glfwSetMousePos(centre.x, centre.y);
    mbState[1] = INPUT_HELD | INPUT_PRESSED;
    sceneRun(cgvScene);
    for (uint8_t &b : mbState) b &= INPUT_HELD;
    EXPECT_EQ(cam.rightMode, 2);
    EXPECT_EQ(cam.rotateMode, 1);
    glfwSetMousePos(centre.x - 128, centre.y + 64);
    sceneRun(cgvScene);
    EXPECT_EQ(cam.v.zoom.value, 8.0);
    EXPECT_DOUBLE_EQ(cam.v.rotation.value, 8.0);
    mbState[1] = INPUT_RELEASED;
    sceneRun(cgvScene);
    for (uint8_t &b : mbState) b &= INPUT_HELD;
    std::memset(vkState, 0, sizeof vkState);
    EXPECT_EQ(cam.rightMode, 0);
    EXPECT_EQ(cam.rotateMode, -1);

    before = cam.v.focus.value;  // W scrolls screen-up: +x, -y
    vkState['W'] = INPUT_HELD;
    sceneRun(cgvScene);
    vkState['W'] = 0;
    EXPECT_NEAR(cam.v.focus.value.x - before.x, 0.041666668f * 8, 1e-4f);
    EXPECT_NEAR(cam.v.focus.value.y - before.y, -0.041666668f * 8, 1e-4f);
    // The cursor under the mouse names a tile of the map.
    EXPECT_GE(cam.v.cursor.x, 0);
    EXPECT_LT(cam.v.cursor.x, int32_t(cgvScene->map.width));
    glfwSetMousePos(0, 0);
}

TEST_F(GameScreen, OtherPlayersCursorsAreOutlinedInTheirColours) {
    CGVScene *s = cgvScene;
    s->screen->camera.v.zoom.value = 8.0;
    V3 f = s->screen->camera.v.focus.value;
    int32_t tx = int32_t(f.x), ty = int32_t(f.y);
    // The scene hosts a session on the in-memory medium; a second player sits in slot 2.
    CGVNetMedium *medium = cgvNetMediumNew(1, CGVNetMediumFaults{});
    CGVNetTransport t{};
    cgvNetMediumOpen(&t, medium, 0x7F000001, 0);
    cgvNetHostOn(&s->net, &t, 30, 2, 2);
    uint32_t savedColours[2] = {cgvNetColors[0], cgvNetColors[1]};
    cgvNetColors[0] = 0xFF00FF00u;
    cgvNetColors[1] = 0xFFFF0000u;
    auto *remotePlayer = static_cast<CGVNetPlayer *>(ocalloc(__func__, "test", __LINE__, sizeof(CGVNetPlayer)));
    CGVNetPlayer &remote = *remotePlayer;
    remote.slot = 127;
    remote.color = 1;
    remote.cursorX = int16_t(tx);
    remote.cursorY = int16_t(ty);
    cgvNetPlayerIdentify(&remote, &s->net, 2);
    s->net.local.color = 0;
    s->net.local.cursorX = int16_t(tx + 1);
    s->net.local.cursorY = int16_t(ty);
    frame();
    // Below the toolbar (the goods' icons in it have red in them) and above the status bar.
    const int below = std::max(30, s->screen->toolbar.c.y + s->screen->toolbar.c.h);
    auto countRed = [&](const GrabbedScreen &screen) {
        int n = 0;
        for (int y = below; y < SCENE_HEIGHT - 40; y++)
            for (int x = 0; x < SCENE_WIDTH; x++) {
                uint32_t p = screen.at(x, y);
                n += (p >> 16 & 0xFF) > 150 && (p >> 8 & 0xFF) < 90 && (p & 0xFF) < 90;
            }
        return n;
    };
    struct Case {
        const char *what;
        uint32_t mode;
        int16_t remoteX;
        bool drawn;
    };
    const Case cases[] = {
        {"offline", 0, int16_t(tx), false},
        {"in a session", 1, int16_t(tx), true},
        {"no cursor", 1, -32768, false},
    };
    // What red the map itself shows there (a red roof may come into view), without any cursor.
    s->net.mode = 0;
    remote.cursorX = -32768;
    const int ground = countRed(paintAndGrab());
    for (const Case &c : cases) {
        s->net.mode = c.mode;
        remote.cursorX = c.remoteX;
        int red = countRed(paintAndGrab());
        if (c.drawn) {
            EXPECT_GT(red, ground + 3) << c.what;
        } else {
            EXPECT_EQ(red, ground) << c.what;
        }
    }
    // The local player's own slot is never drawn from the list, whatever its colour.
    remote.cursorX = -32768;
    cgvNetColors[0] = 0xFFFF0000u;  // the local player's colour index 0 is now red
    EXPECT_EQ(countRed(paintAndGrab()), ground);
    s->net.mode = CGV_NET_HOST;
    cgvNetResetOffline(&s->net);
    cgvNetMediumDel(medium);
    cgvNetColors[0] = savedColours[0];
    cgvNetColors[1] = savedColours[1];
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GameScreen, RainShowsAbove500AndMovesWithTheFrames) {
    frame();
    cgvScene->rainIntensity = 0;
    GrabbedScreen dry = paintAndGrab();
    cgvScene->rainIntensity = 500;
    EXPECT_TRUE(paintAndGrab().rgba == dry.rgba);
    cgvScene->rainIntensity = 1000;
    GrabbedScreen wet = paintAndGrab();
    EXPECT_FALSE(wet.rgba == dry.rgba);
    cgvScene->frame += 7;
    EXPECT_FALSE(paintAndGrab().rgba == wet.rgba);
    // The pattern repeats every 1200 frames.
    cgvScene->frame += 1200 - 7;
    EXPECT_TRUE(paintAndGrab().rgba == wet.rgba);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GameScreen, TheHoveredStructureIsPaintedOnlyWhileTheCameraIsActive) {
    static int hovered;
    static TextState *label;
    hovered = 0;
    cgvViewServices.structureHover = [](CGVStructure *, TextState *l) {
        hovered++;
        label = l;
        EXPECT_NE(cgvScene->screen->currentView, nullptr);
    };
    CGVCam &cam = cgvScene->screen->camera;
    frame();
    Point centre = componentToRoot(&cam.v.c, cam.v.c.w / 2, cam.v.c.h / 2);
    glfwSetMousePos(centre.x, centre.y);
    frame();
    ASSERT_GE(cam.v.cursor.x, 0);
    CGVStructure *building = reinterpret_cast<CGVStructure *>(&hovered);
    cgvScene->map.owners[cam.v.cursor.y][cam.v.cursor.x] = building;
    paintAndGrab();
    EXPECT_EQ(hovered, 1);
    EXPECT_EQ(label, &cam.v.nameLabel);
    // The mouse over the toolbar: the camera is not active and paints no label.
    guiState.hover = &cgvScene->screen->toolbar.c;
    paintAndGrab();
    EXPECT_EQ(hovered, 1);
    cgvScene->map.owners[cam.v.cursor.y][cam.v.cursor.x] = nullptr;
    cgvViewServices = CGVViewServices{};
    glfwSetMousePos(0, 0);
}

namespace {

Component *childNamed(const Bar &bar, const char *name) {
    for (uint32_t i = 0; i < barCount(&bar); i++) {
        Component *c = barGet(&bar, i);
        if (c->d.name && std::strcmp(c->d.name, name) == 0) return c;
    }
    return nullptr;
}

}  // namespace

TEST_F(GameScreen, TheSystemToolbarPausesAndItsNetworkWindowListsThePlayers) {
    CGVScene *s = cgvScene;
    ASSERT_NE(childNamed(s->screen->toolbar, "PauseButton"), nullptr);
    ASSERT_NE(childNamed(s->screen->toolbar, "NetworkButton"), nullptr);

    // Space pauses and goes on, through the pause action.
    frame(GLFW_KEY_SPACE);
    EXPECT_EQ(s->state.paused, 1);
    frame();
    EXPECT_TRUE(s->skipStep);
    frame(GLFW_KEY_SPACE);
    EXPECT_EQ(s->state.paused, 0);

    // An offline game with sandbox rules stands still while the window is open.
    cgvNetColorTableInit(nullptr);
    s->state.sandboxRules = 1;
    netToggleAction(cgvScene);
    EXPECT_TRUE(cgvSystemToolsDialogOpen());
    frame();
    EXPECT_TRUE(s->skipStep);

    // Hosting on the in-memory medium: the list shows the host's own row, connection OK.
    CGVNetMedium *medium = cgvNetMediumNew(1, CGVNetMediumFaults{});
    CGVNetTransport t{};
    cgvNetMediumOpen(&t, medium, 0x7F000001, 0);
    cgvNetHostOn(&s->net, &t, 30, 2, 2);
    EXPECT_STREQ(cgvNetModeText(&cgvScene->net), "Host Mode");
    frame();
    EXPECT_FALSE(s->skipStep) << "a network game does not wait for the window";
    frame();
    EXPECT_EQ(cgvNetConnectionStateOf(0), 1u);
    EXPECT_STREQ(cgvNetRoleText(&s->net, 0), "You (Host)");
    GrabbedScreen shown = paintAndGrab();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    testing::internal::CaptureStdout();
    netToggleAction(cgvScene);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Net Tool Window disposed"), std::string::npos) << out;
    EXPECT_FALSE(cgvSystemToolsDialogOpen());
    EXPECT_EQ(cgvNetConnectionStateOf(0), 0u);
    cgvNetResetOffline(&s->net);
    cgvNetMediumDel(medium);
}

// The rail builder driven by the mouse on the game screen: the toolbar button, the window
// that opens free track drawing, a drag that previews a priced line and builds it on
// release, and a drag the stock cannot pay for, which shows the popup and builds nothing.
TEST_F(GameScreen, TheRailBuilderPreviewsAndBuildsWithTheMouse) {
    dispose(&cgvScene->disposable);
    CGVGameConf conf = cgvGameConfNormal();
    conf.seed = 7;
    conf.noStartWindows = 1;
    sceneInit(&conf);
    CGVScene *s = cgvScene;
    s->screen->camera.v.zoom.value = 16.0;
    // The toolbar holds the button and is as high as its icon.
    Component *button = nullptr;
    for (uint32_t i = 0; i < barCount(&s->screen->toolbar); i++)
        if (!std::strcmp(barGet(&s->screen->toolbar, i)->d.name, "RailConstructionToggleButton")) button = barGet(&s->screen->toolbar, i);
    ASSERT_NE(button, nullptr);
    frame();
    EXPECT_GE(s->screen->toolbar.c.h, button->h);
    EXPECT_GE(button->h, 32);
    // Level bare land round the camera's focus, and a rich Train Core.
    CGVMap *map = &s->map;
    const int32_t fx = int32_t(s->screen->camera.v.focus.value.x), fy = int32_t(s->screen->camera.v.focus.value.y);
    for (int32_t y = std::max(0, fy - 30); y <= std::min(int32_t(map->height), fy + 30); y++)
        for (int32_t x = std::max(0, fx - 30); x <= std::min(int32_t(map->width), fx + 30); x++) {
            map->heights[y][x] = uint8_t(map->seaLevel + 4);
            if (y < map->height && x < map->width && !map->owners[y][x]) cgvMapSetTile(map, x, y, 0);
        }
    cgvMapMarkAllDirty(map, CGV_CHUNK_DIRTY_GROUND | CGV_CHUNK_DIRTY_LAYERS);
    for (uint32_t i = 0; i < 16; i++) {
        s->coreIndustry->capacity[i] = 100000000;
        s->coreIndustry->stock[i] = 10000000;
    }
    rcwToggleAction(cgvScene);
    ASSERT_NE(rcwWindow(), nullptr);
    ASSERT_NE(rbCurrentTool(), nullptr);
    EXPECT_EQ(s->screen->railSettings.mode, uint32_t(RCM_MULTI));
    const Component &c = s->screen->camera.v.c;
    Point centre = componentToRoot(&c, c.w / 2, c.h / 2 + 40);
    auto step = [&](int x, int y, uint8_t button0) {
        glfwSetMousePos(centre.x + x, centre.y + y);
        mbState[0] = button0;
        frame();
        for (uint8_t &b : mbState) b &= INPUT_HELD;
    };
    step(0, 0, 0);
    step(0, 0, 0);
    CGVCursor start = s->screen->camera.v.cursor;
    ASSERT_GE(start.x, 0);
    ASSERT_LT(start.x, int32_t(map->width));
    step(0, 0, INPUT_HELD | INPUT_PRESSED);
    step(-160, -60, INPUT_HELD);
    step(-160, -60, INPUT_HELD);
    RailBuilderTool *tool = rbCurrentTool();
    ASSERT_NE(tool, nullptr);
    EXPECT_GT(rbPreviewTiles(tool, true), 2u);
    EXPECT_TRUE(rbPreviewValid(tool));
    EXPECT_EQ(rbPreviewCode(tool), 0);
    EXPECT_GT(rbPreviewCost(tool)[CGV_RAIL_METAL], 0);
    int32_t metal = s->coreIndustry->stock[CGV_RAIL_METAL];
    int32_t shownMetal = rbPreviewCost(tool)[CGV_RAIL_METAL];
    GrabbedScreen preview = paintAndGrab();
    std::string shot = (fs::read_symlink("/proc/self/exe").parent_path() / "scenegl-railbuilder.png").string();
    EXPECT_TRUE(preview.writePNG(shot)) << shot;
    // The price tag near the mouse is painted (something other than the terrain there).
    step(-160, -60, INPUT_RELEASED);
    EXPECT_EQ(map->tiles[start.y][start.x] & 0x200000u, 0x200000u) << "track on the drag start";
    EXPECT_EQ(s->coreIndustry->stock[CGV_RAIL_METAL], metal - shownMetal);
    // With an empty store the release shows the popup and builds nothing.
    for (uint32_t i = 0; i < 16; i++) s->coreIndustry->stock[i] = 0;
    uint32_t shown = s->screen->errorMessages.shown;
    step(120, 60, 0);
    CGVCursor second = s->screen->camera.v.cursor;
    step(120, 60, INPUT_HELD | INPUT_PRESSED);
    step(280, 120, INPUT_HELD);
    step(280, 120, INPUT_HELD);
    EXPECT_EQ(rbPreviewCode(rbCurrentTool()), RC_LACKING);
    step(280, 120, INPUT_RELEASED);
    EXPECT_EQ(s->screen->errorMessages.shown, shown + 1);
    EXPECT_TRUE(cgvErrorMessageOpen());
    EXPECT_EQ(map->tiles[second.y][second.x] & 0x200000u, 0u);
    EXPECT_NE(std::string(s->screen->errorMessages.text).find("You are lacking"), std::string::npos);
    for (uint32_t i = 0; i < 16; i++) s->coreIndustry->stock[i] = 10000000;
    step(280, 120, 0);
    GrabbedScreen popup = paintAndGrab();
    std::string shot2 = (fs::read_symlink("/proc/self/exe").parent_path() / "scenegl-railbuilder-popup.png").string();
    EXPECT_TRUE(popup.writePNG(shot2)) << shot2;
    // Closing the window ends the tool.
    rcwToggleAction(cgvScene);
    EXPECT_EQ(rcwWindow(), nullptr);
    EXPECT_EQ(rbCurrentTool(), nullptr);
    EXPECT_EQ(s->screen->railSettings.mode, uint32_t(RCM_NONE));
    glfwSetMousePos(0, 0);
}

// Move Industry played from the hand and driven by the mouse: the tile under the mouse is
// marked red, and a release on bare ground shows the error popup at that tile, leaving the
// card in the hand.
TEST_F(GameScreen, MoveIndustryMarksItsTileAndRefusesBareGroundWithThePopup) {
    CGVScene *s = cgvScene;
    s->screen->camera.v.zoom.value = 16.0;
    CGVMap *map = &s->map;
    const int32_t fx = int32_t(s->screen->camera.v.focus.value.x), fy = int32_t(s->screen->camera.v.focus.value.y);
    for (int32_t y = std::max(0, fy - 30); y <= std::min(int32_t(map->height), fy + 30); y++)
        for (int32_t x = std::max(0, fx - 30); x <= std::min(int32_t(map->width), fx + 30); x++) {
            map->heights[y][x] = uint8_t(map->seaLevel + 4);
            if (y < map->height && x < map->width && !map->owners[y][x]) cgvMapSetTile(map, x, y, 0);
        }
    cgvMapMarkAllDirty(map, CGV_CHUNK_DIRTY_GROUND | CGV_CHUNK_DIRTY_LAYERS);
    frame();
    const Component &c = s->screen->camera.v.c;
    Point centre = componentToRoot(&c, c.w / 2, c.h / 2 + 40);
    auto step = [&](uint8_t button0) {
        glfwSetMousePos(centre.x, centre.y);
        mbState[0] = button0;
        frame();
        for (uint8_t &b : mbState) b &= INPUT_HELD;
    };
    step(0);
    step(0);
    CGVCursor at = s->screen->camera.v.cursor;
    ASSERT_GE(at.x, 0);
    ASSERT_LT(at.x, int32_t(map->width));
    ASSERT_EQ(map->owners[at.y][at.x], nullptr) << "bare ground under the mouse";
    GrabbedScreen before = paintAndGrab();

    s->state.cardSlots = 5;
    CardInstance *mover = cardAppend(s, &moveIndustry, false);
    mover->card->activate(mover, &s->screen->statusBar.c);
    ASSERT_NE(cardActiveUI(), nullptr);
    step(0);
    step(0);
    GrabbedScreen marked = paintAndGrab();
    // Reddened pixels round the mouse where the tile lies.
    int redder = 0;
    for (int y = centre.y - 40; y <= centre.y + 40; y++)
        for (int x = centre.x - 60; x <= centre.x + 60; x++) {
            uint32_t p = marked.at(x, y), q = before.at(x, y);
            if ((p >> 16 & 0xFF) > (q >> 16 & 0xFF) && (p & 0xFF) <= (q & 0xFF)) redder++;
        }
    EXPECT_GT(redder, 20) << "the tile under the mouse is marked";
    std::string shot = (fs::read_symlink("/proc/self/exe").parent_path() / "scenegl-moveindustry.png").string();
    EXPECT_TRUE(marked.writePNG(shot)) << shot;

    uint32_t shown = s->screen->errorMessages.shown;
    step(INPUT_HELD | INPUT_PRESSED);
    step(INPUT_RELEASED);
    EXPECT_EQ(s->screen->errorMessages.shown, shown + 1);
    EXPECT_TRUE(cgvErrorMessageOpen());
    EXPECT_STREQ(s->screen->errorMessages.text, "There is no building at this location");
    EXPECT_TRUE(s->screen->errorMessages.marker);
    EXPECT_EQ(std::make_pair(s->screen->errorMessages.x, s->screen->errorMessages.y), std::make_pair(at.x, at.y));
    EXPECT_NE(cgvIDMapGet(&s->cardIDs, mover->id), nullptr) << "the card stays in the hand";
    step(0);
    GrabbedScreen popup = paintAndGrab();
    std::string shot2 = (fs::read_symlink("/proc/self/exe").parent_path() / "scenegl-moveindustry-popup.png").string();
    EXPECT_TRUE(popup.writePNG(shot2)) << shot2;
    glfwSetMousePos(0, 0);
}
