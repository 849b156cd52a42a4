/*
 * Loads resources by walking a directory tree in step with a record declaration. Directories must
 * match record members and files must match members of the requested type, both by stem. The
 * member identifiers on the way down sit on a PList stack, from which kivGetPtrA finds each
 * field's address in the object. resourceLoad zeroes the object, walks the tree through the
 * request's load callback, and then checks every member of the type with isLoaded. Further helpers
 * turn slash paths into identifier arrays, resolve links relative to a resource's level, read
 * texture options from dot-separated name tags, and upload PNG images as textures with optional
 * sprite grids.
 */
#include "Vorn/src/res/Resource.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Format.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/Struts.h"
#include "Vorn/src/ds/PList.h"
#include "Vorn/src/format/PNG.h"
#include "Vorn/src/math/Color.h"

static const char VORN_SRC[] = "src/res/Resource";

namespace {

// ---------------------------------------------------------------- helpers

void freeBlock(void *block) { OFREE(block); }

// a + '/' + b in a new block.
char *joinPath(const char *a, const char *b) {
    size_t la = std::strlen(a), lb = std::strlen(b);
    // The two extra bytes hold the '/' and the NUL that the second memcpy copies from b. Joining
    // onto the empty root identifier gives "/name", which is why the load call strips one leading
    // '/'.
    auto *out = static_cast<char *>(OMALLOC(la + lb + 2));
    std::memcpy(out, a, la);
    out[la] = '/';
    std::memcpy(out + la + 1, b, lb + 1);
    return out;
}

// The length of a file name's stem: up to its first '.', or the whole name.
size_t stemLength(const char *name) {
    // The stem ends at the first dot, so "ship.4x2.png" has stem "ship" (length 4) and ".hidden"
    // has stem length 0.
    const char *dot = std::strchr(name, '.');
    return dot ? size_t(dot - name) : std::strlen(name);
}

// The stack holds int32_t elements (its element size is set in resourceLoad). Push appends one
// identifier, pop drops the last n, and identifiersOf reads the whole stack as an id array.
void push(PList *stack, int32_t id) { pListAddV(stack, 1, &id); }
void pop(PList *stack, uint32_t n) { pListRemoveN(stack, stack->count - n, n); }
const int32_t *identifiersOf(const PList *stack) { return reinterpret_cast<const int32_t *>(stack->data); }

bool isRecord(const KivNode *type) { return type && type->kind == KIV_NODE_BODY; }

// The field type matches the requested type name: each trailing '*' of the name needs one
// pointer level; what remains must be a named type of exactly that name.
bool typeMatches(const KivNode *type, const char *typeName) {
    // base is the name without its trailing stars. "Tex*" needs one pointer node above a named
    // type "Tex", while "Tex" needs the named type directly; a length check before memcmp rejects
    // names that merely share a prefix.
    size_t n = std::strlen(typeName);
    size_t base = n;
    while (base > 0 && typeName[base - 1] == '*') base--;
    for (size_t i = base; i < n; i++) {
        if (!type || type->kind != KIV_NODE_POINTER) return false;
        type = type->child;
    }
    if (!type || type->kind != KIV_NODE_NAMED || !type->first.str) return false;
    return std::strlen(type->first.str) == base && std::memcmp(type->first.str, typeName, base) == 0;
}

// The first member of the list whose name equals the stem exactly.
const KivNode *findField(const KivNode *fields, uint32_t count, const char *stem, size_t stemLen) {
    // Nodes that are not members, or have no name, are skipped; on duplicate names the earlier
    // member wins.
    for (uint32_t i = 0; i < count; i++) {
        const KivNode *f = &fields[i];
        if (f->kind != KIV_NODE_MEMBER || !f->first.str) continue;
        if (std::strlen(f->first.str) == stemLen && std::memcmp(f->first.str, stem, stemLen) == 0) return f;
    }
    return nullptr;
}

// The file's extension (after the last '.' of its name, empty without one) is one of the
// '|'-separated extensions, compared without case.
bool extensionAccepted(const char *extensions, const char *name) {
    // A null list accepts every file. With "png|jpg", "a.PNG" matches because "png" has the same
    // length and compares equal without case. A name without a dot has an empty extension, which
    // only an empty segment such as the one in "png||jpg" accepts.
    if (!extensions) return true;
    const char *dot = std::strrchr(name, '.');
    const char *ext = dot ? dot + 1 : name + std::strlen(name);
    size_t extLen = std::strlen(ext);
    const char *p = extensions;
    for (;;) {
        const char *bar = std::strchr(p, '|');
        size_t len = bar ? size_t(bar - p) : std::strlen(p);
        if (len == extLen && strncasecmp(p, ext, len) == 0) return true;
        if (!bar) return false;
        p = bar + 1;
    }
}

// The finalizer is handed the address of the Dir variable, not the Dir itself.
void closeDir(void *dir) { dirClose(*static_cast<Dir *>(dir)); }

// ---------------------------------------------------------------- the walk

void resourceLoadImpl(ResourceLoadRequest *request, const char *filePath, const char *identifierPath, PList *stack,
                      const KivNode *fields, uint32_t fieldCount) {
    FileKind kind = fileGetKind(filePath);
    const char *name = pathFileName(filePath);
    size_t stemLen = stemLength(name);
    if (kind == FILE_KIND_DIR) {
        // A directory whose stem names no member, or names a member that is not a record, is
        // reported and its whole subtree skipped.
        const KivNode *field = findField(fields, fieldCount, name, stemLen);
        if (!field || !isRecord(field->child)) {
            lfprintln(__func__, VORN_SRC, __LINE__, stderr, "Unmapped dir: %.*s (%s)\n", int(stemLen), name, filePath);
            return;
        }
        const KivNode *body = field->child;
        // The member's id stays on the stack for the whole subtree, so every file below sees the
        // full chain of ids; pop restores the depth afterwards.
        push(stack, kivNodeId(field));
        Dir dir = dirOpen(filePath);
        TRY
            ExceptionFinalizer fin;
            TRY_FINALIZER(&fin, 0, &dir, closeDir);
            for (const char *entry = dirRead(dir); entry; entry = dirRead(dir)) {
                // Each entry has its own TRY, so the two joined strings are handed to their own
                // finalizers on every iteration rather than piling up.
                TRY
                    ExceptionFinalizer f1, f2;
                    char *childPath = joinPath(filePath, entry);
                    TRY_FINALIZER(&f1, 0, childPath, freeBlock);
                    char *childId = joinPath(identifierPath, entry);
                    TRY_FINALIZER(&f2, 0, childId, freeBlock);
                    // The directory's record body becomes the field list for its entries, so one
                    // level of directories matches one level of nesting.
                    resourceLoadImpl(request, childPath, childId, stack, kivNodeMembers(body), kivNodeCount(body));
                END_TRY_NO_CATCH
            }
        END_TRY_NO_CATCH
        pop(stack, 1);
    } else if (kind == FILE_KIND_FILE) {
        // Files with an extension that is not accepted are skipped without a report.
        if (!extensionAccepted(request->extensions, name)) return;
        const KivNode *field = findField(fields, fieldCount, name, stemLen);
        bool loaded = false;
        if (field && typeMatches(field->child, request->typeName)) {
            // The trailing 0 ends the id list for kivGetPtrA. The list starts at index 1 because
            // entry 0 is the synthetic root member, which stands for the object itself; pop(stack,
            // 2) removes both pushes.
            push(stack, kivNodeId(field));
            push(stack, 0);
            const int32_t *ids = identifiersOf(stack) + 1;
            void *address = kivGetPtrA(request->declaration, request->object, ids);
            // A second file of the same stem in one directory would load over the first
            // (which its owner already holds): it is reported and skipped.
            if (address && request->isLoaded && request->isLoaded(request, address))
                lfprintln(__func__, VORN_SRC, __LINE__, stderr, "Duplicate file %.*s (%s)\n", int(stemLen), name,
                          filePath);
            else if (address)
                request->load(request, address, ids, identifierPath[0] == '/' ? identifierPath + 1 : identifierPath,
                              filePath);
            // A duplicate still counts as found, so it is not reported a second time as unmapped.
            loaded = address != nullptr;
            pop(stack, 2);
        }
        if (!loaded)
            lfprintln(__func__, VORN_SRC, __LINE__, stderr, "Unmapped file %.*s (%s)\n", int(stemLen), name, filePath);
    }
    // Devices, sockets and pipes are ignored.
}

// Every member of the requested type, nested ones included, must pass isLoaded; the first
// that does not ends the check.
void checkCompleteness(ResourceLoadRequest *request, PList *stack, const KivNode *node) {
    // The walk follows the declaration rather than the directory, so members that no file reached
    // are caught here. isLoaded is called without a null test, so a request whose type occurs in
    // the record needs one.
    if (node->kind != KIV_NODE_MEMBER) return;
    push(stack, kivNodeId(node));
    const KivNode *type = node->child;
    if (isRecord(type)) {
        const KivNode *members = kivNodeMembers(type);
        for (uint32_t i = 0; i < kivNodeCount(type); i++) checkCompleteness(request, stack, &members[i]);
    } else if (typeMatches(type, request->typeName)) {
        push(stack, 0);
        // The path comes from the declaration itself, so a null address can only mean kivGetPtrA
        // disagrees with it, which is reported as unreachable.
        void *address = kivGetPtrA(request->declaration, request->object, identifiersOf(stack) + 1);
        pop(stack, 1);
        if (!address) THROW(EX_UNREACHABLE, "Unreachable");
        if (!request->isLoaded(request, address))
            THROW(EX_MISSING_RESOURCE, "Missing %s: %s", request->typeName, kivNodeName(node));
    }
    pop(stack, 1);
}

void uninitStack(void *stack) { pListUninit(static_cast<PList *>(stack)); }

}  // namespace

void resourceLoad(ResourceLoadRequest *request) {
    const KivDeclaration *decl = request->declaration;
    // Only declarations of a kind up to KIV_DECL_STRUCT_ALT with a body are accepted; anything
    // else, null included, raises EX_ILLEGAL.
    if (!decl || decl->kind > KIV_DECL_STRUCT_ALT || !decl->as.record.body)
        THROW(EX_ILLEGAL, "Not a record declaration: %s", decl && decl->name ? decl->name : "(null)");
    PList stack;
    pListInit(&stack, 4, sizeof(int32_t));
    TRY
        ExceptionFinalizer fin, nameFin;
        TRY_FINALIZER(&fin, 0, &stack, uninitStack);
        // Zeroing first lets isLoaded treat every field as empty before the walk, which the
        // duplicate check and the completeness check rely on.
        std::memset(request->object, 0, decl->as.record.size);
        // The root: a member named after the directory, whose type is the record's body.
        const char *base = pathFileName(request->directory);
        // The root member is named after the directory's own stem, and the first call compares
        // that same stem with it. The top directory therefore always matches the root, and its
        // record body supplies the first field list.
        char *rootName = strClnLenL(__func__, VORN_SRC, __LINE__, base, stemLength(base));
        TRY_FINALIZER(&nameFin, 0, rootName, freeBlock);
        KivNode root{};
        root.kind = KIV_NODE_MEMBER;
        root.first.str = rootName;
        root.second.i = 0;
        root.child = decl->as.record.body;
        resourceLoadImpl(request, request->directory, "", &stack, &root, 1);
        checkCompleteness(request, &stack, &root);
    END_TRY_NO_CATCH
}

uint32_t resourceArrayLength(const KivDeclaration *declaration, const int32_t *identifiers) {
    // Follows the ids through nested records and stops at the first member that is not a record.
    // It returns that member's element count for an array and 1 for any other type. An unknown id,
    // a missing type, or an empty or non-record declaration gives 0. Example: ids {a, b}, where a
    // is a record and b an array of 8, give 8.
    if (!declaration || declaration->kind > KIV_DECL_STRUCT_ALT || !identifiers) return 0;
    const KivNode *body = declaration->as.record.body;
    while (isRecord(body)) {
        int32_t id = *identifiers++;
        const KivNode *member = nullptr;
        const KivNode *members = kivNodeMembers(body);
        for (uint32_t i = 0; i < kivNodeCount(body) && !member; i++)
            if (members[i].kind == KIV_NODE_MEMBER && kivNodeId(&members[i]) == id) member = &members[i];
        if (!member || !member->child) return 0;
        const KivNode *type = member->child;
        if (type->kind == KIV_NODE_ARRAY) return kivNodeCount(type);
        if (!isRecord(type)) return 1;
        body = type;
    }
    return 0;
}

// ---------------------------------------------------------------- resource paths

uint32_t resourcePathSz(const char *path, size_t length) {
    // One more than the number of separators, which is the most components resourcePath can write.
    // "ui/hud/bar.png" gives 3, and an empty path gives 1.
    uint32_t n = 1;
    for (size_t i = 0; i < length; i++)
        if (charIsFileSeparator(uint8_t(path[i]))) n++;
    return n;
}

uint32_t resourcePath(int32_t *identifiers, const char *path, size_t length, int32_t (*lookup)(const char *name)) {
    uint32_t count = 0;
    size_t start = 0;
    // Step i == length acts as a final separator, so the last component is processed too. Each
    // component is cut at its first dot, so "bar.png" looks up "bar". No terminator is written;
    // identifiers needs resourcePathSz entries.
    for (size_t i = 0; i <= length; i++) {
        if (i < length && !charIsFileSeparator(uint8_t(path[i]))) continue;
        const char *component = path + start;
        size_t len = i - start;
        const char *dot = static_cast<const char *>(std::memchr(component, '.', len));
        if (dot) len = size_t(dot - component);
        char *name = strClnLenL(__func__, VORN_SRC, __LINE__, component, len);
        TRY
            ExceptionFinalizer fin;
            TRY_FINALIZER(&fin, 0, name, freeBlock);
            int32_t id = lookup(name);
            // A lookup that returns 0 means the name is unknown; the exception leaves earlier
            // entries written.
            if (!id) THROW(EX_NOT_FOUND, "No such identifier: %s", name);
            identifiers[count++] = id;
        END_TRY_NO_CATCH
        start = i + 1;
    }
    return count;
}

void *resourceLinkLookup(const KivDeclaration *declaration, void *object, const int32_t *identifiers, uint32_t count,
                         const int32_t *link, uint32_t linkCount) {
    // The link is tried first below the resource's parent (its ids without the last), then from
    // the root. For ids {ui, hud, bar} and link {frame}, it tries {ui, hud, frame, 0} and then
    // {frame, 0}. With count 0 both tries are the same path.
    uint32_t level = count ? count - 1 : 0;
    size_t n = size_t(level) + linkCount + 1;
    auto *path = static_cast<int32_t *>(OMALLOC(n * sizeof(int32_t)));
    void *address = nullptr;
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, path, freeBlock);
        std::memcpy(path, identifiers, level * sizeof(int32_t));
        std::memcpy(path + level, link, linkCount * sizeof(int32_t));
        path[level + linkCount] = 0;
        address = kivGetPtrA(declaration, object, path);
        if (!address) {
            std::memcpy(path, link, linkCount * sizeof(int32_t));
            path[linkCount] = 0;
            address = kivGetPtrA(declaration, object, path);
        }
    END_TRY_NO_CATCH
    if (!address) THROW(EX_NOT_FOUND, "No match for linked resource");
    return address;
}

// ---------------------------------------------------------------- texture tags

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool wordIs(const char *tag, size_t len, const char *word) {
    return std::strlen(word) == len && strncasecmp(tag, word, len) == 0;
}

// A tag of one to three letters: one of the option words of its length.
bool applyWord(TextureOptions *o, const char *tag, size_t len) {
    // Only all-letter tags of one to three characters can be option words; others fall through to
    // the number forms in applyTag. Words compare without case, except "b".
    for (size_t i = 0; i < len; i++)
        if (!isLetter(tag[i])) return false;
    switch (len) {
        case 1:
            if (wordIs(tag, len, "p")) o->premultiply = 0;
            else if (wordIs(tag, len, "a")) o->alphaMask = 1;
            else if (wordIs(tag, len, "u")) o->minLinear = 0;
            else if (tag[0] == 'b') o->border = 1;  // the lower-case letter only
            else return false;
            return true;
        case 2:
            if (wordIs(tag, len, "lp")) o->lowPrecision = 1;
            else if (wordIs(tag, len, "hp")) o->lowPrecision = 0;
            else if (wordIs(tag, len, "uv")) o->exactCoordinates = 1;
            else if (wordIs(tag, len, "ch")) o->wrapS = TWR_CLAMP;
            else if (wordIs(tag, len, "cv")) o->wrapT = TWR_CLAMP;
            else return false;
            return true;
        case 3:
            if (wordIs(tag, len, "mag")) o->magLinear = 1;
            else if (wordIs(tag, len, "mip")) o->mipmap = 1;
            else if (wordIs(tag, len, "chv")) o->wrapS = o->wrapT = TWR_CLAMP;
            else return false;
            return true;
        default:
            return false;
    }
}

void applyTag(TextureOptions *o, const char *tag, size_t len) {
    if (applyWord(o, tag, len)) return;
    // A border colour or a grid size; a number that does not parse leaves the tag unused
    // (the extension "png" among them).
    TRY
        if (len > 0 && tag[0] == 'b') {
            // "b" followed by hex digits sets the border and its colour together; a bare "b" is
            // already handled as a word.
            uint32_t color = parseUnsigned(16, tag + 1, len - 1);
            o->border = 1;
            o->borderColor = color;
        } else {
            // "4x2" gives 4 columns and 2 rows, while a plain "8" sets only the columns, so a grid
            // still needs rows from the defaults. Both numbers are parsed before either is stored,
            // so a bad row count leaves the columns unchanged.
            const char *x = nullptr;
            for (size_t i = 0; i < len && !x; i++)
                if (tag[i] == 'x' || tag[i] == 'X') x = tag + i;
            if (x) {
                uint32_t columns = parseUnsigned(10, tag, size_t(x - tag));
                uint32_t rows = parseUnsigned(10, x + 1, len - size_t(x - tag) - 1);
                o->columns = columns;
                o->rows = rows;
            } else {
                o->columns = parseUnsigned(10, tag, len);
            }
        }
    // Only EX_BAD_DATA is absorbed; any other exception leaves the parse.
    CATCH(EX_BAD_DATA)
    END_TRY
}

}  // namespace

// Tags are read from the last dot back to the end of the stem, so when two tags set the same
// option, the one nearer the stem wins. "ship.4x2.mip.png" applies "png" (which sets nothing),
// then "mip", then "4x2". The return value is the offset in filePath where the stem ends.
size_t textureTagsParse(TextureOptions *options, const char *filePath) {
    const char *name = pathFileName(filePath);
    size_t nameLen = std::strlen(name);
    size_t stem = stemLength(name);
    // From the last tag to the first.
    size_t end = nameLen;
    for (size_t i = nameLen; i > stem; i--) {
        if (name[i - 1] != '.') continue;
        applyTag(options, name + i, end - i);
        end = i - 1;
    }
    return size_t(name - filePath) + stem;
}

// ---------------------------------------------------------------- textures

bool textureIsLoaded(ResourceLoadRequest *request, void *field) {
    (void)request;
    return static_cast<Tex *>(field)->glName != 0;
}

namespace {

uint32_t powerOfTwoAtLeast(uint32_t n) {
    // 0 and 1 give 1; the doubling stops at 2^31 so p cannot overflow to 0.
    uint32_t p = 1;
    while (p < n && p < 0x80000000u) p <<= 1;
    return p;
}

// Keeps the first component of every pixel and makes the image grey.
void keepFirstComponent(LodePNGImage *image) {
    if (image->color.colortype == LCT_GREY) return;
    uint32_t components = pngGetComponentCount(image);
    size_t sampleBytes = image->color.bitdepth == 16 ? 2 : 1;
    size_t pixels = size_t(image->width) * image->height;
    uint8_t *p = image->pixels;
    // Each pixel's first sample moves down to index i; from i = 1 on, the destination lies below
    // its source, so the pass never overwrites unread data. The buffer is then shrunk, to at least
    // one byte.
    for (size_t i = 0; i < pixels; i++) std::memmove(p + i * sampleBytes, p + i * components * sampleBytes, sampleBytes);
    size_t bytes = pixels * sampleBytes;
    image->pixels = static_cast<uint8_t *>(OREALLOC(image->pixels, bytes ? bytes : 1));
    image->color.colortype = LCT_GREY;
}

// Colour times alpha, truncated, for grey-with-alpha and RGBA images.
void premultiplyAlpha(LodePNGImage *image) {
    LodePNGColorType type = image->color.colortype;
    if (type != LCT_GREY_ALPHA && type != LCT_RGBA) return;
    uint32_t components = pngGetComponentCount(image);
    size_t pixels = size_t(image->width) * image->height;
    if (image->color.bitdepth == 16) {
        auto *p = image->pixels;
        for (size_t i = 0; i < pixels; i++, p += 2 * components) {
            uint16_t a;
            std::memcpy(&a, p + 2 * (components - 1), 2);
            for (uint32_t c = 0; c + 1 < components; c++) {
                uint16_t v;
                std::memcpy(&v, p + 2 * c, 2);
                // Truncating integer scaling: in 8 bits, 200 with alpha 128 gives 200 * 128 / 255
                // = 100.
                v = uint16_t(uint32_t(v) * a / 65535u);
                std::memcpy(p + 2 * c, &v, 2);
            }
        }
    } else {
        uint8_t *p = image->pixels;
        for (size_t i = 0; i < pixels; i++, p += components) {
            uint32_t a = p[components - 1];
            for (uint32_t c = 0; c + 1 < components; c++) p[c] = uint8_t(p[c] * a / 255u);
        }
    }
}

SizedFormat lowPrecisionOf(SizedFormat f) {
    // The 8- and 16-bit variants of a layout map to the same low-precision format; other formats
    // stay as they are.
    switch (f) {
        case SF_ALPHA8:
        case SF_ALPHA16: return SF_ALPHA4;
        case SF_LUMINANCE8:
        case SF_LUMINANCE16: return SF_LUMINANCE4;
        case SF_LUMINANCE8_ALPHA8:
        case SF_LUMINANCE16_ALPHA16: return SF_LUMINANCE6_ALPHA2;
        case SF_RGB8:
        case SF_RGB16: return SF_RGB5;
        case SF_RGBA8:
        case SF_RGBA16: return SF_RGB5_A1;
        default: return f;
    }
}

// Disposes a half-made image or texture and clears the record, so the caller finds it as
// it handed it in.
void disposeAndClear(void *record, size_t size) {
    // The cast treats the start of the record as its Disposable.
    dispose(static_cast<Disposable *>(record));
    std::memset(record, 0, size);
}
void disposeImage(void *image) { disposeAndClear(image, sizeof(LodePNGImage)); }
void disposeTexture(void *tex) { disposeAndClear(tex, sizeof(Tex)); }

void setOwnedName(Disposable *d, const char *name) {
    // The copy is made before the old name is freed, so a failed copy leaves the old name in
    // place. Only a name the record owns is freed.
    char *copy = strClnL(__func__, VORN_SRC, __LINE__, name);
    if (d->nameOwned) OFREE(const_cast<char *>(d->name));
    d->name = copy;
    d->nameOwned = 1;
}

}  // namespace

void textureLoadPNG(const TextureOptions *options, LodePNGImage *image, Tex *tex, Sprite *sprites,
                    uint32_t spriteCount, const char *identifierPath, const char *filePath) {
    // Working on a copy keeps the caller's options as defaults for the next file.
    TextureOptions o = *options;
    size_t stemEnd = textureTagsParse(&o, filePath);
    bool grid = o.columns != 0 && o.rows != 0;
    // The grid is written into the caller's sprite array: it must fit.
    if (grid && uint64_t(o.columns) * o.rows > spriteCount)
        THROW(EX_BAD_DATA, "Sprite grid %ux%u of %s exceeds the %u sprites of its member", o.columns, o.rows,
              identifierPath, spriteCount);

    pngInitFile(image, filePath);
    TRY
        ExceptionFinalizer imageFin, texFin;
        // The image and, once it exists, the texture are tied to finalizers that dispose them and
        // zero them.
        TRY_FINALIZER(&imageFin, EX_RECOVERABLE, image, disposeImage);
        setOwnedName(&image->d, identifierPath);

        // Pixels and formats.
        pngGetSizedFormat(image);  // 8 or 16 bits of a grey, RGB, grey-alpha or RGBA image
        bool wide = image->color.bitdepth == 16;
        SizedFormat sized, internal;
        uint32_t components;
        if (o.alphaMask) {
            // With one channel left, premultiply selects an intensity format and otherwise an
            // alpha format, each in the image's bit depth.
            keepFirstComponent(image);
            sized = o.premultiply ? (wide ? SF_INTENSITY16 : SF_INTENSITY8) : (wide ? SF_ALPHA16 : SF_ALPHA8);
            internal = o.lowPrecision ? (o.premultiply ? SF_INTENSITY4 : SF_ALPHA4) : sized;
            components = 1;
        } else {
            if (o.premultiply) premultiplyAlpha(image);
            sized = pngGetSizedFormat(image);
            internal = o.lowPrecision ? lowPrecisionOf(sized) : sized;
            components = pngGetComponentCount(image);
        }
        const KivValue_SizedFormat *record = kivAttr_SizedFormat(sized);
        int32_t format = record->base;
        int32_t type = record->componentType;

        // Each side rounds up to a power of two and adds two texels for a border. A 100x60 image
        // with a border gives 130x66, and each side must stay within 0xFFFF.
        uint32_t W = powerOfTwoAtLeast(image->width) + (o.border ? 2 : 0);
        uint32_t H = powerOfTwoAtLeast(image->height) + (o.border ? 2 : 0);
        if (W > 0xFFFF || H > 0xFFFF) THROW(EX_BAD_DATA, "Texture too large: %ux%u", image->width, image->height);

        MinFilter minFilter = o.mipmap ? (o.minLinear ? MIF_LINEAR_MIPMAP_LINEAR : MIF_NEAREST_MIPMAP_NEAREST)
                                       : (o.minLinear ? MIF_LINEAR : MIF_NEAREST);
        TexSampler sampler{o.wrapS, o.wrapT, minFilter, o.magLinear ? MAF_LINEAR : MAF_NEAREST};
        texInit(tex, TT_TEXTURE_2D, sampler);
        TRY_FINALIZER(&texFin, EX_RECOVERABLE, tex, disposeTexture);

        // There are three upload paths. Mipmaps are built from the image. An image that fills the
        // texture exactly is uploaded directly. Otherwise W x H storage is allocated empty and the
        // image is written at its origin.
        uint32_t size = texVec(image->width, image->height);
        if (o.mipmap) {
            texMipmap(tex, int32_t(components), size, 1, format, type, image->pixels);
        } else if (W == image->width && H == image->height) {
            texImage(tex, 0, internal, texVec(W, H), o.border, 1, format, type, image->pixels);
        } else {
            texImage(tex, 0, internal, texVec(W, H), o.border, 1, format, type, nullptr);
            texSubImage(tex, TV_0, 0, size, 1, format, type, image->pixels);
        }
        if (o.border) {
            const float color[4] = {argb2rf(o.borderColor), argb2gf(o.borderColor), argb2bf(o.borderColor),
                                    argb2af(o.borderColor)};
            texBorderColorSet(tex, color);
        }

        if (grid) {
            // The cell size truncates, so leftover pixels at the right and bottom belong to no
            // sprite.
            uint32_t cw = image->width / o.columns, ch = image->height / o.rows;
            float tw = tex->width, th = tex->height;
            // Without exact coordinates, each cell is inset half a texel on each side, and a
            // border shifts it by one more. For tw = 128, a cell width of 32 and c = 1, s = 32.5 /
            // 128 and ds = 31 / 128.
            float m = o.exactCoordinates ? (o.border ? 1.0f : 0.0f) : (o.border ? 1.5f : 0.5f);
            float l = o.exactCoordinates ? 0.0f : 1.0f;
            // Mipmaps are built from the image scaled to the texture's power-of-two size, so
            // there the cells span the whole texture in the image's own proportions; an
            // unscaled upload leaves the image at its size in the texture's corner.
            bool scaled = o.mipmap && (tw != float(image->width) || th != float(image->height));
            float iw = scaled ? float(image->width) : tw, ih = scaled ? float(image->height) : th;
            for (uint32_t r = 0; r < o.rows; r++) {
                for (uint32_t c = 0; c < o.columns; c++) {
                    Sprite &s = sprites[size_t(r) * o.columns + c];
                    s.texture = tex;
                    s.size = texVec(cw, ch);
                    if (scaled) {
                        s.s = float(c * cw) / iw + m / tw;
                        s.t = float(r * ch) / ih + m / th;
                        s.ds = float(cw) / iw - l / tw;
                        s.dt = float(ch) / ih - l / th;
                    } else {
                        s.s = (float(c * cw) + m) / tw;
                        s.t = (float(r * ch) + m) / th;
                        s.ds = (float(cw) - l) / tw;
                        s.dt = (float(ch) - l) / th;
                    }
                }
            }
        }

        // The tags are everything after the stem, dots included, such as ".4x2.mip.png". They
        // replace whatever the texture held before.
        const char *tags = filePath + stemEnd;
        char *tagCopy = strClnL(__func__, VORN_SRC, __LINE__, tags);
        OFREE(tex->tags);
        tex->tags = tagCopy;
        setOwnedName(&tex->d, identifierPath);
    END_TRY_NO_CATCH
}
