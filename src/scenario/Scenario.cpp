// The tutorials' shared framework (see Scenario.h).
#include "src/scenario/Scenario.h"

#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/ds/BitSet.h"
#include "src/CGVIO.h"
#include "src/SafeFile.h"
#include "src/Scene.h"
#include "src/StepOrder.h"
#include "src/cards/Card.h"
#include "src/vehicles/Train.h"

static const char VORN_SRC[] = "src/scenario/Scenario";

static const char PROGRESS_FILE[] = "scenarios.dat";

bool scnHeadless = false;
CGVScenarioUIHooks cgvScenarioUIHooks;

const CGVScenarioInfo *cgvScenarioInfo(uint32_t value) {
    if (value < 1 || value > CGV_SCENARIO_COUNT) return nullptr;
    return kivAttr_CGVScenario(int32_t(value));
}

// The framework's table of what each tutorial offers beside its begin function, by value.
static const ScnTutorialHooks *tutorialHooks(uint32_t value) {
    static const ScnTutorialHooks *const table[CGV_SCENARIO_COUNT] = {
        &scnBasicsHooks, &scnRulesHooks, &scnSignalsHooks, &scnSignals2Hooks, &scnOrdersHooks, &scnShuntingHooks,
    };
    return value >= 1 && value <= CGV_SCENARIO_COUNT ? table[value - 1] : nullptr;
}

static CGVScenarioState *st(CGVScene *scene) { return &scene->scenarioState; }

// ---------------------------------------------------------------- state

void cgvScenarioStateInit(CGVScenarioState *state, CGVScene *scene) {
    std::memset(static_cast<void *>(state), 0, sizeof *state);
    disposableInitL(__func__, VORN_SRC, __LINE__, &state->d, scenarioStateDispose);
    state->d.name = "ScenarioState";
    state->scene = scene;
    lhMapInit(&state->messages, 16, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    pListInit(&state->tileHighlights, 4, sizeof(ScnRect));
    pListInit(&state->guiHighlights, 4, sizeof(ScnRect));
    instanceListAdd(&scene->renderList, &state->d, scenarioStateRender, CGV_RENDER_TOOL_PREVIEWS,
                    INSTANCE_LIST_AUTO_SEQUENCE);
}

static void freeMessages(CGVScenarioState *state) {
    for (LHMapEntry *e = state->messages.first; e; e = e->next) OFREE(e->value.p);
    lhMapClear(&state->messages);
}

void scenarioStateDispose(Disposable *d) {
    auto *state = reinterpret_cast<CGVScenarioState *>(d);
    freeMessages(state);
    lhMapUninit(&state->messages);
    pListUninit(&state->tileHighlights);
    pListUninit(&state->guiHighlights);
    state->scenario = 0;
    state->warning = nullptr;
}

// ---------------------------------------------------------------- messages

static const void *keyOf(uint32_t key) { return reinterpret_cast<const void *>(uintptr_t(key)); }

CGVScenarioMessage *scnFindMessage(CGVScene *scene, uint32_t key) {
    LHMapEntry *e = lhMapGetEntry(&st(scene)->messages, keyOf(key));
    return e ? static_cast<CGVScenarioMessage *>(e->value.p) : nullptr;
}

static CGVScenarioMessage *newMessage(uint32_t key, uint32_t bufferSize) {
    auto *m = static_cast<CGVScenarioMessage *>(omalloc(__func__, VORN_SRC, __LINE__, sizeof(CGVScenarioMessage) + bufferSize));
    if (!m) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    m->key = key;
    m->status = SCN_MSG_OPEN;
    m->counter = 0;
    m->bufferSize = bufferSize;
    m->text[0] = 0;
    return m;
}

static void freeMessage(void *m) { OFREE(m); }

static void append(CGVScenarioState *state, CGVScenarioMessage *m) {
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, m, freeMessage);
        lhMapPut(&state->messages, keyOf(m->key), value64P(m));
    END_TRY_NO_CATCH
}

CGVScenarioMessage *scnMessageVA(CGVScene *scene, uint32_t key, const char *format, va_list args) {
    if (CGVScenarioMessage *m = scnFindMessage(scene, key)) return m;
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) n = 0;
    CGVScenarioMessage *m = newMessage(key, uint32_t(n) + 1);
    std::vsnprintf(m->text, size_t(n) + 1, format, args);
    append(st(scene), m);
    return m;
}

CGVScenarioMessage *scnMessage(CGVScene *scene, uint32_t key, const char *format, ...) {
    va_list args;
    va_start(args, format);
    CGVScenarioMessage *m = nullptr;
    TRY
        m = scnMessageVA(scene, key, format, args);
    CATCH(EX_ANY)
        va_end(args);
        RETHROW();
    END_TRY
    va_end(args);
    return m;
}

CGVScenarioMessage *scnMessage0(CGVScene *scene, uint32_t key, uint32_t capacity) {
    if (CGVScenarioMessage *m = scnFindMessage(scene, key)) return m;
    CGVScenarioMessage *m = newMessage(key, capacity + 1);
    append(st(scene), m);
    return m;
}

void scnUnmessage(CGVScene *scene, uint32_t key) {
    CGVScenarioState *state = st(scene);
    LHMapEntry *e = lhMapGetEntry(&state->messages, keyOf(key));
    if (!e) return;
    void *m = e->value.p;
    lhMapRemoveEntry(&state->messages, e);
    OFREE(m);
}

void scnRewind(CGVScene *scene, CGVScenarioMessage *message) {
    CGVScenarioState *state = st(scene);
    bool present = false;
    for (LHMapEntry *e = state->messages.first; e; e = e->next)
        if (e->value.p == message) present = true;
    for (LHMapEntry *e = state->messages.last; e && (!present || e->value.p != message);) {
        LHMapEntry *older = e->previous;
        void *m = e->value.p;
        lhMapRemoveEntry(&state->messages, e);
        OFREE(m);
        e = older;
    }
}

void scnWarn(CGVScene *scene, const char *text) { st(scene)->warning = text; }

// ---------------------------------------------------------------- flow

bool scnDelay(CGVScene *scene, uint32_t k, uint32_t n) {
    CGVScenarioState *state = st(scene);
    if (k < state->step) return false;
    uint32_t count = 0;
    if (k == state->step) count = state->subStep;
    else state->step = k;
    if (count < n) {
        state->subStep = count + 1;
        return true;
    }
    state->subStep = 0;
    state->step = k + 1;
    return false;
}

CGVGameConf scnConfig(uint16_t width, uint16_t height) {
    CGVGameConf conf;
    std::memset(&conf, 0, sizeof conf);
    conf.width = width;
    conf.height = height;
    conf.gameMode = CGV_MODE_SCENARIO;
    conf.cycleTimerOff = 1;
    conf.fixedPlacement = 1;
    conf.exportDockX = 55, conf.exportDockY = 30, conf.exportDockDir = 0;
    conf.importDockX = 4, conf.importDockY = 29, conf.importDockDir = 2;
    conf.townHallX = 30, conf.townHallY = 15;
    conf.startResources[GOOD_METAL] = 5000000;
    conf.startResources[GOOD_GLASS] = 100000;
    conf.startResources[GOOD_LUMBER] = 5000000;
    conf.startResources[GOOD_FOOD] = 100000;
    conf.startResources[GOOD_FUEL] = 5000000;
    conf.startResources[GOOD_EXPLOSIVES] = 100000;
    return conf;
}

void scnResume(CGVScene *scene, void (*step)(void *state)) {
    CGVScenarioState *state = &scene->scenarioState;
    instanceListAdd(&scene->stepList, &state->d, step, CGV_STEP_TUTORIALS, INSTANCE_LIST_AUTO_SEQUENCE);
    if (scene->hasScreen && cgvScenarioUIHooks.showObjectives) cgvScenarioUIHooks.showObjectives(scene);
}

// ---------------------------------------------------------------- lookups

CGVStructure *scnStructure(CGVScene *scene, uint32_t id) {
    return static_cast<CGVStructure *>(cgvIDMapGet(&scene->structureIDs, id));
}
CGVIndustry *scnIndustry(CGVScene *scene, uint32_t id) {
    return static_cast<CGVIndustry *>(cgvIDMapGet(&scene->industryIDs, id));
}
Train *scnTrain(CGVScene *scene, uint32_t id) { return static_cast<Train *>(cgvIDMapGet(&scene->trainIDs, id)); }
uint32_t scnStructureID(const CGVStructure *structure) { return structure ? structure->id : 0; }
uint32_t scnIndustryID(const CGVIndustry *industry) { return industry ? industry->id : 0; }
uint32_t scnTrainID(const Train *train) { return train ? train->id : 0; }

CGVStructure *scnFindStation(CGVScene *scene, const char *name) {
    for (LHMapEntry *e = scene->structureIDs.map.first; e; e = e->next) {
        auto *s = static_cast<CGVStructure *>(e->value.p);
        if (s->flags == CGV_TRAITS_TRAIN_STATION && s->d.name && std::strcmp(s->d.name, name) == 0) return s;
    }
    THROW(EX_ILLEGAL, "No such train station: %s", name);
}

CGVIndustry *scnIndustryOf(CGVScene *scene, const Card *card) {
    for (LHMapEntry *e = scene->industryIDs.map.first; e; e = e->next) {
        auto *i = static_cast<CGVIndustry *>(e->value.p);
        if (i->card == card) return i;
    }
    return nullptr;
}

CGVIndustry *scnFindIndustry(CGVScene *scene, const Card *card) {
    if (CGVIndustry *i = scnIndustryOf(scene, card)) return i;
    THROW(EX_ILLEGAL, "No such industry: %s", card ? card->name : "(null)");
}

CGVStructure *scnIndustryStructure(CGVScene *scene, const CGVIndustry *industry) {
    if (!industry) return nullptr;
    for (LHMapEntry *e = scene->structureIDs.map.first; e; e = e->next) {
        auto *s = static_cast<CGVStructure *>(e->value.p);
        if (s->industry == industry) return s;
    }
    return nullptr;
}

CGVStructure *scnTrainCore(CGVScene *scene) { return reinterpret_cast<CGVStructure *>(scene->coreStructure); }

// ---------------------------------------------------------------- saved state

void cgvScenarioStateSave(CGVScenarioState *state, OutputStream *out) {
    cgvIOWriteU(out, 1);
    const CGVScenarioInfo *info = cgvScenarioInfo(state->scenario);
    cgvIOWriteStr(out, info ? info->head.name : "");
    if (!info) return;
    cgvIOWriteU(out, state->step);
    cgvIOWriteU(out, state->subStep);
    cgvIOWriteU(out, uint32_t(state->messages.count));
    for (LHMapEntry *e = state->messages.first; e; e = e->next) {
        auto *m = static_cast<CGVScenarioMessage *>(e->value.p);
        cgvIOWriteU(out, m->key);
        cgvIOWriteU(out, m->status);
        cgvIOWriteU(out, m->counter);
        cgvIOWriteU(out, m->bufferSize);
        cgvIOWriteStr(out, m->text);
    }
}

static void freeBlock(void *block) { OFREE(block); }

void cgvScenarioStateLoad(CGVScenarioState *state, InputStream *in) {
    uint32_t version = cgvIOReadU(in);
    if (version > 1) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    uint32_t length = cgvIOReadU(in);
    // Enumerator names are short: a longer one is damage, refused before any allocation.
    if (length > 64) THROW(EX_BAD_DATA, "Unsupported scenario name of length %u", length);
    char name[65];
    cgvIOReadStrN(in, length, name);
    name[length] = 0;
    uint32_t scenario = 0;
    if (length) {
        int32_t v = kivOrd_CGVScenario(name);
        if (!cgvScenarioInfo(uint32_t(v))) THROW(EX_BAD_DATA, "Unsupported scenario %s", name);
        scenario = uint32_t(v);
    } else if (version == 1) {
        state->scenario = 0;
        return;
    }
    freeMessages(state);
    state->scenario = scenario;
    state->step = cgvIOReadU(in);
    state->subStep = cgvIOReadU(in);
    uint32_t count = cgvIOReadU(in);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t key = cgvIOReadU(in);
        uint32_t status = cgvIOReadU(in);
        if (status > SCN_MSG_INFO3) THROW(EX_BAD_DATA, "Unsupported message status %i", int32_t(status));
        uint32_t counter = cgvIOReadU(in);
        uint32_t bufferSize = cgvIOReadU(in);
        if (bufferSize > SCN_MESSAGE_BUFFER_MAX) THROW(EX_BAD_DATA, "Obscenely large string buffer size %u", bufferSize);
        uint32_t textLength = cgvIOReadU(in);
        if (textLength >= bufferSize) THROW(EX_BAD_DATA, "String length %u exceeds buffer size %u", textLength, bufferSize);
        // Two messages of one key would leave one of them unreachable and never freed.
        if (lhMapContains(&state->messages, keyOf(key))) THROW(EX_BAD_DATA, "Duplicate message key %#x", key);
        CGVScenarioMessage *m = newMessage(key, bufferSize);
        m->status = status;
        m->counter = counter;
        TRY
            ExceptionFinalizer fin;
            TRY_FINALIZER(&fin, EX_ANY, m, freeBlock);
            cgvIOReadStrN(in, textLength, m->text);
        END_TRY_NO_CATCH
        m->text[textLength] = 0;
        append(state, m);
    }
}

void cgvScenarioStateCheckResume(CGVScenarioState *state) {
    if (!state->scenario) return;
    const ScnTutorialHooks *hooks = tutorialHooks(state->scenario);
    if (!hooks || !hooks->resumeCheck) return;
    TRY
        hooks->resumeCheck(state->scene);
    CATCH(EX_ANY & ~EX_OUT_OF_MEMORY)
        THROW_CAUSED(EX_BAD_DATA, "Saved tutorial cannot resume: %s", exceptionCurrent()->message);
    END_TRY
}

void cgvScenarioStateResume(CGVScenarioState *state) {
    const CGVScenarioInfo *info = cgvScenarioInfo(state->scenario);
    if (!info || !info->begin) return;
    const ScnTutorialHooks *hooks = tutorialHooks(state->scenario);
    TRY
        if (hooks && hooks->resume) hooks->resume(state->scene);
        else info->begin(state->scenario, true);
    CATCH(EX_ANY & ~EX_OUT_OF_MEMORY)
        // The tutorial cannot lead this world: the game goes on without it rather than end.
        lfprintln(__func__, VORN_SRC, __LINE__, stderr, "Tutorial %s cannot resume", info->head.name);
        exceptionPrint();
        sceneSandboxify(state->scene);
    END_TRY
}

// ---------------------------------------------------------------- progress

static BitSet progress;
static bool progressReady = false;

static void closeInput(void *stream) {
    auto *in = static_cast<InputStream *>(stream);
    if (in->close) in->close(in);
}

static void readProgress(InputStream *in) {
    uint32_t version = cgvIOReadU(in);
    if (version != 0) THROWV(EX_BAD_DATA, int32_t(version), "Unsupported version %u", version);
    uint32_t count = cgvIOReadU(in);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t length = cgvIOReadU(in);
        if (length > in->remaining || length > CGV_IO_MAX_STRING)
            THROWV(EX_BAD_DATA, int32_t(length), "Damaged scenario name of length %u", length);
        auto *name = static_cast<char *>(OMALLOC(size_t(length) + 1));
        TRY
            ExceptionFinalizer fin;
            TRY_FINALIZER(&fin, EX_ANY, name, freeBlock);
            cgvIOReadStrN(in, length, name);
            name[length] = 0;
            int32_t v = kivOrd_CGVScenario(name);
            if (cgvScenarioInfo(uint32_t(v))) bitSetSet(&progress, uint32_t(v), true);
            else lfprintln(__func__, VORN_SRC, __LINE__, stderr, "Unknown scenario %s", name);
        END_TRY_NO_CATCH
        OFREE(name);
    }
}

void cgvScenariosInit() {
    if (progressReady) bitSetUninit(&progress);
    bitSetInit(&progress, 1);
    progressReady = true;
    TRY
        InputStream in = fileInputStream(PROGRESS_FILE);
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, &in, closeInput);
        readProgress(&in);
    CATCH(EX_IO | EX_BAD_DATA | EX_END_OF_BUFFER)
        if (exceptionCurrent()->type != EX_FILE_NOT_FOUND) {
            std::fputs("Failed to read scenario file\n", stderr);
            exceptionPrint();
        }
    END_TRY
}

static void writeList(OutputStream *out) {
    uint32_t n = 0;
    for (uint32_t v = 1; v <= CGV_SCENARIO_COUNT; v++) n += bitSetGet(&progress, v) ? 1 : 0;
    cgvIOWriteU(out, n);
    for (uint32_t v = 1; v <= CGV_SCENARIO_COUNT; v++)
        if (bitSetGet(&progress, v)) cgvIOWriteStr(out, kivStr_CGVScenario(int32_t(v)));
}

static void writeProgress(OutputStream *out, void *) {
    cgvIOWriteU(out, 0);
    // The list twice: readers take the first one and ignore what follows.
    writeList(out);
    writeList(out);
}

void cgvScenariosSave() {
    if (!progressReady) return;
    TRY
        safeFileWrite(PROGRESS_FILE, writeProgress, nullptr);
    CATCH(EX_IO | EX_OS)
        std::fputs("Failed to write scenario file\n", stderr);
        exceptionPrint();
    END_TRY
}

void cgvScenarioSetCompleted(uint32_t value) {
    if (!progressReady || !cgvScenarioInfo(value) || bitSetGet(&progress, value)) return;
    bitSetSet(&progress, value, true);
    cgvScenariosSave();
}

bool cgvScenarioIsCompleted(uint32_t value) {
    return progressReady && cgvScenarioInfo(value) && bitSetGet(&progress, value);
}

void cgvScenariosDispose() {
    if (!progressReady) return;
    bitSetUninit(&progress);
    progressReady = false;
}

#include "src/scenario/Scenario.kiv"
