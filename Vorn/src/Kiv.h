#pragma once
// Reflection runtime: the constant tables that describe a module's records, enumerations,
// functions and variables, and the functions that read them.
//
// The tables are written by the generator (tools/kivgen) from annotated declarations into
// a `.kiv` file beside the module's source, which the module's .cpp includes after its
// reflected definitions. Each deliverable (the library, the game program) gathers its
// declarations into one registry, a table of declaration pointers in a fixed, listed
// order, and owns one identifier enumeration (VORN_ID here, CGV_ID in the game) whose
// values name every member, parameter, variable and function of that deliverable.
//
// Annotations: the macros below expand to nothing for the compiler; the generator reads
// them. See tools/kivgen/kivgen.cpp for the full form.
//     KIV() struct Rec { int32_t a; uint8_t aux[4]; struct { float x; } pos; };
//     KIV(autoload) void fooInit(Disposable *mainDisp);
//     KIV(netAction(netFoo)) struct NetFoo { uint32_t id; };   // void netFoo(World *, NetFoo *)
//     KIV() typedef enum { FOO_A = 1 KIV_COLS(3), FOO_B KIV_COLS(4) } Foo;
//
// Nothing here raises or allocates; every miss is a result (null, -1, 0 or "Invalid ...").
// All tables are constant; any thread may read them.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#define KIV(...)
#define KIV_COLS(...)

struct KivNode;
struct KivDeclaration;

// One pointer-sized word of a type node or of an attribute's values. Which member is
// meaningful follows from the node kind or the attribute's name.
union KivWord {
    intptr_t i;
    uintptr_t u;
    const char *str;
    const void *ptr;
    const KivNode *nodes;
    void (*fn)();
};
static_assert(sizeof(KivWord) == sizeof(void *), "a word is as wide as a pointer");

enum : uint32_t {
    KIV_DECL_STRUCT = 0,
    KIV_DECL_STRUCT_ALT = 1,  // navigated like 0; never emitted
    KIV_DECL_ENUM = 2,
    KIV_DECL_FUNCTION = 3,
    KIV_DECL_VARIABLE = 4,
};

enum : uint32_t {
    KIV_NODE_POINTER = 0,   // child: the pointed-to type
    KIV_NODE_ARRAY = 1,     // first.u: element count; child: the element type
    KIV_NODE_BODY = 2,      // first.u: member count; second.nodes: the member nodes
    KIV_NODE_NAMED = 3,     // first.str: the type's name
    KIV_NODE_MEMBER = 4,    // first.str: name; second.i: identifier; third.u: shallow flag;
                            // fourth.str: the declaration as written (null for a variable)
    KIV_NODE_FUNCTION = 6,  // first.u: parameter count; second.nodes: the parameter nodes;
                            // third.str: the parameter list as written; child: return type
};

enum : uint32_t {
    KIV_QUAL_STRUCT = 0x2,  // written with the word struct
    KIV_QUAL_CONST = 0x100,
};

struct KivNode {
    uint32_t kind;
    uint32_t qualifiers;
    KivWord first;
    KivWord second;
    KivWord third;
    KivWord fourth;
    const KivNode *child;
};

// An attribute's values are pointer-sized words: a function address (fn) or an integer (i).
struct KivAttribute {
    const char *name;
    uint32_t kind;          // 0 in every emitted attribute
    uint32_t valueCount;    // 0 for a flag, else 1 in every emitted attribute
    const KivWord *values;
};

// Takes the cursor, returns the next identifier of a path and advances the cursor.
typedef int32_t (*KivReadNext)(void *cursor);
// A record's generated navigator: the address inside object that the path names, or null.
typedef void *(*KivNavigator)(void *object, KivReadNext readNext, void *cursor);

// Value record of an enumeration. Enumerations with extra columns have records of their
// own type, KivValue_<T> { KivEnumValue head; <columns...> }, whose head this is.
struct KivEnumValue {
    int32_t value;
    const char *name;
};

struct KivRecordInfo {
    const KivNode *body;        // kind KIV_NODE_BODY
    KivNavigator navigator;
    uint32_t size;
};

struct KivEnumInfo {
    uint32_t valueCount;
    const KivEnumValue *const *values;  // value-count pointers, in declaration order
    const char *(*str)(int32_t value);
    int32_t (*ord)(const char *name);
    int32_t (*index)(int32_t value);
};

struct KivFunctionInfo {
    const KivNode *type;        // kind KIV_NODE_FUNCTION
    void (*address)();
};

struct KivVariableInfo {
    const KivNode *type;        // kind KIV_NODE_MEMBER naming the variable; child: its type
    const void *address;
};

struct KivDeclaration {
    uint32_t kind;
    uint32_t attributeCount;
    const KivAttribute *attributes;
    const char *name;
    union {
        KivRecordInfo record;
        KivEnumInfo enumeration;
        KivFunctionInfo function;
        KivVariableInfo variable;
    } as;
};

// ---------------------------------------------------------------- lookups

// The first declaration of the table (in table order) whose name equals name exactly.
const KivDeclaration *kivGetDeclarationExt(uint32_t count, const KivDeclaration *const *table, const char *name);
// A table's positions in the byte order of the declarations' names (ties in table order;
// entries without a name left out), for kivGetDeclarationSorted. A registry builds it once.
struct KivNameOrder {
    uint32_t count;
    const uint32_t *positions;
};
// Builds the order into storage of count entries; the storage must outlive the order.
KivNameOrder kivNameOrderBuild(uint32_t count, const KivDeclaration *const *table, uint32_t *storage);
// What kivGetDeclarationExt answers, found by bisection of the order.
const KivDeclaration *kivGetDeclarationSorted(const KivNameOrder *order, const KivDeclaration *const *table,
                                              const char *name);
// The first attribute (in attribute order) whose name equals name exactly. Reads only the
// common head, so it serves enumeration descriptors as well.
const KivAttribute *kivGetAttribute(const KivDeclaration *declaration, const char *name);

// ---------------------------------------------------------------- navigation
// A path is one identifier per level: the member, then for an array member the element
// index (or -1 for the whole array), then for a member of an unnamed nested record its
// member (or -1 for the nested record). -1 in place of a member names the object itself.
// Indices are checked against the element count: an index outside the array gives null.

void *kivGetPtr(const KivDeclaration *declaration, void *object, int32_t identifier, ...);
void *kivGetPtrV(const KivDeclaration *declaration, void *object, va_list *args);
void *kivGetPtrA(const KivDeclaration *declaration, void *object, const int32_t *identifiers);

// ---------------------------------------------------------------- enumerations
// Shared bodies of the generated kivIndex_, kivOrd_ functions.

int32_t kivEnumIndex(const KivDeclaration *enumeration, int32_t value);
int32_t kivEnumOrd(const KivDeclaration *enumeration, const char *name);
// The integer that kivOrd_ gives for an unknown name: the first value of the attribute
// kivErrVal, or 0.
int32_t kivEnumErrVal(const KivDeclaration *enumeration);

// Small readers of type nodes.
inline const char *kivNodeName(const KivNode *n) { return n->first.str; }
inline int32_t kivNodeId(const KivNode *n) { return int32_t(n->second.i); }
inline uint32_t kivNodeCount(const KivNode *n) { return uint32_t(n->first.u); }
inline const KivNode *kivNodeMembers(const KivNode *n) { return n->second.nodes; }

// ---------------------------------------------------------------- declarations for headers
// The generated .kiv defines these objects and functions; a header that wants them declares
// them with the macros. An enumeration without extra columns has value records of type
// KivEnumValue; one with extra columns declares `struct KivValue_<T> { KivEnumValue head;
// ... };` itself and uses KIV_DECLARE_ENUM_COLUMNS.

#define KIV_DECLARE_ENUM_COLUMNS(T)                     \
    extern const KivDeclaration KIV_TYPE_##T;           \
    int32_t kivIndex_##T(int32_t value);                \
    const char *kivStr_##T(int32_t value);              \
    int32_t kivOrd_##T(const char *name);               \
    const KivValue_##T *kivAttr_##T(int32_t value)

#define KIV_DECLARE_ENUM(T)                             \
    typedef KivEnumValue KivValue_##T;                  \
    KIV_DECLARE_ENUM_COLUMNS(T)

#define KIV_DECLARE_STRUCT(Tag) extern const KivDeclaration KIV_STRUCT_##Tag
#define KIV_DECLARE_FUNC(name) extern const KivDeclaration KIV_FUNC_##name
#define KIV_DECLARE_VAR(name) extern const KivDeclaration KIV_VAR_##name

// A member's address as the navigators return it (members may be const).
inline void *kivVoid(const void *address) { return const_cast<void *>(address); }

// The element count of an array member, for the generated tables.
#define KIV_COUNT(Type, path) \
    (sizeof(static_cast<Type *>(nullptr)->path) / sizeof(static_cast<Type *>(nullptr)->path[0]))

// ---------------------------------------------------------------- the library's own tables

#include "Vorn/src/VornId.h"

// The generated thunk of a `netAction` record: calls the action with the world it acts on
// and the payload as its record type. An action is `void netFoo(World *world, NetFoo *record)`.
template <class W, class R>
inline void kivCallAction(void (*fn)(W *, R *), void *world, void *payload) {
    fn(static_cast<W *>(world), static_cast<R *>(payload));
}
