// STAND-INS for the parts of the game that do not exist yet (see StandIns.h).
#include "src/standin/StandIns.h"

// ---------------------------------------------------------------- map neighbours

bool standinMapRequiresTrainCore() { return false; }
