#pragma once
// Shared by the tests of fonts, resources, OVO meshes and skeletons: catching a raise with
// its cause into a plain record, and the counting allocation hooks of the container tests.
#include <cstdint>
#include <string>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/tests/ds/TestHooks.h"
#include "Vorn/tests/VornTestKit.h"

// Allocation hooks that count the blocks handed out and not yet freed (they never fail
// unless a test asks them to).
using LiveBlocks = CountingHooks;
