#pragma once
// Fixture of the railway structure tests: the structure fixture with the test name chain
// standing in for the station and turntable chains, a fake train for the reservation grid,
// and the industry-holding mill to serve.
#include "src/Paths.h"
#include "src/SceneScreen.h"
#include "src/structures/Portals.h"
#include "src/structures/TrainCore.h"
#include "src/structures/TrainStation.h"
#include "src/structures/Turntable.h"
#include "src/res/NameGen.h"
#include "testkit/FailureKit.h"
#include "testkit/StructureTestKit.h"

namespace rtk {

inline Train *fakeTrain(int i = 0) {
    static char trains[4];
    return reinterpret_cast<Train *>(&trains[i]);
}

// Books the tile for the train in slot 0, as a train standing there would; free() undoes it.
inline void occupy(int32_t x, int32_t y, Train *train) {
    CGVReservation *cell = &cgvScene->map.paths.grid[y][x];
    cell->owners[0] = train;
    cell->counts[0] = train ? 1 : 0;
    cgvPathsCellWritten(&cgvScene->map.paths, x, y);
}

// A cursor on the tile, at its middle unless told.
inline CGVCursor at(int32_t x, int32_t y, uint16_t fx = 32768, uint16_t fy = 32768) { return CGVCursor{x, y, fx, fy}; }

// What the call writes to the standard error.
template <class F> std::string stderrOf(F fn) {
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}

inline int32_t stashSum(const int32_t *stash) {
    int32_t n = 0;
    for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++) n += stash[i] < 0 ? -stash[i] : stash[i];
    return n;
}

class RailTest : public structurekit::StructureTest {
protected:
    void SetUp() override {
        StructureTest::SetUp();
        // The trains here are fakeTrain's stand-ins, not trains: the grids these tests make
        // keep no train hooks (a booked train covers its tiles, identity 0).
        cgvPathTrainHooks = CGVPathTrainHooks{};
        cgvStationNames = &structurekit::names;
        cgvTurntableNames = &structurekit::names;
    }
    void TearDown() override {
        cgvStationNames = &nameGens.stellar;
        cgvTurntableNames = &nameGens.nameys;
        StructureTest::TearDown();
    }
    static TrainStation *station(int32_t x, int32_t y, uint16_t length, uint16_t flags = 0,
                                 CGVIndustry *industry = nullptr) {
        return cgvTrainStationNewL(__func__, "tests", __LINE__, cgvScene, x, y, length, flags, industry, nullptr);
    }
    static void endScene(CGVScene *s) {
        cgvScene = s;
        dispose(&s->disposable);
    }
};

}  // namespace rtk
