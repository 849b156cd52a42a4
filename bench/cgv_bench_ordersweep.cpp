// Orders given to running trains, then the game saved and loaded at every step: on the
// benchmark's busy railway (testkit/BenchWorld.h: 128 x 48 tiles, seed 2, twelve trains), each
// train in turn gets one of five actions after 0, 5, ... steps, and the world runs on for a
// while, saved to memory and loaded into the spare scene record after every step. Prints per
// action the cases (a train and a step count) with a save the load refused, the refused saves,
// the reloaded games that hashed other than the one saved, and the first few refusals, all at
// the end of the run (every world built logs its network's start and end on the way).
//
//   cgv_bench_ordersweep [--action copy|home|shunt|back|convert|all] [--from STEPS]
//                        [--upto STEPS] [--every STEPS] [--after STEPS] [--trains N] [--size TILES]
//                        [--rows ROWS] [--seed SEED]
//
// Actions: copy, the orders of the train four places on copied onto the train (NetOrderCopy);
// home, the train sent home to the Train Core (NetReturnToCore); shunt, the train sent to
// shunt at the Train Core, leaving its first vehicle there (NetShunt); back, its order skipped
// back twice (NetOrderSkip); convert, the track of the tile ahead of its head converted to
// electrified track without high speed (NetRBConvert), then its order skipped. Defaults:
// every action, steps 0 to 145 every 5, 60 steps after, twelve trains, 128 x 48 tiles, seed 2.
// The program fails when any save was refused or any reloaded game hashed differently.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "src/CGVNetMessage.h"
#include "src/SceneScreen.h"
#include "src/StateHash.h"
#include "src/tool/RailConstruction.h"
#include "src/vehicles/TrainActions.h"
#include "testkit/BenchArgs.h"
#include "testkit/BenchStart.h"

extern const KivDeclaration KIV_STRUCT_NetOrderCopy, KIV_STRUCT_NetReturnToCore, KIV_STRUCT_NetShunt,
    KIV_STRUCT_NetOrderSkip, KIV_STRUCT_NetRBConvert;

namespace {

const char USAGE[] =
    "cgv_bench_ordersweep [--action copy|home|shunt|back|convert|all] [--from STEPS] [--upto STEPS] [--every STEPS] "
    "[--after STEPS] [--trains N] [--size TILES] [--rows ROWS] [--seed SEED]";

uint64_t number(const char *text, uint64_t min, uint64_t max) { return benchargs::number(text, min, max, USAGE); }

const char *const ACTIONS[] = {"copy", "home", "shunt", "back", "convert"};
constexpr int ACTION_COUNT = 5;

Train *trainByID(uint32_t id) {
    for (uint32_t i = 0; i < cgvScene->map.trains.count; i++) {
        auto *t = static_cast<Train *>(cgvScene->map.trains.data[i].p);
        if (t && t->id == id) return t;
    }
    return nullptr;
}

// The action on train id of trains, run as the action layer runs a player's action offline.
void act(int action, uint32_t id, uint32_t trains, uint32_t core) {
    Train *t = trainByID(id);
    if (!t) return;
    TRY
        switch (action) {
        case 0: {
            NetOrderCopy r{id, (id - 1 + 4) % trains + 1};
            cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetOrderCopy, &r);
            break;
        }
        case 1: {
            NetReturnToCore r{id, true};
            cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetReturnToCore, &r);
            break;
        }
        case 2: {
            NetShunt r{};
            r.depot = core;
            r.trainA = id;
            r.sendA[0] = 1;
            r.goA = true;
            cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetShunt, &r);
            break;
        }
        case 3: {
            NetOrderSkip r{id, true};
            cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetOrderSkip, &r);
            cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetOrderSkip, &r);
            break;
        }
        case 4: {
            uint32_t ahead = t->path ? cgvPathStepAt(t->path, t->head, 1) + 1 : 0;
            if (t->path && ahead + 1 < cgvPathCount(t->path)) {
                const CGVPathStep *s = cgvPathGetStep(t->path, ahead);
                NetRBConvert r{};
                r.start = r.cur = Point{int32_t(s->x), int32_t(s->y)};
                r.canDowngrade = true;
                r.electrified = true;
                cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBConvert, &r);
            }
            NetOrderSkip skip{id, false};
            cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetOrderSkip, &skip);
            break;
        }
        default: break;
        }
    CATCH(EX_ANY)
        std::fprintf(stderr, "action %s on train %u raised:\n", ACTIONS[action], id);
        exceptionPrint();
    END_TRY
}

struct Outcome {
    bool refused = false, differs = false;
    std::string message;
};

// The running game saved to memory and loaded into the spare record; the running scene stays.
Outcome saveAndLoad() {
    Outcome out;
    CGVScene *running = cgvScene;
    uint64_t hash = cgvStateHash(running);
    OutputBuffer buffer{0, nullptr};
    OutputStream stream = memoryOutputStream(&buffer);
    sceneSave(running, &stream);
    cgvScene = sceneSpareRecord();
    sceneWorldInit0(cgvScene);
    bool loaded = false;
    TRY
        InputStream in = memoryInputStream(stream.written, buffer.data);
        sceneLoad(cgvScene, &in);
        loaded = true;
    CATCH(EX_ANY)
        out.refused = true;
        ExceptionStack *s = exceptionStackGet();
        out.message = s->ring[s->index].message;
    END_TRY
    if (loaded) {
        out.differs = cgvStateHash(cgvScene) != hash;
        dispose(&cgvScene->disposable);
    }
    cgvScene = running;
    ofree(__func__, "bench/cgv_bench_ordersweep", __LINE__, buffer.data);
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    int only = -1;
    uint64_t from = 0, upto = 145, every = 5, after = 60, trains = 12, size = 128, rows = 48, seed = 2;
    for (int i = 1; i < argc; i++) {
        if (i + 1 >= argc) benchargs::usage(USAGE);
        if (!std::strcmp(argv[i], "--action")) {
            const char *a = argv[++i];
            only = -2;
            for (int k = 0; k < ACTION_COUNT; k++)
                if (!std::strcmp(a, ACTIONS[k])) only = k;
            if (!std::strcmp(a, "all")) only = -1;
            if (only == -2) benchargs::usage(USAGE);
        } else if (!std::strcmp(argv[i], "--from")) from = number(argv[++i], 0, 100000);
        else if (!std::strcmp(argv[i], "--upto")) upto = number(argv[++i], 0, 100000);
        else if (!std::strcmp(argv[i], "--every")) every = number(argv[++i], 1, 100000);
        else if (!std::strcmp(argv[i], "--after")) after = number(argv[++i], 1, 100000);
        else if (!std::strcmp(argv[i], "--trains")) trains = number(argv[++i], 1, 1000);
        else if (!std::strcmp(argv[i], "--size")) size = number(argv[++i], 64, 1024);
        else if (!std::strcmp(argv[i], "--rows")) rows = number(argv[++i], 16, 1024);
        else if (!std::strcmp(argv[i], "--seed")) seed = number(argv[++i], 0, ~0ull);
        else benchargs::usage(USAGE);
    }
    benchstart::ready();
    cgvNetMessageTablesInit(&mainDisp);
    CGVScene *record = cgvScene;
    bool bad = false;
    std::string report;
    for (int action = 0; action < ACTION_COUNT; action++) {
        if (only >= 0 && action != only) continue;
        uint32_t cases = 0, failedCases = 0, saves = 0, refused = 0, differs = 0, shown = 0;
        for (uint64_t before = from; before <= upto; before += every)
            for (uint32_t id = 1; id <= trains; id++) {
                cgvScene = record;
                benchworld::newGame(uint16_t(size), seed, false, uint16_t(rows));
                benchworld::World w = benchworld::build(uint32_t(trains));
                for (uint64_t k = 0; k < before; k++) sceneStep(cgvScene);
                act(action, id, uint32_t(trains), w.core->depot.s.id);
                cases++;
                bool failed = false;
                for (uint64_t k = 0; k < after; k++) {
                    sceneStep(cgvScene);
                    Outcome o = saveAndLoad();
                    saves++;
                    refused += o.refused;
                    differs += o.differs;
                    if ((o.refused || o.differs) && shown < 5) {
                        shown++;
                        char line[256];
                        std::snprintf(line, sizeof line,
                                      "  %s: train %u after %" PRIu64 " steps, %" PRIu64 " steps on: %s\n",
                                      ACTIONS[action], id, before, k + 1,
                                      o.refused ? o.message.c_str() : "the reloaded game hashes differently");
                        report += line;
                    }
                    failed = failed || o.refused || o.differs;
                }
                failedCases += failed;
                dispose(&cgvScene->disposable);
            }
        char line[256];
        std::snprintf(line, sizeof line,
                      "%s: %u of %u cases, %u of %u saves refused, %u reloaded games hashed differently\n",
                      ACTIONS[action], failedCases, cases, refused, saves, differs);
        report += line;
        bad = bad || refused || differs;
    }
    std::fputs(report.c_str(), stdout);
    dispose(&mainDisp);
    return bad ? 1 : 0;
}
