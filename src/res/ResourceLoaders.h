#pragma once
// The loaders of the resource sets (src/res/ResourceSets.h): textures with their images
// and sprites, sound effects, bitmap fonts and skeletons. Each fills its sets from a data
// directory under the working directory (the application directory) through the
// framework's resource loader, owns what it loads through one Disposable, and raises when
// a member's file is missing ("Missing %s: %s", 0x400000) or cannot be read. Files and
// directories that map to no member are reported on the error stream and skipped.
//
// Start-up order: textureLoad, soundLoad (after audioInit), fontLoad (its pages are tex
// members), armatureLoad; start-up binds each owner to the root Disposable after its
// loader returns.
#include <cstddef>
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/res/Resource.h"

struct Sound;
struct BMFont;
struct RestArmature;

// Shared by the loaders of every set.
// A load request for one set with no context words.
ResourceLoadRequest resourceRequest(const char *typeName, const char *extensions, const KivDeclaration *declaration,
                                    void *object, const char *directory, ResourceLoadFn load,
                                    ResourceIsLoadedFn isLoaded);
// Names a loaded object after its file's path relative to the set directory (a copy,
// owned by the object; an earlier owned name is freed).
void resourceNameAfter(Disposable *d, const char *relativeName);
// A '/'-separated path as member identifiers of the game (each component cut at its first
// '.') in a new block that the caller frees; *count receives their number. A component
// that is no identifier raises 0x400 "No such identifier: %s".
int32_t *resourceIdentifiersNew(const char *path, size_t length, uint32_t *count);

// The owners, each named after itself ("textureOwner"), with no dispose function of their own.
extern Disposable textureOwner;   // every LodePNGImage of images and Tex of tex
extern Disposable soundOwner;     // every Sound of sounds
extern Disposable fontOwner;      // every BMFont of fonts
extern Disposable armatureOwner;  // every RestArmature of bvhs

// ---------------------------------------------------------------- textures ("textures")

void textureLoad();
// Load callback: the PNG file into the Tex member, its parallel image and sprite array.
void textureLoadFile(ResourceLoadRequest *request, void *texture, const int32_t *identifiers,
                     const char *relativeName, const char *filePath);
// The in-game texture reload: loads the set again into the same members (so pointers to
// tex members held by fonts, materials and sprites stay valid), then releases the old
// textures and images and binds textureOwner to root again. Reads "textures" under the
// working directory. A reload that fails raises its exception and leaves every texture,
// image and sprite exactly as it was before the call, still bound to root.
void textureReload(Disposable *root);
// Counts the reloads that gave the texture set new GL textures: what compiled a texture's GL
// name into a display list compiles it again when the count has moved on.
extern uint32_t textureGeneration;

// ---------------------------------------------------------------- sounds ("sounds")

// Needs the audio front end initialised (audioInit).
void soundLoad();
// Load callback: decodes an "ogg" or "wav" file completely into the Sound member and
// applies the volume tag of its name.
void loadSound(ResourceLoadRequest *request, void *sound, const int32_t *identifiers, const char *relativeName,
               const char *filePath);
bool soundIsLoaded(ResourceLoadRequest *request, void *sound);
// The volume in percent that the file name declares: a '.', a lower-case 'v' and a
// decimal number between the stem and the extension (rain.v30.ogg: 30), the leftmost
// well-formed tag winning; 100 without one. The last four characters are taken as the
// extension; directories of the name are not scanned. Malformed tags are ignored.
uint32_t soundVolumeTag(const char *relativeName);

// ---------------------------------------------------------------- fonts ("fonts")

// After textureLoad: the page textures are members of the record fonts of tex.
void fontLoad();
// Load callback: reads the font file and looks its page textures up.
void bmFontLoad(ResourceLoadRequest *request, void *font, const int32_t *identifiers, const char *relativeName,
                const char *filePath);
// Fills the page textures of a font from the record fonts of tex, by the stem of each
// page's file name; raises 0x400000 "Missing page %s for font %s" for a page that is none.
void fontGetPages(BMFont *font);
bool fontIsLoaded(ResourceLoadRequest *request, void *font);

// ---------------------------------------------------------------- skeletons ("armatures")

void armatureLoad();
// Load callback: parses the skeleton file into the RestArmature member.
void bvhsLoad(ResourceLoadRequest *request, void *armature, const int32_t *identifiers, const char *relativeName,
              const char *filePath);
bool armatureIsLoaded(ResourceLoadRequest *request, void *armature);
