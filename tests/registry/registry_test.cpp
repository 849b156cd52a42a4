/*
 * Checks the game's reflection registry against the reference tables in RegistryReference.h. The
 * null-terminated cgvDeclarations array must hold a subset of EXPECTED_DECLARATIONS, in the same
 * order, with matching kinds, attributes and shapes. The CGV_ID enumeration must list the game's
 * identifier names in byte order, and each name must round-trip through the lookup functions.
 * Those identifiers must cover exactly the names of the reflected members, parameters, variables
 * and functions. The CGVOptions navigator must map identifiers to field addresses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Vorn/src/Kiv.h"
#include "src/CGVId.h"
#include "src/Options.h"
#include "tests/registry/RegistryReference.h"

namespace {

// The ratio of sizeof values counts the elements of the reference arrays; it holds only for true
// arrays, not pointers.
constexpr size_t EXPECTED_COUNT = sizeof EXPECTED_DECLARATIONS / sizeof EXPECTED_DECLARATIONS[0];
constexpr size_t EXPECTED_IDS = sizeof EXPECTED_IDENTIFIERS / sizeof EXPECTED_IDENTIFIERS[0];
// Every module present: 863 names after CGV_ID_0, the last of them (zlotnik) 863.
static_assert(EXPECTED_IDS == 863, "the identifier names of the whole game");

// Copies the cgvDeclarationsSize entries, leaving out the null that follows them.
std::vector<const KivDeclaration *> registry() {
    return std::vector<const KivDeclaration *>(cgvDeclarations, cgvDeclarations + cgvDeclarationsSize);
}

// Linear search of the reference by exact name; nullptr when the name is not listed.
const ExpectedDeclaration *expected(const char *name) {
    for (const ExpectedDeclaration &e : EXPECTED_DECLARATIONS)
        if (std::strcmp(e.name, name) == 0) return &e;
    return nullptr;
}

// The same search, returning the position, or SIZE_MAX when the name is absent.
size_t expectedIndex(const char *name) {
    for (size_t i = 0; i < EXPECTED_COUNT; i++)
        if (std::strcmp(EXPECTED_DECLARATIONS[i].name, name) == 0) return i;
    return SIZE_MAX;
}

// Every name that must have an identifier: members (also of nested records), parameters,
// variables and function names.
void collectNames(const KivNode *node, std::set<std::string> &names) {
    // A null child ends the descent, for example a member with no type node below it.
    if (!node) return;
    // Body and function nodes list named members: fields, or parameters. Each name is recorded,
    // and its stored identifier must equal the lookup of that name. The walk then descends into
    // the member's type, which finds the members of nested records.
    if (node->kind == KIV_NODE_BODY || node->kind == KIV_NODE_FUNCTION) {
        for (uint32_t i = 0; i < kivNodeCount(node); i++) {
            const KivNode *m = &kivNodeMembers(node)[i];
            names.insert(kivNodeName(m));
            EXPECT_EQ(kivNodeId(m), cgvGetIdentifier(kivNodeName(m))) << kivNodeName(m);
            collectNames(m->child, names);
        }
    }
    // Function (through its return type), pointer, array and member nodes carry no names of their
    // own here and pass the walk on to their child.
    if (node->kind == KIV_NODE_FUNCTION || node->kind == KIV_NODE_POINTER || node->kind == KIV_NODE_ARRAY ||
        node->kind == KIV_NODE_MEMBER)
        collectNames(node->child, names);
}

}  // namespace

// The registry may hold fewer declarations than the reference's 261, but never more. Each index in
// the reference must be greater than the one before it, so a swap or a repeat fails.
TEST(Registry, DeclarationsFollowTheFixedListInOrder) {
    ASSERT_EQ(EXPECTED_COUNT, 261u);
    std::vector<const KivDeclaration *> reg = registry();
    ASSERT_LE(reg.size(), EXPECTED_COUNT);
    // The array carries a null terminator just past its last declaration.
    EXPECT_EQ(cgvDeclarations[cgvDeclarationsSize], nullptr);
    size_t last = 0;
    bool first = true;
    std::set<std::string> seen;
    for (const KivDeclaration *d : reg) {
        ASSERT_NE(d, nullptr);
        const ExpectedDeclaration *e = expected(d->name);
        ASSERT_NE(e, nullptr) << "not a declaration of the game: " << d->name;
        EXPECT_TRUE(seen.insert(d->name).second) << d->name;
        size_t at = expectedIndex(d->name);
        if (!first) {
            EXPECT_GT(at, last) << d->name << " is out of order";
        }
        first = false;
        last = at;

        EXPECT_EQ(d->kind, e->kind) << d->name;
        // An empty reference attribute means none at all; otherwise there is exactly one. A
        // reference written "name()" means the attribute is called "name" and carries one non-null
        // function value, while a plain "autoload" carries no value.
        if (e->attribute[0] == 0) {
            EXPECT_EQ(d->attributeCount, 0u) << d->name;
        } else {
            ASSERT_EQ(d->attributeCount, 1u) << d->name;
            std::string want = e->attribute;
            bool withValue = want.size() > 2 && want.compare(want.size() - 2, 2, "()") == 0;
            if (withValue) want.resize(want.size() - 2);
            EXPECT_EQ(std::string(d->attributes[0].name), want) << d->name;
            EXPECT_EQ(d->attributes[0].valueCount, withValue ? 1u : 0u) << d->name;
            if (withValue) {
                EXPECT_NE(d->attributes[0].values[0].fn, nullptr) << d->name;
            }
        }
        // For enumerations, the value counts must also match.
        if (d->kind == KIV_DECL_ENUM) {
            EXPECT_EQ(d->as.enumeration.valueCount, e->valueCount) << d->name;
        }
    }
}

TEST(Registry, ShapesByKind) {
    for (const KivDeclaration *d : registry()) {
        const ExpectedDeclaration *e = expected(d->name);
        ASSERT_NE(e, nullptr) << d->name;
        switch (d->kind) {
            case KIV_DECL_STRUCT:
                EXPECT_EQ(std::strncmp(d->name, "struct ", 7), 0) << d->name;
                EXPECT_EQ(d->as.record.body->kind, KIV_NODE_BODY) << d->name;
                EXPECT_NE(d->as.record.navigator, nullptr) << d->name;
                EXPECT_GT(d->as.record.size, 0u) << d->name;
                break;
            case KIV_DECL_ENUM:
                EXPECT_NE(d->as.enumeration.str, nullptr) << d->name;
                break;
            // Autoload functions must take exactly one parameter, mainDisp, a pointer to
            // Disposable, and return void.
            case KIV_DECL_FUNCTION: {
                const KivNode *fn = d->as.function.type;
                EXPECT_EQ(fn->kind, KIV_NODE_FUNCTION) << d->name;
                EXPECT_NE(d->as.function.address, nullptr) << d->name;
                if (std::strcmp(e->attribute, "autoload") == 0) {
                    // Called once at start-up with the root Disposable.
                    ASSERT_EQ(kivNodeCount(fn), 1u) << d->name;
                    const KivNode *p = &kivNodeMembers(fn)[0];
                    EXPECT_STREQ(kivNodeName(p), "mainDisp");
                    ASSERT_EQ(p->child->kind, KIV_NODE_POINTER);
                    EXPECT_STREQ(kivNodeName(p->child->child), "Disposable");
                    EXPECT_STREQ(kivNodeName(fn->child), "void");
                }
                break;
            }
            case KIV_DECL_VARIABLE: {
                const KivNode *v = d->as.variable.type;
                EXPECT_EQ(v->kind, KIV_NODE_MEMBER) << d->name;
                EXPECT_STREQ(kivNodeName(v), d->name);
                EXPECT_NE(d->as.variable.address, nullptr) << d->name;
                ASSERT_NE(v->child, nullptr) << d->name;
                EXPECT_STREQ(kivNodeName(v->child), e->typeName) << d->name;
                EXPECT_EQ(v->third.u, std::strcmp(e->attribute, "shallow") == 0 ? 1u : 0u) << d->name;
                break;
            }
            default:
                ADD_FAILURE() << d->name << " has kind " << d->kind;
        }
    }
}

// Lookup is exact and case-sensitive: the bare type name, the upper-case form and the empty string
// all miss. Every registry name finds its own declaration.
TEST(Registry, LookupByExactName) {
    const KivDeclaration *options = cgvGetDeclaration("struct CGVOptions");
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options, &KIV_STRUCT_CGVOptions);
    const KivDeclaration *variable = cgvGetDeclaration("cgvOptions");
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(variable->as.variable.address, &cgvOptions);
    EXPECT_EQ(cgvGetDeclaration("CGVOptions"), nullptr);
    EXPECT_EQ(cgvGetDeclaration("STRUCT CGVOPTIONS"), nullptr);
    EXPECT_EQ(cgvGetDeclaration(""), nullptr);
    for (const KivDeclaration *d : registry()) EXPECT_EQ(cgvGetDeclaration(d->name), d);
}

// Start-up calls the autoload functions in registry order.
TEST(Registry, AutoloadWalkOrder) {
    // The fixed list is filtered down to the names the registry has, so absent modules drop out of
    // both sides and do not fail; cgvNetMessageTablesInit, though, must be present.
    static const char *const ORDER[] = {"cgvMapTablesInit", "cgvNetColorTableInit", "cgvNetMessageTablesInit",
                                        "allCardsInit",     "importTablesInit",     "allContractsInit",
                                        "houseColorInit"};
    std::vector<std::string> walked, want;
    for (const KivDeclaration *d : registry())
        if (kivGetAttribute(d, "autoload")) walked.push_back(d->name);
    for (const char *name : ORDER)
        if (cgvGetDeclaration(name)) want.push_back(name);
    EXPECT_EQ(walked, want);
    EXPECT_NE(std::find(walked.begin(), walked.end(), "cgvNetMessageTablesInit"), walked.end());
}

// Value 0, CGV_ID_0, is what the lookups return on a miss, so at most 864 values stand for the 863
// names. The enumeration points its idLookup attribute at cgvGetIdentifier and is itself not in
// the registry.
TEST(Registry, IdentifiersFollowByteOrderAndRoundTrip) {
    const KivEnumInfo &ids = KIV_TYPE_CGV_ID.as.enumeration;
    ASSERT_GE(ids.valueCount, 1u);
    ASSERT_LE(ids.valueCount, EXPECTED_IDS + 1);
    EXPECT_STREQ(KIV_TYPE_CGV_ID.name, "CGV_ID");
    EXPECT_EQ(KIV_TYPE_CGV_ID.kind, KIV_DECL_ENUM);
    const KivAttribute *lookup = kivGetAttribute(&KIV_TYPE_CGV_ID, "idLookup");
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(lookup->values[0].fn, reinterpret_cast<void (*)()>(&cgvGetIdentifier));
    EXPECT_EQ(cgvGetDeclaration("CGV_ID"), nullptr);

    int32_t n = int32_t(ids.valueCount);
    EXPECT_STREQ(kivStr_CGV_ID(0), "CGV_ID_0");
    EXPECT_EQ(kivOrd_CGV_ID("CGV_ID_0"), 0);
    std::set<std::string> known(EXPECTED_IDENTIFIERS, EXPECTED_IDENTIFIERS + EXPECTED_IDS);
    std::string previous;
    // For each value from 1: the record holds v, its name is "CGV_ID_" plus a known bare name, the
    // bare names rise strictly in byte order, and all four functions round-trip. kivOrd takes the
    // full name and cgvGetIdentifier the bare one; each returns 0 when given the other's form.
    for (int32_t v = 1; v < n; v++) {
        const KivEnumValue *rec = kivAttr_CGV_ID(v);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->value, v);
        ASSERT_EQ(std::strncmp(rec->name, "CGV_ID_", 7), 0) << rec->name;
        std::string bare = rec->name + 7;
        EXPECT_TRUE(known.count(bare)) << "not an identifier of the game: " << bare;
        if (v > 1) {
            EXPECT_LT(previous, bare) << "byte order";  // std::string compares bytes unsigned
        }
        previous = bare;
        EXPECT_STREQ(kivStr_CGV_ID(v), rec->name);
        EXPECT_EQ(kivIndex_CGV_ID(v), v);
        EXPECT_EQ(cgvGetIdentifier(bare.c_str()), v);
        EXPECT_EQ(kivOrd_CGV_ID(rec->name), v);
        EXPECT_EQ(kivOrd_CGV_ID(bare.c_str()), 0) << "the ordinal takes the full name";
        EXPECT_EQ(cgvGetIdentifier(rec->name), 0) << "the lookup takes the bare name";
    }
    // Out-of-range values, n and -1, give index -1, the "Invalid CGV_ID" string and no record.
    EXPECT_EQ(kivIndex_CGV_ID(n), -1);
    EXPECT_EQ(kivIndex_CGV_ID(-1), -1);
    EXPECT_STREQ(kivStr_CGV_ID(n), "Invalid CGV_ID");
    EXPECT_STREQ(kivStr_CGV_ID(-1), "Invalid CGV_ID");
    EXPECT_EQ(kivAttr_CGV_ID(n), nullptr);
    EXPECT_EQ(cgvGetIdentifier("0"), 0);
    EXPECT_EQ(cgvGetIdentifier("nonexistentName"), 0);
    EXPECT_EQ(cgvGetIdentifier(""), 0);

    EXPECT_EQ(cgvGetIdentifier("uiScale"), CGV_ID_uiScale);
    EXPECT_EQ(kivOrd_CGV_ID("CGV_ID_uiScale"), CGV_ID_uiScale);
}

// The identifiers are exactly the names of the registry's members, parameters, variables and
// functions: none missing, none left over.
TEST(Registry, IdentifiersNameEveryReflectedName) {
    // A set, so a name shared by several members counts once. With the +1 for CGV_ID_0, equal
    // counts plus a nonzero identifier for every name mean no identifier goes unused.
    std::set<std::string> names;
    for (const KivDeclaration *d : registry()) {
        switch (d->kind) {
            case KIV_DECL_STRUCT:
                collectNames(d->as.record.body, names);
                break;
            case KIV_DECL_FUNCTION:
                names.insert(d->name);
                collectNames(d->as.function.type, names);
                break;
            case KIV_DECL_VARIABLE:
                names.insert(d->name);
                // Checked here because collectNames compares identifiers only for members inside
                // bodies and functions.
                EXPECT_EQ(kivNodeId(d->as.variable.type), cgvGetIdentifier(d->name)) << d->name;
                collectNames(d->as.variable.type->child, names);
                break;
            default:
                break;
        }
    }
    EXPECT_EQ(names.size() + 1, KIV_TYPE_CGV_ID.as.enumeration.valueCount);
    for (const std::string &name : names) EXPECT_NE(cgvGetIdentifier(name.c_str()), 0) << name;
}

// The navigator returns the struct itself for -1 and a field's address for that field's
// identifier. It returns null for 0 and for an identifier that names no field of CGVOptions, such
// as joinerID. The body then lists all 15 fields in declaration order.
TEST(Registry, OptionsNavigator) {
    CGVOptions o;
    EXPECT_EQ(kivGetPtr(&KIV_STRUCT_CGVOptions, &o, -1), &o);
    EXPECT_EQ(kivGetPtr(&KIV_STRUCT_CGVOptions, &o, int32_t(CGV_ID_uiScale)), &o.uiScale);
    EXPECT_EQ(kivGetPtr(&KIV_STRUCT_CGVOptions, &o, int32_t(CGV_ID_serverInitial1)), &o.serverInitial1);
    EXPECT_EQ(kivGetPtr(&KIV_STRUCT_CGVOptions, &o, int32_t(CGV_ID_internetServer)), &o.internetServer);
    EXPECT_EQ(kivGetPtr(&KIV_STRUCT_CGVOptions, &o, 0), nullptr);
    EXPECT_EQ(kivGetPtr(&KIV_STRUCT_CGVOptions, &o, int32_t(CGV_ID_joinerID)), nullptr);

    static const char *const FIELDS[] = {"uiScale",     "vsync",        "fullscreen",     "antialiasing",
                                         "sfxVolume",   "musicVolume",  "internetServer", "serverPort",
                                         "hostAnnounce", "hostPort",    "hostLatency",    "hostPasscode",
                                         "preferredColor", "serverInitial0", "serverInitial1"};
    const KivNode *body = KIV_STRUCT_CGVOptions.as.record.body;
    ASSERT_EQ(kivNodeCount(body), 15u);
    for (uint32_t i = 0; i < 15; i++) EXPECT_STREQ(kivNodeName(&kivNodeMembers(body)[i]), FIELDS[i]);
}
