/*
 * Decodes PNG data with LodePNG into LodePNGImage records, converts between colour modes, and
 * uploads images into textures. Decoding inspects the header first, then decodes in the file's own
 * mode, copies LodePNG's system-allocated result into a hook-allocated block and swaps 16-bit
 * samples to little-endian. pngInitFile can keep each decoded file under its path in a shared,
 * mutex-guarded table, and hands out copies while the file's bytes still match. Uploads pad to
 * power-of-two sizes. For sub-rectangles they set the GL unpack state and reset it through a
 * finalizer.
 */
#include "Vorn/src/format/PNG.h"
#include "Vorn/src/Disposable.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Vorn/src/GL/GLCheck.h"
#include "Vorn/src/Stream.h"

static const char VORN_SRC[] = "src/format/PNG";

// Decoded images larger than this are refused before LodePNG allocates for them.
static const uint64_t PNG_MAX_BYTES = uint64_t(1) << 30;
// Both limits are checked together right after lodepng_inspect, before any pixel memory is asked
// for.
static const uint32_t PNG_MAX_SIDE = 65535;

// The Windows loadFile returns these same codes (78, 83), so its failures get the same exception
// types as LodePNG's own loader.
uint32_t pngErrorFlags(uint32_t code) {
    switch (code) {
    case 0: return 0;
    case 78:
    case 79: return EX_IO;
    case 83: return EX_OUT_OF_MEMORY;
    default: return EX_BAD_DATA;
    }
}

const char *lodepng_color_type_name(LodePNGColorType type) {
    switch (type) {
    case LCT_GREY: return "GREY";
    case LCT_RGB: return "RGB";
    case LCT_PALETTE: return "PALETTE";
    case LCT_GREY_ALPHA: return "GREY_ALPHA";
    case LCT_RGBA: return "RGBA";
    default: return "unknown";
    }
}

// Counts samples per pixel, not bytes; palette and any other type throw, so callers never see 0.
static uint32_t componentsOf(LodePNGColorType type) {
    switch (type) {
    case LCT_GREY: return 1;
    case LCT_RGB: return 3;
    case LCT_GREY_ALPHA: return 2;
    case LCT_RGBA: return 4;
    default: THROW(EX_BAD_DATA, "Unsuitable png color type %i", int(type));
    }
}

uint32_t pngGetComponentCount(const LodePNGImage *image) { return componentsOf(image->color.colortype); }

// The swap is its own inverse, so two calls restore the buffer, as pngConvert relies on. Example:
// a 2x1 RGB 16-bit image has 2*1*3 = 6 samples, so 12 bytes are swapped in pairs.
void pngByteSwap(LodePNGImage *image) {
    if (image->color.bitdepth != 16) return;
    // Multiplied in size_t so large images do not overflow 32-bit arithmetic.
    size_t samples = size_t(image->width) * image->height * pngGetComponentCount(image);
    uint8_t *p = image->pixels;
    for (size_t i = 0; i < samples; i++, p += 2) {
        uint8_t t = p[0];
        p[0] = p[1];
        p[1] = t;
    }
}

SizedFormat pngGetSizedFormat(const LodePNGImage *image) {
    unsigned depth = image->color.bitdepth;
    // Depths 1, 2 and 4 are refused here before the colour type is looked at.
    if (depth != 8 && depth != 16) THROW(EX_BAD_DATA, "Unsuitable png bit depth %i", int(depth));
    bool wide = depth == 16;
    switch (image->color.colortype) {
    case LCT_GREY: return wide ? SF_LUMINANCE16 : SF_LUMINANCE8;
    case LCT_RGB: return wide ? SF_RGB16 : SF_RGB8;
    case LCT_GREY_ALPHA: return wide ? SF_LUMINANCE16_ALPHA16 : SF_LUMINANCE8_ALPHA8;
    case LCT_RGBA: return wide ? SF_RGBA16 : SF_RGBA8;
    default: THROW(EX_BAD_DATA, "Unsuitable png color type %i", int(image->color.colortype));
    }
}

// The palette belongs to LodePNG and goes back through its cleanup; the pixels came from the
// hooks.
void pngDispose(Disposable *d) {
    auto *image = reinterpret_cast<LodePNGImage *>(d);
    lodepng_color_mode_cleanup(&image->color);
    OFREE(image->pixels);
    image->pixels = nullptr;
}

// Zeroing and registering before anything can fail lets every later error path call dispose on a
// record whose pixels are null or owned.
static void beginImage(LodePNGImage *image) {
    std::memset(image, 0, sizeof *image);
    lodepng_color_mode_init(&image->color);
    disposableInitL(__func__, VORN_SRC, __LINE__, &image->d, pngDispose);
}

[[noreturn]] static void readError(LodePNGImage *image, unsigned code) {
    dispose(&image->d);
    THROWV(pngErrorFlags(code), int32_t(code), "PNG read error: %s", lodepng_error_text(code));
}

// With color_convert off, LodePNG decodes into the file's own colour mode and sets info_raw to it,
// which is then copied as the image's mode.
void pngInitMemory(LodePNGImage *image, size_t size, const uint8_t *data) {
    beginImage(image);
    LodePNGState state;
    lodepng_state_init(&state);
    state.decoder.color_convert = 0;
    state.decoder.read_text_chunks = 0;
    state.decoder.remember_unknown_chunks = 0;
    unsigned w = 0, h = 0;
    // Reads only the header, so oversized images are refused before LodePNG allocates the decoded
    // buffer.
    unsigned code = lodepng_inspect(&w, &h, &state, data, size);
    if (!code) {
        // Bits are rounded up to whole bytes in 64 bits. Example: 16384x16384 RGBA8 needs
        // 16384*16384*32/8 = 2^30 bytes, exactly the limit, which passes; one more row fails.
        uint64_t bytes = (uint64_t(w) * h * lodepng_get_bpp(&state.info_png.color) + 7) / 8;
        if (w > PNG_MAX_SIDE || h > PNG_MAX_SIDE || bytes > PNG_MAX_BYTES) {
            lodepng_state_cleanup(&state);
            dispose(&image->d);
            THROW(EX_BAD_DATA, "PNG read error: image of %ux%u pixels is too large", w, h);
        }
    }
    unsigned char *decoded = nullptr;  // LodePNG's, from the system allocator
    // Each step runs only while code is still 0, so code holds the first error.
    if (!code) code = lodepng_decode(&decoded, &w, &h, &state, data, size);
    if (!code) code = lodepng_color_mode_copy(&image->color, &state.info_raw);
    // The state is cleaned before the error check so both success and failure release it.
    lodepng_state_cleanup(&state);
    if (code) {
        // decoded may still be null here; it came from the system allocator, so std::free releases
        // it.
        std::free(decoded);
        readError(image, code);
    }
    size_t bytes = lodepng_get_raw_size(w, h, &image->color);
    // At least one byte is asked for so that a null result can only mean the allocation failed.
    image->pixels = static_cast<uint8_t *>(omalloc(__func__, VORN_SRC, __LINE__, bytes ? bytes : 1));
    if (!image->pixels) {
        std::free(decoded);
        dispose(&image->d);
        THROW(EX_OUT_OF_MEMORY, "Out of memory");
    }
    std::memcpy(image->pixels, decoded, bytes);
    std::free(decoded);
    image->width = w;
    image->height = h;
    // LodePNG returns 16-bit samples big-endian; they are turned into the little-endian order the
    // images keep.
    pngByteSwap(image);
}

// Receives the address of the buffer pointer, so it frees whatever loadFile stored by the time it
// runs, including null.
static void freeSystemBlock(void *p) { std::free(*static_cast<unsigned char **>(p)); }

#ifdef _WIN32
// LodePNG opens its files through the C runtime's byte-string call, which reads the path in the
// system's code page: the file is read here through the framework's (wide-character) open, with
// LodePNG's codes (78: the file cannot be read; 83: no memory) and its block from the system
// allocator.
static unsigned loadFile(unsigned char **out, size_t *size, const char *path) {
    *out = nullptr;
    *size = 0;
    FILE *f = fileOpen(path, "rb");
    if (!f) return 78;
    off_t length = -1;
    if (fseeko(f, 0, SEEK_END) == 0) length = ftello(f);
    // The length must fit a size_t with one byte to spare for the allocation below.
    if (length < 0 || uint64_t(length) >= SIZE_MAX || fseeko(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return 78;
    }
    // One extra byte keeps the request nonzero for an empty file.
    auto *buffer = static_cast<unsigned char *>(std::malloc(size_t(length) + 1));
    if (!buffer) {
        std::fclose(f);
        return 83;
    }
    size_t n = std::fread(buffer, 1, size_t(length), f);
    std::fclose(f);
    // A short read is reported as an unreadable file.
    if (n != size_t(length)) {
        std::free(buffer);
        return 78;
    }
    *out = buffer;
    *size = n;
    return 0;
}
#else
static unsigned loadFile(unsigned char **out, size_t *size, const char *path) {
    return lodepng_load_file(out, size, path);
}
#endif

// ---------------------------------------------------------------- decoded files kept

namespace {

// A decoded file: its bytes and what pngInitMemory made of them (the system allocator's,
// apart from the images handed out).
struct KeptImage {
    // The whole file is kept so a later load can compare bytes, not just the path.
    std::vector<uint8_t> file;
    uint32_t width = 0, height = 0;
    // Owns a palette copied by LodePNG; clear and keep release it, as the struct itself does not.
    LodePNGColorMode color;
    // Holds the decoded raw size, or one byte when that is 0, matching what pngInitMemory
    // allocated.
    std::vector<uint8_t> pixels;
};

// Read without the lock in pngInitFile; written under the lock in pngKeepDecodedFiles.
std::atomic<bool> keepingImages{false};

struct KeptImages {
    std::mutex lock;
    std::map<std::string, KeptImage> byPath;
    // Palettes are released first because erasing the map entries does not free them.
    void clear() {
        for (auto &entry : byPath) lodepng_color_mode_cleanup(&entry.second.color);
        byPath.clear();
    }
};

KeptImages &keptImages() {
    static KeptImages *kept = new KeptImages;  // never destroyed: images may load while the process ends
    return *kept;
}

// The kept image of the file when its bytes are those decoded then: a copy into image.
bool fromKept(LodePNGImage *image, const char *path, size_t size, const uint8_t *bytes) {
    // The lock is held through the copy so a concurrent keep or clear cannot replace the entry
    // while it is read.
    KeptImages &kept = keptImages();
    std::lock_guard<std::mutex> hold(kept.lock);
    auto found = kept.byPath.find(path);
    if (found == kept.byPath.end()) return false;
    const KeptImage &k = found->second;
    // A size or content mismatch means the file changed since it was kept: false, and the caller
    // decodes anew.
    if (k.file.size() != size || std::memcmp(k.file.data(), bytes, size) != 0) return false;
    // The record is only initialised after a match, so a false result leaves it untouched for
    // pngInitMemory.
    beginImage(image);
    unsigned code = lodepng_color_mode_copy(&image->color, &k.color);
    image->pixels = static_cast<uint8_t *>(omalloc(__func__, VORN_SRC, __LINE__, k.pixels.size()));
    if (code || !image->pixels) {
        dispose(&image->d);
        THROW(EX_OUT_OF_MEMORY, "Out of memory");
    }
    std::memcpy(image->pixels, k.pixels.data(), k.pixels.size());
    image->width = k.width;
    image->height = k.height;
    return true;
}

void keep(const LodePNGImage *image, const char *path, size_t size, const uint8_t *bytes) {
    // The entry is built outside the lock; if copying the colour mode fails, nothing is kept and
    // the load still succeeds.
    KeptImage k;
    k.file.assign(bytes, bytes + size);
    k.width = image->width;
    k.height = image->height;
    lodepng_color_mode_init(&k.color);
    if (lodepng_color_mode_copy(&k.color, &image->color)) return;
    size_t raw = lodepng_get_raw_size(image->width, image->height, &image->color);
    k.pixels.assign(image->pixels, image->pixels + (raw ? raw : 1));
    KeptImages &kept = keptImages();
    std::lock_guard<std::mutex> hold(kept.lock);
    auto found = kept.byPath.find(path);
    if (found != kept.byPath.end()) {
        // The old palette is released before move-assignment overwrites its pointer.
        lodepng_color_mode_cleanup(&found->second.color);
        found->second = std::move(k);
    } else {
        kept.byPath.emplace(path, std::move(k));
    }
}

}  // namespace

void pngKeepDecodedFiles(bool on) {
    KeptImages &kept = keptImages();
    std::lock_guard<std::mutex> hold(kept.lock);
    // The flag is changed under the same lock as the clear, so turning it off drops every entry in
    // one step.
    keepingImages = on;
    if (!on) kept.clear();
}

void pngInitFile(LodePNGImage *image, const char *path) {
    unsigned char *buffer = nullptr;  // LodePNG's, from the system allocator
    size_t size = 0;
    TRY
        ExceptionFinalizer fin;
        // The finalizer holds the buffer's address, so it sees the pointer loadFile stores.
        TRY_FINALIZER(&fin, 0, &buffer, freeSystemBlock);
        unsigned code = loadFile(&buffer, &size, path);
        if (code) THROWV(pngErrorFlags(code), int32_t(code), "PNG read error: %s", lodepng_error_text(code));
        // Read once so the lookup and the keep of this call agree even if the flag changes
        // meanwhile.
        bool keeping = keepingImages;
        if (!keeping || !fromKept(image, path, size, buffer)) {
            pngInitMemory(image, size, buffer);
            // Reached only after a successful decode, since pngInitMemory throws on failure.
            if (keeping) keep(image, path, size, buffer);
        }
    // The type of the cause is kept, so callers can still tell an I/O error from bad data.
    CATCH(EX_RECOVERABLE)
        THROW_CAUSED(exceptionCurrent()->type, "Failed to load %s", path);
    END_TRY
}

void pngInitRaw(LodePNGImage *image, uint32_t width, uint32_t height, LodePNGColorType colorType,
                uint32_t bitDepth) {
    beginImage(image);
    image->width = width;
    image->height = height;
    // The mode is set before the finalizer is installed; a later failure disposes it along with
    // the record.
    image->color = lodepng_color_mode_make(colorType, bitDepth);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, &image->d, disposeV);
        // Called first, so a palette type fails on its colour type before the depth is checked.
        uint32_t components = pngGetComponentCount(image);
        if (bitDepth != 1 && bitDepth != 2 && bitDepth != 4 && bitDepth != 8 && bitDepth != 16)
            THROW(EX_BAD_DATA, "Unsuitable png bit depth %i", int(bitDepth));
        uint64_t bytes = uint64_t(width) * height;
        // Components times bytes per sample is at most 4*2 = 8, so this check keeps the
        // multiplication below from overflowing.
        if (bytes > UINT64_MAX / 8) THROW(EX_OUT_OF_MEMORY, "Out of memory");
        // Depths under 8 round up to a byte per sample. Example: 100x50 RGB at depth 4 gives
        // 5000*3*1 = 15000 bytes.
        bytes *= components * ((bitDepth + 7) / 8);
        // The total must fit a size_t, with a margin for the allocator.
        if (bytes > SIZE_MAX - 16) THROW(EX_OUT_OF_MEMORY, "Out of memory");
        image->pixels = static_cast<uint8_t *>(omalloc(__func__, VORN_SRC, __LINE__, bytes ? size_t(bytes) : 1));
        if (!image->pixels) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    END_TRY_NO_CATCH
}

LodePNGImage *pngNewLRaw(const char *func, const char *file, int32_t line, uint32_t width, uint32_t height,
                         LodePNGColorType colorType, uint32_t bitDepth) {
    return disposableNewL<LodePNGImage>(
        func, file, line, [&](LodePNGImage *i) { pngInitRaw(i, width, height, colorType, bitDepth); });
}

LodePNGImage *pngNewLMemory(const char *func, const char *file, int32_t line, size_t size, const uint8_t *data) {
    return disposableNewL<LodePNGImage>(func, file, line, [&](LodePNGImage *i) { pngInitMemory(i, size, data); });
}

LodePNGImage *pngNewLFile(const char *func, const char *file, int32_t line, const char *path) {
    return disposableNewL<LodePNGImage>(func, file, line, [&](LodePNGImage *i) { pngInitFile(i, path); });
}

// The destination's pixels must already be allocated in its own mode, for example by pngInitRaw.
void pngConvert(LodePNGImage *destination, LodePNGImage *source) {
    if (source->width != destination->width || source->height != destination->height)
        THROW(EX_BAD_DATA, "PNG conversion error: Sizes do not match (%ux%u, %ux%u)", source->width, source->height,
              destination->width, destination->height);
    pngByteSwap(source);  // LodePNG wants 16-bit samples big-endian
    unsigned code = lodepng_convert(destination->pixels, source->pixels, &destination->color, &source->color,
                                    source->width, source->height);
    pngByteSwap(source);  // the source is left as it was, also on failure
    if (code)
        THROWV(pngErrorFlags(code), int32_t(code), "PNG conversion error: %s", lodepng_error_text(code));
    // LodePNG writes 16-bit results big-endian; they are swapped into the images' order.
    pngByteSwap(destination);
}

// ---------------------------------------------------------------- uploads

static uint32_t powerOfTwoAtLeast(uint32_t v) {
    // For 0 and 1 the result is 1. Example: 300 gives 512. Growth stops at 2^31, so p cannot
    // overflow to 0.
    uint32_t p = 1;
    while (p < v && p < 0x80000000u) p <<= 1;
    return p;
}

struct PixelLayout {
    int32_t format;  // TexelFormat
    int32_t type;    // DataType
};

static PixelLayout layoutOf(const LodePNGImage *image) {
    const KivValue_SizedFormat *sf = kivAttr_SizedFormat(pngGetSizedFormat(image));
    // The base format and component type come from the SizedFormat attribute table.
    return PixelLayout{sf->base, sf->componentType};
}

// Uploads a width x height rectangle of the image (where the unpack state points) into a
// power-of-two texture at the level.
static void uploadPadded(Tex *tex, int32_t level, int32_t internalFormat, uint8_t border, uint32_t width,
                         uint32_t height, PixelLayout layout, const uint8_t *pixels) {
    // Example: 300x200 with a border gives 512x256, then 514x258. That differs from the image
    // size, so the texture is allocated empty and the image is written into its corner.
    uint32_t w = powerOfTwoAtLeast(width), h = powerOfTwoAtLeast(height);
    if (border) {
        w += 2;
        h += 2;
    }
    // Checked after padding, so an image that is small enough can still fail once it is rounded
    // up.
    if (w > 0xFFFF || h > 0xFFFF)
        THROW(EX_ILLEGAL, "Image of %ux%u pixels is too large for a texture", width, height);
    // Only an exact power-of-two size without a border uploads in one call.
    if (w == width && h == height) {
        texImage(tex, level, internalFormat, texVec(w, h), border, 1, layout.format, layout.type, pixels);
    } else {
        texImage(tex, level, internalFormat, texVec(w, h), border, 1, layout.format, layout.type, nullptr);
        texSubImage(tex, TV_0, level, texVec(width, height), 1, layout.format, layout.type, pixels);
    }
}

Tex *texImagePNG(Tex *tex, uint8_t border, const LodePNGImage *image) {
    SizedFormat sf = pngGetSizedFormat(image);
    uploadPadded(tex, 0, sf, border, image->width, image->height, layoutOf(image), image->pixels);
    return tex;
}

// The rectangle that starts at the skip position, cut to the image and to the limit
// (a zero width or height of the limit does not cut).
static void rectangleFrom(const LodePNGImage *image, uint32_t skip, uint32_t limit, uint32_t *width,
                          uint32_t *height) {
    uint32_t sx = texVecX(skip), sy = texVecY(skip);
    // A zero coordinate is always accepted, even for an empty image.
    if ((sx && sx >= image->width) || (sy && sy >= image->height))
        THROW(EX_ILLEGAL, "Skip position %ux%u lies outside the %ux%u image", sx, sy, image->width, image->height);
    // Example: for a 100x80 image, skip (10,20) and limit (50,0) give 90 cut to 50 wide and 60
    // high uncut.
    uint32_t w = image->width - sx, h = image->height - sy;
    if (texVecX(limit) && texVecX(limit) < w) w = texVecX(limit);
    if (texVecY(limit) && texVecY(limit) < h) h = texVecY(limit);
    *width = w;
    *height = h;
}

static void resetUnpack(void *) {
    glcPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glcPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glcPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
}

static void setUnpack(const LodePNGImage *image, uint32_t skip) {
    // The row length is the full image width, so skipped rows and pixels step through whole image
    // rows.
    glcPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(image->width));
    glcPixelStorei(GL_UNPACK_SKIP_PIXELS, GLint(texVecX(skip)));
    glcPixelStorei(GL_UNPACK_SKIP_ROWS, GLint(texVecY(skip)));
}

void texImagePNGExt(Tex *tex, int32_t level, uint32_t skip, uint32_t region, int32_t internalFormat,
                    uint8_t border, const LodePNGImage *image) {
    // Layout and rectangle errors are raised before the unpack state is changed, so they leave GL
    // state alone.
    PixelLayout layout = layoutOf(image);
    uint32_t w, h;
    rectangleFrom(image, skip, region, &w, &h);
    setUnpack(image, skip);
    TRY
        ExceptionFinalizer fin;
        // Resets the unpack state however the upload ends.
        TRY_FINALIZER(&fin, 0, nullptr, resetUnpack);
        uploadPadded(tex, level, internalFormat, border, w, h, layout, image->pixels);
    END_TRY_NO_CATCH
}

void texSubImagePNG(Tex *tex, uint32_t offset, int32_t level, uint32_t skip, uint32_t size,
                    const LodePNGImage *image) {
    PixelLayout layout = layoutOf(image);
    uint32_t w, h;
    rectangleFrom(image, skip, size, &w, &h);
    // rectangleFrom treats a zero side as no limit; here a zero width or height means nothing is
    // uploaded.
    if (!texVecX(size) || !texVecY(size)) w = h = 0;  // an empty rectangle stays empty
    setUnpack(image, skip);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, nullptr, resetUnpack);
        texSubImage(tex, offset, level, texVec(w, h), 1, layout.format, layout.type, image->pixels);
    END_TRY_NO_CATCH
}

void texMipmapPNG(Tex *tex, const LodePNGImage *image) {
    PixelLayout layout = layoutOf(image);
    if (image->width > 0xFFFF || image->height > 0xFFFF)
        THROW(EX_ILLEGAL, "Image of %ux%u pixels is too large for a texture", image->width, image->height);
    // The component count is passed as the internal format argument of texMipmap.
    texMipmap(tex, int32_t(pngGetComponentCount(image)), texVec(image->width, image->height), 1, layout.format,
              layout.type, image->pixels);
}

void texFillPNG(Tex *tex, const LodePNGImage *image) {
    MinFilter f = tex->sampler.minFilter;
    // These two filters sample only level 0; any other filter samples mipmaps, so every level is
    // built.
    if (f == MIF_NEAREST || f == MIF_LINEAR) texImagePNG(tex, 0, image);
    else texMipmapPNG(tex, image);
}
