/*
 * Wraps a GL texture whose sampler, border color and priority live in the record. This lets the GL
 * name be made lazily at first use and receive the settings stored so far. Every operation binds
 * through bindForUse before its own GL calls. texBind skips redundant 1D and 2D binds by comparing
 * against file-scope last-bound names, which bindNow updates, disposal clears for deleted names,
 * and texBindReset forgets. Uploads record the resulting width and height.
 */
#include "Vorn/src/GL/Tex.h"

#include <GL/glu.h>

#include <cstring>

#include "Vorn/src/GL/GLCheck.h"

static const char VORN_SRC[] = "src/GL/Tex";

// The last two presets pair a linear minification filter with a nearest magnification filter.
const TexSampler TSA_LINEAR_CLAMP = {TWR_CLAMP, TWR_CLAMP, MIF_LINEAR, MAF_LINEAR};
const TexSampler TSA_LINEAR_REPEAT = {TWR_REPEAT, TWR_REPEAT, MIF_LINEAR, MAF_LINEAR};
const TexSampler TSA_NEAREST_CLAMP = {TWR_CLAMP, TWR_CLAMP, MIF_NEAREST, MAF_NEAREST};
const TexSampler TSA_NEAREST_REPEAT = {TWR_REPEAT, TWR_REPEAT, MIF_NEAREST, MAF_NEAREST};
const TexSampler TSA_CLAMP = {TWR_CLAMP, TWR_CLAMP, MIF_LINEAR, MAF_NEAREST};
const TexSampler TSA_REPEAT = {TWR_REPEAT, TWR_REPEAT, MIF_LINEAR, MAF_NEAREST};

const uint32_t TV_0 = 0;
const uint32_t TV_1 = 0x00010001;

// The GL names last bound to GL_TEXTURE_1D and GL_TEXTURE_2D by this unit. Every bind of
// the unit keeps them current, and disposal forgets a deleted name, because GL hands the
// names of deleted textures to new ones.
static GLuint lastBound1D = 0;
static GLuint lastBound2D = 0;

// Only 1D and 2D are tracked. Other targets get null, and texBind then always rebinds them.
static GLuint *lastBoundOf(TexTarget target) {
    if (target == TT_TEXTURE_1D) return &lastBound1D;
    if (target == TT_TEXTURE_2D) return &lastBound2D;
    return nullptr;
}

// After this, the next texBind for either target issues a real bind.
void texBindReset() {
    lastBound1D = 0;
    lastBound2D = 0;
}

static void bindNow(Tex *tex) {
    glcBindTexture(GLenum(tex->target), tex->glName);
    if (GLuint *last = lastBoundOf(tex->target)) *last = tex->glName;
}

// Acts on whatever texture is bound to the target, so the caller binds first.
static void applySampler(Tex *tex) {
    GLenum t = GLenum(tex->target);
    glcTexParameteri(t, GL_TEXTURE_MIN_FILTER, GLint(tex->sampler.minFilter));
    glcTexParameteri(t, GL_TEXTURE_MAG_FILTER, GLint(tex->sampler.magFilter));
    glcTexParameteri(t, GL_TEXTURE_WRAP_S, GLint(tex->sampler.wrapS));
    glcTexParameteri(t, GL_TEXTURE_WRAP_T, GLint(tex->sampler.wrapT));
}

// Makes the GL name on first use and gives it the settings stored so far; false when no
// GL context is current (the name stays 0 and is made at a later use).
static bool ensureName(Tex *tex) {
    if (tex->glName) return true;
    GLuint name = 0;
    glcGenTextures(1, &name);
    // Stays 0 when no name was made. The record keeps glName 0 and a later use retries.
    if (!name) return false;
    tex->glName = name;
    bindNow(tex);
    applySampler(tex);
    const float *c = tex->borderColor;
    // The border color and priority are sent only when they differ from GL's defaults of all zeros
    // and 1.0.
    if (c[0] != 0 || c[1] != 0 || c[2] != 0 || c[3] != 0)
        glcTexParameterfv(GLenum(tex->target), GL_TEXTURE_BORDER_COLOR, tex->borderColor);
    if (tex->priority != 1.0f) glcTexParameterf(GLenum(tex->target), GL_TEXTURE_PRIORITY, tex->priority);
    return true;
}

// The bind that every operation makes before its own GL calls.
static void bindForUse(Tex *tex) {
    ensureName(tex);
    bindNow(tex);
}

void texInit(Tex *tex, TexTarget target, TexSampler sampler) {
    // Zeroing leaves glName 0 and tags null, so no GL call happens until first use.
    std::memset(tex, 0, sizeof *tex);
    disposableInitL(__func__, VORN_SRC, __LINE__, &tex->d, disposeTex);
    tex->d.name = kivStr_TexTarget(target);
    tex->target = target;
    tex->sampler = sampler;
    // Matches the value ensureName treats as the default and does not send.
    tex->priority = 1.0f;
}

Tex *texNewL(const char *func, const char *file, int32_t line, TexTarget target, TexSampler sampler) {
    return disposableNewL<Tex>(func, file, line, [&](Tex *t) { texInit(t, target, sampler); });
}

void disposeTex(Disposable *d) {
    auto *tex = reinterpret_cast<Tex *>(d);
    if (tex->glName) {
        glcDeleteTextures(1, &tex->glName);
        // Deleted names are cleared from the cache because GL may reuse them. Otherwise texBind
        // could skip binding a new texture that received the same name.
        if (lastBound1D == tex->glName) lastBound1D = 0;
        if (lastBound2D == tex->glName) lastBound2D = 0;
        tex->glName = 0;
    }
    OFREE(tex->tags);
    tex->tags = nullptr;
}

void texSamplerSet(Tex *tex, TexSampler sampler) {
    tex->sampler = sampler;
    bindForUse(tex);
    // Stored before binding: a texture that gets its name inside bindForUse has already received
    // the new sampler from ensureName.
    applySampler(tex);
}

Tex *texImage(Tex *tex, int32_t level, int32_t internalFormat, uint32_t size, uint8_t border,
              int32_t unpackAlignment, int32_t format, int32_t type, const void *pixels) {
    // Pixel-store state is global, so this alignment stays in effect after the call.
    glcPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
    bindForUse(tex);
    GLsizei w = GLsizei(texVecX(size)), h = GLsizei(texVecY(size));
    if (tex->target == TT_TEXTURE_1D)
        glcTexImage1D(GLenum(tex->target), level, internalFormat, w, border, GLenum(format), GLenum(type), pixels);
    else if (tex->target == TT_TEXTURE_2D)
        glcTexImage2D(GLenum(tex->target), level, internalFormat, w, h, border, GLenum(format), GLenum(type), pixels);
    else
        THROW(EX_ILLEGAL, "Unable to allocate texture for texture target: %#x (%s)", unsigned(tex->target),
              kivStr_TexTarget(tex->target));
    // Narrowed to 16 bits. For 1D the height recorded is still texVecY(size).
    tex->width = uint16_t(w);
    tex->height = uint16_t(h);
    return tex;
}

void texSubImage(Tex *tex, uint32_t offset, int32_t level, uint32_t size, int32_t unpackAlignment, int32_t format,
                 int32_t type, const void *pixels) {
    glcPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
    bindForUse(tex);
    GLint x = GLint(texVecX(offset)), y = GLint(texVecY(offset));
    GLsizei w = GLsizei(texVecX(size)), h = GLsizei(texVecY(size));
    if (tex->target == TT_TEXTURE_1D)
        glcTexSubImage1D(GLenum(tex->target), level, x, w, GLenum(format), GLenum(type), pixels);
    else if (tex->target == TT_TEXTURE_2D)
        glcTexSubImage2D(GLenum(tex->target), level, x, y, w, h, GLenum(format), GLenum(type), pixels);
    else
        THROW(EX_ILLEGAL, "Unable to update texture for texture target: %#x (%s)", unsigned(tex->target),
              kivStr_TexTarget(tex->target));
}

void texMipmap(Tex *tex, int32_t internalFormat, uint32_t size, int32_t unpackAlignment, int32_t format,
               int32_t type, const void *pixels) {
    glcPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
    bindForUse(tex);
    GLenum t = GLenum(tex->target);
    GLint w = GLint(texVecX(size)), h = GLint(texVecY(size));
    if (tex->target == TT_TEXTURE_1D)
        gluBuild1DMipmaps(t, internalFormat, w, GLenum(format), GLenum(type), pixels);
    else if (tex->target == TT_TEXTURE_2D)
        gluBuild2DMipmaps(t, internalFormat, w, h, GLenum(format), GLenum(type), pixels);
    else
        THROW(EX_ILLEGAL, "Unable to build mipmaps for texture target: %#x (%s)", unsigned(tex->target),
              kivStr_TexTarget(tex->target));
    // GLU may rescale the image before building the levels, so level 0's real size is read back
    // instead of taken from size.
    GLint gw = 0, gh = 0;
    glcGetTexLevelParameteriv(t, 0, GL_TEXTURE_WIDTH, &gw);
    glcGetTexLevelParameteriv(t, 0, GL_TEXTURE_HEIGHT, &gh);
    tex->width = uint16_t(gw);
    tex->height = uint16_t(gh);
}

void texBorderColorSet(Tex *tex, const float color[4]) {
    // Stored first so that a name created by bindForUse receives it too.
    std::memcpy(tex->borderColor, color, sizeof tex->borderColor);
    bindForUse(tex);
    glcTexParameterfv(GLenum(tex->target), GL_TEXTURE_BORDER_COLOR, tex->borderColor);
}

void texPrioritySet(Tex *tex, float priority) {
    tex->priority = priority;
    bindForUse(tex);
    glcTexParameterf(GLenum(tex->target), GL_TEXTURE_PRIORITY, priority);
}

void texBind(Tex *tex) {
    GLuint *last = lastBoundOf(tex->target);
    if (!last) {
        ensureName(tex);
        glcBindTexture(GLenum(tex->target), tex->glName);
        return;
    }
    // For tracked targets, a missing context means no bind at all. An equal cached name means GL
    // already has this texture bound.
    if (!ensureName(tex)) return;  // no context: nothing to bind
    if (*last == tex->glName) return;
    bindNow(tex);
}

bool texHasTag(const Tex *tex, const char *tag) {
    if (!tex->tags || !tag) return false;
    const char *at = std::strstr(tex->tags, tag);
    if (!at) return false;
    // The match must be followed by '.' or the end. With tags "mip.linear", tag "mip" is found (a
    // '.' follows), while "line" is not (an 'a' follows).
    char after = at[std::strlen(tag)];
    return after == '.' || after == 0;
}

// Counts the bits of the larger dimension. For 256 by 64 that is 256, which gives 9 levels (256
// down to 1). A size of 0 gives 0 levels.
int32_t texVecMaxLevels(uint32_t size) {
    uint32_t m = texVecX(size) > texVecY(size) ? texVecX(size) : texVecY(size);
    int32_t levels = 0;
    while (m) {
        levels++;
        m >>= 1;
    }
    return levels;
}

#include "Vorn/src/GL/Tex.kiv"
