#pragma once
// Textures: a Tex owns one GL texture name (1D or 2D) and remembers its target, its size,
// sampler settings, border colour, priority and an optional tag string. Sizes and offsets
// travel packed in one 32-bit value: width (or x) in bits 0-15, height (or y) in bits 16-31.
//
// A Tex needs no GL context until it is used: its GL name is made, and its stored sampler,
// border colour and priority applied, by the first operation that binds it. So code that
// runs without a window may create textures (and dispose them) freely.
//
// Every GL call is checked (GLCheck.h). All calls belong on the thread of the GL context.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/GL/Mesh.h"
#include "Vorn/src/Kiv.h"

KIV() typedef enum : int32_t {
    TT_TEXTURE_1D = 0x0DE0,
    TT_TEXTURE_2D = 0x0DE1,
} TexTarget;
KIV_DECLARE_ENUM(TexTarget);

// Pixel formats, with their component count.
KIV() typedef enum : int32_t {
    TF_COLOR_INDEX = 0x1900 KIV_COLS(1),
    TF_ALPHA = 0x1906 KIV_COLS(1),
    TF_LUMINANCE = 0x1909 KIV_COLS(1),
    TF_INTENSITY = 0x8049 KIV_COLS(1),
    TF_LUMINANCE_ALPHA = 0x190A KIV_COLS(2),
    TF_RGB = 0x1907 KIV_COLS(3),
    TF_RGBA = 0x1908 KIV_COLS(4),
} TexelFormat;
struct KivValue_TexelFormat {
    KivEnumValue head;
    int32_t components;
};
KIV_DECLARE_ENUM_COLUMNS(TexelFormat);

// Sized internal formats, with their base format and, for exactly 8 or 16 bits per
// component, the DataType of one component (else 0). The intensity formats name
// TF_LUMINANCE as their base.
KIV() typedef enum : int32_t {
    SF_ALPHA4 = 0x803B KIV_COLS(TF_ALPHA, 0),
    SF_ALPHA8 = 0x803C KIV_COLS(TF_ALPHA, DT_UNSIGNED_BYTE),
    SF_ALPHA12 = 0x803D KIV_COLS(TF_ALPHA, 0),
    SF_ALPHA16 = 0x803E KIV_COLS(TF_ALPHA, DT_UNSIGNED_SHORT),
    SF_LUMINANCE4 = 0x803F KIV_COLS(TF_LUMINANCE, 0),
    SF_LUMINANCE8 = 0x8040 KIV_COLS(TF_LUMINANCE, DT_UNSIGNED_BYTE),
    SF_LUMINANCE12 = 0x8041 KIV_COLS(TF_LUMINANCE, 0),
    SF_LUMINANCE16 = 0x8042 KIV_COLS(TF_LUMINANCE, DT_UNSIGNED_SHORT),
    SF_LUMINANCE4_ALPHA4 = 0x8043 KIV_COLS(TF_LUMINANCE_ALPHA, 0),
    SF_LUMINANCE6_ALPHA2 = 0x8044 KIV_COLS(TF_LUMINANCE_ALPHA, 0),
    SF_LUMINANCE8_ALPHA8 = 0x8045 KIV_COLS(TF_LUMINANCE_ALPHA, DT_UNSIGNED_BYTE),
    SF_LUMINANCE12_ALPHA4 = 0x8046 KIV_COLS(TF_LUMINANCE_ALPHA, 0),
    SF_LUMINANCE12_ALPHA12 = 0x8047 KIV_COLS(TF_LUMINANCE_ALPHA, 0),
    SF_LUMINANCE16_ALPHA16 = 0x8048 KIV_COLS(TF_LUMINANCE_ALPHA, DT_UNSIGNED_SHORT),
    SF_INTENSITY4 = 0x804A KIV_COLS(TF_LUMINANCE, 0),
    SF_INTENSITY8 = 0x804B KIV_COLS(TF_LUMINANCE, DT_UNSIGNED_BYTE),
    SF_INTENSITY12 = 0x804C KIV_COLS(TF_LUMINANCE, 0),
    SF_INTENSITY16 = 0x804D KIV_COLS(TF_LUMINANCE, DT_UNSIGNED_SHORT),
    SF_R3_G3_B2 = 0x2A10 KIV_COLS(TF_RGB, 0),
    SF_RGB4 = 0x804F KIV_COLS(TF_RGB, 0),
    SF_RGB5 = 0x8050 KIV_COLS(TF_RGB, 0),
    SF_RGB8 = 0x8051 KIV_COLS(TF_RGB, DT_UNSIGNED_BYTE),
    SF_RGB10 = 0x8052 KIV_COLS(TF_RGB, 0),
    SF_RGB12 = 0x8053 KIV_COLS(TF_RGB, 0),
    SF_RGB16 = 0x8054 KIV_COLS(TF_RGB, DT_UNSIGNED_SHORT),
    SF_RGBA2 = 0x8055 KIV_COLS(TF_RGBA, 0),
    SF_RGBA4 = 0x8056 KIV_COLS(TF_RGBA, 0),
    SF_RGB5_A1 = 0x8057 KIV_COLS(TF_RGBA, 0),
    SF_RGBA8 = 0x8058 KIV_COLS(TF_RGBA, DT_UNSIGNED_BYTE),
    SF_RGB10_A2 = 0x8059 KIV_COLS(TF_RGBA, 0),
    SF_RGBA12 = 0x805A KIV_COLS(TF_RGBA, 0),
    SF_RGBA16 = 0x805B KIV_COLS(TF_RGBA, DT_UNSIGNED_SHORT),
} SizedFormat;
struct KivValue_SizedFormat {
    KivEnumValue head;
    int32_t base;           // TexelFormat
    int32_t componentType;  // DataType, or 0
};
KIV_DECLARE_ENUM_COLUMNS(SizedFormat);

KIV() typedef enum : int32_t {
    TWR_CLAMP = 0x2900,  // GL_CLAMP, not GL_CLAMP_TO_EDGE
    TWR_REPEAT = 0x2901,
} TexWrap;
KIV_DECLARE_ENUM(TexWrap);

KIV() typedef enum : int32_t {
    MIF_NEAREST = 0x2600,
    MIF_LINEAR = 0x2601,
    MIF_NEAREST_MIPMAP_NEAREST = 0x2700,
    MIF_LINEAR_MIPMAP_NEAREST = 0x2701,
    MIF_NEAREST_MIPMAP_LINEAR = 0x2702,
    MIF_LINEAR_MIPMAP_LINEAR = 0x2703,
} MinFilter;
KIV_DECLARE_ENUM(MinFilter);

KIV() typedef enum : int32_t {
    MAF_NEAREST = 0x2600,
    MAF_LINEAR = 0x2601,
} MagFilter;
KIV_DECLARE_ENUM(MagFilter);

struct TexSampler {
    TexWrap wrapS;
    TexWrap wrapT;
    MinFilter minFilter;
    MagFilter magFilter;
};

extern const TexSampler TSA_LINEAR_CLAMP, TSA_LINEAR_REPEAT, TSA_NEAREST_CLAMP, TSA_NEAREST_REPEAT, TSA_CLAMP,
    TSA_REPEAT;

// Packed (width, height) = (0, 0) and (1, 1).
extern const uint32_t TV_0, TV_1;

inline uint32_t texVec(uint32_t width, uint32_t height) { return (width & 0xFFFF) | (height & 0xFFFF) << 16; }
inline uint32_t texVecX(uint32_t v) { return v & 0xFFFF; }
inline uint32_t texVecY(uint32_t v) { return v >> 16; }

struct Tex {
    Disposable d;  // name: "TT_TEXTURE_1D" or "TT_TEXTURE_2D"
    TexTarget target;
    uint32_t glName;  // 0 until the texture is first bound
    uint16_t width;   // level 0 as last uploaded or read back
    uint16_t height;
    TexSampler sampler;
    float borderColor[4];
    float priority;   // 1.0 at creation
    char *tags;       // owned; the texture file's tag part, or null
};

void texInit(Tex *tex, TexTarget target, TexSampler sampler);
Tex *texNewL(const char *func, const char *file, int32_t line, TexTarget target, TexSampler sampler);
void disposeTex(Disposable *tex);

void texSamplerSet(Tex *tex, TexSampler sampler);
Tex *texImage(Tex *tex, int32_t level, int32_t internalFormat, uint32_t size, uint8_t border,
              int32_t unpackAlignment, int32_t format, int32_t type, const void *pixels);
void texSubImage(Tex *tex, uint32_t offset, int32_t level, uint32_t size, int32_t unpackAlignment, int32_t format,
                 int32_t type, const void *pixels);
// Builds every mipmap level with GLU; the record's size becomes that of level 0 as GL
// reports it.
void texMipmap(Tex *tex, int32_t internalFormat, uint32_t size, int32_t unpackAlignment, int32_t format,
               int32_t type, const void *pixels);
void texBorderColorSet(Tex *tex, const float color[4]);
void texPrioritySet(Tex *tex, float priority);
// Binds the texture to its target unless it is the one last bound this way.
void texBind(Tex *tex);
// Forget the last-bound names, for code that binds textures with glBindTexture itself.
void texBindReset();
// True when tag occurs in the tag string (first occurrence) followed by '.' or the end.
// A texture without tags has none.
bool texHasTag(const Tex *tex, const char *tag);
// floor(log2(max(width, height))) + 1; 0 for a zero size.
int32_t texVecMaxLevels(uint32_t size);
