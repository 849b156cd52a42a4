/*
 * Reads a material library text file into a name-keyed map of heap Materials, and turns a Material
 * into fixed-function GL switches. mtllibInit reads the whole file, parseText splits it into lines
 * and parseLine dispatches on the keyword. The per-keyword helpers write into the MtlParse's
 * current material, which newMaterial replaces at each newmtl. A material whose name is already in
 * the map is parsed into the unstored slot and freed later, so its lines are consumed without
 * touching the stored one. mtlApply keeps a MtlState so a run of draws only changes what differs,
 * while the mtlSet family switches unconditionally.
 */
#include "src/format/Mtllib.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Format.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/GL/GLCheck.h"
#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/format/TextFile.h"
#include "src/Refusal.h"
#include "src/res/Model.h"
#include "src/res/ResourceLoaders.h"
#include "src/res/ResourceSets.h"

// Source tag handed to disposableInitL together with the function name and line.
static const char VORN_SRC[] = "src/format/Mtllib";

// Field order follows Material: no texture, alpha test off, not double-sided, specularMap 1,
// opaque white diffuse and specular, shininess 96.
const Material mtlDefault = {nullptr, 0, 0, 1, {1, 1, 1, 1}, {1, 1, 1, 1}, 96};

// Map values are released through lhMapUnrefDel, which is how lhMapUninit in mtllibDispose frees
// the stored Materials.
static const LHMapValuePolicy MATERIAL_VALUES = {nullptr, lhMapUnrefDel};

namespace {

// Adapter with the void(void *) shape the exception finalizers take.
void freeBlock(void *block) { OFREE(block); }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// True when keyword is a prefix of the first length bytes; the length test keeps memcmp inside the
// line.
bool startsWith(const char *text, size_t length, const char *keyword) {
    size_t k = std::strlen(keyword);
    return length >= k && std::memcmp(text, keyword, k) == 0;
}

// The parse of one file: the library, its anchor path and the material lines apply to.
struct MtlParse {
    Mtllib *library;
    // 0-terminated member path of the library, the anchor resourceLinkLookup resolves texture
    // links from; may be null.
    const int32_t *identifiers;
    // Number of identifiers before the terminating 0, counted in mtllibInit.
    uint32_t identifierCount;
    const char *filePath;
    // Target of every parameter line; null until the first newmtl, so parseLine reports parameters
    // seen earlier.
    Material *current;
    Material *unstored;  // a duplicate's material: receives its lines, then is freed
};

// Finalizer run when mtllibInit's parse ends, freeing a duplicate's material left in the slot;
// nulling the slot makes a second call free nothing.
void freeUnstored(void *parse) {
    auto *p = static_cast<MtlParse *>(parse);
    OFREE(p->unstored);
    p->unstored = nullptr;
}

void newMaterial(MtlParse *p, const char *name, size_t length) {
    auto *m = static_cast<Material *>(OCALLOC(sizeof(Material)));
    // Example: "wall.ds" ends in ".ds" and is double-sided; a name shorter than three bytes never
    // is.
    m->doubleSided = length >= 3 && std::memcmp(name + length - 3, ".ds", 3) == 0;
    // Colours start as opaque white, so a material without Kd, Ks or d lines keeps factor 1 in the
    // weighting at the end of parseText.
    for (int i = 0; i < 4; i++) m->diffuse[i] = m->specular[i] = 1;
    // The name is the content up to its end, blanks included; the text holds a NUL there.
    if (lhMapContains(&p->library->materials, name)) {
        cgvRejectInput(nullptr, "Duplicate material in %s: %s\n", p->filePath, name);
        // Only one duplicate is held at a time: the previous one can no longer be reached once
        // current moves to m, so it is freed before m takes the slot.
        OFREE(p->unstored);
        p->unstored = m;
    } else {
        TRY
            ExceptionFinalizer undo;
            // If lhMapPut raises, this EX_ANY finalizer frees m; once stored, the map owns it.
            TRY_FINALIZER(&undo, EX_ANY, m, freeBlock);
            Value64 v;
            v.p = m;
            lhMapPut(&p->library->materials, name, v);
        END_TRY_NO_CATCH
    }
    // Both branches make m current, so a duplicate's lines go into the unstored copy and the
    // stored material keeps what its first definition set.
    p->current = m;
}

void diffuseMapLine(MtlParse *p, const char *path, size_t length) {
    TRY
        uint32_t n = 0;
        int32_t *link = resourceIdentifiersNew(path, length, &n);
        ExceptionFinalizer freeing;
        // The identifier block made from the path is freed by this flag-0 finalizer whether or not
        // the lookup succeeds.
        TRY_FINALIZER(&freeing, 0, link, freeBlock);
        p->current->diffuseMap = static_cast<Tex *>(
            resourceLinkLookup(&KIV_STRUCT_Textures, &tex, p->identifiers, p->identifierCount, link, n));
    // A texture that is not found is only reported; diffuseMap keeps whatever an earlier map_Kd
    // line of this material set.
    CATCH(EX_NOT_FOUND)
        cgvRejectInput(nullptr, "Failed to look up texture for mtllib %s: %.*s\n", p->filePath, int(length), path);
        exceptionFilePrint(stderr);
    END_TRY
}

// Three numbers and nothing but blanks after them; numbers read before a fault stay.
void rgbLine(MtlParse *p, float *rgb, const char *text, size_t length) {
    const char *s = text;
    while (isBlank(*s)) s++;
    int used = 0;
    // %n records how many characters the three numbers took, so the loop below can check the rest.
    // Example: " 0.5 0.5 0.5 " passes; "1 2 3 x" reads three but is rejected; "1 2" sets two
    // components and is rejected.
    int read = std::sscanf(s, "%f %f %f%n", &rgb[0], &rgb[1], &rgb[2], &used);
    bool good = read == 3;
    if (good)
        for (const char *rest = s + used; *rest; rest++)
            if (!isBlank(*rest)) good = false;
    if (!good) cgvRejectInput(nullptr, "Expected RGB in %s: %.*s\n", p->filePath, int(length), text);
}

// The text without leading and trailing blanks parsed as one number.
bool numberLine(MtlParse *p, const char *keyword, float *out, const char *text, size_t length) {
    // Example: "  0.5\t" trims to "0.5"; an all-blank text trims to length 0 and reaches
    // parseFloat that way.
    size_t start = 0, end = length;
    while (start < end && isBlank(text[start])) start++;
    while (end > start && isBlank(text[end - 1])) end--;
    bool parsed = false;
    TRY
        *out = parseFloat(text + start, end - start);
        parsed = true;
    CATCH(EX_MALFORMED_NUMBER)
        cgvRejectInput(nullptr, "Failed to parse %s in %s: %.*s\n", keyword, p->filePath, int(end - start),
                       text + start);
    END_TRY
    return parsed;
}

void parseLine(MtlParse *p, char *line, size_t length) {
    // newmtl is tested before the blank and current checks, so it is the only keyword allowed
    // first. The name starts after one space: "newmtl  a" names " a".
    if (startsWith(line, length, "newmtl ")) {
        newMaterial(p, line + 7, length - 7);
        return;
    }
    bool blank = true;
    // Lines of blanks only, and lines left empty by a '#' cut or between "\r" and "\n", are
    // skipped.
    for (size_t i = 0; i < length && blank; i++) blank = isBlank(line[i]);
    if (blank) return;
    if (!p->current) {
        cgvRejectInput(nullptr, "Parameter before newmtl in %s: %.*s\n", p->filePath, int(length), line);
        return;
    }
    Material *m = p->current;
    // Unknown keywords fall through every test and are dropped without a message.
    if (startsWith(line, length, "map_Kd ")) {
        diffuseMapLine(p, line + 7, length - 7);
    } else if (startsWith(line, length, "Kd ")) {
        rgbLine(p, m->diffuse, line + 3, length - 3);
    } else if (startsWith(line, length, "Ks ")) {
        rgbLine(p, m->specular, line + 3, length - 3);
    } else if (startsWith(line, length, "d ")) {
        numberLine(p, "d", &m->diffuse[3], line + 2, length - 2);
    } else if (startsWith(line, length, "Ns ")) {
        float ns;
        // Maps Ns 0..1000 onto GL's 0..128: Ns 500 gives 500 * 128 / 1000 = 64. Only a parsed
        // value is stored.
        if (numberLine(p, "Ns", &ns, line + 3, length - 3)) m->shininess = ns * 128 / 1000;
    } else if (startsWith(line, length, "map_d ")) {
        // The rest of a map_d line is ignored; the keyword alone turns the alpha test on.
        m->alphaTest = 1;
    } else if (startsWith(line, length, "map_Ks")) {
        // No space is required after map_Ks, so any line starting with those six letters sets the
        // flag.
        m->specularMap = 1;
    }
}

void parseText(MtlParse *p, char *text) {
    char *line = text;
    for (;;) {
        // Example: "a\r\nb" yields "a", an empty line and "b".
        size_t end = std::strcspn(line, "\n\r");
        // Decided before the cut below, which may overwrite the line break with the NUL.
        bool last = line[end] == 0;
        // The content ends at the first '#' of the line; the text is ours, so the content
        // is cut off in place and every reader below stops at its end.
        char *hash = static_cast<char *>(std::memchr(line, '#', end));
        size_t length = hash ? size_t(hash - line) : end;
        line[length] = 0;
        parseLine(p, line, length);
        if (last) break;
        line += end + 1;
    }
    // The last material of the file gets its colours weighted: the square root of each
    // component times the opacity (specular: times its fourth value).
    if (Material *m = p->current) {
        // Example: Kd 0.25 0.25 0.25 with d 0.5 gives sqrt(0.25) * 0.5 = 0.25 each. No line sets
        // specular[3], so Ks components keep only their square roots.
        for (int i = 0; i < 3; i++) {
            m->diffuse[i] = std::sqrt(m->diffuse[i]) * m->diffuse[3];
            m->specular[i] = std::sqrt(m->specular[i]) * m->specular[3];
        }
    }
}

}  // namespace

// Callable on a library whose map was never set up or was already released: uninit runs only with
// buckets, and the zeroing makes mtllibIsLoaded false and mtllibGet null afterwards.
void mtllibDispose(Disposable *d) {
    auto *library = reinterpret_cast<Mtllib *>(d);
    if (library->materials.buckets) lhMapUninit(&library->materials);
    std::memset(&library->materials, 0, sizeof library->materials);
}

void mtllibInit(Mtllib *library, const int32_t *identifiers, const char *relativeName, const char *filePath) {
    // txtRead runs before the TRY, so a read failure leaves library untouched. The flag-0
    // finalizer frees text once parsing ends or raises.
    char *text = txtRead(filePath);
    TRY
        ExceptionFinalizer freeing;
        TRY_FINALIZER(&freeing, 0, text, freeBlock);
        // Zeroed before anything can fail, so a dispose during an early failure finds buckets
        // null.
        std::memset(library, 0, sizeof *library);
        disposableInitL(__func__, VORN_SRC, __LINE__, &library->d, mtllibDispose);
        ExceptionFinalizer undo;
        // From here on, a raise disposes the half-built library through mtllibDispose.
        TRY_FINALIZER(&undo, EX_ANY, &library->d, disposeV);
        resourceNameAfter(&library->d, relativeName);
        lhMapInit(&library->materials, 15, &LH_MAP_KEY_UNIQUE_STR, &MATERIAL_VALUES);
        MtlParse parse{};
        parse.library = library;
        parse.identifiers = identifiers;
        while (identifiers && identifiers[parse.identifierCount]) parse.identifierCount++;
        parse.filePath = filePath;
        ExceptionFinalizer unstored;
        // Registered once parse is complete, so a pending duplicate is freed on every exit from
        // the TRY.
        TRY_FINALIZER(&unstored, 0, &parse, freeUnstored);
        parseText(&parse, text);
    END_TRY_NO_CATCH
}

void mtllibLoad(ResourceLoadRequest *, void *member, const int32_t *identifiers, const char *relativeName,
                const char *filePath) {
    auto *library = static_cast<Mtllib *>(member);
    // mtllibInit undoes itself if it raises, so only the binding needs its own undo.
    mtllibInit(library, identifiers, relativeName, filePath);
    TRY
        ExceptionFinalizer undo;
        TRY_FINALIZER(&undo, EX_ANY, &library->d, disposeV);
        // If binding to modelOwner fails, the library is disposed before the exception passes on.
        bindDisposal(&modelOwner, &library->d);
    END_TRY_NO_CATCH
}

bool mtllibIsLoaded(ResourceLoadRequest *, void *library) {
    // A library counts as loaded while its map has buckets; mtllibDispose clears them.
    return static_cast<const Mtllib *>(library)->materials.buckets != nullptr;
}

Material *mtllibGet(const Mtllib *library, const char *name) {
    // A library that is not loaded answers null without touching the map.
    if (!library->materials.buckets) return nullptr;
    return static_cast<Material *>(lhMapGet(&library->materials, name).p);
}

// ---------------------------------------------------------------- GL state

namespace {

void enable(GLenum capability) {
    glEnable(capability);
    // The check runs only when glCheckWanted asks for it, naming the call and the capability.
    if (glCheckWanted()) GL_CHECK_CALL("glEnable", "(%d)", int(capability));
}

void disable(GLenum capability) {
    glDisable(capability);
    if (glCheckWanted()) GL_CHECK_CALL("glDisable", "(%d)", int(capability));
}

void setTexture(const Material *m) {
    // Unconditional: texturing follows the material whatever GL currently has.
    if (m->diffuseMap) {
        enable(GL_TEXTURE_2D);
        texBind(m->diffuseMap);
    } else {
        disable(GL_TEXTURE_2D);
    }
}

}  // namespace

void mtlApply(const Material *m, MtlState *s) {
    if (m->diffuseMap) {
        // Enables texturing unless the state is valid and already records a bound texture. A
        // zeroed state always enables on first use.
        if (!(s->boundTexture && s->valid)) enable(GL_TEXTURE_2D);
        // Rebinding happens only when the texture differs from the recorded one.
        if (m->diffuseMap != s->boundTexture) {
            texBind(m->diffuseMap);
            s->boundTexture = m->diffuseMap;
        }
    } else if (!(!s->boundTexture && s->valid)) {
        disable(GL_TEXTURE_2D);
        s->boundTexture = nullptr;
    }
    // Unlike texturing, these two switches trust the record from the first call on; for a zeroed
    // state that means alpha test off and culling on.
    if (m->alphaTest && !s->alphaTest) enable(GL_ALPHA_TEST);
    if (!m->alphaTest && s->alphaTest) disable(GL_ALPHA_TEST);
    s->alphaTest = m->alphaTest ? 1 : 0;
    if (m->doubleSided && !s->cullDisabled) disable(GL_CULL_FACE);
    if (!m->doubleSided && s->cullDisabled) enable(GL_CULL_FACE);
    s->cullDisabled = m->doubleSided ? 1 : 0;
    // From now on the texture record counts in the tests above.
    s->valid = 1;
}

void mtlReset(const MtlState *s) {
    if (s->alphaTest) disable(GL_ALPHA_TEST);
    if (s->cullDisabled) enable(GL_CULL_FACE);
}

void mtlSet(const Material *m) {
    setTexture(m);
    if (m->alphaTest) enable(GL_ALPHA_TEST);
    if (m->doubleSided) disable(GL_CULL_FACE);
}

void mtlUnset(const Material *m) {
    if (m->alphaTest) disable(GL_ALPHA_TEST);
    if (m->doubleSided) enable(GL_CULL_FACE);
}

// Every switch it touches is set both ways, so the result does not depend on what was on before.
void mtlSet2(const Material *m) {
    setTexture(m);
    if (m->alphaTest) enable(GL_ALPHA_TEST);
    else disable(GL_ALPHA_TEST);
    if (m->doubleSided) disable(GL_CULL_FACE);
    else enable(GL_CULL_FACE);
    // diffuse[3], the opacity, goes out as the colour's alpha.
    glColor4fv(m->diffuse);
    if (glCheckWanted()) GL_CHECK_CALL("glColor4fv", "(%p)", static_cast<const void *>(m->diffuse));
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, m->specular);
    if (glCheckWanted())
        GL_CHECK_CALL("glMaterialfv", "(%d, %d, %p)", int(GL_FRONT_AND_BACK), int(GL_SPECULAR),
                      static_cast<const void *>(m->specular));
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, m->shininess);
    if (glCheckWanted())
        GL_CHECK_CALL("glMaterialf", "(%d, %d, %f)", int(GL_FRONT_AND_BACK), int(GL_SHININESS),
                      double(m->shininess));
}
