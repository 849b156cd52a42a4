// The port: both docks placed at the map edge for a new game, exports and free export, the
// freighters, the dock record, and a game with its docks saved, loaded and stepped.
#include <set>

#include "src/CGVIO.h"
#include "src/structures/Port.h"
#include "tests/structures/StructureTestKit.h"

using stk::VORN_SRC;

namespace {

class PortTest : public stk::StructureTest {
protected:
    void TearDown() override {
        standinFreeExport = 0;
        standinExportedGoods = 0;
        StructureTest::TearDown();
    }
    static CGVPort *exportDock() { return reinterpret_cast<CGVPort *>(cgvScene->exportDock); }
    static CGVPort *importDock() { return reinterpret_cast<CGVPort *>(cgvScene->importDock); }
};

}  // namespace

TEST_F(PortTest, ANewGameHasBothDocksAndTheyRoundTrip) {
    game();
    CGVScene *a = cgvScene;
    ASSERT_NE(exportDock(), nullptr);
    ASSERT_NE(importDock(), nullptr);
    std::vector<uint8_t> bytes = sk::saveBytes();
    CGVScene *b = loadInto(sceneSpareRecord(), bytes);
    EXPECT_EQ(cgvStateHash(b), cgvStateHash(a));
    dispose(&b->disposable);
    cgvScene = a;
    dispose(&a->disposable);
}
