// The game program's start-up, one iteration of its main loop and its ordered shutdown, kept
// apart from the entry point so that tests can run the program's own frames in-process.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOGDI  // GDI's Rectangle() would hide the toolkit's Rectangle
#undef APIENTRY  // the build's own definition for the GL headers; windows.h gives the same
#include <winsock2.h>
#include <windows.h>
#endif

#include "Vorn/src/Audio.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Struts.h"
#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/math/Scalar.h"
#include "Vorn/src/tk/Input.h"
#include "src/Achievements.h"
#include "src/CGVPaint.h"
#include "src/MIDI.h"
#include "src/CGVNetServer.h"
#include "src/Main.h"
#include "src/MainProgram.h"
#include "src/Options.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/StateHash.h"
#include "src/StrAllocPrint.h"
#include "src/Wiring.h"
#include "src/CGVArt.h"
#include "src/gui/GUI.h"
#include "src/menus/Menus.h"
#include "src/menus/TrainMenu.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "src/res/Model.h"
#include "src/res/NameGen.h"
#include "src/res/ResourceLoaders.h"
#include "src/res/ResourceSets.h"

static const char VORN_SRC[] = "src/Main";


static void closeNullDevice(Listener *, void *, int) { strAllocPrintClose(); }
static void releaseAchievements(Listener *, void *, int) { cgvAchievementsDispose(); }
static void releaseScenarios(Listener *, void *, int) { cgvScenariosDispose(); }
static void stopAudio(Listener *, void *, int) { audioTerminate(); }
static void stopMidi(Listener *, void *, int) { midiClose(); }
static void releaseAutoload(Listener *, void *, int) { lhMapUninit(&autoloadDone); }

static void listenMainDisp(ListenerCallback callback) {
    Listener key{};
    key.callback = callback;
    listenerAdd(&mainDisp.listeners, key);
}

static int windowCloseCallback() { return cgvWindowClose(); }

static void unpaintedScene(CGVScene *) {}

// Test aids, not for players: the pair "frames N" asks to close the window after N frames of
// the main loop, as the window manager would; end-to-end tests use it to stop the program.
// Like it, "play" starts a new game instead of the main menu; "host ADDRESS PORT" hosts the
// new game on that IPv4 address and port (port 0: one the system picks) and prints the port;
// "join ADDRESS PORT" joins the game there instead of starting one; "hashevery N" prints the
// world's state hash whenever the network session has completed a multiple of N frames.
// End-to-end tests run two programs with them. "seed HEX" gives the new game of "play" or
// "host" the map of that seed (hexadecimal, at most twelve digits), so that a measurement
// sees the same world each time. The start-up measure: the word "firstframe" prints the
// seconds from the start of main to the end of the first frame the game drew ("first frame:
// S s") and closes the window after it. The word "unpainted" runs the game screen's frames
// without painting or presenting them (the update, the step and the network as always): the
// network tests read two programs' state hashes, not their screens, and their painting was
// three quarters of the programs' processor time.
// A word that is another argument's value (the user's name among them) is no argument
// (cgvArgIndex).
static bool hasArg(int argc, char **argv, const char *name) { return cgvArgIndex(argc, argv, name) != 0; }

static const char *argAfter(int argc, char **argv, const char *name, int k) {
    int i = cgvArgIndex(argc, argv, name);
    return i && i + k < argc ? argv[i + k] : nullptr;
}

// The number k words after the argument called word (any case), when there is one; false
// (the message printed) for a word there that is no number within low .. high, or none.
static bool numberArg(int argc, char **argv, const char *word, int k, const char *name, int base, uint64_t low,
                      uint64_t high, uint64_t *value) {
    return !hasArg(argc, argv, word) || cgvArgNumber(name, argAfter(argc, argv, word, k), base, low, high, value);
}

static CGVNetTransport openTestSocket(const char *address, uint16_t port) {
    CGVNetAddress a{};
    cgvNetGetAddrInfoIPv4(&a, address, port);
    CGVNetTransport t{};
    cgvNetUdpOpen(&t, cgvNetAddressHost(&a), port);
    return t;
}

// The join menu's part: the session steps once a frame until the game state has arrived and
// the game screen has taken over. False when the join failed.
static bool joinFromArgs(const char *address, uint16_t port) {
    sceneInit0();
    bool ok = true;
    TRY
        CGVNetAddress host{};
        cgvNetGetAddrInfoIPv4(&host, address, port);
        CGVNetTransport t = openTestSocket(address, 0);
        cgvNetJoinOn(&cgvScene->net, &t, &host, 0, cgvOptions.hostPasscode);
        while (glfwGetWindowParam(GLFW_OPENED) && cgvScene->net.awaitingSync) {
            cgvScene->frame++;
            cgvScene->net.step(&cgvScene->net);
            glfwSleep(1.0 / 60.0);
        }
    CATCH(EX_RECOVERABLE)
        std::printf("Failed to join: %s\n", exceptionCurrent()->message);
        ok = false;
    END_TRY
    std::fflush(stdout);
    return ok && cgvCurrentScreen.run == sceneRun;
}

#ifdef _WIN32
static void win32SocketsStart() {
    WSADATA data;
    if (WSAStartup(0x0202, &data) != 0) {
        std::fputs("Failed to initialize winsock\n", stderr);
        std::exit(1);
    }
}
#endif

// What the loop keeps between iterations: the test aids' counters and the start time.
static struct {
    std::chrono::steady_clock::time_point started;
    uint64_t hashEvery, hashedFrame;
    uint64_t closeAfter, frames;
    bool firstFrame;
} loop;

int cgvProgramStart(int argc, char **argv) {
    loop.started = std::chrono::steady_clock::now();
    // The test aids' numbers first: one that is no number within its range ends the program
    // before anything starts. ("host" takes port 0: one the system picks.)
    uint64_t hostPort = 0, joinPort = 0, seed = 0;
    loop.closeAfter = 0;
    loop.hashEvery = 0;
    if (!numberArg(argc, argv, "frames", 1, "frames", 10, 0, UINT64_MAX, &loop.closeAfter) ||
        !numberArg(argc, argv, "hashevery", 1, "hashevery", 10, 0, UINT64_MAX, &loop.hashEvery) ||
        !numberArg(argc, argv, "seed", 1, "seed", 16, 0, (uint64_t(1) << 48) - 1, &seed) ||
        !numberArg(argc, argv, "host", 2, "host port", 10, 0, 65535, &hostPort) ||
        !numberArg(argc, argv, "join", 2, "join port", 10, 1, 65535, &joinPort))
        return 2;
    // The working directory is the application directory: started anywhere else (a
    // shortcut's "Start in" elsewhere) the program says so and ends before anything starts.
    if (int status = cgvDataCheck()) return status;
    if (!glfwInit()) return -1;
    exceptionInit();
#ifdef _WIN32
    win32SocketsStart();
#endif
    disposableInitL(__func__, VORN_SRC, __LINE__, &mainDisp, nullptr);
    mainDisp.name = "Main";
    strAllocPrintInit();
    listenMainDisp(closeNullDevice);

    cgvDirectoriesInit(argc, argv);
    cgvUseUserDir();
    cgvOptionsRead();
    if (!cgvOptions.internetServer) cgvOptions.internetServer = strClnL(__func__, VORN_SRC, __LINE__, cgvDefaultInternetServer);

    cgvAchievementsInit();
    listenMainDisp(releaseAchievements);
    cgvScenariosInit();
    listenMainDisp(releaseScenarios);

    cgvUseApplicationDir();
    randInit();
    audioInit();
    listenMainDisp(stopAudio);
    soundGlobalVolume(cgvOptions.sfxVolume);
    // Without its SoundFont the game still runs: the music is silent (the playlist says so).
    TRY
        midiInit("music/soundfont.sf2", 32, 44100, 1.0f, 1);
    CATCH(0xFF0)
        std::fputs("Failed to load the SoundFont: the music is silent\n", stderr);
        exceptionPrint();
    END_TRY
    listenMainDisp(stopMidi);

    glfwSwapInterval(cgvOptions.vsync ? 1 : 0);
    if (cgvOptions.antialiasing > 0) glfwOpenWindowHint(GLFW_FSAA_SAMPLES, cgvOptions.antialiasing + 1);
    windowFullscreen = cgvOptions.fullscreen ? 1 : 0;
    int opened;
    if (windowFullscreen) {
        GLFWvidmode mode;
        glfwGetDesktopMode(&mode);
        opened = glfwOpenWindow(mode.Width, mode.Height, mode.RedBits, mode.GreenBits, mode.BlueBits, 0, 16, 0,
                                GLFW_FULLSCREEN);
    } else {
        opened = glfwOpenWindow(int(cgvOptions.uiScale * 1024), int(cgvOptions.uiScale * 680), 8, 8, 8, 0, 16, 0,
                                GLFW_WINDOW);
    }
    if (!opened) {
        // The sound, the music and their threads are up by now: they end before the program.
        dispose(&mainDisp);
        glfwTerminate();
        cgvDirectoriesRelease();
        return -1;
    }
    glfwSetWindowTitle("Cargovane");
    glVBOExtInit();
    glfwSetWindowCloseCallback(windowCloseCallback);
    inputRegister();

    // The resource sets, each owner bound to mainDisp as soon as its set is loaded.
    nameGenLoad();
    bindDisposal(&mainDisp, &nameGenOwner);
    textureLoad();
    bindDisposal(&mainDisp, &textureOwner);
    soundLoad();
    bindDisposal(&mainDisp, &soundOwner);
    fontLoad();
    bindDisposal(&mainDisp, &fontOwner);
    armatureLoad();
    bindDisposal(&mainDisp, &armatureOwner);
    modelLoad();
    bindDisposal(&mainDisp, &modelOwner);
    cgvArtLoad();
    cgvPaintGuiSprites();
    cgvWireServices();
    if (hasArg(argc, argv, "unpainted")) sceneRender = unpaintedScene;
    guiInit(cgvOptions.uiScale, &fonts.ubuntu12, &fonts.ubuntu12S);
    bindDisposal(&mainDisp, &guiState.d);

    lhMapInit(&autoloadDone, 15, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    listenMainDisp(releaseAutoload);
    cgvAutoloadAll();

    // The program starts at the main menu; the test and measuring aids "play", "firstframe"
    // and "host" start a new game of the standard configuration instead, "join" joins one.
    cgvUseUserDir();
    const char *joinAddress = argAfter(argc, argv, "join", 1), *hostAddress = argAfter(argc, argv, "host", 1);
    if (joinAddress) {
        if (!joinFromArgs(joinAddress, uint16_t(joinPort))) {
            dispose(&mainDisp);
            glfwTerminate();
            cgvDirectoriesRelease();
            return 1;
        }
    } else if (!hasArg(argc, argv, "play") && !hasArg(argc, argv, "firstframe") && !hostAddress) {
        mainMenuInit(trainMenuInit(false));
    } else {
        CGVGameConf conf = cgvGameConfNormal();
        if (argAfter(argc, argv, "seed", 1)) conf.seed = seed;
        sceneInit(&conf);
        if (hostAddress) {
            CGVNetTransport t = openTestSocket(hostAddress, uint16_t(hostPort));
            uint32_t latency = cgvOptions.hostLatency >= 2 && cgvOptions.hostLatency <= 90 ? cgvOptions.hostLatency : 30;
            CGVNet *net = &cgvScene->net;
            cgvNetHostOn(net, &t, latency, 2, latency / 15);
            std::printf("Hosting on port %u\n", unsigned(cgvNetAddressPort(&net->transport.local)));
            std::fflush(stdout);
        }
    }
    loop.hashedFrame = 0;

    glFrontFace(GL_CW);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glAlphaFunc(GL_GREATER, 0.5f);

    loop.frames = 0;
    loop.firstFrame = hasArg(argc, argv, "firstframe");
    return 0;
}

bool cgvProgramFrame() {
    if (!glfwGetWindowParam(GLFW_OPENED)) return false;
    GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        lfprintln("main", VORN_SRC, __LINE__, stdout, "OpenGL Error %#x: %s", unsigned(error),
                  reinterpret_cast<const char *>(gluErrorString(error)));
    cgvCurrentScreen.run(cgvCurrentScreen.ctx);
    if (mainDisp.disposing) return false;
    const CGVScene *scene = cgvScene;
    if (loop.hashEvery && cgvCurrentScreen.run == sceneRun && scene->net.mode != CGV_NET_OFFLINE &&
        scene->net.frame % loop.hashEvery == 0 && scene->net.frame != loop.hashedFrame) {
        loop.hashedFrame = scene->net.frame;
        std::printf("state hash at %llu: %016llx\n", static_cast<unsigned long long>(loop.hashedFrame),
                    static_cast<unsigned long long>(cgvStateHash(scene)));
        std::fflush(stdout);
    }
    if (loop.firstFrame) {
        loop.firstFrame = false;
        std::printf("first frame: %.3f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - loop.started).count());
        std::fflush(stdout);
        glfwInjectCloseRequest();
    }
    if (loop.closeAfter && ++loop.frames == loop.closeAfter) glfwInjectCloseRequest();
    inputSwap();
    return true;
}

int cgvProgramEnd() {
    cgvOptionsWrite();
    ofree(__func__, VORN_SRC, __LINE__, cgvOptions.internetServer);
    cgvOptions.internetServer = nullptr;
    std::puts("END");
    std::fflush(stdout);
    // A window lost without a close request leaves the owners alive: release them too. The
    // scene they hold closes its sockets, so Winsock is let go only after them.
    dispose(&mainDisp);
    glfwTerminate();
#ifdef _WIN32
    WSACleanup();
#endif
    cgvDirectoriesRelease();
    return 0;
}
