#pragma once
// Reflected resource sets for the resource loader tests: one of plain records for the
// display-free tests, and a texture, image and sprite set with one member tree for the
// tests under a display. The tables are generated (ResFixture.kiv, ResTest.kiv); the test
// program that uses them includes both once.
#include <cstdint>

#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/Kiv.h"
#include "Vorn/src/format/PNG.h"
#include "Vorn/src/res/Resource.h"
#include "Vorn/tests/res/ResTestId.h"

// What a load callback of the display-free tests saw.
struct ResNote {
    uint32_t loads;
    char identifierPath[96];
    char filePath[192];
    int32_t identifiers[4];
};

struct ResOther {
    int32_t x;
};

KIV() struct ResNotes {
    struct ResNote alpha;
    struct ResNote beta;
    struct {
        struct ResNote button;
        struct ResNote panel;
        struct {
            struct ResNote deep;
        } inner;
    } ui;
    struct ResNote *pointed;
    int32_t count;
    struct ResOther other;
    struct ResNote spare[2];
};

KIV() struct ResTextures {
    Tex cursor;
    Tex plain;
    struct {
        Tex button;
        Tex grid;
        Tex mask;
    } ui;
};

KIV() struct ResImages {
    LodePNGImage cursor;
    LodePNGImage plain;
    struct {
        LodePNGImage button;
        LodePNGImage grid;
        LodePNGImage mask;
    } ui;
};

KIV() struct ResSprites {
    Sprite cursor[1];
    Sprite plain[1];
    struct {
        Sprite button[8];
        Sprite grid[3];
        Sprite mask[1];
    } ui;
};

KIV_DECLARE_STRUCT(ResNotes);
KIV_DECLARE_STRUCT(ResTextures);
KIV_DECLARE_STRUCT(ResImages);
KIV_DECLARE_STRUCT(ResSprites);
