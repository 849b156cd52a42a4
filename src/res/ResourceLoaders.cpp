#include "src/res/ResourceLoaders.h"

#include <strings.h>

#include <cstring>

#include "Vorn/src/Audio.h"
#include "Vorn/src/AudioStream.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/Format.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/Struts.h"
#include "Vorn/src/format/BMFont.h"
#include "Vorn/src/format/BVH.h"
#include "Vorn/src/format/PNG.h"
#include "Vorn/src/format/TextFile.h"
#include "src/CGVId.h"
#include "src/res/ResourceSets.h"

static const char VORN_SRC[] = "src/res/ResourceLoaders";

Disposable textureOwner;
Disposable soundOwner;
Disposable fontOwner;
Disposable armatureOwner;

void resourceNameAfter(Disposable *d, const char *relativeName) {
    char *copy = strClnL(__func__, VORN_SRC, __LINE__, relativeName);
    if (d->nameOwned) OFREE(const_cast<char *>(d->name));
    d->name = copy;
    d->nameOwned = 1;
}

ResourceLoadRequest resourceRequest(const char *typeName, const char *extensions, const KivDeclaration *declaration,
                                    void *object, const char *directory, ResourceLoadFn load,
                                    ResourceIsLoadedFn isLoaded) {
    ResourceLoadRequest r{};
    r.typeName = typeName;
    r.extensions = extensions;
    r.declaration = declaration;
    r.object = object;
    r.directory = directory;
    r.load = load;
    r.isLoaded = isLoaded;
    return r;
}

static void freeBlock(void *block) { OFREE(block); }

int32_t *resourceIdentifiersNew(const char *path, size_t length, uint32_t *count) {
    auto *ids = static_cast<int32_t *>(OMALLOC(size_t(resourcePathSz(path, length)) * sizeof(int32_t)));
    TRY
        ExceptionFinalizer undo;
        TRY_FINALIZER(&undo, EX_ANY, ids, freeBlock);
        *count = resourcePath(ids, path, length, cgvGetIdentifier);
    END_TRY_NO_CATCH
    return ids;
}

static void closeStream(void *stream) {
    auto *in = static_cast<InputStream *>(stream);
    if (in->close) in->close(in);
}

// ---------------------------------------------------------------- textures

void textureLoadFile(ResourceLoadRequest *, void *texture, const int32_t *identifiers, const char *relativeName,
                     const char *filePath) {
    TextureOptions options{};
    options.premultiply = 1;
    options.minLinear = 1;
    options.borderColor = 0;
    options.wrapS = TWR_REPEAT;
    options.wrapT = TWR_REPEAT;
    options.columns = 1;
    options.rows = 1;
    auto *image = static_cast<LodePNGImage *>(kivGetPtrA(&KIV_STRUCT_Images, &images, identifiers));
    auto *sprites = static_cast<Sprite *>(kivGetPtrA(&KIV_STRUCT_Sprites, &spr, identifiers));
    if (!image || !sprites) THROW(EX_UNREACHABLE, "No image or sprites for texture %s", relativeName);
    // The sprite array is as long as the catalogue says; a file name that declares more
    // sprites is refused before anything is loaded.
    uint32_t room = resourceArrayLength(&KIV_STRUCT_Sprites, identifiers);
    textureLoadPNG(&options, image, static_cast<Tex *>(texture), sprites, room, relativeName, filePath);
    bindDisposal(&textureOwner, &image->d);
    bindDisposal(&textureOwner, &static_cast<Tex *>(texture)->d);
}

void textureLoad() {
    disposableInitL(__func__, VORN_SRC, __LINE__, &textureOwner, nullptr);
    textureOwner.name = "textureOwner";
    // The parallel sets are filled member by member along with tex; clear them first so that
    // nothing of an earlier load stays behind.
    std::memset(&images, 0, sizeof images);
    std::memset(&spr, 0, sizeof spr);
    ResourceLoadRequest r = resourceRequest("Tex", nullptr, &KIV_STRUCT_Textures, &tex, "textures", textureLoadFile,
                                    textureIsLoaded);
    resourceLoad(&r);
}

// Every byte of the texture sets and their owner, parked while a reload builds the new ones
// in place. Plain copies: the records are only ever used at their own addresses, so a
// parked copy is put back before anything touches it.
struct TextureSetsCopy {
    Disposable owner;
    void *tex, *images, *spr;
};

static void textureSetsPark(TextureSetsCopy *c) {
    c->owner = textureOwner;
    std::memcpy(c->tex, &tex, sizeof tex);
    std::memcpy(c->images, &images, sizeof images);
    std::memcpy(c->spr, &spr, sizeof spr);
}

static void textureSetsRestore(const TextureSetsCopy *c) {
    textureOwner = c->owner;
    std::memcpy(&tex, c->tex, sizeof tex);
    std::memcpy(&images, c->images, sizeof images);
    std::memcpy(&spr, c->spr, sizeof spr);
}

static void textureSetsCopyInit(TextureSetsCopy *c) {
    c->tex = OMALLOC(sizeof tex);
    c->images = OMALLOC(sizeof images);
    c->spr = OMALLOC(sizeof spr);
}

static void textureSetsCopyFree(void *copy) {
    auto *c = static_cast<TextureSetsCopy *>(copy);
    if (c->tex) OFREE(c->tex);
    if (c->images) OFREE(c->images);
    if (c->spr) OFREE(c->spr);
}

uint32_t textureGeneration;

void textureReload(Disposable *root) {
    TextureSetsCopy old{}, fresh{};
    TRY
        ExceptionFinalizer freeOld, freeFresh;
        TRY_FINALIZER(&freeOld, 0, &old, textureSetsCopyFree);
        TRY_FINALIZER(&freeFresh, 0, &fresh, textureSetsCopyFree);
        textureSetsCopyInit(&old);
        textureSetsCopyInit(&fresh);
        // The new set is built in the same members, from empty ones, while the old one is
        // parked untouched: its GL textures and images stay alive until the new set is whole.
        textureSetsPark(&old);
        textureOwner = Disposable{};
        std::memset(&tex, 0, sizeof tex);
        TRY
            textureLoad();
        CATCH(EX_ANY)
            // A failed reload releases what it did load and puts the old set back exactly
            // as it was, still bound to its root.
            if (textureOwner.listeners.owner) dispose(&textureOwner);
            textureSetsRestore(&old);
            RETHROW();
        END_TRY
        // The old set is released in its own place, then the new one moves in and is bound.
        textureSetsPark(&fresh);
        textureSetsRestore(&old);
        dispose(&textureOwner);
        textureSetsRestore(&fresh);
        bindDisposal(root, &textureOwner);
        textureGeneration++;
    END_TRY_NO_CATCH
}

// ---------------------------------------------------------------- sounds

uint32_t soundVolumeTag(const char *relativeName) {
    uint32_t volume = 100;
    size_t length = std::strlen(relativeName);
    // The last four characters are the extension with its dot; a shorter name has no room
    // for a tag.
    size_t end = length >= 4 ? length - 4 : 0;
    for (size_t i = end; i-- > 0;) {
        char c = relativeName[i];
        if (c == '/') break;
        if (c != '.') continue;
        if (i + 1 < end && relativeName[i + 1] == 'v') {
            const char *digits = relativeName + i + 2;
            size_t count = end - (i + 2);
            bool plain = count > 0;
            for (size_t k = 0; k < count; k++)
                if (digits[k] < '0' || digits[k] > '9') plain = false;
            // Only plain decimal digits make a tag: no sign, no blanks.
            if (plain) {
                TRY
                    volume = parseUnsigned(10, digits, count);
                CATCH(EX_MALFORMED_NUMBER)
                END_TRY
            }
        }
        end = i;
    }
    return volume;
}

void loadSound(ResourceLoadRequest *, void *member, const int32_t *, const char *relativeName,
               const char *filePath) {
    auto *sound = static_cast<Sound *>(member);
    const char *name = std::strrchr(filePath, '/');
    name = name ? name + 1 : filePath;
    const char *dot = std::strrchr(name, '.');
    const char *extension = dot ? dot + 1 : "";
    AudioFormat format{};
    InputStream in{};
    bool wav = strcasecmp(extension, "wav") == 0;
    if (strcasecmp(extension, "ogg") == 0)
        in = oggInputFile(&format, filePath);
    else if (wav)
        in = wavInputFile(&format, filePath);
    else
        THROW(0x100000, "Unsupported file format for %s", relativeName);
    void *buffer = nullptr;
    TRY
        ExceptionFinalizer closing;
        TRY_FINALIZER(&closing, 0, &in, closeStream);
        uint32_t volume = soundVolumeTag(relativeName);
        size_t bytes = in.remaining;
        if (format.frameSize == 0 || bytes == AUDIO_STREAM_LENGTH_UNKNOWN ||
            bytes / format.frameSize > UINT32_MAX)
            THROW(EX_BAD_DATA, "Bad sound length in %s", relativeName);
        // A WAV data chunk states its size; the file behind it (the inner stream's count) may
        // hold less. Refused before the buffer is sized by the claim.
        if (wav) {
            size_t held = static_cast<WavStreamState *>(in.source)->inner.remaining;
            if (bytes > held)
                THROW(EX_BAD_DATA, "Wav data chunk of %zu bytes exceeds the %zu bytes left in the file", bytes, held);
        }
        uint32_t frames = uint32_t(bytes / format.frameSize);
        buffer = OMALLOC(bytes + 1);
        ExceptionFinalizer freeing;
        TRY_FINALIZER(&freeing, 0, buffer, freeBlock);
        inputStreamReadFullyL(&in, __func__, VORN_SRC, __LINE__, bytes, buffer);
        soundInit(sound, &format, frames, buffer);
        ExceptionFinalizer undo;
        TRY_FINALIZER(&undo, EX_ANY, sound, disposeV);
        if (volume != 100) soundVolume(sound, float(volume) / 100.0f);
        resourceNameAfter(&sound->d, relativeName);
        bindDisposal(&soundOwner, &sound->d);
    END_TRY_NO_CATCH
}

bool soundIsLoaded(ResourceLoadRequest *, void *sound) {
    const Sound *s = static_cast<const Sound *>(sound);
    return s->impl && s->impl->sampler;
}

void soundLoad() {
    disposableInitL(__func__, VORN_SRC, __LINE__, &soundOwner, nullptr);
    soundOwner.name = "soundOwner";
    ResourceLoadRequest r =
        resourceRequest("Sound", nullptr, &KIV_STRUCT_Sounds, &sounds, "sounds", loadSound, soundIsLoaded);
    resourceLoad(&r);
}

// ---------------------------------------------------------------- fonts

void fontGetPages(BMFont *font) {
    uint32_t pages = font->common ? font->common->pages : 0;
    for (uint32_t i = 0; i < pages; i++) {
        const char *page = font->pageNames[i];
        // The stem up to the first '.', copied for the lookup; a stem too long for any
        // identifier names no member.
        char stem[128];
        size_t length = std::strcspn(page, ".");
        int32_t id = 0;
        if (length < sizeof stem) {
            std::memcpy(stem, page, length);
            stem[length] = 0;
            id = cgvGetIdentifier(stem);
        }
        Tex *texture = nullptr;
        if (id != 0) {
            const int32_t path[] = {CGV_ID_fonts, id, 0};
            texture = static_cast<Tex *>(kivGetPtrA(&KIV_STRUCT_Textures, &tex, path));
        }
        if (!texture) THROW(EX_MISSING_RESOURCE, "Missing page %s for font %s", page, bmfName(font));
        font->pageTextures[i] = texture;
    }
}

void bmFontLoad(ResourceLoadRequest *, void *member, const int32_t *, const char *relativeName,
                const char *filePath) {
    auto *font = static_cast<BMFont *>(member);
    bmfInitFile(font, filePath);
    TRY
        ExceptionFinalizer undo;
        TRY_FINALIZER(&undo, EX_ANY, font, disposeV);
        resourceNameAfter(&font->d, relativeName);
        fontGetPages(font);
        bindDisposal(&fontOwner, &font->d);
    END_TRY_NO_CATCH
}

bool fontIsLoaded(ResourceLoadRequest *, void *font) { return static_cast<const BMFont *>(font)->info != nullptr; }

void fontLoad() {
    disposableInitL(__func__, VORN_SRC, __LINE__, &fontOwner, nullptr);
    fontOwner.name = "fontOwner";
    ResourceLoadRequest r =
        resourceRequest("BMFont", "fnt", &KIV_STRUCT_Fonts, &fonts, "fonts", bmFontLoad, fontIsLoaded);
    resourceLoad(&r);
}

// ---------------------------------------------------------------- skeletons

void bvhsLoad(ResourceLoadRequest *, void *member, const int32_t *, const char *relativeName,
              const char *filePath) {
    auto *armature = static_cast<RestArmature *>(member);
    char *text = txtRead(filePath);
    TRY
        ExceptionFinalizer freeing;
        TRY_FINALIZER(&freeing, 0, text, freeBlock);
        restArmatureInit(armature, text);
        ExceptionFinalizer undo;
        TRY_FINALIZER(&undo, EX_ANY, armature, disposeV);
        resourceNameAfter(&armature->d, relativeName);
        bindDisposal(&armatureOwner, &armature->d);
    END_TRY_NO_CATCH
}

bool armatureIsLoaded(ResourceLoadRequest *, void *armature) {
    return static_cast<const RestArmature *>(armature)->boneMap.buckets != nullptr;
}

void armatureLoad() {
    disposableInitL(__func__, VORN_SRC, __LINE__, &armatureOwner, nullptr);
    armatureOwner.name = "armatureOwner";
    ResourceLoadRequest r = resourceRequest("RestArmature", nullptr, &KIV_STRUCT_Armatures, &bvhs, "armatures", bvhsLoad,
                                    armatureIsLoaded);
    resourceLoad(&r);
}
