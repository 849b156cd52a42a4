#pragma once
// The commitments a game configuration can ask for, active from the start of the game to its
// end: "Housing Target" (a growing number of houses at every cycle start), "Limited Term" (the
// game ends at a fixed cycle) and "Net Zero Pledge" (stigma for every block of petroleum
// extracted or imported beyond a limit). Sandbox mode removes them.
#include <cstdint>

#include "src/contracts/Contract.h"

struct CGVScene;

struct HousingContract {
    ContractInstance c;
    uint32_t target;     // houses needed at the next check
    uint32_t increment;  // added to the target at every check
};

struct PledgeContract {
    ContractInstance c;
    uint64_t limit;         // thousandths of petroleum; every block beyond costs stigma
    uint64_t warningLevel;  // thousandths; passing it warns
    uint32_t step;          // thousandths the limit and the warning level move by
};

ContractInstance *hbcInit(CGVScene *scene, const Contract *type, uint32_t cycle, uint32_t argument);
ContractInstance *tlInit(CGVScene *scene, const Contract *type, uint32_t cycle, uint32_t argument);
ContractInstance *plInit(CGVScene *scene, const Contract *type, uint32_t cycle, uint32_t argument);
// The per-cycle housing check and the per-step pledge check.
void hbcCycle(void *contract);
void plStep(void *contract);
void hbcActiveUI(ContractInstance *contract, ContractComponent *card);
void plActiveUI(ContractInstance *contract, ContractComponent *card);
// The town's house count now.
uint32_t hbcHouseCount(const CGVScene *scene);

extern const Contract houseBuildingContract, petroleumLimitContract, timeLimitContract;
