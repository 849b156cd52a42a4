// Drawing the town: the hall's model and ground sprites, the houses near (their models in
// recoloured textures) and far (a billboard of the same house), and the recoloured house
// textures. Every GL object here is made on first draw, so a world without a window never
// makes one.
#include <GL/gl.h>

#include "Vorn/src/Exception.h"
#include "Vorn/src/GL/GLCheck.h"
#include "Vorn/src/GL/Tex.h"
#include "src/Colorize.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/res/Model.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Town.h"
#include "src/tiles/TileGeometry.h"

// houseColorInit has to run before any house is drawn: it points each house type's art at its
// model and images, prepares the eight texture records per type and sets houseColorReady.
// releaseArt, a listener on houseColorOwner, clears that flag and every filled mark. At draw time
// fillArt recolours a type's textures from four palette entries, buildLists compiles each house's
// pair of display lists, and houseRender binds a texture and calls one of the pair depending on
// farView. cgvHouseDrawModel draws a type's model from the same art without any house record.
static const char VORN_SRC[] = "src/structures/TownRender";
#define GL_CHECK_SRC VORN_SRC

namespace {

// Per house type: the model, the image its model textures and its billboards are recoloured
// from, and the eight textures (0..3 model variants, 4..7 billboard variants).
struct HouseArt {
    Model *model;
    LodePNGImage *texture;
    LodePNGImage *billboard;
    Tex textures[8];
    // Set once textures[0..7] hold recoloured images; cleared by releaseArt and houseColorInit so
    // that the next draw recolours again.
    bool filled;
};

// Indexed by HouseType; the pointers lead into the global model and image sets and are filled in
// by bindArt.
HouseArt houseArt[CGV_HOUSE_TYPE_COUNT];
Disposable houseColorOwner;
bool houseColorReady;

// Clears the ready flag and every filled mark, so fillArt refuses until houseColorInit runs again
// and then recolours from scratch.
void releaseArt(Listener *, void *, int) {
    houseColorReady = false;
    for (HouseArt &a : houseArt) a.filled = false;
}

void bindArt() {
    auto &m = models.structures.house;
    auto &t = images.structures.house;
    auto &b = images.house;
    // The three arrays follow HouseType order, so index i is type i; if one list were reordered, a
    // house would be paired with another type's model or images.
    Model *mod[] = {&m.houseGC0, &m.houseGC1, &m.houseGM0, &m.houseGM1, &m.houseGW0, &m.houseGW1, &m.houseGCW0,
                    &m.houseGCW1, &m.houseGCM0, &m.houseGCM1, &m.houseGMW0, &m.houseGMW1, &m.houseGCMW0,
                    &m.houseGCMW1};
    LodePNGImage *tex[] = {&t.houseGC0, &t.houseGC1, &t.houseGM0, &t.houseGM1, &t.houseGW0, &t.houseGW1, &t.houseGCW0,
                           &t.houseGCW1, &t.houseGCM0, &t.houseGCM1, &t.houseGMW0, &t.houseGMW1, &t.houseGCMW0,
                           &t.houseGCMW1};
    LodePNGImage *bill[] = {&b.gc0, &b.gc1, &b.gm0, &b.gm1, &b.gw0, &b.gw1, &b.gcw0,
                            &b.gcw1, &b.gcm0, &b.gcm1, &b.gmw0, &b.gmw1, &b.gcmw0, &b.gcmw1};
    for (uint32_t i = 0; i < CGV_HOUSE_TYPE_COUNT; i++) {
        houseArt[i].model = mod[i];
        houseArt[i].texture = tex[i];
        houseArt[i].billboard = bill[i];
    }
}

// Recolours the type's eight textures the first time a house of it is drawn.
bool fillArt(uint32_t type) {
    HouseArt &a = houseArt[type];
    if (a.filled) return true;
    const LodePNGImage *palette = &images.structures.house.palette;
    if (!houseColorReady || !palette->pixels || !a.texture->pixels || !a.billboard->pixels) return false;
    // The palette must hold at least 36 bytes at 4 bytes per pixel, which is four 9-byte entries;
    // a smaller image is refused before any entry is read.
    if (size_t(palette->width) * palette->height * 4 < 36) return false;
    for (uint32_t k = 0; k < 4; k++) {
        // Variant k reads bytes 9k..9k+8, so variant 2 starts at byte 18. The same entry recolours
        // model texture k and billboard 4 + k, so the near and far views of a house get the same
        // colours.
        const uint8_t *m = palette->pixels + 9 * k;
        texImageColorize(&a.textures[k], a.texture, m);
        texImageColorize(&a.textures[4 + k], a.billboard, m);
    }
    a.filled = true;
    return true;
}

bool farView(const CGVScene *scene) {
    const CGVView *view = &scene->screen->camera.v;
    // The billboard is used only when the camera is unrotated and zoomed beyond 24; every other
    // view draws the model.
    return vsGet(view->rotation) == 0.0 && vsGet(view->zoom) > 24.0;
}

// The model's geometry in the texture bound by the caller, white, cut by the alpha test.
void drawModel(const HouseArt &a) {
    glColor4f(1, 1, 1, 1);
    glEnable(GL_ALPHA_TEST);
    glEnable(GL_TEXTURE_2D);
    // A model with no ovo data or no list base draws nothing, so no list that was never made gets
    // called.
    uint32_t meshes = a.model->ovo ? a.model->ovo->primitiveListCount : 0;
    for (uint32_t i = 0; a.model->listBase && i < meshes; i++) glCallList(a.model->listBase + i);
    glDisable(GL_ALPHA_TEST);
}

void buildLists(CGVHouse *h) {
    HouseArt &a = houseArt[h->type];
    // Uploads first so that listBase is valid when drawModel is compiled into the first list.
    modelUpload(a.model);
    // Two consecutive lists: base holds the placed model and base + 1 the billboard. houseRender
    // and cgvHouseReleaseGL both depend on this pairing.
    uint32_t base = glGenLists(2);
    GL_CHECK();
    // On failure displayLists stays 0, so the next draw tries again.
    if (!base) return;
    // The tile's centre; ground height is in quarter units, so groundHeight 6 gives z = 1.5.
    float cx = float(h->s.x) + 0.5f, cy = float(h->s.y) + 0.5f, z = float(h->s.groundHeight) * 0.25f;
    glNewList(base, GL_COMPILE);
    glPushMatrix();
    glTranslatef(cx, cy, z);
    glRotatef(-90.0f * float(h->rotation), 0, 0, 1);
    drawModel(a);
    glPopMatrix();
    glEndList();
    GL_CHECK();
    // Texture coordinates come from the gw0 frame for the rotation whatever the type; they are
    // used with the type's own billboard texture, which houseRender binds.
    const Sprite &f = spr.house.gw0[h->rotation & 3];
    float s0 = f.s, t0 = f.t, s1 = f.s + f.ds, t1 = f.t + f.dt;
    glNewList(base + 1, GL_COMPILE);
    glNormal3f(0, 0, 1);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_ALPHA_TEST);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(s1, t1);
    glVertex3f(cx - 1.063f, cy, z);
    glTexCoord2f(s1, t0);
    glVertex3f(cx - 1.063f, cy, z + 1.73f);
    glTexCoord2f(s0, t1);
    glVertex3f(cx, cy + 1.063f, z);
    glTexCoord2f(s0, t0);
    glVertex3f(cx, cy + 1.063f, z + 1.73f);
    glEnd();
    glDisable(GL_ALPHA_TEST);
    glEndList();
    GL_CHECK();
    h->displayLists = base;
}

}  // namespace

// Bits 8..9 of the tile word carry the hall quarter added by CGV_TOWN_HALL_WORD, which selects one
// of four paving sprites.
void thTileGround(CGVTileLayers *store, const TileRecord *position, const TileRecord *, bool, uint32_t word) {
    cgvTilePutSprite(store, 0, position, &spr.tiles.townHall[(word >> 8) & 3], 0);
}

void houseColorInit(Disposable *mainDisp) {
    // Bound under mainDisp, so disposing the main owner disposes every house texture and triggers
    // releaseArt.
    disposableInitL(__func__, VORN_SRC, __LINE__, &houseColorOwner, nullptr);
    houseColorOwner.name = "houseColorOwner";
    bindDisposal(mainDisp, &houseColorOwner);
    Listener key{};
    key.callback = releaseArt;
    listenerAdd(&houseColorOwner.listeners, key);
    bindArt();
    // The texture records need no GL context until they are first bound.
    for (HouseArt &a : houseArt) {
        for (uint32_t k = 0; k < 8; k++) {
            texInit(&a.textures[k], TT_TEXTURE_2D, k < 4 ? TSA_REPEAT : TSA_LINEAR_REPEAT);
            a.textures[k].d.name = k < 4 ? "House Texture" : "House Billboard";
            bindDisposal(&houseColorOwner, &a.textures[k].d);
        }
        a.filled = false;
    }
    houseColorReady = true;
}

bool cgvHouseDrawModel(const Model *model, uint32_t variant) {
    // Finds the art by model pointer; before houseColorInit, or for a model that belongs to no
    // type, nothing is drawn.
    for (uint32_t type = 0; houseColorReady && type < CGV_HOUSE_TYPE_COUNT; type++) {
        HouseArt &a = houseArt[type];
        if (a.model != model) continue;
        if (!vboExtLoaded() || !fillArt(type)) return false;
        modelUpload(a.model);
        texBind(&a.textures[variant & 3]);
        drawModel(a);
        GL_CHECK();
        return true;
    }
    return false;
}

void houseRender(void *instance) {
    auto *h = static_cast<CGVHouse *>(instance);
    if (!vboExtLoaded() || h->type >= CGV_HOUSE_TYPE_COUNT) return;
    if (!cgvStructureVisible(h->s.scene, h->s.x, h->s.y, 1, 1, h->s.groundHeight, 1.0)) return;
    if (!fillArt(h->type)) return;
    // Lists are built once per house and kept until cgvHouseReleaseGL; if building failed, nothing
    // is drawn this time.
    if (!h->displayLists) buildLists(h);
    if (!h->displayLists) return;
    bool far = farView(h->s.scene);
    // Far view picks billboard textures 4..7, near view model textures 0..3, each offset by the
    // house's colour variant.
    texBind(&houseArt[h->type].textures[(far ? 4 : 0) + (h->colorVariant & 3)]);
    glCallList(h->displayLists + (far ? 1 : 0));
    GL_CHECK();
}

void cgvHouseReleaseGL(CGVHouse *house) {
    if (!house->displayLists) return;
    // Frees both lists of the pair, and resetting to 0 lets a later draw rebuild them.
    glDeleteLists(house->displayLists, 2);
    house->displayLists = 0;
}

void thRender(void *instance) {
    auto *h = static_cast<CGVTownHall *>(instance);
    if (!vboExtLoaded()) return;
    if (!cgvStructureVisible(h->s.scene, h->s.x, h->s.y, 2, 2, h->s.groundHeight, 1.0)) return;
    glPushMatrix();
    // The hall covers 2×2 tiles, so its model is centred one tile in from its corner.
    glTranslatef(float(h->s.x) + 1.0f, float(h->s.y) + 1.0f, float(h->s.groundHeight) * 0.25f);
    glColor4f(1, 1, 1, 1);
    modelVBORender(&models.structures.townHall);
    glPopMatrix();
    GL_CHECK();
}
