// Quitting the Windows program: the game's sound and music start as the game starts them (the
// audio engine's DLL on the machine's devices, the SoundFont, the in-game playlist streaming an
// Ogg track from the Windows data tree, CGV_WIN64_APP), a sound loops, and the program quits as
// the game does ("END", mainDisp disposed with its listeners, the window layer closed, then the
// process's end, which unloads the DLLs). The test starts such a program twenty times, each
// quitting at another point of the music's streaming: every one must end with status 0 within
// its time, without a fault.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#define NOGDI
#undef APIENTRY
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Vorn/src/Audio.h"
#include "Vorn/src/AudioTesting.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/tests/sound/SoundTest.h"
#include "src/MIDI.h"
#include "src/Main.h"
#include "src/Options.h"
#include "src/Playlist.h"
#include "src/Process.h"

namespace fs = std::filesystem;

namespace {

const char RUN_VARIABLE[] = "CGV_QUIT_RUN";

void stopAudio(Listener *, void *, int) { audioTerminate(); }
void stopMidi(Listener *, void *, int) { midiClose(); }

void listenMainDisp(ListenerCallback callback) {
    Listener key{};
    key.callback = callback;
    listenerAdd(&mainDisp.listeners, key);
}

std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One run of the program: its exit status (or STILL_ACTIVE when it had to be ended) and output.
struct RunEnd {
    DWORD status = STILL_ACTIVE;
    std::string output;
};

// Starts this program on the one test that starts and quits the sound, with the run's number in
// CGV_QUIT_RUN, and waits for its end.
RunEnd startAndQuit(int number, const fs::path &log) {
    RunEnd run;
    wchar_t self[MAX_PATH];
    if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return run;
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=QuitRun.* --gtest_brief=1";
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out = CreateFileW(log.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        run.output = "cannot write " + log.string() + ": " + std::to_string(GetLastError());
        return run;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION process{};
    SetEnvironmentVariableA(RUN_VARIABLE, std::to_string(number).c_str());
    BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                  &process);
    SetEnvironmentVariableA(RUN_VARIABLE, nullptr);
    CloseHandle(out);
    if (!started) {
        run.output = "cannot start the program: " + std::to_string(GetLastError());
        return run;
    }
    // A run takes about a second; one that has not ended in two minutes hangs (a start under
    // wine on a busy machine takes many times a quiet one's).
    if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        run.status = STILL_ACTIVE;
    } else {
        GetExitCodeProcess(process.hProcess, &run.status);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    run.output = readFile(log);
    return run;
}

}  // namespace

TEST(QuitUnderWine, TwentyStartsAndQuitsOfTheSoundAndMusicEndCleanly) {
    const char *app = std::getenv("CGV_WIN64_APP");
    if (!app || !*app) GTEST_SKIP() << "CGV_WIN64_APP names no data tree";
    if (std::getenv(RUN_VARIABLE)) GTEST_SKIP() << "a run of the program itself";
    int clean = 0;
    for (int number = 0; number < 20; number++) {
        const fs::path log = fs::temp_directory_path() / ("cgv_quit_" + std::to_string(GetCurrentProcessId()) + "_" +
                                                          std::to_string(number) + ".log");
        RunEnd run = startAndQuit(number, log);
        std::error_code ignored;
        fs::remove(log, ignored);
        const bool ended = run.status == 0 && run.output.find("END") != std::string::npos &&
                           run.output.find("Unhandled") == std::string::npos;
        if (ended) clean++;
        EXPECT_TRUE(ended) << "run " << number << " ended with status 0x" << std::hex << run.status << ":\n"
                           << run.output;
    }
    std::printf("%d of 20 runs started and quit cleanly\n", clean);
}

// A fault on any thread of a run, also while the process ends (when its status is set
// already), is written to the run's output and ends the process without a debugger.
LONG WINAPI reportFault(EXCEPTION_POINTERS *e) {
    char line[128];
    int n = std::snprintf(line, sizeof line, "Unhandled exception 0x%08lx at %p\n",
                          static_cast<unsigned long>(e->ExceptionRecord->ExceptionCode),
                          e->ExceptionRecord->ExceptionAddress);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, DWORD(n), &written, nullptr);
    return EXCEPTION_EXECUTE_HANDLER;
}

// A run: the game's audio start-up and shutdown, quitting at once or once the music's queue
// is long, the music playing or paused, as the run's number chooses.
TEST(QuitRun, StartPlayAndQuit) {
    const char *number = std::getenv(RUN_VARIABLE);
    if (!number) GTEST_SKIP() << "run by QuitUnderWine only";
    const int run = std::atoi(number);
    SetUnhandledExceptionFilter(reportFault);
    exceptionInit();
    const char *app = std::getenv("CGV_WIN64_APP");
    fs::current_path(app);
    appDir = strdup(app);
    userDir = strdup(app);
    ASSERT_TRUE(glfwInit());
    disposableInitL(__func__, "tests", __LINE__, &mainDisp, nullptr);
    audioInit();
    listenMainDisp(stopAudio);
    soundGlobalVolume(0.5f);
    TRY
        midiInit("music/soundfont.sf2", 32, 44100, 1.0f, 1);
    CATCH(0xFF0)
        std::fputs("Failed to load the SoundFont: the music is silent\n", stderr);
    END_TRY
    listenMainDisp(stopMidi);
    // A looping sound, released before the audio stops, as the game's sounds are.
    std::vector<float> tone(4410);
    for (size_t i = 0; i < tone.size(); i++) tone[i] = float(i % 100) / 400.0f;
    AudioFormat mono{1, 44100, AUDIO_ENCODING_FLOAT32, 1, 4};
    Sound *sound = soundNew(&mono, uint32_t(tone.size()), tone.data());
    bindDisposal(&mainDisp, &sound->d);
    soundLoop(sound);
    // Half the runs stop the music before the audio stops, as the game's scene does when it
    // goes first; the others stop the audio while the track still streams, one of them with
    // the music paused and its queue full, so that nothing drains it.
    CGVPlaylist playlist{};
    cgvPlaylistInit(&playlist, "music/ingame.m3u8");
    if (run % 2 == 0) bindDisposal(&mainDisp, &playlist.d);
    cgvOptions.musicVolume = 1.0f;
    cgvPlaylistPlay(&playlist, uint32_t(run), 0.0);
    if (run % 4 == 3) musicPause(true);
    if (run % 4 >= 2) eventually([run] { return audioTestMusicQueue() >= (run % 4 == 3 ? 20 : 10); }, 10.0);
    std::puts("END");
    std::fflush(stdout);
    dispose(&mainDisp);
    dispose(&playlist.d);
    glfwTerminate();
    cgvDirectoriesRelease();
}
