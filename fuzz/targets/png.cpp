// PNG images through the texture loader: decoded, converted and handed to the texture
// record with the options of the file name's tags (no GL context: the GL calls do nothing).
#include "Vorn/src/format/PNG.h"
#include "Vorn/src/res/Resource.h"
#include "fuzz/FuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    // The loading options come from the tags of the file name. None asks for mipmaps: GLU's
    // mipmap builder reads the GL version, which needs a context.
    static const char *const names[] = {"t.png", "t.4x2.png", "t.a.png", "t.uv.png", "t.b80ff0000.ch.png",
                                        "t.lp.p.png", "t.a.p.16.png", "t.8x8.b.png"};
    const char *name = names[data[0] % 8];
    std::string path = fuzzkit::file(data + 1, size - 1, name);
    TextureOptions options{};
    options.premultiply = 1;
    options.minLinear = 1;
    options.wrapS = TWR_REPEAT;
    options.wrapT = TWR_REPEAT;
    fuzzkit::answer(fuzzkit::ANSWERS, [&] {
        LodePNGImage image;
        Tex tex;
        Sprite sprites[64] = {};
        textureLoadPNG(&options, &image, &tex, sprites, 64, "t", path.c_str());
        dispose(&tex.d);
        dispose(&image.d);
    });
    return 0;
}
