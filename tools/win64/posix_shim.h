// Forced into the Windows build's test and benchmark programs (cgv_add_tests, cgv_add_programs): the few POSIX calls
// their fixtures use that the mingw-w64 runtime lacks, over its own calls. Not for the game.
#pragma once
#ifdef _WIN32
#include <cerrno>
#include <cstring>
#include <ctime>
#include <direct.h>
#include <io.h>
#include <process.h>

// A new directory named after the template, its trailing "XXXXXX" replaced.
inline char *mkdtemp(char *tmpl) {
    size_t n = std::strlen(tmpl);
    if (n < 6 || std::strcmp(tmpl + n - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    static unsigned counter;
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 1000; attempt++) {
        unsigned v = unsigned(_getpid()) * 7919u + (++counter) * 104729u + unsigned(std::clock());
        for (int i = 0; i < 6; i++, v /= 36) tmpl[n - 6 + i] = digits[v % 36];
        if (_mkdir(tmpl) == 0) return tmpl;
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

// mkdir with the mode POSIX takes (Windows directories carry no mode bits).
inline int mkdir(const char *path, int) { return _mkdir(path); }
#endif

#ifdef _WIN32
// Sockets work without a start call on POSIX; Winsock needs one per process (the program and
// the server entry make it in main). Declared here as winsock2.h declares it, so that the
// fixtures need not include the Windows headers.
struct WSAData;
extern "C" __declspec(dllimport) int __stdcall WSAStartup(unsigned short version, WSAData *data);
namespace cgvtest {
inline const int socketsStarted = [] {
    alignas(16) static unsigned char data[1024];  // larger than WSADATA
    return WSAStartup(0x0202, reinterpret_cast<WSAData *>(data));
}();
}
#endif
