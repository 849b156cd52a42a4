// The reflection runtime over the generated tables of the test deliverable (KIVT_ID) and
// over the library's own tables (VORN_ID).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Vorn/src/Kiv.h"
#include "Vorn/tests/fixture/KivFixture.h"
#include "Vorn/tests/fixture/KivFixtureB.h"

namespace {

// Variadic wrapper that hands kivGetPtrV a live va_list by address, so the walk advances the
// caller's list; reading one more int32_t afterwards shows how many arguments the walk consumed.
void *pathV(const KivDeclaration *d, void *object, ...) {
    va_list args;
    va_start(args, object);
    void *r = kivGetPtrV(d, object, &args);
    // A path that leads somewhere is consumed whole: the cursor stands at what follows it.
    int32_t after = va_arg(args, int32_t);
    va_end(args);
    // Only a successful path is checked, since a refused path may stop partway and leave the
    // cursor anywhere.
    if (r) {
        EXPECT_EQ(after, 12345);
    }
    return r;
}

struct PathCase {
    // -1 stops the walk at the current node; a path reaching a leaf member needs no -1. Examples:
    // {aux, -1} gives the whole array, {count} gives the member.
    std::vector<int32_t> path;  // ends with the identifiers actually needed
    ptrdiff_t offset;           // -1: null expected
};

}  // namespace

TEST(KivNavigation, PathsOfEveryMemberKind) {
    KivSample s{};
    auto *base = reinterpret_cast<char *>(&s);
    auto off = [&](const void *p) { return ptrdiff_t(static_cast<const char *>(p) - base); };
    // Only -1 stops a path: other negative indices and indices past the count are refused, grid is
    // 2 by 3 so [2][0] and [1][3] fail, and a pointer or a named record ends the path instead of
    // being entered.
    const std::vector<PathCase> cases = {
        {{-1}, 0},
        {{KIVT_ID_count}, off(&s.count)},
        {{KIVT_ID_0}, -1},                        // the placeholder is no member
        {{KIVT_ID_server}, -1},                   // a member of another record
        {{KIVT_ID_aux, -1}, off(&s.aux)},
        {{KIVT_ID_aux, 2}, off(&s.aux[2])},
        {{KIVT_ID_aux, 3}, off(&s.aux[3])},
        {{KIVT_ID_aux, 4}, -1},                   // past the end: refused
        {{KIVT_ID_aux, -2}, -1},
        {{KIVT_ID_aux, INT32_MIN}, -1},
        {{KIVT_ID_pos, -1}, off(&s.pos)},
        {{KIVT_ID_pos, KIVT_ID_y}, off(&s.pos.y)},
        {{KIVT_ID_pos, KIVT_ID_count}, -1},
        {{KIVT_ID_pos, KIVT_ID_grid, -1}, off(&s.pos.grid)},
        {{KIVT_ID_pos, KIVT_ID_grid, 1, -1}, off(&s.pos.grid[1])},
        {{KIVT_ID_pos, KIVT_ID_grid, 1, 2}, off(&s.pos.grid[1][2])},
        {{KIVT_ID_pos, KIVT_ID_grid, 2, 0}, -1},
        {{KIVT_ID_pos, KIVT_ID_grid, 1, 3}, -1},
        {{KIVT_ID_label}, off(&s.label)},         // a pointer is never followed
        {{KIVT_ID_corner}, off(&s.corner)},       // a named record is a leaf
        {{KIVT_ID_cells, 1, KIVT_ID_b}, off(&s.cells[1].b)},
        {{KIVT_ID_cells, 0, -1}, off(&s.cells[0])},
        {{KIVT_ID_cells, 2, KIVT_ID_a}, -1},
        {{KIVT_ID_cells, 1, KIVT_ID_x}, -1},
        {{KIVT_ID_weights}, off(&s.weights)},
        {{KIVT_ID_fixed}, off(&s.fixed)},
    };
    for (const PathCase &c : cases) {
        std::vector<int32_t> ids = c.path;
        // The sentinel sits after each path, so a walk that reads too far would see 12345 rather
        // than stray memory, and pathV expects to find it next.
        ids.push_back(12345);  // never read
        void *expected = c.offset < 0 ? nullptr : base + c.offset;
        SCOPED_TRACE(testing::PrintToString(c.path));
        // The array form is checked for every case; the separate-argument forms follow, chosen by
        // path length, with pathV skipped for four-element paths.
        EXPECT_EQ(kivGetPtrA(&KIV_STRUCT_KivSample, &s, ids.data()), expected);
        switch (c.path.size()) {
            case 1:
                EXPECT_EQ(kivGetPtr(&KIV_STRUCT_KivSample, &s, ids[0]), expected);
                EXPECT_EQ(pathV(&KIV_STRUCT_KivSample, &s, ids[0], 12345), expected);
                break;
            case 2:
                EXPECT_EQ(kivGetPtr(&KIV_STRUCT_KivSample, &s, ids[0], ids[1]), expected);
                EXPECT_EQ(pathV(&KIV_STRUCT_KivSample, &s, ids[0], ids[1], 12345), expected);
                break;
            case 3:
                EXPECT_EQ(kivGetPtr(&KIV_STRUCT_KivSample, &s, ids[0], ids[1], ids[2]), expected);
                EXPECT_EQ(pathV(&KIV_STRUCT_KivSample, &s, ids[0], ids[1], ids[2], 12345), expected);
                break;
            default:
                EXPECT_EQ(kivGetPtr(&KIV_STRUCT_KivSample, &s, ids[0], ids[1], ids[2], ids[3]), expected);
                break;
        }
    }
}

TEST(KivNavigation, OnlyRecordsAreNavigated) {
    KivPoint p{};
    EXPECT_EQ(kivGetPtr(&KIV_STRUCT_KivPoint, &p, KIVT_ID_y), &p.y);
    // One name, one identifier: x of KivPoint and x of KivSample's nested record.
    EXPECT_EQ(kivGetPtr(&KIV_STRUCT_KivPoint, &p, KIVT_ID_x), &p.x);
    // Functions, variables, enumerations and a null declaration are not navigated, even with a
    // path that only stops.
    EXPECT_EQ(kivGetPtr(&KIV_FUNC_kivFixtureInit, &p, -1), nullptr);
    EXPECT_EQ(kivGetPtr(&KIV_VAR_kivOrigin, &p, -1), nullptr);
    EXPECT_EQ(kivGetPtr(&KIV_TYPE_KivShape, &p, -1), nullptr);
    EXPECT_EQ(kivGetPtr(nullptr, &p, -1), nullptr);
    // Kind 1 is navigated like a record.
    KivDeclaration alt = KIV_STRUCT_KivPoint;
    alt.kind = KIV_DECL_STRUCT_ALT;
    EXPECT_EQ(kivGetPtr(&alt, &p, KIVT_ID_y), &p.y);
}

TEST(KivLookup, DeclarationsByExactName) {
    // Names are matched exactly and case-sensitively: tagged structs and enums keep their keyword,
    // while typedef names and variables are bare.
    EXPECT_EQ(kivtGetDeclaration("struct KivSample"), &KIV_STRUCT_KivSample);
    EXPECT_EQ(kivtGetDeclaration("enum KivMood"), &KIV_TYPE_KivMood);
    EXPECT_EQ(kivtGetDeclaration("KivShape"), &KIV_TYPE_KivShape);
    EXPECT_EQ(kivtGetDeclaration("kivOrigin"), &KIV_VAR_kivOrigin);
    EXPECT_EQ(kivtGetDeclaration("KivSample"), nullptr);
    EXPECT_EQ(kivtGetDeclaration("struct kivsample"), nullptr);
    EXPECT_EQ(kivtGetDeclaration("KivMood"), nullptr);
    EXPECT_EQ(kivtGetDeclaration(nullptr), nullptr);
    // A count of 0 searches nothing, even when the table holds the name.
    EXPECT_EQ(kivGetDeclarationExt(0, kivtDeclarations, "struct KivSample"), nullptr);
    // The first match in table order wins.
    KivDeclaration twin = KIV_STRUCT_KivPoint;
    const KivDeclaration *table[] = {&KIV_VAR_kivOrigin, &twin, &KIV_STRUCT_KivPoint};
    EXPECT_EQ(kivGetDeclarationExt(3, table, "struct KivPoint"), &twin);
}

// The bisected lookup answers what the walk answers: the first of equal names in table order,
// nothing for a missing name or a name that sorts before or after every entry, and entries
// without a name (or none at all) left out.
TEST(KivLookup, SortedLookupAgreesWithTheWalk) {
    // The table holds a null entry and an entry whose name was cleared, to check that both are
    // left out of the order.
    KivDeclaration twin = KIV_STRUCT_KivPoint, anonymous = KIV_VAR_kivOrigin;
    anonymous.name = nullptr;
    const KivDeclaration *table[] = {&KIV_VAR_kivOrigin, &twin,       nullptr,           &anonymous,
                                     &KIV_STRUCT_KivPoint, &KIV_TYPE_KivMood, &KIV_STRUCT_KivSample};
    uint32_t storage[7];
    // storage receives one slot per table entry; count is the named entries only: 7 minus the null
    // entry and the unnamed one gives 5.
    KivNameOrder order = kivNameOrderBuild(7, table, storage);
    EXPECT_EQ(order.count, 5u);
    // The probes cover present names, the empty string, names sorting before and after every
    // entry, and a prefix and an extension of a present name.
    for (const char *name : {"struct KivPoint", "kivOrigin", "enum KivMood", "struct KivSample", "", "A",
                             "zzz", "struct KivPoin", "struct KivPointy"})
        EXPECT_EQ(kivGetDeclarationSorted(&order, table, name), kivGetDeclarationExt(7, table, name)) << name;
    // twin comes before KIV_STRUCT_KivPoint in the table, so the sorted lookup must return the
    // earlier of equal names.
    EXPECT_EQ(kivGetDeclarationSorted(&order, table, "struct KivPoint"), &twin);
    EXPECT_EQ(kivGetDeclarationSorted(&order, table, nullptr), nullptr);
    // Building from 0 entries yields an order that finds nothing; storage is reused since nothing
    // is written to it.
    KivNameOrder empty = kivNameOrderBuild(0, table, storage);
    EXPECT_EQ(kivGetDeclarationSorted(&empty, table, "kivOrigin"), nullptr);
    // Every declaration of the registry is found as the walk finds it.
    for (uint32_t i = 0; i < kivtDeclarationsSize; i++)
        EXPECT_EQ(kivtGetDeclaration(kivtDeclarations[i]->name),
                  kivGetDeclarationExt(kivtDeclarationsSize, kivtDeclarations, kivtDeclarations[i]->name));
}

TEST(KivLookup, Attributes) {
    // A missing attribute gives null; names are case-sensitive, as "Sync" shows.
    EXPECT_EQ(kivGetAttribute(&KIV_STRUCT_KivPoint, "netAction"), nullptr);
    const KivAttribute *sync = kivGetAttribute(&KIV_STRUCT_KivNetSample, "sync");
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->valueCount, 0u);
    EXPECT_EQ(kivGetAttribute(&KIV_STRUCT_KivNetSample, "Sync"), nullptr);
    EXPECT_NE(kivGetAttribute(&KIV_FUNC_kivFixtureInit, "autoload"), nullptr);

    // Attribute values are pointer-sized: a function address survives whole.
    static_assert(sizeof(KivWord) == sizeof(void (*)()), "");
    const KivAttribute *action = kivGetAttribute(&KIV_STRUCT_KivNetSample, "netAction");
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(action->valueCount, 1u);
    // The action is stored as a thunk of the one type the action layer calls, a function of
    // the world and the payload's address, which hands the payload to the action as its own
    // record.
    auto fn = reinterpret_cast<void (*)(void *, void *)>(action->values[0].fn);
    // The stored value is a thunk, not the action's own address.
    EXPECT_NE(reinterpret_cast<void (*)()>(fn), reinterpret_cast<void (*)()>(&kivFixtureAction));
    KivNetSample msg{7, 1};
    // A null world suffices for this fixture action; the payload comes back with delta set to 2.
    fn(nullptr, &msg);
    EXPECT_EQ(msg.delta, 2);
    // kivErrVal carries an integer value, read through the i field.
    EXPECT_EQ(kivGetAttribute(&KIV_FUNC_kivFixtureRead, "kivErrVal")->values[0].i, 42);

    // The identifier enumerations carry idLookup.
    const KivAttribute *lookup = kivGetAttribute(&KIV_TYPE_KIVT_ID, "idLookup");
    ASSERT_NE(lookup, nullptr);
    // Each identifier enumeration names its deliverable's lookup function, so a caller holding
    // only the descriptor can map names to identifiers.
    EXPECT_EQ(reinterpret_cast<int32_t (*)(const char *)>(lookup->values[0].fn), &kivtGetIdentifier);
    lookup = kivGetAttribute(&KIV_TYPE_VORN_ID, "idLookup");
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(const char *)>(lookup->values[0].fn), &vornGetIdentifier);
}

TEST(KivEnum, GeneratedFunctions) {
    // Declaration order SHAPE_ROUND = 3, SHAPE_SQUARE = 1, SHAPE_CIRCLE = 3, SHAPE_LAST = 7.
    EXPECT_EQ(kivIndex_KivShape(3), 0);
    EXPECT_EQ(kivIndex_KivShape(1), 1);
    EXPECT_EQ(kivIndex_KivShape(7), 3);
    EXPECT_EQ(kivIndex_KivShape(2), -1);
    EXPECT_STREQ(kivStr_KivShape(3), "SHAPE_ROUND");
    EXPECT_STREQ(kivStr_KivShape(7), "SHAPE_LAST");
    // An unknown value prints as "Invalid " plus the type name, which keeps the enum keyword for a
    // tag-only enumeration.
    EXPECT_STREQ(kivStr_KivShape(0), "Invalid KivShape");
    EXPECT_EQ(kivOrd_KivShape("SHAPE_CIRCLE"), 3);
    EXPECT_EQ(kivOrd_KivShape("SHAPE_SQUARE"), 1);
    // kivOrd is case-sensitive and gives 0 for an unknown or null name here.
    EXPECT_EQ(kivOrd_KivShape("shape_square"), 0);
    EXPECT_EQ(kivOrd_KivShape(nullptr), 0);
    // kivAttr takes a value, not a position, and gives null for a value no enumerator has.
    EXPECT_STREQ(kivAttr_KivShape(1)->name, "SHAPE_SQUARE");
    EXPECT_EQ(kivAttr_KivShape(4), nullptr);

    // A tag-only enumeration with kivErrVal.
    EXPECT_STREQ(kivStr_KivMood(4), "Invalid enum KivMood");
    EXPECT_EQ(kivOrd_KivMood("MOOD_ANGRY"), 5);
    EXPECT_EQ(kivOrd_KivMood("MOOD_CALM"), 0);
    EXPECT_EQ(kivOrd_KivMood("MOOD_SAD"), -1);

    // Extra columns.
    const KivValue_KivTint *green = kivAttr_KivTint(TINT_GREEN);
    ASSERT_NE(green, nullptr);
    EXPECT_EQ(green->head.value, 0x11);
    EXPECT_STREQ(green->head.name, "TINT_GREEN");
    EXPECT_EQ(green->components, 2);
    EXPECT_STREQ(green->label, "green, \"bright\"");
    EXPECT_EQ(kivAttr_KivTint(0), nullptr);

    // The descriptor is the declaration.
    const KivDeclaration &d = KIV_TYPE_KivTint;
    EXPECT_EQ(d.kind, KIV_DECL_ENUM);
    EXPECT_STREQ(d.name, "KivTint");
    ASSERT_EQ(d.as.enumeration.valueCount, 2u);
    // The descriptor's value list points into the column records, so both views share one row per
    // enumerator.
    EXPECT_EQ(d.as.enumeration.values[1], &green->head);
    EXPECT_EQ(d.as.enumeration.str, &kivStr_KivTint);
    EXPECT_EQ(d.as.enumeration.ord, &kivOrd_KivTint);
    EXPECT_EQ(d.as.enumeration.index, &kivIndex_KivTint);
}

TEST(KivTables, NodeShapes) {
    const KivDeclaration &d = KIV_STRUCT_KivSample;
    EXPECT_EQ(d.kind, KIV_DECL_STRUCT);
    // A record body is a body node whose member count is read with kivNodeCount and whose members
    // follow it.
    EXPECT_EQ(d.as.record.size, sizeof(KivSample));
    const KivNode *body = d.as.record.body;
    ASSERT_EQ(body->kind, KIV_NODE_BODY);
    ASSERT_EQ(kivNodeCount(body), 8u);
    const KivNode *m = kivNodeMembers(body);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < 8; i++) {
        EXPECT_EQ(m[i].kind, KIV_NODE_MEMBER);
        EXPECT_NE(m[i].fourth.str, nullptr);
        // Each member carries its declaration text in fourth.str and an identifier equal to the
        // lookup of its name.
        EXPECT_EQ(kivNodeId(&m[i]), kivtGetIdentifier(kivNodeName(&m[i])));
        names.push_back(kivNodeName(&m[i]));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"count", "aux", "pos", "label", "corner", "cells", "weights", "fixed"}));
    EXPECT_STREQ(m[1].fourth.str, "uint8_t aux[4]");
    const KivNode *aux = m[1].child;
    EXPECT_EQ(aux->kind, KIV_NODE_ARRAY);
    // An array node holds its count in first.u and its element type as child; a two-dimensional
    // array nests one array node in another, outer count first.
    EXPECT_EQ(aux->first.u, 4u);
    EXPECT_STREQ(kivNodeName(aux->child), "uint8_t");
    const KivNode *pos = m[2].child;
    EXPECT_EQ(pos->kind, KIV_NODE_BODY);
    EXPECT_EQ(kivNodeCount(pos), 3u);
    const KivNode *grid = kivNodeMembers(pos)[2].child;
    EXPECT_EQ(grid->first.u, 2u);
    EXPECT_EQ(grid->child->kind, KIV_NODE_ARRAY);
    EXPECT_EQ(grid->child->first.u, 3u);
    const KivNode *label = m[3].child;
    EXPECT_EQ(label->kind, KIV_NODE_POINTER);
    // A pointer node's child is the pointed-to type, carrying its const qualifier; a named record
    // member is a leaf marked KIV_QUAL_STRUCT.
    EXPECT_EQ(label->child->qualifiers, KIV_QUAL_CONST);
    EXPECT_STREQ(kivNodeName(label->child), "char");
    EXPECT_EQ(m[4].child->qualifiers, KIV_QUAL_STRUCT);
    EXPECT_STREQ(kivNodeName(m[4].child), "KivPoint");

    // bool is recorded as _Bool.
    EXPECT_STREQ(kivNodeName(kivNodeMembers(KIV_STRUCT_ConfigSample.as.record.body)[1].child), "_Bool");

    // A function: its parameters, the list as written and the return type.
    const KivNode *fn = KIV_FUNC_kivFixtureInit.as.function.type;
    // A function node counts its parameters, keeps the parameter list as written in third.str and
    // holds the return type as child.
    EXPECT_EQ(fn->kind, KIV_NODE_FUNCTION);
    EXPECT_EQ(kivNodeCount(fn), 1u);
    EXPECT_STREQ(fn->third.str, "(Disposable *mainDisp)");
    EXPECT_STREQ(kivNodeName(&kivNodeMembers(fn)[0]), "mainDisp");
    EXPECT_EQ(kivNodeId(&kivNodeMembers(fn)[0]), KIVT_ID_mainDisp);
    EXPECT_STREQ(kivNodeName(fn->child), "void");
    EXPECT_EQ(KIV_FUNC_kivFixtureInit.as.function.address, reinterpret_cast<void (*)()>(&kivFixtureInit));
    EXPECT_STREQ(KIV_FUNC_kivFixtureRead.as.function.type->third.str,
                 "(struct KivPoint *into, int32_t x, const char *const label[2])");

    // Variables: a kind-4 node naming them, the shallow flag, the address.
    const KivNode *set = KIV_VAR_kivSampleSet.as.variable.type;
    // A variable is described by a member node with third.u as the shallow flag (1 here, 0 for
    // kivOrigin) and no declaration text, unlike record members.
    EXPECT_EQ(set->kind, KIV_NODE_MEMBER);
    EXPECT_EQ(kivNodeId(set), KIVT_ID_kivSampleSet);
    EXPECT_EQ(set->third.u, 1u);
    EXPECT_EQ(set->fourth.str, nullptr);
    EXPECT_EQ(KIV_VAR_kivSampleSet.as.variable.address, &kivSampleSet);
    const KivNode *origin = KIV_VAR_kivOrigin.as.variable.type;
    EXPECT_EQ(origin->third.u, 0u);
    EXPECT_EQ(origin->child->qualifiers, KIV_QUAL_CONST);
    const KivNode *table = KIV_VAR_kivTable.as.variable.type->child;
    EXPECT_EQ(table->kind, KIV_NODE_ARRAY);
    EXPECT_EQ(table->first.u, 3u);
    EXPECT_STREQ(kivNodeName(table->child), "int32_t");
}

TEST(KivRegistry, FixedListedOrder) {
    std::vector<std::string> names;
    // The registry lists module after module, each in source order, since the fixture list has no
    // entry lines.
    for (uint32_t i = 0; i < kivtDeclarationsSize; i++) names.push_back(kivtDeclarations[i]->name);
    const std::vector<std::string> expected = {
        // module KivFixture, in source order
        "struct KivPoint", "struct KivSample", "KivShape", "enum KivMood", "KivTint", "struct KivNetSample",
        "kivFixtureInit", "kivFixtureRead", "kivSampleSet", "kivOrigin", "kivTable",
        // module KivFixtureB
        "struct ConfigSample", "struct ConfigArray", "struct ConfigPointer", "struct ConfigPointer2",
        "struct ConfigShort", "struct ConfigNested", "alpha"};
    EXPECT_EQ(names, expected);

    std::vector<std::string> autoload;
    for (uint32_t i = 0; i < kivtDeclarationsSize; i++)
        if (kivGetAttribute(kivtDeclarations[i], "autoload")) autoload.push_back(kivtDeclarations[i]->name);
    EXPECT_EQ(autoload, std::vector<std::string>{"kivFixtureInit"});
}

TEST(KivIdentifiers, NumberedInByteOrderAcrossModules) {
    // The identifier enumeration is itself a declaration: value equals position, and names after
    // the placeholder are in strcmp order of their bare form.
    const KivEnumInfo &ids = KIV_TYPE_KIVT_ID.as.enumeration;
    EXPECT_STREQ(KIV_TYPE_KIVT_ID.name, "KIVT_ID");
    ASSERT_GT(ids.valueCount, 2u);
    EXPECT_STREQ(ids.values[0]->name, "KIVT_ID_0");
    for (uint32_t v = 0; v < ids.valueCount; v++) {
        EXPECT_EQ(ids.values[v]->value, int32_t(v));
        EXPECT_EQ(kivIndex_KIVT_ID(int32_t(v)), int32_t(v));
        EXPECT_STREQ(kivStr_KIVT_ID(int32_t(v)), ids.values[v]->name);
        EXPECT_EQ(kivOrd_KIVT_ID(ids.values[v]->name), int32_t(v));
        if (v == 0) continue;
        // Skipping 8 characters drops the "KIVT_ID_" prefix to get the bare name.
        const char *bare = ids.values[v]->name + 8;
        EXPECT_EQ(kivtGetIdentifier(bare), int32_t(v)) << bare;
        // The ordering is checked from identifier 2 on, so the placeholder's name is never
        // compared.
        if (v > 1) {
            EXPECT_LT(std::strcmp(ids.values[v - 1]->name + 8, bare), 0) << bare;
        }
    }
    // alpha (a function of the second module) sorts between a and aux of the first.
    EXPECT_EQ(KIVT_ID_a, 1);
    EXPECT_EQ(KIVT_ID_alpha, 2);
    EXPECT_EQ(KIVT_ID_aux, 3);
    EXPECT_EQ(kivtGetIdentifier("alpha"), KIVT_ID_alpha);
    // kivtGetIdentifier takes bare names and kivOrd takes prefixed ones; each gives 0 for the
    // other's form.
    EXPECT_EQ(kivtGetIdentifier("KIVT_ID_alpha"), 0);
    EXPECT_EQ(kivOrd_KIVT_ID("alpha"), 0);
    EXPECT_EQ(kivOrd_KIVT_ID("KIVT_ID_alpha"), KIVT_ID_alpha);
    EXPECT_EQ(kivtGetIdentifier("0"), 0);
    EXPECT_EQ(kivtGetIdentifier(""), 0);
    EXPECT_EQ(kivtGetIdentifier(nullptr), 0);
    int32_t n = int32_t(ids.valueCount);
    // Position n is one past the last value, so each function treats it as out of range.
    EXPECT_STREQ(kivStr_KIVT_ID(n), "Invalid KIVT_ID");
    EXPECT_EQ(kivIndex_KIVT_ID(-1), -1);
    EXPECT_EQ(kivIndex_KIVT_ID(n), -1);
    EXPECT_EQ(kivAttr_KIVT_ID(n), nullptr);
    EXPECT_EQ(kivAttr_KIVT_ID(n - 1), ids.values[n - 1]);
    // Attribute names and enumerators are no identifiers; function names are.
    EXPECT_EQ(kivtGetIdentifier("netAction"), 0);
    EXPECT_EQ(kivtGetIdentifier("SHAPE_ROUND"), 0);
    EXPECT_NE(kivtGetIdentifier("kivFixtureRead"), 0);
    EXPECT_NE(kivtGetIdentifier("into"), 0);
}

TEST(KivLibrary, VornTables) {
    // The library's identifier enumeration holds only the placeholder, so every other value is
    // invalid and every name lookup gives 0.
    EXPECT_STREQ(kivStr_VORN_ID(0), "VORN_ID_0");
    EXPECT_STREQ(kivStr_VORN_ID(1), "Invalid VORN_ID");
    EXPECT_EQ(kivIndex_VORN_ID(0), 0);
    EXPECT_EQ(kivIndex_VORN_ID(1), -1);
    EXPECT_EQ(kivOrd_VORN_ID("VORN_ID_0"), 0);
    EXPECT_EQ(kivOrd_VORN_ID("x"), 0);
    EXPECT_EQ(vornGetIdentifier("anything"), 0);
    const KivEnumValue *zero = kivAttr_VORN_ID(0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->value, 0);
    EXPECT_STREQ(zero->name, "VORN_ID_0");
    EXPECT_EQ(kivAttr_VORN_ID(5), nullptr);
    EXPECT_EQ(KIV_TYPE_VORN_ID.kind, KIV_DECL_ENUM);
    EXPECT_EQ(KIV_TYPE_VORN_ID.as.enumeration.valueCount, 1u);
    // Its one attribute is idLookup.
    EXPECT_EQ(KIV_TYPE_VORN_ID.attributeCount, 1u);
    // The identifier enumeration is not in the registry.
    EXPECT_EQ(vornGetDeclaration("VORN_ID"), nullptr);

    // The library's registry: its enumeration descriptors in their fixed order.
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"AudioEncoding", 5}, {"DataType", 12}, {"PrimitiveType", 10}, {"TexTarget", 2},
        {"TexelFormat", 7},   {"SizedFormat", 32}, {"TexWrap", 2},     {"MinFilter", 6},
        {"MagFilter", 2},     {"VertexAttribute", 5}};
    // The library's registry is its enumeration descriptors alone, in this fixed order, with these
    // value counts and no attributes.
    ASSERT_EQ(vornDeclarationsSize, expected.size());
    for (uint32_t i = 0; i < vornDeclarationsSize; i++) {
        const KivDeclaration *d = vornDeclarations[i];
        EXPECT_EQ(d->name, expected[i].first);
        EXPECT_EQ(d->kind, KIV_DECL_ENUM) << d->name;
        EXPECT_EQ(d->as.enumeration.valueCount, expected[i].second) << d->name;
        EXPECT_EQ(d->attributeCount, 0u) << d->name;
        EXPECT_EQ(vornGetDeclaration(d->name), d);
    }
    // The array carries a null after its last entry, beyond vornDeclarationsSize.
    EXPECT_EQ(vornDeclarations[vornDeclarationsSize], nullptr);
}

// The tables of the test deliverable, compiled into this program.
#include "Vorn/tests/fixture/KivFixture.kiv"
#include "Vorn/tests/fixture/KivFixtureB.kiv"
#include "Vorn/tests/fixture/KivTest.kiv"
