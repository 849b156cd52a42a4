/*
 * Implements lookups over the generated declaration tables: a linear name search, a name-sorted
 * index searched by bisection, attribute search, path navigation and enumeration helpers. The
 * three kivGetPtr forms differ only in where the path's identifiers come from. Each wraps its
 * source in a cursor with a matching KivReadNext reader and hands both to the record's generated
 * navigator, which pulls one identifier per level. kivNameOrderBuild must run before
 * kivGetDeclarationSorted, and its storage must outlive the order it returns.
 */
#include "Vorn/src/Kiv.h"

#include <algorithm>
#include <cstring>

[[maybe_unused]] static const char VORN_SRC[] = "src/Kiv";

// Linear scan in table order, so the first of duplicate names wins. A null table or name gives
// null, and null or unnamed entries are skipped.
const KivDeclaration *kivGetDeclarationExt(uint32_t count, const KivDeclaration *const *table, const char *name) {
    if (!table || !name) return nullptr;
    for (uint32_t i = 0; i < count; i++)
        if (table[i] && table[i]->name && std::strcmp(table[i]->name, name) == 0) return table[i];
    return nullptr;
}

// storage needs room for count positions. n counts only the entries that exist and have a name,
// and a null table yields an empty order.
KivNameOrder kivNameOrderBuild(uint32_t count, const KivDeclaration *const *table, uint32_t *storage) {
    uint32_t n = 0;
    for (uint32_t i = 0; table && i < count; i++)
        if (table[i] && table[i]->name) storage[n++] = i;
    // A stable sort keeps equal names in table order, so the first of them is found first.
    std::stable_sort(storage, storage + n,
                     [table](uint32_t a, uint32_t b) { return std::strcmp(table[a]->name, table[b]->name) < 0; });
    return KivNameOrder{n, storage};
}

const KivDeclaration *kivGetDeclarationSorted(const KivNameOrder *order, const KivDeclaration *const *table,
                                              const char *name) {
    if (!order || !table || !name) return nullptr;
    // Lower-bound bisection: lo ends at the first position whose name is not less than name. For
    // names a, b, b, c and a search for b, lo ends at 1, the earlier b in table order, which is
    // the one kivGetDeclarationExt returns.
    uint32_t lo = 0, hi = order->count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (std::strcmp(table[order->positions[mid]]->name, name) < 0) lo = mid + 1;
        else hi = mid;
    }
    // lo may equal count or point at a greater name, so the match is checked before it is
    // returned.
    if (lo < order->count && std::strcmp(table[order->positions[lo]]->name, name) == 0)
        return table[order->positions[lo]];
    return nullptr;
}

const KivAttribute *kivGetAttribute(const KivDeclaration *declaration, const char *name) {
    // A null declaration or name gives null, and attributes without a name are skipped.
    if (!declaration || !name) return nullptr;
    for (uint32_t i = 0; i < declaration->attributeCount; i++) {
        const KivAttribute *a = &declaration->attributes[i];
        if (a->name && std::strcmp(a->name, name) == 0) return a;
    }
    return nullptr;
}

// ---------------------------------------------------------------- navigation

namespace {
// The path of kivGetPtr: the named first identifier, then the variable arguments.
struct VarCursor {
    // The first path identifier is a named parameter of kivGetPtr, so va_arg cannot reach it.
    int32_t first;
    bool firstTaken;
    va_list *args;
};

int32_t readVarCursor(void *cursor) {
    auto *c = static_cast<VarCursor *>(cursor);
    // The cursor returns the named identifier once, and every later read comes from the variable
    // arguments.
    if (!c->firstTaken) {
        c->firstTaken = true;
        return c->first;
    }
    return va_arg(*c->args, int32_t);
}

// Reads through the caller's va_list, so each read advances the caller's list itself.
int32_t readVaList(void *cursor) { return va_arg(*static_cast<va_list *>(cursor), int32_t); }

int32_t readArray(void *cursor) {
    // The cursor is a pointer to the array pointer, so each read returns one element and steps
    // past it.
    auto *p = static_cast<const int32_t **>(cursor);
    return *(*p)++;
}

inline bool navigable(const KivDeclaration *d) {
    // Only the two record kinds carry KivRecordInfo, and a record without a navigator is refused
    // as well.
    return d && d->kind <= KIV_DECL_STRUCT_ALT && d->as.record.navigator;
}
}  // namespace

void *kivGetPtr(const KivDeclaration *declaration, void *object, int32_t identifier, ...) {
    if (!navigable(declaration)) return nullptr;
    va_list args;
    va_start(args, identifier);
    VarCursor cursor{identifier, false, &args};
    void *result = declaration->as.record.navigator(object, readVarCursor, &cursor);
    // va_end comes only after the navigator returns, because the cursor reads the arguments during
    // that call.
    va_end(args);
    return result;
}

void *kivGetPtrV(const KivDeclaration *declaration, void *object, va_list *args) {
    if (!navigable(declaration) || !args) return nullptr;
    return declaration->as.record.navigator(object, readVaList, args);
}

void *kivGetPtrA(const KivDeclaration *declaration, void *object, const int32_t *identifiers) {
    if (!navigable(declaration) || !identifiers) return nullptr;
    const int32_t *cursor = identifiers;
    return declaration->as.record.navigator(object, readArray, &cursor);
}

// ---------------------------------------------------------------- enumerations

int32_t kivEnumIndex(const KivDeclaration *enumeration, int32_t value) {
    // The enumeration must not be null, since its info is read without a check. The result is the
    // position of the first value record equal to value, or -1.
    const KivEnumInfo &e = enumeration->as.enumeration;
    for (uint32_t i = 0; i < e.valueCount; i++)
        if (e.values[i]->value == value) return int32_t(i);
    return -1;
}

int32_t kivEnumErrVal(const KivDeclaration *enumeration) {
    const KivAttribute *a = kivGetAttribute(enumeration, "kivErrVal");
    // A missing kivErrVal attribute, or one with no values, gives 0.
    if (a && a->valueCount > 0 && a->values) return int32_t(a->values[0].i);
    return 0;
}

// Returns the enumerator's value, not its position. A null or unknown name gives kivEnumErrVal.
int32_t kivEnumOrd(const KivDeclaration *enumeration, const char *name) {
    const KivEnumInfo &e = enumeration->as.enumeration;
    if (name)
        for (uint32_t i = 0; i < e.valueCount; i++)
            if (std::strcmp(e.values[i]->name, name) == 0) return e.values[i]->value;
    return kivEnumErrVal(enumeration);
}

// The library's registry and identifier enumeration.
#include "Vorn/src/Vorn.kiv"
