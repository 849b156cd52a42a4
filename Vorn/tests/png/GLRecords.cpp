// Texture, mesh and model-builder records without a GL context: layouts, growth, copies,
// refusals, the reflected GL enumerations, and that nothing needs a window before drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Vorn/src/Exception.h"
#include "Vorn/src/GL/ModelBuilder.h"
#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/Struts.h"
#include "Vorn/src/math/Vector.h"
#include "Vorn/tests/VornTestKit.h"

// The source name passed with __func__ and __LINE__ to every L-suffixed constructor in this file.
static const char VORN_SRC[] = "tests/GLRecords";

namespace {

// Mirrors the builder's interleaved vertex: 12 bytes of position followed by 4 colour bytes, 16 in
// all.
struct PosColor {
    float x, y, z;
    uint8_t r, g, b, a;
};

// The attributes are handed over with stride 0 and a null pointer; the constructor computes both
// and writes them back into this array as well as into the mesh.
ModelBuilder *posColorBuilder(uint32_t capacity, MeshAttribute *attrs) {
    attrs[0] = {VA_POSITION, 3, DT_FLOAT, 0, nullptr};
    attrs[1] = {VA_COLOR, 4, DT_UNSIGNED_BYTE, 0, nullptr};
    return modelBuilderNewLN(__func__, VORN_SRC, __LINE__, PT_QUADS, capacity, 2, attrs);
}

TEST(ModelBuilderLayout, InterleavedOffsetsAndStrides) {
    MeshAttribute attrs[2];
    ModelBuilder *b = posColorBuilder(4, attrs);
    EXPECT_STREQ(b->d.name, "ModelBuilder");
    EXPECT_STREQ(b->mesh.d.name, "Mesh");
    // 3 floats × 4 + 4 bytes = 16, so the colour attribute starts 12 bytes into the shared
    // storage.
    EXPECT_EQ(b->vertices.elementSize, 16u);
    ASSERT_EQ(b->mesh.attributeCount, 2);
    const uint8_t *base = b->vertices.data;
    EXPECT_EQ(b->mesh.attributes[0].pointer, base);
    EXPECT_EQ(b->mesh.attributes[1].pointer, base + 12);
    EXPECT_EQ(b->mesh.attributes[0].stride, 16);
    EXPECT_EQ(b->mesh.attributes[1].stride, 16);
    // The caller's array was filled in too.
    EXPECT_EQ(attrs[1].stride, 16);
    EXPECT_EQ(attrs[1].pointer, base + 12);
    // A new builder draws nothing yet: zero count, first index 0 and no index array.
    EXPECT_EQ(b->mesh.draw.mode, PT_QUADS);
    EXPECT_EQ(b->mesh.draw.count, 0);
    EXPECT_EQ(b->mesh.draw.firstOrType, 0);
    EXPECT_EQ(b->mesh.draw.indices, nullptr);
    dispose(&b->d);
}

TEST(ModelBuilderLayout, VerticesAreConvertedAndPointersFollowGrowth) {
    MeshAttribute attrs[2];
    ModelBuilder *b = posColorBuilder(2, attrs);
    int grown = 0;
    // Starting from room for 2, nine vertices force the storage to grow. After each append the
    // attribute pointers must be re-aimed at the possibly moved data, or the mesh would read freed
    // memory.
    for (int i = 0; i < 9; i++) {
        uint32_t capacity = b->vertices.capacity;
        // Float inputs are converted to each attribute's type; 255.9 becomes 255 for an unsigned
        // byte.
        mbVertex(b, V3{float(i), -1.5f, 2.75f}, V4{255.9f, 128.0f, float(i), 0.0f});
        if (b->vertices.capacity != capacity) grown++;
        EXPECT_EQ(b->mesh.draw.count, i + 1);
        EXPECT_EQ(b->mesh.attributes[0].pointer, b->vertices.data);
        EXPECT_EQ(b->mesh.attributes[1].pointer, b->vertices.data + 12);
    }
    EXPECT_GE(grown, 2);  // 2 -> 4 -> 8 -> 16
    auto *v = reinterpret_cast<const PosColor *>(b->vertices.data);
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(v[i].x, float(i));
        EXPECT_EQ(v[i].y, -1.5f);
        EXPECT_EQ(v[i].z, 2.75f);
        EXPECT_EQ(v[i].r, 255);  // truncated, not rounded or scaled
        EXPECT_EQ(v[i].g, 128);
        EXPECT_EQ(v[i].b, i);
        EXPECT_EQ(v[i].a, 0);
    }
    // Raw vertices in the builder's layout.
    PosColor raw = {7, 8, 9, 1, 2, 3, 4};
    // mbVertexA copies elementSize bytes unchanged into the next slot, here slot 9 at byte 144.
    mbVertexA(b, &raw);
    EXPECT_EQ(std::memcmp(b->vertices.data + 9 * 16, &raw, 16), 0);
    EXPECT_EQ(b->mesh.draw.count, 10);
    dispose(&b->d);
}

// Clearing resets only the count: storage and capacity stay, and the next vertex is written at the
// front.
TEST(ModelBuilderLayout, ClearKeepsStorageAndRestartsAtTheFront) {
    MeshAttribute attrs[2];
    ModelBuilder *b = posColorBuilder(2, attrs);
    for (int i = 0; i < 5; i++) mbVertex(b, V3{1, 2, 3}, V4{1, 2, 3, 4});
    uint8_t *storage = b->vertices.data;
    uint32_t capacity = b->vertices.capacity;
    mbClear(b);
    EXPECT_EQ(b->mesh.draw.count, 0);
    EXPECT_EQ(b->vertices.data, storage);
    EXPECT_EQ(b->vertices.capacity, capacity);
    mbVertex(b, V3{5, 6, 7}, V4{9, 9, 9, 9});
    EXPECT_EQ(reinterpret_cast<const PosColor *>(storage)->x, 5.0f);
    EXPECT_EQ(b->mesh.draw.count, 1);
    dispose(&b->d);
}

// Mixed types are packed with no padding: 1 float (4 bytes), 3 shorts (6), 2 unsigned ints (8) and
// 2 bytes (2), so the offsets are 0, 4, 10 and 18. mbVertex takes one value per attribute in
// layout order, a plain number for a single component.
TEST(ModelBuilderLayout, ScalarAndOtherTypes) {
    MeshAttribute attrs[4] = {
        {VA_TEXTURE_COORDINATE, 1, DT_FLOAT, 0, nullptr},
        {VA_NORMAL, 3, DT_SHORT, 0, nullptr},
        {VA_COLOR, 2, DT_UNSIGNED_INT, 0, nullptr},
        {VA_POSITION, 2, DT_BYTE, 0, nullptr},
    };
    ModelBuilder *b = modelBuilderNewLN(__func__, VORN_SRC, __LINE__, PT_POINTS, 1, 4, attrs);
    EXPECT_EQ(b->vertices.elementSize, 4u + 6u + 8u + 2u);
    mbVertex(b, 0.25, V3{-2.9f, 40000.0f, 7.0f}, V2{3000000000.0f, 1.9f}, V2{-1.5f, 100.0f});
    const uint8_t *p = b->vertices.data;
    float f;
    std::memcpy(&f, p, 4);
    EXPECT_EQ(f, 0.25f);
    int16_t s[3];
    std::memcpy(s, p + 4, 6);
    // Conversion truncates towards zero (-2.9 to -2, 1.9 to 1, -1.5 to -1), and 40000 lies outside
    // the short range, so only its low 16 bits are kept.
    EXPECT_EQ(s[0], -2);
    EXPECT_EQ(uint16_t(s[1]), 40000);  // stored in 16 bits
    EXPECT_EQ(s[2], 7);
    uint32_t u[2];
    std::memcpy(u, p + 10, 8);
    EXPECT_EQ(u[0], 3000000000u);
    EXPECT_EQ(u[1], 1u);
    EXPECT_EQ(int8_t(p[18]), -1);
    EXPECT_EQ(int8_t(p[19]), 100);
    dispose(&b->d);
}

// Component counts 0 and 5 and types that are not usable as vertex data are refused when the
// builder is made, with type 0x1 and the type value printed in hex. A capacity of zero is refused
// the same way.
TEST(ModelBuilderLayout, RefusedLayoutsAndValues) {
    struct Case {
        MeshAttribute attribute;
        const char *message;
    } cases[] = {
        {{VA_COLOR, 5, DT_FLOAT, 0, nullptr}, "Unsupported component count 5 for attribute VA_COLOR"},
        {{VA_NORMAL, 0, DT_FLOAT, 0, nullptr}, "Unsupported component count 0 for attribute VA_NORMAL"},
        {{VA_POSITION, 2, DT_2_BYTES, 0, nullptr}, "Unsupported data type 0x1407 for attribute VA_POSITION"},
        {{VA_POSITION, 2, DataType(0x1234), 0, nullptr}, "Unsupported data type 0x1234 for attribute VA_POSITION"},
    };
    for (Case &c : cases) {
        Caught k = catchVorn([&] { modelBuilderNewLN(__func__, VORN_SRC, __LINE__, PT_LINES, 4, 1, &c.attribute); });
        EXPECT_TRUE(k.raised);
        EXPECT_EQ(k.type, 0x1u);
        EXPECT_EQ(k.message, c.message);
    }
    Caught zero = catchVorn([] {
        MeshAttribute a = {VA_POSITION, 2, DT_FLOAT, 0, nullptr};
        modelBuilderNewLN(__func__, VORN_SRC, __LINE__, PT_LINES, 0, 1, &a);
    });
    EXPECT_EQ(zero.type, 0x1u);

    // DT_INT is a vertex type GL knows but the conversion cannot write.
    MeshAttribute ints = {VA_POSITION, 2, DT_INT, 0, nullptr};
    ModelBuilder *b = modelBuilderNewLN(__func__, VORN_SRC, __LINE__, PT_LINES, 1, 1, &ints);
    Caught k = catchVorn([&] { mbVertex(b, V2{1, 2}); });
    EXPECT_EQ(k.type, 0x10000u);
    EXPECT_EQ(k.message, "Unsupported data type 0x1404 for attribute VA_POSITION");
    EXPECT_EQ(b->mesh.draw.count, 0);
    EXPECT_EQ(b->vertices.count, 0u);
    dispose(&b->d);
}

TEST(ModelBuilderLayout, FrozenMeshKeepsItsVertices) {
    MeshAttribute attrs[2];
    // A capacity of 1 already forces growth before the mesh is made. meshNewLMB copies the
    // vertices into the mesh's own storage, so its pointers differ from the builder's while
    // keeping the 12-byte colour offset. Clearing, refilling and disposing the builder afterwards
    // leaves the mesh's data unchanged.
    ModelBuilder *b = posColorBuilder(1, attrs);
    mbVertex(b, V3{1, 2, 3}, V4{10, 20, 30, 40});
    mbVertex(b, V3{4, 5, 6}, V4{50, 60, 70, 80});
    Mesh *m = meshNewLMB(__func__, VORN_SRC, __LINE__, b);
    EXPECT_EQ(m->draw.count, 2);
    EXPECT_EQ(m->draw.mode, PT_QUADS);
    ASSERT_EQ(m->attributeCount, 2);
    EXPECT_NE(m->attributes[0].pointer, b->mesh.attributes[0].pointer);
    EXPECT_EQ(static_cast<const uint8_t *>(m->attributes[1].pointer) -
                  static_cast<const uint8_t *>(m->attributes[0].pointer),
              12);
    PosColor before[2];
    std::memcpy(before, m->attributes[0].pointer, sizeof before);
    mbClear(b);
    for (int i = 0; i < 20; i++) mbVertex(b, V3{-1, -1, -1}, V4{0, 0, 0, 0});
    dispose(&b->d);
    EXPECT_EQ(std::memcmp(before, m->attributes[0].pointer, sizeof before), 0);
    EXPECT_EQ(reinterpret_cast<const PosColor *>(m->attributes[0].pointer)[1].y, 5.0f);
    dispose(&m->d);
}

// The attribute records are copied, so changing a.size afterwards has no effect. The vertex and
// index pointers still refer to the caller's arrays, which must outlive the mesh; they are static
// here.
TEST(MeshRecord, CopiesTheAttributes) {
    static const float positions[] = {0, 0, 1, 0, 1, 1};
    static const uint16_t indices[] = {0, 1, 2};
    MeshAttribute a = {VA_POSITION, 2, DT_FLOAT, 8, positions};
    Mesh *m = meshNewLN(__func__, VORN_SRC, __LINE__, MeshDraw{PT_TRIANGLES, DT_UNSIGNED_SHORT, 3, indices}, 1, &a);
    a.size = 3;
    EXPECT_EQ(m->attributes[0].size, 2);
    EXPECT_EQ(m->attributes[0].pointer, positions);
    EXPECT_EQ(m->draw.indices, indices);
    EXPECT_STREQ(m->d.name, "Mesh");
    dispose(&m->d);
}

TEST(TexRecord, NeedsNoContextUntilUsed) {
    // The record is named after its target and has no GL name until it is uploaded. The sampler
    // fields come from the preset, priority is 1, the border colour is zero and there are no tags.
    // Binding without a context returns without raising.
    Tex *t = texNewL(__func__, VORN_SRC, __LINE__, TT_TEXTURE_2D, TSA_NEAREST_REPEAT);
    EXPECT_STREQ(t->d.name, "TT_TEXTURE_2D");
    EXPECT_EQ(t->target, TT_TEXTURE_2D);
    EXPECT_EQ(t->glName, 0u);
    EXPECT_EQ(t->priority, 1.0f);
    EXPECT_EQ(t->sampler.minFilter, MIF_NEAREST);
    EXPECT_EQ(t->sampler.wrapT, TWR_REPEAT);
    for (float c : t->borderColor) EXPECT_EQ(c, 0.0f);
    EXPECT_EQ(t->tags, nullptr);
    texBind(t);  // no context: nothing to bind, nothing breaks
    dispose(&t->d);
    Tex *one = texNewL(__func__, VORN_SRC, __LINE__, TT_TEXTURE_1D, TSA_CLAMP);
    EXPECT_STREQ(one->d.name, "TT_TEXTURE_1D");
    dispose(&one->d);
}

// Tags are dot-separated words and must match a whole word, so "near" is not found in
// "button.nearest". A null tag string has no tags. dispose frees the string made by strClnL.
TEST(TexRecord, TagsAndLevels) {
    Tex t;
    texInit(&t, TT_TEXTURE_2D, TSA_LINEAR_CLAMP);
    EXPECT_FALSE(texHasTag(&t, "button"));  // no tags at all
    t.tags = strClnL(__func__, VORN_SRC, __LINE__, "button.nearest");
    EXPECT_TRUE(texHasTag(&t, "nearest"));
    EXPECT_TRUE(texHasTag(&t, "button"));
    EXPECT_FALSE(texHasTag(&t, "near"));
    EXPECT_FALSE(texHasTag(&t, "mip"));
    dispose(&t.d);  // frees the tags
    // The level count is floor(log2(larger side)) + 1: 256 gives 9, 300 gives 9 because 256 ≤ 300
    // < 512, 65535 gives 16, 1 gives 1, and a zero size gives 0.
    EXPECT_EQ(texVecMaxLevels(texVec(256, 64)), 9);
    EXPECT_EQ(texVecMaxLevels(texVec(1, 0)), 1);
    EXPECT_EQ(texVecMaxLevels(texVec(0, 0)), 0);
    EXPECT_EQ(texVecMaxLevels(texVec(100, 300)), 9);
    EXPECT_EQ(texVecMaxLevels(texVec(65535, 1)), 16);
    EXPECT_EQ(TV_0, 0u);
    EXPECT_EQ(TV_1, 0x00010001u);
}

TEST(GLEnums, ReflectedNamesValuesAndColumns) {
    // The reflected helpers give a value's name, or "Invalid <Type>" for an unknown value; kivOrd
    // maps a name back to its value and returns 0 for an unknown name. kivIndex gives the value's
    // position in the type's table. kivAttr returns the value's attribute row, or null for an
    // unknown value.
    EXPECT_STREQ(kivStr_MinFilter(MIF_LINEAR_MIPMAP_LINEAR), "MIF_LINEAR_MIPMAP_LINEAR");
    EXPECT_STREQ(kivStr_MinFilter(0x1234), "Invalid MinFilter");
    EXPECT_EQ(kivOrd_TexWrap("TWR_REPEAT"), TWR_REPEAT);
    EXPECT_EQ(kivOrd_TexWrap("GL_REPEAT"), 0);
    EXPECT_EQ(kivIndex_PrimitiveType(PT_LINE_STRIP), 2);
    EXPECT_EQ(kivIndex_PrimitiveType(PT_LINE_LOOP), 3);
    EXPECT_EQ(kivStr_VertexAttribute(VA_EDGE_FLAG), std::string("VA_EDGE_FLAG"));
    EXPECT_EQ(kivAttr_DataType(DT_DOUBLE)->bytes, 8);
    EXPECT_TRUE(kivAttr_DataType(DT_DOUBLE)->vertexAttribute);
    EXPECT_FALSE(kivAttr_DataType(DT_BITMAP)->vertexAttribute);
    EXPECT_EQ(kivAttr_DataType(0x9999), nullptr);
    EXPECT_EQ(kivAttr_TexelFormat(TF_LUMINANCE_ALPHA)->components, 2);
    EXPECT_EQ(kivAttr_SizedFormat(SF_INTENSITY8)->base, TF_LUMINANCE);
    EXPECT_EQ(kivAttr_SizedFormat(SF_RGB5_A1)->componentType, 0);
    EXPECT_EQ(kivAttr_SizedFormat(SF_LUMINANCE16_ALPHA16)->componentType, DT_UNSIGNED_SHORT);
    EXPECT_EQ(KIV_TYPE_SizedFormat.as.enumeration.valueCount, 32u);
    EXPECT_STREQ(KIV_TYPE_TexTarget.name, "TexTarget");
    EXPECT_STREQ(kivStr_TexTarget(0x8513), "Invalid TexTarget");
}

}  // namespace
