/*
 * Tests the parser of the OVO text model format. ovoInit parses a writable text in place and must
 * leave it unchanged. It fills a metadata map, vertex and primitive group names, an attribute
 * layout with interleaved vertex floats, per-vertex group weights, primitive index lists and one
 * Mesh per list. Parsed runs the parse and the disposal, and LiveBlocks counts allocations still
 * alive, so each test can check that neither success nor failure leaks. A failure is raised as
 * EX_BAD_DATA naming the line, with the specific problem as its cause.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Vorn/src/format/OVO.h"
#include "Vorn/tests/res/MediaTest.h"

namespace {

// A mutable copy of a text for the parser.
struct Text {
    // A trailing zero ends the text. str() stops at the first zero byte, so a terminator the
    // parser left inside the text makes the restore check fail.
    std::vector<char> buf;
    explicit Text(const std::string &s) : buf(s.begin(), s.end()) { buf.push_back(0); }
    char *get() { return buf.data(); }
    std::string str() const { return std::string(buf.data()); }
};

// The OVO starts zeroed, so fields of absent blocks read as null or zero. It is disposed only when
// parsing succeeded; after a failure the parser must have released its own allocations, which the
// LiveBlocks checks confirm.
struct Parsed {
    OVO ovo{};
    Caught caught;
    explicit Parsed(const std::string &s) {
        Text t(s);
        caught = catchVorn([&] { ovoInit(&ovo, t.get()); });
        EXPECT_EQ(t.str(), s) << "the text is restored";
    }
    ~Parsed() {
        if (!caught.raised) dispose(&ovo.d);
    }
};

// A metadata key written without a colon is stored with a null value pointer, as the flag check
// shows.
const char *metadataValue(const OVO *ovo, const char *key) {
    Value64 v = lhMapGet(&ovo->metadata, key);
    return static_cast<const char *>(v.p);
}

// Covers comment lines and trailing comments, a value containing further colons, blank lines, CRLF
// and tab separators, and a last line with no newline. A line prefix ending in ';' is skipped, as
// the scale key and the second triangle line show.
const char *CUBE_CORNER =
    "# a sample model\n"
    "METADATA 3\n"
    "author : someone : else\n"
    "flag\n"
    "x;scale:  2   # comment\n"
    "\n"
    "VERTEX_GROUPS 3\n"
    "arm\n"
    "  leg  \n"
    "body # the rest\n"
    "PRIMITIVE_GROUPS 2\n"
    "solid\n"
    "glass\n"
    "VERTICES [v:3 n:3 t0:2] 4\n"
    "0 0 0 0 1 0 0.5 0.5 [0:0.75 2:0.25]\n"
    "1 0 0 0 1 0 1 0.5\n"
    "0 1 0 0 1 0 0.5 1 []\r\n"
    "1\t1 0 0 1 0 1 1 [1:1]\n"
    "PRIMITIVE_LISTS 2\n"
    "TRIANGLES [1] 6\n"
    "0 1 2\n"
    "x;2 1 3 # note\n"
    "POINTS 1\n"
    "\n"
    "3";

}  // namespace

TEST(OVO, ParsesEveryBlock) {
    LiveBlocks blocks;
    {
        Parsed p(CUBE_CORNER);
        ASSERT_FALSE(p.caught.raised) << p.caught.message << " / " << p.caught.cause;
        const OVO &o = p.ovo;
        EXPECT_STREQ(o.d.name, "OVO");

        EXPECT_EQ(o.metadata.count, 3u);
        // The key ends at the first colon and the value is trimmed, so "author : someone : else"
        // gives "someone : else".
        EXPECT_STREQ(metadataValue(&o, "author"), "someone : else");
        EXPECT_TRUE(lhMapContains(&o.metadata, "flag"));
        EXPECT_EQ(metadataValue(&o, "flag"), nullptr);
        EXPECT_STREQ(metadataValue(&o, "scale"), "2");

        ASSERT_EQ(o.vertexGroupCount, 3u);
        EXPECT_STREQ(o.vertexGroups[0], "arm");
        EXPECT_STREQ(o.vertexGroups[1], "leg");
        EXPECT_STREQ(o.vertexGroups[2], "body");
        ASSERT_EQ(o.primitiveGroupCount, 2u);
        EXPECT_STREQ(o.primitiveGroups[1], "glass");

        // The layout [v:3 n:3 t0:2] becomes three attributes whose offsets add up the component
        // counts (0, 3, 6) and whose stride is 3+3+2 = 8 floats.
        ASSERT_EQ(o.attributeCount, 3u);
        EXPECT_EQ(o.attributes[0].array, 0x8074u);
        EXPECT_EQ(o.attributes[1].array, 0x8075u);
        EXPECT_EQ(o.attributes[2].array, 0x8078u);
        EXPECT_EQ(o.attributes[0].offset, 0u);
        EXPECT_EQ(o.attributes[1].offset, 3u);
        EXPECT_EQ(o.attributes[2].offset, 6u);
        EXPECT_EQ(o.attributes[2].components, 2u);
        EXPECT_EQ(o.stride, 8u);
        ASSERT_EQ(o.vertexCount, 4u);
        const float first[8] = {0, 0, 0, 0, 1, 0, 0.5f, 0.5f};
        for (int i = 0; i < 8; i++) EXPECT_EQ(o.vertices[i], first[i]);
        // Element 25 is the second float of the fourth vertex, whose line separates its first two
        // numbers with a tab.
        EXPECT_EQ(o.vertices[3 * 8 + 1], 1.0f);  // the tab separates too
        // "[0:0.75 2:0.25]" gives group:weight pairs in order. No brackets and "[]" both give a
        // count of zero with a null array.
        ASSERT_EQ(o.vertexWeights[0].count, 2u);
        EXPECT_EQ(o.vertexWeights[0].weights[0].group, 0u);
        EXPECT_FLOAT_EQ(o.vertexWeights[0].weights[0].weight, 0.75f);
        EXPECT_EQ(o.vertexWeights[0].weights[1].group, 2u);
        EXPECT_FLOAT_EQ(o.vertexWeights[0].weights[1].weight, 0.25f);
        EXPECT_EQ(o.vertexWeights[1].count, 0u);
        EXPECT_EQ(o.vertexWeights[1].weights, nullptr);
        EXPECT_EQ(o.vertexWeights[2].count, 0u);
        EXPECT_EQ(o.vertexWeights[3].count, 1u);

        ASSERT_EQ(o.primitiveListCount, 2u);
        const OVOPrimitiveList &tri = o.primitiveLists[0];
        // The mode is the keyword's position in the list tested below, so TRIANGLES is 4 and
        // POINTS is 0; "[1]" makes the list a member of primitive group 1.
        EXPECT_EQ(tri.mode, 4u);
        ASSERT_EQ(tri.groupCount, 1u);
        EXPECT_EQ(tri.groups[0], 1u);
        ASSERT_EQ(tri.indexCount, 6u);
        // Indices are read across lines until the header's count of 6 is reached.
        const uint32_t want[6] = {0, 1, 2, 2, 1, 3};
        for (int i = 0; i < 6; i++) EXPECT_EQ(tri.indices[i], want[i]);
        // An empty line inside the index run holds no indices.
        EXPECT_EQ(o.primitiveLists[1].mode, 0u);
        EXPECT_EQ(o.primitiveLists[1].groupCount, 0u);
        EXPECT_EQ(o.primitiveLists[1].indices[0], 3u);

        // One mesh per list over the shared vertex array.
        const Mesh &m = o.meshes[0];
        // The draw call uses the list's own index array, not a copy, while the attributes point
        // into the shared vertex array with a byte stride of 8 floats × 4 = 32; the normal starts
        // 3 floats in.
        EXPECT_EQ(m.draw.mode, PT_TRIANGLES);
        EXPECT_EQ(m.draw.firstOrType, DT_UNSIGNED_INT);
        EXPECT_EQ(m.draw.count, 6);
        EXPECT_EQ(m.draw.indices, tri.indices);
        ASSERT_EQ(m.attributeCount, 3);
        EXPECT_EQ(m.attributes[1].kind, VA_NORMAL);
        EXPECT_EQ(m.attributes[1].size, 3);
        EXPECT_EQ(m.attributes[1].type, DT_FLOAT);
        EXPECT_EQ(m.attributes[1].stride, 32);
        EXPECT_EQ(m.attributes[1].pointer, o.vertices + 3);
        EXPECT_EQ(o.meshes[1].draw.mode, PT_POINTS);
        EXPECT_EQ(o.meshes[1].attributes[2].pointer, o.vertices + 6);
    }
    // The inner braces end Parsed, and with it the disposal, before the live-block count is
    // checked.
    EXPECT_EQ(blocks.live, 0);
}

TEST(OVO, PrimitiveKeywordsAndAttributeNames) {
    const char *modes[] = {"POINTS",    "LINES",          "LINE_LOOP",    "LINE_STRIP", "TRIANGLES",
                           "TRIANGLE_STRIP", "TRIANGLE_FAN", "QUADS",        "QUAD_STRIP", "POLYGON"};
    // Every keyword parses, and its mode number is its index in this array.
    for (uint32_t i = 0; i < 10; i++) {
        Parsed p(std::string("PRIMITIVE_LISTS 1\n") + modes[i] + " 0\n");
        ASSERT_FALSE(p.caught.raised) << modes[i];
        EXPECT_EQ(p.ovo.primitiveLists[0].mode, i) << modes[i];
        EXPECT_EQ(p.ovo.primitiveLists[0].indexCount, 0u);
    }
    // c maps to 0x8076, and t gives 0x8078, as t0 did above; stride 4+2 = 6. With no
    // PRIMITIVE_LISTS block no meshes are built.
    Parsed p("VERTICES [c:4 t:2] 1\n1 0 0 1 0.25 0.75\n");
    ASSERT_FALSE(p.caught.raised) << p.caught.cause;
    EXPECT_EQ(p.ovo.attributes[0].array, 0x8076u);
    EXPECT_EQ(p.ovo.attributes[1].array, 0x8078u);
    EXPECT_EQ(p.ovo.stride, 6u);
    EXPECT_EQ(p.ovo.meshes, nullptr);

    // An empty VERTICES block still holds its (empty) vertex array.
    Parsed none("VERTICES [v:3] 0\n");
    ASSERT_FALSE(none.caught.raised);
    EXPECT_NE(none.ovo.vertices, nullptr);
    EXPECT_EQ(none.ovo.vertexCount, 0u);

    // An empty layout: vertices of no floats, one line each.
    Parsed bare("VERTICES [] 2\n\n[0:1]\nVERTEX_GROUPS 1\ng\n");
    ASSERT_FALSE(bare.caught.raised) << bare.caught.cause;
    EXPECT_EQ(bare.ovo.stride, 0u);
    EXPECT_EQ(bare.ovo.vertexCount, 2u);
    EXPECT_EQ(bare.ovo.vertexWeights[1].count, 1u);

    Parsed empty("");
    ASSERT_FALSE(empty.caught.raised);
    EXPECT_EQ(empty.ovo.vertices, nullptr);
    EXPECT_EQ(empty.ovo.vertexCount, 0u);
    EXPECT_EQ(empty.ovo.metadata.count, 0u);
}

// A null cause marks a text that must parse without error.
struct BadOvo {
    const char *text;
    uint32_t line;
    uint32_t causeType;
    const char *cause;
};

TEST(OVO, ErrorsCarryTheirLineAndLeaveNothing) {
    const BadOvo cases[] = {
        {"\nVERTICES [v:3] 1\n0 0 0\nPRIMITIVE_LISTS 1\nTRIANGLES6\n", 5, EX_BAD_DATA, "Unsupported primitive type"},
        {"# x\n\nVERTICES [p:3] 1\n0 0 0\n", 3, EX_BAD_DATA, "Unrecognised vertex attribute p"},
        {"VERTICES [v:3] 3\n0 0 0\n1 1 1\n", 4, EX_BAD_DATA, "Missing vertex"},
        {"VERTICES [v:3] 3\n0 0 0\n1 1 1", 4, EX_BAD_DATA, "Missing vertex"},
        {"VERTICES [v:3] 1\n0 0\n", 2, EX_MALFORMED_NUMBER, "Not a number: "},
        {"VERTICES [v:3] 1\n0 0 x\n", 2, EX_MALFORMED_NUMBER, "Not a number: x"},
        {"VERTICES v:3] 1\n", 1, EX_BAD_DATA, "Missing opening brace for vertex attribute layout"},
        {"VERTICES [v:3 1\n", 1, EX_BAD_DATA, "Missing closing brace for vertex attribute layout"},
        {"VERTICES [v:0] 1\n\n", 1, EX_BAD_DATA, "Bad component count 0 for vertex attribute v"},
        {"VERTICES [v:3 n:5] 1\n", 1, EX_BAD_DATA, "Bad component count 5 for vertex attribute n"},
        {"VERTICES [v:2] 2\n0 0\n0 0 [0:1\n", 3, EX_BAD_DATA, "Missing closing brace for vertex group memberships"},
        {"VERTICES [v:2] 1\n0 0\nVERTICES [v:2] 1\n0 0\n", 3, EX_BAD_DATA, "Duplicate VERTICES block"},
        {"METADATA 2\na: b\n", 3, EX_BAD_DATA, "Missing metadata entry"},
        {"VERTEX_GROUPS 2\na\n", 3, EX_BAD_DATA, "Missing vertex group"},
        {"PRIMITIVE_GROUPS 1", 2, EX_BAD_DATA, "Missing primitive group"},
        {"PRIMITIVE_LISTS 2\nPOINTS 0\n", 3, EX_BAD_DATA, "Missing primitive list"},
        {"PRIMITIVE_LISTS 1\nLINES [0 1\n", 2, EX_BAD_DATA, "Missing closing brace for primitive group memberships"},
        {"VERTICES [v:1] 3\n0\n1\n2\nPRIMITIVE_LISTS 1\nLINES 4\n0 1\n\n2\n", 10, EX_BAD_DATA,
         "Missing primitive list indices"},
        {"VERTICES [v:1] 3\n0\n1\n2\nPRIMITIVE_LISTS 1\nLINES 2\n0 1 2\n", 7, EX_BAD_DATA,
         "Too many primitive list indices"},
        {"METADATA 0\nVERTEX 3\n", 2, EX_BAD_DATA, "Unexpected block"},
        {"METADATA\n", 1, EX_BAD_DATA, "Unexpected block"},
        {"METADATA x\n", 1, EX_MALFORMED_NUMBER, "Not a number: x"},
        // References outside their tables, found once every block is read: the line of
        // the vertex or of the list header.
        {"PRIMITIVE_LISTS 1\nTRIANGLES 3\n0 1 3\nVERTICES [v:1] 3\n0\n1\n2\n", 2, EX_BAD_DATA,
         "Vertex index out of bounds: 3 / 3"},
        {"VERTICES [v:1] 1\n0\nPRIMITIVE_LISTS 2\nPOINTS 1\n0\nPOINTS 1\n-1\n", 6, EX_BAD_DATA,
         "Vertex index out of bounds: 4294967295 / 1"},
        {"PRIMITIVE_LISTS 1\nPOINTS 0\n", 0, 0, nullptr},
        {"PRIMITIVE_GROUPS 1\ng\nPRIMITIVE_LISTS 1\nPOINTS [0 1] 0\n", 4, EX_BAD_DATA,
         "Primitive group index out of bounds: 1 / 1"},
        {"VERTICES [v:1] 2\n0 [0:1]\n1 [1:0.5]\nVERTEX_GROUPS 1\na\n", 3, EX_BAD_DATA,
         "Vertex group index out of bounds: 1 / 1"},
        // Counts larger than the text holds allocate only what is there.
        {"VERTICES [v:4 n:3] 4000000000\n0 0 0 0 0 0 0\n", 3, EX_BAD_DATA, "Missing vertex"},
        {"VERTICES [v:4] 0\nPRIMITIVE_LISTS 1\nPOINTS 4294967295\n0\n", 3, EX_BAD_DATA,
         "Missing primitive list indices"},
        {"VERTICES [v:1] 1\n0\nPRIMITIVE_LISTS 1\nPOINTS 2000000000\n0 0\n0\n", 7, EX_BAD_DATA,
         "Missing primitive list indices"},
        {"VERTEX_GROUPS 4294967295\na\n", 3, EX_BAD_DATA, "Missing vertex group"},
        {"PRIMITIVE_LISTS 4294967295\nPOINTS 0\n", 3, EX_BAD_DATA, "Missing primitive list"},
    };
    for (const BadOvo &c : cases) {
        // A fresh counter for each case, with Parsed in an inner scope so that its disposal is
        // counted before the check.
        LiveBlocks blocks;
        {
            Parsed p(c.text);
            if (!c.cause) {
                EXPECT_FALSE(p.caught.raised) << c.text;
                continue;
            }
            EXPECT_EQ(p.caught.type, EX_BAD_DATA) << c.text;
            EXPECT_EQ(p.caught.message, "OVO parsing failed on line " + std::to_string(c.line)) << c.text;
            EXPECT_TRUE(p.caught.hasCause) << c.text;
            EXPECT_EQ(p.caught.causeType, c.causeType) << c.text;
            EXPECT_EQ(p.caught.cause, c.cause) << c.text;
        }
        EXPECT_EQ(blocks.live, 0) << c.text;
    }
}

// ovoNewL allocates and parses in one step. On failure it raises the same line message, restores
// the text and frees its allocation; on success the result is released through its d record.
TEST(OVO, GeneratedConstructor) {
    LiveBlocks blocks;
    Text bad("METADATA 1\nkey: value\nVERTICES [q:1] 1\n");
    Caught c = catchVorn([&] { ovoNewL(__func__, "test", __LINE__, bad.get()); });
    EXPECT_EQ(c.message, "OVO parsing failed on line 3");
    EXPECT_EQ(bad.str(), "METADATA 1\nkey: value\nVERTICES [q:1] 1\n");
    EXPECT_EQ(blocks.live, 0);

    Text good(CUBE_CORNER);
    OVO *o = ovoNewL(__func__, "test", __LINE__, good.get());
    EXPECT_EQ(o->vertexCount, 4u);
    dispose(&o->d);
    EXPECT_EQ(blocks.live, 0);
}
