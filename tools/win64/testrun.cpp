// Runs a program of the Windows build and ends with the program's exit status as Windows gives
// it to the program's parent. The Windows build's test programs run under wine through it
// (their ctest entries and their listings):
//   wine-run.sh cgvtestrun.exe PROGRAM [ARGUMENTS...]
// Once a process's last thread has ended, wine's server gives the process a second to leave
// and then sends it SIGKILL; on a busy machine the system's teardown of the libraries a test
// program loaded (the GL driver's among them) can take longer. Run by wine directly, such a
// program then ends "killed" after its tests all passed. Its Windows status, which its
// parent reads, is set before that teardown: the program's own verdict, a fault on its way
// out included (a fault's status).
// The program gets this program's standard handles, environment and working folder. A
// program named by its path on the system ("/...", as ctest names it) is found on wine's drive
// of that path.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// One argument on a command line, quoted so that the C runtime splits it out again as it is.
std::wstring quoted(const std::wstring &arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            backslashes++;
            continue;
        }
        // Backslashes before a quote are doubled and the quote escaped; elsewhere they stay.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

// The program's name as Windows names it: a path on the system ("/...") through wine's own
// conversion (the drive its prefix maps that folder to), any other name as it is.
std::wstring windowsName(const std::wstring &name) {
    if (name.empty() || name[0] != L'/') return name;
    using DosName = wchar_t *(CDECL *)(const char *);
    auto dosName = reinterpret_cast<DosName>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_dos_file_name")));
    if (!dosName) return name;
    int n = WideCharToMultiByte(CP_UTF8, 0, name.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return name;
    std::string system(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name.c_str(), -1, system.data(), n, nullptr, nullptr);
    wchar_t *dos = dosName(system.c_str());
    if (!dos) return name;
    std::wstring out = dos;
    HeapFree(GetProcessHeap(), 0, dos);
    return out;
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: cgvtestrun PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const std::wstring program = windowsName(argv[1]);
    std::wstring command = quoted(program);
    for (int i = 2; i < argc; i++) command += L" " + quoted(argv[i]);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // A program named by a path is started from there; a bare name is looked for as Windows does.
    const bool path = program.find_first_of(L"\\/:") != std::wstring::npos;
    if (!CreateProcessW(path ? program.c_str() : nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process)) {
        std::fprintf(stderr, "cgvtestrun: cannot start %ls: error %lu\n", program.c_str(),
                     static_cast<unsigned long>(GetLastError()));
        return 2;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    return int(status);
}
