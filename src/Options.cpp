#include "src/Options.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/ds/PList.h"
#include "Vorn/src/format/ConfigFile.h"
#include "Vorn/src/format/TextFile.h"
#include "src/CGVId.h"
#include "src/SafeFile.h"

static const char VORN_SRC[] = "src/Options";

const char cgvDefaultInternetServer[] = "127.0.0.1";

struct CGVOptions cgvOptions;

static const ConfigFileSpec OPTIONS_SPEC = {&KIV_STRUCT_CGVOptions, cgvGetDeclaration, "#Cargovane Options\n", nullptr,
                                            nullptr};

static const char OPTIONS_FILE[] = "options.txt";

static const char OPTIONS_KEPT_FILE[] = "options.txt.bad";

// A UTF-8 byte-order mark, which some editors put at the start of a text file.
static const char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";

bool cgvOptionsDamaged;

static void uninitList(void *list) { pListUninit(static_cast<PList *>(list)); }

void cgvOptionsClamp() {
    CGVOptions &o = cgvOptions;
    if (o.antialiasing < 0) o.antialiasing = 0;
    if (o.antialiasing > 15) o.antialiasing = 15;
    // fmin of a NaN and the bound is the bound, so a NaN ends at the upper bound.
    o.uiScale = std::fmax(std::fmin(o.uiScale, 3.0), 0.5);
    o.sfxVolume = float(std::fmax(std::fmin(double(o.sfxVolume), 1.0), 0.0));
    o.musicVolume = float(std::fmax(std::fmin(double(o.musicVolume), 1.0), 0.0));
}

// Each bad line is reported once, the first under "Failed to read options".
static void reportBadLine(void *context) {
    bool *reported = static_cast<bool *>(context);
    if (!*reported) std::fputs("Failed to read options\n", stderr);
    *reported = true;
    exceptionPrint();
}

void cgvOptionsRead() {
    cgvOptionsDamaged = false;
    TRY
        PList bytes;
        pListInit(&bytes, 1024, 1);
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, &bytes, uninitList);
        txtReadExt(&bytes, OPTIONS_FILE);
        const char *text = reinterpret_cast<const char *>(bytes.data);
        size_t length = bytes.count - 1;  // without the NUL the reader adds
        if (length >= 3 && std::memcmp(text, BYTE_ORDER_MARK, 3) == 0) text += 3, length -= 3;
        // A bad line is reported and skipped: the settings on the lines after it still count.
        bool reported = false;
        if (configFileReadEach(&OPTIONS_SPEC, text, length, &cgvOptions, reportBadLine, &reported) > 0)
            cgvOptionsDamaged = true;
    CATCH(0xFF0)
        // No file yet: the defaults stay, and the file is written at the end of the run. A
        // handler's mask takes every type that shares a bit with it, so "not found" is told
        // from the other input/output failures by its exact type.
        if (exceptionCurrent()->type != EX_FILE_NOT_FOUND) {
            cgvOptionsDamaged = true;
            std::fputs("Failed to read options\n", stderr);
            exceptionPrint();
        }
    END_TRY
    cgvOptionsClamp();
}

// Copies the options file as it stands to "options.txt.bad". A file that is gone has
// nothing to keep; any other failure raises, so the file is not replaced.
static void keepDamagedOriginal() {
    PList bytes;
    pListInit(&bytes, 1024, 1);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, &bytes, uninitList);
        bool gone = false;
        TRY
            txtReadExt(&bytes, OPTIONS_FILE);
        CATCH(EX_IO)
            if (exceptionCurrent()->type != EX_FILE_NOT_FOUND) RETHROW();
            gone = true;
        END_TRY
        if (!gone) safeFileWriteBytes(OPTIONS_KEPT_FILE, bytes.data, bytes.count - 1);
    END_TRY_NO_CATCH
}

void cgvOptionsWrite() {
    TRY
        // The whole text is built before the file is opened, so a failure while formatting
        // never truncates the old file.
        PList list;
        pListInit(&list, 1024, 1);
        ExceptionFinalizer listFin;
        TRY_FINALIZER(&listFin, 0, &list, uninitList);
        configFileWrite(&OPTIONS_SPEC, &list, &cgvOptions);
        // A file that did not read cleanly is kept beside the new one first: whatever the
        // player wrote there that the game could not read is not lost.
        if (cgvOptionsDamaged) {
            keepDamagedOriginal();
            cgvOptionsDamaged = false;
        }
        // Written beside the old file and renamed over it, so a failure never leaves a
        // truncated options file behind.
        safeFileWriteBytes(OPTIONS_FILE, list.data, list.count);
    CATCH(EX_IO)
        std::fputs("Failed to write options\n", stderr);
        exceptionPrint();
    END_TRY
}

#include "src/Options.kiv"
