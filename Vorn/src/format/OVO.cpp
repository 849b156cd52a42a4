/*
 * Parses a mutable mesh text into an OVO: metadata pairs, vertex and primitive group names, an
 * interleaved float vertex array with optional group weights, and indexed primitive lists. A
 * Reader hands out one stripped line at a time. readBlocks dispatches on each block header, and
 * each block reader pulls its own following lines, growing arrays as they arrive. Counts are kept
 * in step with allocations so ovoDispose can free a half-built OVO. Once all blocks are read,
 * references are checked and one Mesh per primitive list is built over the shared vertex array;
 * bad data reports the line being read.
 */
#include "Vorn/src/format/OVO.h"
#include "Vorn/src/Disposable.h"

#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Format.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Struts.h"
#include "Vorn/src/format/TextTokens.h"

// Source tag passed, with the function name and line, to ofree, strClnLenL and disposableInitL.
static const char VORN_SRC[] = "src/format/OVO";

namespace {

// ---------------------------------------------------------------- lines and tokens

using namespace textTokens;

// Counts occurrences of c. It sizes tables before parsing, since each attribute or weight entry
// holds exactly one ':'.
size_t countChar(Slice s, char c) {
    size_t n = 0;
    for (const char *p = s.b; p < s.e; p++)
        if (*p == c) n++;
    return n;
}

struct Reader {
    char *next;          // start of the next line, null at the end of the text
    uint32_t line = 0;   // number of the line read last (or being looked for)
    // The stripped content of the last line read; it points into the text.
    Slice content{};

    // Reads the next line and prepares its content: cut at the last '#', drop everything
    // up to the first ';', trim spaces and tabs. False at the end of the text (the line
    // number then names the line that is missing).
    bool read() {
        // Counted before the end check, so after the last line the number is one past it and an
        // error names the missing line.
        line++;
        if (!next) return false;
        char *start = next;
        const char *eol = strEndOfLine(start);
        next = const_cast<char *>(strNextLine(start));
        // Cuts at the last '#', so an earlier '#' stays in the content: "a # b # c" leaves "a #
        // b".
        const char *end = strFindLastPtr(start, eol, '#');
        if (!end) end = eol;
        // Only a ';' before that cut counts, and everything up to it is dropped, so "3; 1 2" keeps
        // "1 2".
        const char *semi = strFindFirstPtr(start, end, ';');
        const char *b = semi ? semi + 1 : start;
        b = strSkipSpaces2(b, end);
        content = Slice{b, strRewindSpaces(b, end)};
        return true;
    }
};

size_t bytesFor(uint64_t count, size_t elementSize) {
    size_t bytes;
    // The count may exceed size_t on a 32-bit target and the product may overflow. Both are
    // reported as out of memory instead of allocating a short block.
    if (count > SIZE_MAX || __builtin_mul_overflow(size_t(count), elementSize, &bytes))
        THROW(EX_OUT_OF_MEMORY, "Out of memory");
    return bytes;
}

// Makes room for element index in an array that grows by doubling as the file is read, so
// that a count written in the file allocates nothing the text does not hold. New elements
// are zeroed.
void *grow(void *block, uint32_t *capacity, uint32_t index, size_t elementSize) {
    if (block && index < *capacity) return block;
    // Capacity 0 and index 0 give 8 slots; index 8 with capacity 8 doubles to 16. The 64-bit cap
    // cannot overflow while doubling past a 32-bit index.
    uint64_t cap = *capacity ? *capacity : 8;
    while (cap <= index) cap *= 2;
    auto *grown = static_cast<uint8_t *>(OREALLOC(block, bytesFor(cap, elementSize)));
    // Only bytes past the old capacity are zeroed, so kept elements survive and new pointers and
    // counts start null or zero for dispose.
    size_t old = size_t(*capacity) * elementSize;
    std::memset(grown + old, 0, bytesFor(cap, elementSize) - old);
    *capacity = uint32_t(cap > UINT32_MAX ? UINT32_MAX : cap);
    return grown;
}

// A NUL written into the text for a moment; put back when the enclosing try block is left.
struct Terminator {
    // The text byte overwritten by the NUL.
    char *at;
    // Its original value, put back by restoreTerminator.
    char saved;
};

void restoreTerminator(void *t) {
    auto *term = static_cast<Terminator *>(t);
    *term->at = term->saved;
}

// ---------------------------------------------------------------- blocks

struct Parse {
    OVO *ovo;
    Reader r;
    uint32_t verticesLine = 0;     // line of the VERTICES block, 0 while none
    uint32_t *listLines = nullptr; // header line of each primitive list
    bool haveVertexGroups = false;
    bool havePrimitiveGroups = false;
    bool havePrimitiveLists = false;
};

// Each of the n following lines is "key: value" or a bare key. Key and value are cut in place with
// temporary NULs so lhMapPut sees C strings, and the bytes are restored before the next entry.
void readMetadata(Parse *p, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
        if (!p->r.read()) THROW(EX_BAD_DATA, "Missing metadata entry");
        Slice c = p->r.content;
        const char *colon = strFindFirstPtr(c.b, c.e, ':');
        // Blanks before the colon are not part of the key. Without a colon the whole content is
        // the key and the value is null.
        char *keyEnd = const_cast<char *>(colon ? strRewindSpaces(c.b, colon) : c.e);
        char *value = colon ? const_cast<char *>(strSkipSpaces2(colon + 1, c.e)) : nullptr;
        TRY
            ExceptionFinalizer f1, f2;
            // The original byte is saved in the Terminator before the NUL goes in, so the restore
            // puts back the real character.
            Terminator keyTerm{keyEnd, *keyEnd};
            *keyEnd = 0;
            TRY_FINALIZER(&f1, 0, &keyTerm, restoreTerminator);
            // c.e is the byte just past the trimmed content; it is cut only when a value exists.
            Terminator valueTerm{const_cast<char *>(c.e), *c.e};
            if (value) {
                *valueTerm.at = 0;
                TRY_FINALIZER(&f2, 0, &valueTerm, restoreTerminator);
            }
            lhMapPut(&p->ovo->metadata, c.b, value64P(value));
        END_TRY_NO_CATCH
    }
}

// The count is raised after each name is stored, so if a later line is missing, dispose frees
// exactly the names made so far.
void readNames(Parse *p, uint32_t n, uint32_t *count, char ***names, const char *missing) {
    uint32_t capacity = 0;
    for (uint32_t i = 0; i < n; i++) {
        if (!p->r.read()) THROW(EX_BAD_DATA, "%s", missing);
        *names = static_cast<char **>(grow(*names, &capacity, i, sizeof(char *)));
        (*names)[i] = strClnLenL(__func__, VORN_SRC, __LINE__, p->r.content.b, p->r.content.len());
        *count = i + 1;
    }
}

// Maps an attribute name to a vertex array id, with t and t0 sharing one id. Lengths must match
// too, so "tx" or "v0" is refused.
uint32_t attributeArray(Slice name) {
    struct Known {
        const char *name;
        uint32_t array;
    } static const known[] = {{"v", 0x8074}, {"n", 0x8075}, {"c", 0x8076}, {"t", 0x8078}, {"t0", 0x8078}};
    for (const Known &k : known)
        if (name.len() == std::strlen(k.name) && std::memcmp(name.b, k.name, name.len()) == 0) return k.array;
    THROW(EX_BAD_DATA, "Unrecognised vertex attribute %.*s", int(name.len()), name.b);
}

void readVertices(Parse *p, Slice rest) {
    OVO *ovo = p->ovo;
    const char *open = strFindFirstPtr(rest.b, rest.e, '[');
    if (!open) THROW(EX_BAD_DATA, "Missing opening brace for vertex attribute layout");
    // The layout's closing ']' is the last one after the '['.
    const char *close = strFindLastPtr(open + 1, rest.e, ']');
    if (!close) THROW(EX_BAD_DATA, "Missing closing brace for vertex attribute layout");
    // Recorded so checkReferences can compute each vertex's line, and used by readBlocks to detect
    // a duplicate block.
    p->verticesLine = p->r.line;

    Slice layout{open + 1, close};
    // One attribute per ':'. The extra byte lets an empty layout still allocate.
    size_t count = countChar(layout, ':');
    ovo->attributes = static_cast<OVOAttribute *>(OCALLOC(bytesFor(count, sizeof(OVOAttribute)) + 1));
    uint32_t stride = 0;
    for (size_t i = 0; i < count; i++) {
        Slice entry = nextToken(&layout);
        const char *colon = strFindFirstPtr(entry.b, entry.e, ':');
        if (!colon) colon = entry.e;
        uint32_t array = attributeArray(Slice{entry.b, colon});
        const char *num = colon < entry.e ? colon + 1 : entry.e;
        uint32_t components = parseUnsigned(10, num, size_t(entry.e - num));
        if (components < 1 || components > 4)
            THROW(EX_BAD_DATA, "Bad component count %u for vertex attribute %.*s", components, int(colon - entry.b),
                  entry.b);
        // Meshes take the stride in bytes as a signed 32-bit number.
        if (stride + components > uint32_t(INT32_MAX) / sizeof(float))
            THROW(EX_BAD_DATA, "Vertex attribute layout too large");
        // The offset is the running stride in floats. Layout "v:3 n:3 t:2" gives offsets 0, 3 and
        // 6 and a stride of 8.
        ovo->attributes[i] = OVOAttribute{array, stride, components};
        // Raised per attribute, so a later failure leaves the count matching the filled entries.
        ovo->attributeCount = uint32_t(i + 1);
        stride += components;
    }
    ovo->stride = stride;

    Slice after{close + 1, rest.e};
    // The vertex count follows the closing ']'.
    uint32_t n = tokenUnsigned(&after);
    // With an empty layout each vertex takes one byte, so grow never requests zero bytes.
    size_t vertexBytes = stride ? bytesFor(stride, sizeof(float)) : 1;  // a layout may be empty
    uint32_t capacity = 0, weightCapacity = 0;
    for (uint32_t v = 0; v < n; v++) {
        if (!p->r.read()) THROW(EX_BAD_DATA, "Missing vertex");
        // Both arrays grow together and vertexCount follows at once, so dispose walks only grown
        // slots whose weight pointers start null.
        ovo->vertices = static_cast<float *>(grow(ovo->vertices, &capacity, v, vertexBytes));
        ovo->vertexWeights =
            static_cast<OVOGroupWeights *>(grow(ovo->vertexWeights, &weightCapacity, v, sizeof(OVOGroupWeights)));
        ovo->vertexCount = v + 1;
        Slice c = p->r.content;
        const char *wOpen = strFindFirstPtr(c.b, c.e, '[');
        // The floats stop at an optional '[' that opens the group memberships; vertex v starts at
        // v * stride floats.
        Slice floats{c.b, wOpen ? wOpen : c.e};
        float *out = ovo->vertices + size_t(v) * stride;
        for (uint32_t k = 0; k < stride; k++) out[k] = tokenFloat(&floats);
        if (!wOpen) continue;
        const char *wClose = strFindLastPtr(wOpen + 1, c.e, ']');
        if (!wClose) THROW(EX_BAD_DATA, "Missing closing brace for vertex group memberships");
        Slice weights{wOpen + 1, wClose};
        size_t wc = countChar(weights, ':');
        // An empty "[]" leaves the vertex without weights.
        if (wc == 0) continue;
        OVOGroupWeights &gw = ovo->vertexWeights[v];
        gw.weights = static_cast<OVOGroupWeight *>(OMALLOC(bytesFor(wc, sizeof(OVOGroupWeight))));
        gw.count = uint32_t(wc);
        for (size_t k = 0; k < wc; k++) {
            Slice entry = nextToken(&weights);
            const char *colon = strFindFirstPtr(entry.b, entry.e, ':');
            if (!colon) colon = entry.e;
            // Each entry is "group:weight"; group indices are only checked later in
            // checkReferences.
            gw.weights[k].group = parseUnsigned(10, entry.b, size_t(colon - entry.b));
            const char *num = colon < entry.e ? colon + 1 : entry.e;
            gw.weights[k].weight = parseFloat(num, size_t(entry.e - num));
        }
    }
    // A VERTICES block always leaves a vertex array, even an empty one.
    if (!ovo->vertices) ovo->vertices = static_cast<float *>(OMALLOC(1));
}

struct PrimitiveKeyword {
    const char *word;
    uint32_t mode;
};

// Each keyword includes its trailing space, so none is a prefix of another and at most one matches
// a header.
const PrimitiveKeyword PRIMITIVES[] = {
    {"POINTS ", 0},         {"LINES ", 1},  {"LINE_LOOP ", 2},  {"LINE_STRIP ", 3},
    {"TRIANGLES ", 4},      {"TRIANGLE_STRIP ", 5}, {"TRIANGLE_FAN ", 6}, {"QUADS ", 7},
    {"QUAD_STRIP ", 8},     {"POLYGON ", 9},
};

// Each list is a header "MODE [groups] count" followed by index lines until count indices are
// read. Indices may spread over any number of lines.
void readPrimitiveLists(Parse *p, uint32_t n) {
    OVO *ovo = p->ovo;
    uint32_t capacity = 0, lineCapacity = 0;
    for (uint32_t i = 0; i < n; i++) {
        if (!p->r.read()) THROW(EX_BAD_DATA, "Missing primitive list");
        ovo->primitiveLists =
            static_cast<OVOPrimitiveList *>(grow(ovo->primitiveLists, &capacity, i, sizeof(OVOPrimitiveList)));
        // listLines grows with the lists and is freed by ovoInit, since it is not part of the OVO.
        p->listLines = static_cast<uint32_t *>(grow(p->listLines, &lineCapacity, i, sizeof(uint32_t)));
        // Raised before the list is filled, on a slot grow zeroed, so dispose frees its groups and
        // indices after a failure.
        ovo->primitiveListCount = i + 1;
        p->listLines[i] = p->r.line;
        OVOPrimitiveList &list = ovo->primitiveLists[i];
        Slice c = p->r.content;
        const PrimitiveKeyword *kw = nullptr;
        for (const PrimitiveKeyword &k : PRIMITIVES)
            if (c.startsWith(k.word)) kw = &k;
        if (!kw) THROW(EX_BAD_DATA, "Unsupported primitive type");
        list.mode = kw->mode;
        Slice rest{c.b + std::strlen(kw->word), c.e};
        const char *open = strFindFirstPtr(rest.b, rest.e, '[');
        if (open) {
            const char *close = strFindLastPtr(open + 1, rest.e, ']');
            if (!close) THROW(EX_BAD_DATA, "Missing closing brace for primitive group memberships");
            Slice groups{open + 1, close};
            uint32_t gc = 0;
            // Groups are counted on a copy of the slice, then parsed from the original.
            for (Slice probe = groups; !nextToken(&probe).empty();) gc++;
            if (gc) {
                list.groups = static_cast<uint32_t *>(OMALLOC(bytesFor(gc, sizeof(uint32_t))));
                for (uint32_t g = 0; g < gc; g++) {
                    list.groups[g] = tokenUnsigned(&groups);
                    list.groupCount = g + 1;
                }
            }
            rest.b = close + 1;
        }
        // The count follows the group brackets, or the keyword when there are none.
        uint32_t indexCount = tokenUnsigned(&rest);
        // Drawn with a signed count.
        if (indexCount > uint32_t(INT32_MAX)) THROW(EX_BAD_DATA, "Missing primitive list indices");
        uint32_t indexCapacity = 0;
        // A count of zero reads no further lines.
        while (list.indexCount < indexCount) {
            if (!p->r.read()) THROW(EX_BAD_DATA, "Missing primitive list indices");
            Slice line = p->r.content;
            for (Slice t = nextToken(&line); !t.empty(); t = nextToken(&line)) {
                // Surplus indices on the last line are an error, not carried into the next block.
                if (list.indexCount == indexCount) THROW(EX_BAD_DATA, "Too many primitive list indices");
                uint32_t index = parseUnsigned(10, t.b, t.len());
                list.indices = static_cast<uint32_t *>(grow(list.indices, &indexCapacity, list.indexCount,
                                                            sizeof(uint32_t)));
                list.indices[list.indexCount++] = index;
            }
        }
    }
}

// Every reference of the file points inside its table; checked once all blocks are read,
// since the blocks may come in any order. The line of the offending vertex or list header
// is reported.
void checkReferences(Parse *p) {
    OVO *ovo = p->ovo;
    for (uint32_t v = 0; v < ovo->vertexCount; v++) {
        const OVOGroupWeights &gw = ovo->vertexWeights[v];
        for (uint32_t k = 0; k < gw.count; k++) {
            if (gw.weights[k].group >= ovo->vertexGroupCount) {
                // Vertex lines follow the header one per line, so vertex v sits v + 1 lines below
                // it. Setting r.line makes ovoInit's message name that line.
                p->r.line = p->verticesLine + 1 + v;
                THROW(EX_BAD_DATA, "Vertex group index out of bounds: %u / %u", gw.weights[k].group,
                      ovo->vertexGroupCount);
            }
        }
    }
    for (uint32_t i = 0; i < ovo->primitiveListCount; i++) {
        const OVOPrimitiveList &list = ovo->primitiveLists[i];
        for (uint32_t g = 0; g < list.groupCount; g++) {
            if (list.groups[g] >= ovo->primitiveGroupCount) {
                p->r.line = p->listLines[i];
                THROW(EX_BAD_DATA, "Primitive group index out of bounds: %u / %u", list.groups[g],
                      ovo->primitiveGroupCount);
            }
        }
        for (uint32_t k = 0; k < list.indexCount; k++) {
            if (list.indices[k] >= ovo->vertexCount) {
                p->r.line = p->listLines[i];
                THROW(EX_BAD_DATA, "Vertex index out of bounds: %u / %u", list.indices[k], ovo->vertexCount);
            }
        }
    }
}

// Builds one mesh per primitive list, all sharing the vertex array through one attribute table;
// with no lists nothing is built.
void ovoMeshesInit(OVO *ovo) {
    if (ovo->primitiveListCount == 0) return;
    // The extra byte lets zero attributes still allocate.
    MeshAttribute *attrs =
        static_cast<MeshAttribute *>(OMALLOC(bytesFor(ovo->attributeCount, sizeof(MeshAttribute)) + 1));
    TRY
        ExceptionFinalizer fin;
        // The attribute table serves only while the meshes are initialised and is freed by this
        // finalizer.
        TRY_FINALIZER(&fin, 0, attrs, [](void *b) { OFREE(b); });
        for (uint32_t a = 0; a < ovo->attributeCount; a++) {
            const OVOAttribute &at = ovo->attributes[a];
            // The offset is in floats and the stride in bytes. Without vertices the data pointer
            // is null.
            attrs[a] = MeshAttribute{VertexAttribute(at.array), int32_t(at.components), DT_FLOAT,
                                     int32_t(ovo->stride * sizeof(float)),
                                     ovo->vertexCount ? ovo->vertices + at.offset : nullptr};
        }
        // Zeroed so dispose can skip meshes the loop did not reach.
        ovo->meshes = static_cast<Mesh *>(OCALLOC(bytesFor(ovo->primitiveListCount, sizeof(Mesh))));
        for (uint32_t i = 0; i < ovo->primitiveListCount; i++) {
            const OVOPrimitiveList &list = ovo->primitiveLists[i];
            MeshDraw draw{PrimitiveType(list.mode), DT_UNSIGNED_INT, int32_t(list.indexCount), list.indices};
            meshInitN(&ovo->meshes[i], draw, int32_t(ovo->attributeCount), attrs);
        }
    END_TRY_NO_CATCH
}

void readBlocks(Parse *p) {
    OVO *ovo = p->ovo;
    // Each block reader consumes its own lines, so this loop sees only block headers and blank
    // lines.
    while (p->r.read()) {
        Slice c = p->r.content;
        if (c.empty()) continue;
        // Each skip length matches its keyword plus the space: 9, 14, 17, 9, 16. METADATA may
        // repeat, adding to the same map.
        if (c.startsWith("METADATA ")) {
            Slice rest{c.b + 9, c.e};
            readMetadata(p, tokenUnsigned(&rest));
        } else if (c.startsWith("VERTEX_GROUPS ")) {
            if (p->haveVertexGroups) THROW(EX_BAD_DATA, "Duplicate VERTEX_GROUPS block");
            p->haveVertexGroups = true;
            Slice rest{c.b + 14, c.e};
            readNames(p, tokenUnsigned(&rest), &ovo->vertexGroupCount, &ovo->vertexGroups, "Missing vertex group");
        } else if (c.startsWith("PRIMITIVE_GROUPS ")) {
            if (p->havePrimitiveGroups) THROW(EX_BAD_DATA, "Duplicate PRIMITIVE_GROUPS block");
            p->havePrimitiveGroups = true;
            Slice rest{c.b + 17, c.e};
            readNames(p, tokenUnsigned(&rest), &ovo->primitiveGroupCount, &ovo->primitiveGroups,
                      "Missing primitive group");
        } else if (c.startsWith("VERTICES ")) {
            // verticesLine doubles as the seen flag for this block.
            if (p->verticesLine) THROW(EX_BAD_DATA, "Duplicate VERTICES block");
            readVertices(p, Slice{c.b + 9, c.e});
        } else if (c.startsWith("PRIMITIVE_LISTS ")) {
            if (p->havePrimitiveLists) THROW(EX_BAD_DATA, "Duplicate PRIMITIVE_LISTS block");
            p->havePrimitiveLists = true;
            Slice rest{c.b + 16, c.e};
            readPrimitiveLists(p, tokenUnsigned(&rest));
        } else {
            THROW(EX_BAD_DATA, "Unexpected block");
        }
    }
    // References are checked only after every block, since a primitive list may precede the
    // vertices or groups.
    checkReferences(p);
    ovoMeshesInit(ovo);
}

// Adapter giving dispose the finalizer signature.
void disposeOvo(void *ovo) { dispose(static_cast<Disposable *>(ovo)); }

}  // namespace

// Frees count names, then the array; a null array is ignored.
static void ovoDelArray(char **names, uint32_t count) {
    if (!names) return;
    for (uint32_t i = 0; i < count; i++) ofree("ovoDelArray", VORN_SRC, __LINE__, names[i]);
    ofree("ovoDelArray", VORN_SRC, __LINE__, names);
}

void ovoInit(OVO *ovo, char *text) {
    // Empty text gives a Reader already at its end, so no blocks are read and an empty OVO
    // results. text itself must not be null.
    Parse p{ovo, Reader{*text ? text : nullptr}};
    TRY
        ExceptionFinalizer fin, lines;
        // listLines only serves line numbers, so it is freed on every exit.
        TRY_FINALIZER(&lines, 0, &p.listLines, [](void *slot) { OFREE(*static_cast<uint32_t **>(slot)); });
        // Zeroing first gives dispose null pointers and zero counts to work from.
        std::memset(ovo, 0, sizeof *ovo);
        disposableInitL(__func__, VORN_SRC, __LINE__, &ovo->d, ovoDispose);
        ovo->d.name = "OVO";
        // Registered only after disposableInitL, so a recoverable failure disposes a fully
        // initialised disposable through ovoDispose.
        TRY_FINALIZER(&fin, EX_RECOVERABLE, ovo, disposeOvo);
        lhMapInit(&ovo->metadata, 8, &LH_MAP_KEY_UNIQUE_STR, &LH_MAP_VAL_STR);
        readBlocks(&p);
    CATCH(EX_BAD_DATA)
        THROW_CAUSED(EX_BAD_DATA, "OVO parsing failed on line %u", p.r.line);
    END_TRY
}

OVO *ovoNewL(const char *func, const char *file, int32_t line, char *text) {
    return disposableNewL<OVO>(func, file, line, [&](OVO *o) { ovoInit(o, text); });
}

// Frees each array using the counts the readers keep in step, nulling pointers afterwards.
void ovoDispose(Disposable *d) {
    auto *ovo = reinterpret_cast<OVO *>(d);
    lhMapUninit(&ovo->metadata);
    ovoDelArray(ovo->vertexGroups, ovo->vertexGroupCount);
    ovo->vertexGroups = nullptr;
    ovoDelArray(ovo->primitiveGroups, ovo->primitiveGroupCount);
    ovo->primitiveGroups = nullptr;
    OFREE(ovo->attributes);
    ovo->attributes = nullptr;
    OFREE(ovo->vertices);
    ovo->vertices = nullptr;
    if (ovo->vertexWeights) {
        for (uint32_t v = 0; v < ovo->vertexCount; v++) OFREE(ovo->vertexWeights[v].weights);
        OFREE(ovo->vertexWeights);
        ovo->vertexWeights = nullptr;
    }
    if (ovo->meshes) {
        for (uint32_t i = 0; i < ovo->primitiveListCount; i++)
            if (ovo->meshes[i].d.listeners.entries) dispose(&ovo->meshes[i].d);
        OFREE(ovo->meshes);
        ovo->meshes = nullptr;
    }
    if (ovo->primitiveLists) {
        for (uint32_t i = 0; i < ovo->primitiveListCount; i++) {
            OFREE(ovo->primitiveLists[i].groups);
            OFREE(ovo->primitiveLists[i].indices);
        }
        OFREE(ovo->primitiveLists);
        ovo->primitiveLists = nullptr;
    }
}
