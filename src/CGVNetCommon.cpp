#include "src/CGVNetCommon.h"

#include "src/CGVId.h"

[[maybe_unused]] static const char VORN_SRC[] = "src/CGVNetCommon";

#include "src/CGVNetCommon.kiv"
