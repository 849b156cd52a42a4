#include "src/Options.h"

#include <cmath>
#include <cstdio>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/ds/PList.h"
#include "Vorn/src/format/ConfigFile.h"
#include "Vorn/src/format/TextFile.h"
#include "src/CGVId.h"
#include "src/SafeFile.h"

static const char VORN_SRC[] = "src/Options";

struct CGVOptions cgvOptions;

static const ConfigFileSpec OPTIONS_SPEC = {&KIV_STRUCT_CGVOptions, cgvGetDeclaration, "#Cargovane Options\n", nullptr,
                                            nullptr};

static const char OPTIONS_FILE[] = "options.txt";

static void freeText(void *text) { ofree("cgvOptionsRead", VORN_SRC, __LINE__, text); }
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

void cgvOptionsRead() {
    TRY
        char *text = txtRead(OPTIONS_FILE);
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, text, freeText);
        configFileRead(&OPTIONS_SPEC, text, &cgvOptions);
    CATCH(EX_FILE_NOT_FOUND)
        // No file yet: the defaults stay, and the file is written at the end of the run.
    CATCH_ALSO(0xFF0)
        std::fputs("Failed to read options\n", stderr);
        exceptionPrint();
    END_TRY
    cgvOptionsClamp();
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
        // Written beside the old file and renamed over it, so a failure never leaves a
        // truncated options file behind.
        safeFileWriteBytes(OPTIONS_FILE, list.data, list.count);
    CATCH(EX_IO)
        std::fputs("Failed to write options\n", stderr);
        exceptionPrint();
    END_TRY
}

#include "src/Options.kiv"
