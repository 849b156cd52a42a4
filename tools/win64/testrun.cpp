// Runs a program of the Windows build under wine and ends with its verdict. The Windows
// build's test programs run through it (their ctest entries and their listings), and the
// native tests that read the Windows program's exit status start it through it:
//   wine-run.sh cgvtestrun.exe [--gtest] PROGRAM [ARGUMENTS...]
// - Its status is the program's Windows exit status, as Windows gives it to the program's
//   parent. Once a process's last thread has ended, wine's server gives the process a second to
//   leave and then sends it SIGKILL; on a busy machine the system's teardown of the libraries a
//   test program loaded (the GL driver's among them) can take longer. Run by wine directly,
//   such a program then ends "killed" after its tests all passed; its Windows status, which
//   its parent reads, is set before that teardown.
// - A program that ends without giving a status (killed by a signal) has status 0 under wine.
//   With --gtest the program is a GoogleTest program and passes only once it has written its
//   report, which GoogleTest writes after its last test: this program asks for one
//   (--gtest_output=xml:FILE in the temporary folder) and, when the program ends with status 0
//   without it, or with a report that is not whole or counts a failure, says so and ends with
//   status 1. A command that names its own report (a listing's --gtest_output=json:FILE)
//   leaves it to its caller, who reads it.
// - An exception that nothing in a program handles (its own last filter included) ends the
//   program at once with the exception's code: no debugger is started for it. Wine would start
//   the one the prefix names (its own, whose dialog waits for as long as the entry may run),
//   whatever the error mode, so the prefix is set to name none.
// - The program and what it starts run in a job that ends them if this program ends first
//   (ctest ends an entry that outlasts its time limit by killing this program). Once the
//   program has ended, what it started and left running (wine's desktop process) is let go.
// The program gets this program's standard handles, environment and working folder. A
// program named by its path on the system ("/...", as ctest names it) is found on wine's drive
// of that path.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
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

std::string utf8(const std::wstring &text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// A line on the error output after "cgvtestrun: ": wide characters into a console, UTF-8
// into a file or a pipe (a console's code page, or the C runtime's, may not hold a name).
void say(const std::wstring &line) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    const std::wstring text = L"cgvtestrun: " + line + L"\n";
    DWORD mode = 0, written = 0;
    if (GetConsoleMode(err, &mode)) {
        WriteConsoleW(err, text.c_str(), DWORD(text.size()), &written, nullptr);
    } else {
        const std::string bytes = utf8(text);
        WriteFile(err, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    }
}

// The program's name as Windows names it: a path on the system ("/...") through wine's own
// conversion (the drive its prefix maps that folder to), any other name as it is.
std::wstring windowsName(const std::wstring &name) {
    if (name.empty() || name[0] != L'/') return name;
    using DosName = wchar_t *(CDECL *)(const char *);
    auto dosName = reinterpret_cast<DosName>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_dos_file_name")));
    if (!dosName) return name;
    wchar_t *dos = dosName(utf8(name).c_str());
    if (!dos) return name;
    std::wstring out = dos;
    HeapFree(GetProcessHeap(), 0, dos);
    return out;
}

// No debugger for a program's unhandled exception: the error mode Windows reads (children
// inherit it), and under wine, which does not read it, no debugger named in the prefix.
void startNoDebugger() {
    SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX);
    if (!GetProcAddress(GetModuleHandleW(L"ntdll"), "wine_get_version")) return;
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug", 0, nullptr,
                        0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    wchar_t debugger[512];
    DWORD size = sizeof debugger, type = 0;
    LONG read = RegQueryValueExW(key, L"Debugger", nullptr, &type, reinterpret_cast<BYTE *>(debugger), &size);
    if (read != ERROR_SUCCESS || size > sizeof(wchar_t)) {
        // (Auto: none is started without asking first, which a message box would do.)
        RegSetValueExW(key, L"Debugger", 0, REG_SZ, reinterpret_cast<const BYTE *>(L""), sizeof(wchar_t));
        RegSetValueExW(key, L"Auto", 0, REG_SZ, reinterpret_cast<const BYTE *>(L"1"), 2 * sizeof(wchar_t));
    }
    RegCloseKey(key);
}

// Whether the argument names GoogleTest's report (as the flag's three spellings do).
bool namesReport(const std::wstring &arg) {
    for (const wchar_t *flag : {L"--gtest_output", L"-gtest_output", L"/gtest_output"})
        if (arg.compare(0, std::wcslen(flag), flag) == 0) return true;
    return false;
}

// A report file in the temporary folder, by a name that the program's C runtime reads back
// from its command line whatever the code page: the folder's short name (ASCII under wine)
// when its own name is not ASCII.
std::wstring reportPath() {
    wchar_t dir[MAX_PATH + 1], shortDir[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    if (n == 0 || n > MAX_PATH) return L"";
    std::wstring folder = dir;
    for (wchar_t c : folder) {
        if (c < 0x80) continue;
        DWORD m = GetShortPathNameW(dir, shortDir, MAX_PATH + 1);
        if (m > 0 && m <= MAX_PATH) folder = shortDir;
        break;
    }
    return folder + L"cgvtestrun-" + std::to_wstring(GetCurrentProcessId()) + L".xml";
}

// Whether the report says that the program's tests ran to their end and none failed; else why
// not.
bool reportPassed(const std::wstring &path, std::wstring &why) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = L"wrote no test report: it ended before its tests did";
        return false;
    }
    std::string text;
    char buffer[1 << 16];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    CloseHandle(file);
    // The root element, <testsuites tests="N" failures="F" disabled="D" errors="E" ...>, to its
    // end.
    const size_t root = text.find("<testsuites ");
    const size_t rootEnd = root == std::string::npos ? root : text.find('>', root);
    if (rootEnd == std::string::npos || text.find("</testsuites>", rootEnd) == std::string::npos) {
        why = L"wrote a test report that is not whole";
        return false;
    }
    const std::string attributes = text.substr(root, rootEnd - root);
    for (const char *count : {" failures=\"", " errors=\""}) {
        const size_t at = attributes.find(count);
        if (at == std::string::npos || attributes.compare(at + std::strlen(count), 2, "0\"") != 0) {
            why = L"wrote a test report that counts a failure";
            return false;
        }
    }
    return true;
}

// The name of an exception code that ended a program, or nullptr for another status.
const wchar_t *exceptionName(DWORD status) {
    switch (status) {
    case EXCEPTION_ACCESS_VIOLATION: return L"an access violation";
    case EXCEPTION_STACK_OVERFLOW: return L"a stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return L"an illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return L"a privileged instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return L"an integer division by zero";
    case EXCEPTION_BREAKPOINT: return L"a breakpoint";
    case EXCEPTION_IN_PAGE_ERROR: return L"a page error";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return L"misaligned data";
    case EXCEPTION_NONCONTINUABLE_EXCEPTION: return L"a non-continuable exception";
    case STATUS_HEAP_CORRUPTION: return L"a corrupted heap";
    case STATUS_STACK_BUFFER_OVERRUN: return L"a stack buffer overrun";
    default: return (status & 0xF0000000u) == 0xC0000000u ? L"an unhandled exception" : nullptr;
    }
}

std::wstring hex(DWORD value) {
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%08lx", static_cast<unsigned long>(value));
    return text;
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    int first = 1;
    const bool gtest = argc > 1 && std::wcscmp(argv[1], L"--gtest") == 0;
    if (gtest) first++;
    if (argc <= first) {
        say(L"usage: cgvtestrun [--gtest] PROGRAM [ARGUMENTS...]");
        return 2;
    }
    const std::wstring program = windowsName(argv[first]);
    std::wstring command = quoted(program);
    bool ownReport = false;
    for (int i = first + 1; i < argc; i++) {
        command += L" " + quoted(argv[i]);
        ownReport = ownReport || namesReport(argv[i]);
    }
    std::wstring report;
    if (gtest && !ownReport) {
        report = reportPath();
        if (report.empty()) {
            say(L"no temporary folder for the test report of " + program);
            return 2;
        }
        DeleteFileW(report.c_str());
        command += L" " + quoted(L"--gtest_output=xml:" + report);
    }
    startNoDebugger();

    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job || !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        say(L"no job to run " + program + L" in: error " + std::to_wstring(GetLastError()));
        return 2;
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // A program named by a path is started from there; a bare name is looked for as Windows does.
    const bool path = program.find_first_of(L"\\/:") != std::wstring::npos;
    if (!CreateProcessW(path ? program.c_str() : nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &process)) {
        say(L"cannot start " + program + L": error " + std::to_wstring(GetLastError()));
        return 2;
    }
    if (!AssignProcessToJobObject(job, process.hProcess)) {
        say(L"cannot put " + program + L" in a job: error " + std::to_wstring(GetLastError()));
        TerminateProcess(process.hProcess, 2);
        return 2;
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    limits.BasicLimitInformation.LimitFlags = 0;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    CloseHandle(job);

    if (const wchar_t *name = exceptionName(status))
        say(program + L" was ended by " + name + L" (" + hex(status) + L")");
    if (!report.empty()) {
        std::wstring why;
        if (status == 0 && !reportPassed(report, why)) {
            say(program + L" ended with status 0 but " + why);
            status = 1;
        }
        DeleteFileW(report.c_str());
    }
    return int(status);
}
