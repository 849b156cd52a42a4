#pragma once
// The resource loader: fills a reflected resource-set record from a directory tree, with
// no table of file names. Each directory entry is matched by its stem (the name up to its
// first '.') against the members of the record's declaration: sub-directories descend
// into nested records, and each matching file is handed to a load callback with the
// address of its member. After the walk every member of the requested type must have been
// loaded.
//
// The same unit loads textures from PNG files whose names carry tags between the stem and
// the extension (button.4x2.mip.png: a 4 x 2 sprite grid and mipmaps), and turns
// '/'-separated resource paths into identifier arrays.
#include <cstddef>
#include <cstdint>

#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/Kiv.h"

struct LodePNGImage;
struct ResourceLoadRequest;

// Loads one file into its member. identifiers: the member's path inside the resource set
// as kivGetPtrA takes it (nested-record members, then the member, then a 0);
// identifierPath: the file's path relative to the loaded directory, tags and extension
// included (ui/button.4x2.png); filePath: the path to open.
typedef void (*ResourceLoadFn)(ResourceLoadRequest *request, void *field, const int32_t *identifiers,
                               const char *identifierPath, const char *filePath);
typedef bool (*ResourceIsLoadedFn)(ResourceLoadRequest *request, void *field);

struct ResourceLoadRequest {
    // The member type to fill ("Tex", "BMFont"); each trailing '*' stands for one pointer
    // level of the member's type.
    const char *typeName;
    // Accepted extensions separated by '|', compared without case; null accepts all files.
    const char *extensions;
    const KivDeclaration *declaration;  // the resource set's record
    void *object;                       // the resource set
    const char *directory;              // relative to the working directory
    ResourceLoadFn load;
    ResourceIsLoadedFn isLoaded;
    uintptr_t context[2];               // not read by the loader
};

// The options of one texture load: the caller's defaults, then changed by the file name's
// tags.
struct TextureOptions {
    uint8_t premultiply;       // multiply colour by alpha                     (tag p: off)
    uint8_t alphaMask;         // one-channel texture of the first component   (a: on)
    uint8_t minLinear;         // linear minification, else nearest            (u: off)
    uint8_t magLinear;         // linear magnification, else nearest           (mag: on)
    uint8_t mipmap;            //                                              (mip: on)
    uint8_t exactCoordinates;  // sprites without the half-texel inset         (uv: on)
    uint8_t border;            // one-texel border with a border colour        (b, b<hex>: on)
    uint8_t lowPrecision;      // smaller internal formats                     (lp: on, hp: off)
    uint32_t borderColor;      // ARGB                                         (b<hex>)
    TexWrap wrapS;             //                                              (ch, chv: clamp)
    TexWrap wrapT;             //                                              (cv, chv: clamp)
    uint32_t columns;          // sprite grid; 0 in either means no sprites    (N, NxM)
    uint32_t rows;
};

// One rectangle of a texture.
struct Sprite {
    Tex *texture;
    uint32_t size;  // packed pixel size: width in bits 0-15, height in bits 16-31
    float s, t;     // texture coordinates of the rectangle's first corner
    float ds, dt;   // its extent in texture coordinates
};

// Loads the directory into the resource set, then checks that every member of the
// requested type was loaded (0x400000 "Missing %s: %s"). Entries that map to no member are
// reported on the error stream ("Unmapped dir: %s (%s)\n", "Unmapped file %s (%s)\n") and
// skipped. Exceptions of the walk and the callbacks propagate.
void resourceLoad(ResourceLoadRequest *request);

// Applies the tags of the file name to options, from the last to the first (so a tag
// nearer the stem wins); returns the length of filePath before the first '.' of its file
// name.
size_t textureTagsParse(TextureOptions *options, const char *filePath);

// Loads a PNG file into image and tex (both uninitialised here; the caller owns and
// disposes them), with a copy of options changed by the file name's tags, and writes the
// columns x rows sprites of its grid, row by row. spriteCount is the room at sprites: a
// grid that declares more sprites raises 0xF00 before anything is loaded. The texture's
// tags become the file name from its first '.' on, and both objects are named after
// identifierPath. On a failure after the image was decoded, both objects are disposed.
void textureLoadPNG(const TextureOptions *options, LodePNGImage *image, Tex *tex, Sprite *sprites,
                    uint32_t spriteCount, const char *identifierPath, const char *filePath);
// True once the Tex at field holds its GL texture.
bool textureIsLoaded(ResourceLoadRequest *request, void *field);

// The element count of the array member that identifiers (a path as kivGetPtrA takes it)
// leads to; 1 for a member that is no array, 0 when the path leads nowhere. The room of a
// sprite array of a sprite set, for textureLoadPNG.
uint32_t resourceArrayLength(const KivDeclaration *declaration, const int32_t *identifiers);

// The number of components of a '/'-separated path of that length: 1 + its separators.
uint32_t resourcePathSz(const char *path, size_t length);
// Splits the path at its separators and stores the identifier of each component (the text
// before its first '.'), as lookup gives it; returns the count. A component that lookup
// maps to 0 raises 0x400 "No such identifier: %s". identifiers has room for
// resourcePathSz(path, length) values.
uint32_t resourcePath(int32_t *identifiers, const char *path, size_t length, int32_t (*lookup)(const char *name));
// Resolves a link between resources: first relative to the level of the base path (the
// base without its last identifier, then the link), then the link alone from the root of
// the set. Raises 0x400 "No match for linked resource" when neither exists.
void *resourceLinkLookup(const KivDeclaration *declaration, void *object, const int32_t *identifiers, uint32_t count,
                         const int32_t *link, uint32_t linkCount);
