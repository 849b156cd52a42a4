// Card pictures and the card component.
#include "src/cards/CardView.h"

#include <cmath>
#include <cstdio>

#include <GL/gl.h>

#include "Vorn/src/Audio.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/Struts.h"
#include "Vorn/src/GL/GLCheck.h"
#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/math/Color.h"
#include "src/CGVNetMessage.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/cards/BuildCards.h"
#include "src/cards/EventCards.h"
#include "src/cards/ResourceCards.h"
#include "src/gui/Button.h"
#include "src/gui/Desktop.h"
#include "src/gui/GUI.h"
#include "src/gui/Window.h"
#include "src/res/Model.h"
#include "src/res/ResourceSets.h"
#include "src/tool/CardTools.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "src/vehicles/RailVehicleTypes.h"

// Source name passed with __func__ and __LINE__ to the allocation calls of this file.
static const char VORN_SRC[] = "src/cards/CardView";

// The reflected record that sellClick passes with its NetSellCard to the network action call.
extern const KivDeclaration KIV_STRUCT_NetSellCard;

// ---------------------------------------------------------------- picture steps

static GLint savedFrontFace = GL_CCW;

void cardModelBegin(float width, float height, float extentA, float extentB, float tiltX, float tiltY) {
    // Depth is cleared so that depth left by earlier drawing cannot hide the model. Every call
    // must be paired with cardModelEnd, which pops the matrix pushed here.
    glClear(GL_DEPTH_BUFFER_BIT);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glPushMatrix();
    glTranslatef(width * 0.5f, std::floor(height / 2.0f), 0.0f);
    // The factors are cos 45° and sin 60°, matching the turn and the tilt below, so k fits the
    // projected model to the view's height. For height 96, extentA 4 and extentB 1, k = 96 / (2.83
    // + 0.87), about 26.
    float k = height / float(0.7071067811865475 * extentA + 0.8660254037844386 * extentB);
    // The GUI's projection runs y down, so its axes are left-handed: the picture is mirrored
    // across so that a model shows as in the world (from above, standing up), which turns the
    // models' faces the other way round as well.
    glScalef(-k, k, k);
    // The front face is kept in one file-level variable for cardModelEnd to restore, so begin and
    // end pairs must not nest.
    glGetIntegerv(GL_FRONT_FACE, &savedFrontFace);
    glFrontFace(savedFrontFace == GL_CW ? GL_CCW : GL_CW);
    // The component's tilt is added to the fixed 60° and 45° view, so a tilt of zero shows the
    // default angle.
    glRotatef(tiltY + 60.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(tiltX + 45.0f, 0.0f, 0.0f, -1.0f);
    // Lowers the model by half its height so that it sits centred in the view.
    glTranslatef(0.0f, 0.0f, -extentB / 2.0f);
    GL_CHECK();
}

void cardModelEnd() {
    glPopMatrix();
    glFrontFace(GLenum(savedFrontFace));
    // Depth test and culling are switched off, not restored to what they were, so the GUI drawn
    // after runs without them.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    GL_CHECK();
}

static void groundFan(uint32_t argb, float radius) {
    // Ten segments run from the argb colour at the centre to transparent black at the rim, so the
    // ground fades out. The 1/32 offset moves the texture coordinates off the tile's edge.
    glBegin(GL_TRIANGLE_FAN);
    glColor4f(argb2rf(argb), argb2gf(argb), argb2bf(argb), argb2af(argb));
    glTexCoord2f(radius * 0.5f + 1.0f / 32, radius * 0.5f + 1.0f / 32);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glColor4f(0.0f, 0.0f, 0.0f, 0.0f);
    // i runs to 10 inclusive, so the last rim vertex repeats the first at 360° and closes the fan.
    for (int i = 0; i <= 10; i++) {
        double a = i * 36.0 * M_PI / 180.0;
        float c = float(std::cos(a)), s = float(std::sin(a));
        glTexCoord2f((c + 0.5f) * radius + 1.0f / 32, (s + 0.5f) * radius + 1.0f / 32);
        glVertex3f(c * radius, s * radius, 0.0f);
    }
    glEnd();
}

void cardGroundRender(uint32_t argb, float radius) {
    glEnable(GL_TEXTURE_2D);
    texBind(&tex.cardTile);
    glDisable(GL_CULL_FACE);
    // Depth writes are off so that the ground never hides the model drawn after it. Culling is off
    // so that the fan shows whatever its winding under the mirrored view.
    glDepthMask(GL_FALSE);
    groundFan(argb, radius);
    groundFan(argb, radius);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    GL_CHECK();
}

void cardPaintModel(const CardModelPicture *p, Component *view, float tiltX, float tiltY) {
    cardModelBegin(float(view->w), float(view->h), p->extentA, p->extentB, tiltX, tiltY);
    // The ground is drawn only for a non-zero colour, and the model only when its data is loaded.
    // Both are tinted by grey.
    if (p->ground) cardGroundRender(p->ground, p->radius);
    glColor4f(p->grey, p->grey, p->grey, 1.0f);
    if (p->model && p->model->ovo) modelVBORender(p->model);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    cardModelEnd();
}

// ---------------------------------------------------------------- the cards' pictures

namespace {

struct BuildPicture {
    // extentA and extentB size the picture as in cardModelBegin. grey tints the model, and ground
    // and radius give the colour and size of the disc under it.
    const Card *card;
    Model *model;
    float extentA, extentB, grey;
    uint32_t ground;
    float radius;
};

const BuildPicture *buildPicture(const Card *card) {
    auto &st = models.structures;
    static const BuildPicture PICTURES[] = {
        {&cementPlantCard, &st.cementPlant, 4, 1, 1, 0xFF808080, 4},
        {&electrofuelPlantCard, &st.electrofuelPlant, 3, 1, 1, 0xFF808080, 3},
        {&explosivesFactoryCard, &st.explosivesFactory, 4, 1, 1, 0xFF808080, 4},
        {&farmCard, &st.farm, 3, 1, 1, 0xFF455941, 3},
        {&foodFactoryCard, &st.foodFactory, 4, 1, 1, 0xFF808080, 4},
        {&fuelRefineryCard, &st.fuelRefinery, 4, 1, 1, 0xFF808080, 4},
        {&glassworksCard, &st.glassworks, 4, 1, 1, 0xFF808080, 4},
        {&goodsFactoryCard, &st.goodsFactory, 4, 1, 1, 0xFF808080, 4},
        {&ironOreMineCard, &st.ironOreMine, 4, 1, 1, 0xFF482C11, 4},
        {&loggingCampCard, &st.loggingCamp, 3, 1, 1, 0xFF455941, 3},
        {&oilDerricksCard, &st.oilDerrick.body, 2, 1, 1, 0xFF455941, 2},
        {&plasticsPlantCard, &st.plasticsPlant, 4, 1, 1, 0xFF808080, 4},
        {&sawmillCard, &st.sawmill, 4, 1, 1, 0xFF808080, 4},
        {&semiconductorFactoryCard, &st.semiconductorFactory, 4, 1, 1, 0xFF808080, 4},
        {&steelMillCard, &st.steelMill, 4, 2, 1, 0xFF808080, 4},
        {&stripMineCard, &st.stripMine, 6, 1, 1, 0xFF241608, 6},
        {&damCard, &st.dam.dam, 6, 2, 1, 0xFF241608, 6},
        {&geothermalCard, &st.geothermalPowerPlant, 4, 1, 1, 0xFF808080, 1},
        {&powerPlantCard, &st.powerPlant, 4, 2, 0.5f, 0xFF455941, 4},
        {&solarFarmCard, &st.solarFarm, 1, 0.5f, 1, 0xFF455941, 1},
        {&windFarmCard, &st.windTurbine, 1, 3, 1, 0xFF808080, 1},
    };
    // A linear search keyed by the card's address. A card not in the table gives null, and
    // cardPaintBuild then draws nothing.
    for (const BuildPicture &p : PICTURES)
        if (p.card == card) return &p;
    return nullptr;
}

}  // namespace

void cardPaintBuild(const Card *card, Component *view, float tiltX, float tiltY) {
    const BuildPicture *b = buildPicture(card);
    if (!b) return;
    cardModelBegin(float(view->w), float(view->h), b->extentA, b->extentB, tiltX, tiltY);
    cardGroundRender(b->ground, b->radius);
    glColor4f(b->grey, b->grey, b->grey, 1.0f);
    if (b->model->ovo) modelVBORender(b->model);
    auto &st = models.structures;
    if (card == &oilDerricksCard) {
        // The derrick's moving parts are separate models, drawn here in the body's frame with no
        // transform of their own.
        for (Model *m : {&st.oilDerrick.frame, &st.oilDerrick.arm, &st.oilDerrick.hinge, &st.oilDerrick.pump,
                         &st.oilDerrick.rotator})
            if (m->ovo) modelVBORender(m);
    } else if (card == &farmCard) {
        // The farm's turbine sits at a fixed offset in the farm. Its two models move together, and
        // the matrix is restored before the shared colour reset.
        glPushMatrix();
        glTranslatef(1.2f, 1.2f, 1.29f);
        for (Model *m : {&st.farmTurbine, &st.farmBlades})
            if (m->ovo) modelVBORender(m);
        glPopMatrix();
    } else if (card == &windFarmCard && st.windTurbineBlades.ovo) {
        modelVBORender(&st.windTurbineBlades);
    }
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    cardModelEnd();
}

namespace {

// Texture coordinates from the model's own x and y: the bound texture laid over the model
// from above, once across size units, centred on the model's origin.
void textureFromAbove(float size) {
    // The planes give s = x / size + 0.5 and t = y / size + 0.5, so the model's origin lands on
    // the texture's centre. With size 2.25, x = ±1.125 reaches the texture's edges.
    const float s[4] = {1.0f / size, 0.0f, 0.0f, 0.5f}, t[4] = {0.0f, 1.0f / size, 0.0f, 0.5f};
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGenfv(GL_S, GL_OBJECT_PLANE, s);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGenfv(GL_T, GL_OBJECT_PLANE, t);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
}

void textureFromAboveEnd() {
    // Must follow every textureFromAbove, or later drawing keeps generated coordinates.
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
}

// A model's meshes under one texture (laid from above) instead of their materials.
void modelInTexture(Model *m, Tex *texture, float size) {
    // Nothing is drawn without a loaded model or the buffer extension the VBO calls use.
    if (!m->ovo || !vboExtLoaded()) return;
    glEnable(GL_TEXTURE_2D);
    texBind(texture);
    textureFromAbove(size);
    modelVBOBegin(m);
    for (uint32_t i = 0; i < m->ovo->primitiveListCount; i++) modelVBODraw(m, i);
    modelVBOEnd(m);
    textureFromAboveEnd();
}

// A flat quad on the ground from (x0, y0) to (x1, y1) at height z with the texture's
// (u0, v0)-(u1, v1), in the current colour; seen from either side.
void groundQuad(Tex *texture, float x0, float y0, float x1, float y1, float z, float u0, float v0, float u1, float v1) {
    glEnable(GL_TEXTURE_2D);
    texBind(texture);
    // Depth writes and culling are switched off around the quad and restored after, as in
    // cardGroundRender.
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glBegin(GL_QUADS);
    glTexCoord2f(u0, v0), glVertex3f(x0, y0, z);
    glTexCoord2f(u1, v0), glVertex3f(x1, y0, z);
    glTexCoord2f(u1, v1), glVertex3f(x1, y1, z);
    glTexCoord2f(u0, v1), glVertex3f(x0, y1, z);
    glEnd();
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
}

// Relaxed Zoning: the ring of banned tiles around an empty plot, fading towards the plot.
void zoningPaint(Component *view, float tiltX, float tiltY) {
    // extentB 0: the picture is flat, so only extentA sizes it.
    cardModelBegin(float(view->w), float(view->h), 4.0f, 0.0f, tiltX, tiltY);
    cardGroundRender(0xFF455941, 2.0f);
    glEnable(GL_TEXTURE_2D);
    texBind(&tex.tileBan);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    // Coordinates are inset by 1/32 on each side to keep the tile texture's border out.
    const float u0 = 1.0f / 32, u1 = 31.0f / 32;
    glBegin(GL_QUADS);
    // The eight tiles around the plot, each a unit square centred on integer coordinates. The
    // middle one is skipped.
    for (int ty = -1; ty <= 1; ty++)
        for (int tx = -1; tx <= 1; tx++) {
            if (tx == 0 && ty == 0) continue;
            const float x0 = float(tx) - 0.5f, y0 = float(ty) - 0.5f;
            const float xs[4] = {x0, x0 + 1, x0 + 1, x0}, ys[4] = {y0, y0, y0 + 1, y0 + 1};
            const float us[4] = {u0, u1, u1, u0}, vs[4] = {u0, u0, u1, u1};
            for (int k = 0; k < 4; k++) {
                // The corners of the middle plot are clear.
                bool inner = std::fabs(xs[k]) == 0.5f && std::fabs(ys[k]) == 0.5f;
                // Alpha is 0 at corners shared with the middle plot and 1 elsewhere. Tile (1, 0)
                // is clear at (0.5, ±0.5) and opaque at (1.5, ±0.5), so its colour fades towards
                // the plot.
                glColor4f(1.0f, 0.25f, 0.0f, inner ? 0.0f : 1.0f);
                glTexCoord2f(us[k], vs[k]);
                // z 0.1 lifts the ring above the ground disc.
                glVertex3f(xs[k], ys[k], 0.1f);
            }
        }
    glEnd();
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    cardModelEnd();
}

// Freight Loading Optimisation: a hopper wagon loaded with Minerals over a faint cross.
void loadingPaint(Component *view, float tiltX, float tiltY) {
    cardModelBegin(float(view->w), float(view->h), 2.0f, 1.0f, tiltX, tiltY);
    cardGroundRender(0xFFBBCCDD, 2.0f);
    // Alpha 0.15 keeps the cross faint. It lies at z 0.01, just above the ground.
    glColor4f(1.0f, 1.0f, 1.0f, 0.15f);
    groundQuad(&tex.icons.cross, -1.0f, -1.0f, 1.0f, 1.0f, 0.01f, 0.0f, 0.0f, 1.0f, 1.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glPushMatrix();
    // The hopper is scaled 2.5 times to fill the picture.
    glScalef(2.5f, 2.5f, 2.5f);
    railVehicleModelDraw(&models.trains.hopper, RES_MINERALS);
    glPopMatrix();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    cardModelEnd();
}

// Short-Range Logistics: a station and its platform arch by the track, a faint cross
// marking its reach.
void stationRangePaint(Component *view, float tiltX, float tiltY) {
    auto &st = models.structures;
    cardModelBegin(float(view->w), float(view->h), 3.0f, 1.0f, tiltX, tiltY);
    cardGroundRender(0xFF455941, 2.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 0.2f);
    // Alpha 0.2 on a cross 3.5 units across marks the station's reach around the centre.
    groundQuad(&tex.icons.cross, -1.75f, -1.75f, 1.75f, 1.75f, 0.01f, 0.0f, 0.0f, 1.0f, 1.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // The straight of the track sheet, three tiles along x.
    for (int k = -1; k <= 1; k++)
        groundQuad(&tex.tiles.tracks0, float(k) - 0.5f, -0.5f, float(k) + 0.5f, 0.5f, 0.02f, 0.0f, 0.0f, 0.5f, 1.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glPushMatrix();
    // The translations add up: the station stands at x = -1 and an arch at x = 0 and at x = 1, one
    // over each track tile.
    glTranslatef(-1.0f, 0.0f, 0.0f);
    if (st.trainStation.ovo) modelVBORender(&st.trainStation);
    glTranslatef(1.0f, 0.0f, 0.0f);
    if (st.trainPlatformArch.ovo) modelVBORender(&st.trainPlatformArch);
    glTranslatef(1.0f, 0.0f, 0.0f);
    if (st.trainPlatformArch.ovo) modelVBORender(&st.trainPlatformArch);
    glPopMatrix();
    cardModelEnd();
}

// Industrial Aid: the shadow of an industry still to come.
void industrialAidPaint(Component *view, float tiltX, float tiltY) {
    cardModelBegin(float(view->w), float(view->h), 2.0f, 1.0f, tiltX, tiltY);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // A size of 2.25 lays the darkCenter texture once across the industry model from above.
    modelInTexture(&models.structures.anyIndustry, &tex.darkCenter, 2.25f);
    cardModelEnd();
}

// Move Industry: an industry crossed out.
void moveIndustryPaint(Component *view, float tiltX, float tiltY) {
    Model *m = &models.structures.anyIndustry;
    cardModelBegin(float(view->w), float(view->h), 2.0f, 1.0f, tiltX, tiltY);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    if (m->ovo) modelVBORender(m);
    // The offset pulls the second pass towards the viewer, so the cross texture wins the depth
    // test against the same model drawn just before.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1.0f, -4.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    modelInTexture(m, &tex.qcros, 1.1f);
    glDisable(GL_POLYGON_OFFSET_FILL);
    cardModelEnd();
}

}  // namespace

void cardPaintEvent(const Card *card, Component *view, float tiltX, float tiltY) {
    // Five cards have pictures of their own. The others get an emblem chosen by card address, and
    // the deposit marker is used for any card not named.
    if (card == &reduceIndustryDistance) return zoningPaint(view, tiltX, tiltY);
    if (card == &increaseTrainLoadingSpeed) return loadingPaint(view, tiltX, tiltY);
    if (card == &increaseTrainStationRange) return stationRangePaint(view, tiltX, tiltY);
    if (card == &industrialAid) return industrialAidPaint(view, tiltX, tiltY);
    if (card == &moveIndustry) return moveIndustryPaint(view, tiltX, tiltY);
    Model *m = card == &removeStigma           ? &models.stigma
               : card == &addCardSlot          ? &models.cardSlot
               : card == &reputationMultiplier ? &models.stars
               : card == &reputationUp         ? &models.star
                                               : &models.depositMarker;
    cardModelBegin(float(view->w), float(view->h), 2.0f, 1.0f, tiltX, tiltY);
    // Raises the emblem half a unit and turns it upright, facing the view.
    glTranslatef(0.0f, 0.0f, 0.5f);
    glRotatef(157.5f, 0.0f, 0.0f, -1.0f);
    glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
    // The emblems are drawn in the ink of the card's type.
    uint32_t ink = cardTypeInfo(card->type)->palette->colors[PALETTE_BUTTON_TEXT];
    // Alpha is forced to 1 whatever the palette's colour holds.
    glColor4f(argb2rf(ink), argb2gf(ink), argb2bf(ink), 1.0f);
    if (m->ovo) modelVBORender(m);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    cardModelEnd();
}

namespace {

// The lit set-up of the goods' pictures around a drawing step.
template <class Draw>
void litGoodPicture(Component *view, float tiltX, float tiltY, Draw draw) {
    cardModelBegin(float(view->w), float(view->h), 2.0f, 0.0f, tiltX, tiltY);
    // Only the lighting bit is pushed. The alpha test, specular and shininess set after the pop
    // lie outside it, so they stay set for later drawing.
    glPushAttrib(GL_LIGHTING_BIT);
    glEnable(GL_LIGHTING);
    glEnable(GL_NORMALIZE);
    const float ambient[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    // A non-local viewer works out specular highlights from a fixed view direction.
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 0);
    glEnable(GL_LIGHT0);
    // The model's own colour, lit by a white light, whatever the world's light left behind.
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f}, none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, none);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // In the model's own axes (z up): above the picture, to its right and behind.
    const float l0[4] = {float(view->w) / 2 + 32, -45, 35, 1};
    // w = 1 makes a positional light. It is set while the model's matrix is current, so it sits in
    // the model's axes, and its x grows with the view's width.
    glLightfv(GL_LIGHT0, GL_POSITION, l0);
    draw();
    glPopAttrib();
    glDisable(GL_ALPHA_TEST);
    const float specular[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 32.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    cardModelEnd();
}

}  // namespace

void importCardPaint(const Card *card, Component *view, float tiltX, float tiltY) {
    const ImportParams *p = importParamsOf(card);
    // A card without import parameters gets the lit setup with nothing in it. const_cast is needed
    // because modelVBORender takes a non-const model.
    Model *m = p ? const_cast<Model *>(p->model) : nullptr;
    litGoodPicture(view, tiltX, tiltY, [m] {
        if (m && m->ovo) modelVBORender(m);
    });
}

void resourceAidPaint(const Card *, Component *view, float tiltX, float tiltY) {
    // The crate of any good, shaded dark at its heart: goods on their way.
    litGoodPicture(view, tiltX, tiltY, [] { modelInTexture(&models.resources.any, &tex.darkCenter, 3.0f); });
}

// The frames of the scene loop that a card's picture has seen: its card component's world's
// count (a picture drawn outside a card component stands still).
static uint64_t pictureFrame(const Component *view) {
    // The view's userData[0] holds its CardComponent, as cardComponentNewL sets it. Any missing
    // link in the chain gives frame 0.
    const auto *cc = reinterpret_cast<const CardComponent *>(view->userData[0]);
    return cc && cc->instance && cc->instance->scene ? cc->instance->scene->frame : 0;
}

// The frames the meta cards' texture takes to run once across the model.
static const uint32_t META_TEXTURE_PERIOD = 240;

void maPaintImpl(const Card *card, Component *view, float tiltX, float tiltY) {
    // b is extentB: 0 for the resource crate, 1.5 for the power plant and 1 for the industry.
    float b = card == &resourceMetaAny ? 0.0f : card == &powerMetaAny ? 1.5f : 1.0f;
    Model *m = card == &resourceMetaAny ? &models.resources.any
               : card == &powerMetaAny  ? &models.structures.anyPower
                                        : &models.structures.anyIndustry;
    cardModelBegin(float(view->w), float(view->h), 2.0f, b, tiltX, tiltY);
    cardGroundRender(0xFF455941, 2.0f);
    if (m->ovo) {
        // Any of its kind: the model's lines with its textures running along them, then the
        // model a little aside with its textures mirrored.
        float offset = float(pictureFrame(view) % META_TEXTURE_PERIOD) / float(META_TEXTURE_PERIOD);
        // The texture matrix is pushed and shifted along s, so the textures slide along the
        // wireframe as the frames pass.
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        glLoadIdentity();
        glTranslatef(offset, 0.0f, 0.0f);
        glMatrixMode(GL_MODELVIEW);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        modelVBORender(m);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        // The same texture matrix is reset and mirrored in s for the filled copy. The push above
        // is popped at the end, so the texture matrix is left as it was found.
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glScalef(-1.0f, 1.0f, 1.0f);
        glMatrixMode(GL_MODELVIEW);
        // The filled copy moves slightly aside and down, so it does not coincide with the lines.
        glTranslatef(0.025f, -0.025f, -0.02f);
        modelVBORender(m);
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
    cardModelEnd();
}

// ---------------------------------------------------------------- the component

namespace {

// Whether the world of the card has its Train Core: a card in hand plays only then.
bool hasCore(const CardInstance *instance) { return instance->scene->coreStructure != nullptr; }

// A hand card before the Train Core exists: ccBackground greys it, and a click does not play it.
bool handWithoutCore(const CardComponent *cc) { return cc->instance->location == CL_HAND && !hasCore(cc->instance); }

// A vertical strip from transparent black at the top to the colour at the bottom.
void gradientStrip(const Component *c, uint32_t argb) {
    // A zero-sized label draws nothing.
    if (!c->w || !c->h) return;
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_TRIANGLE_STRIP);
    glColor4f(0, 0, 0, 0);
    glVertex2i(c->x, c->y);
    glVertex2i(c->x + c->w, c->y);
    glColor4f(argb2rf(argb), argb2gf(argb), argb2bf(argb), argb2af(argb));
    glVertex2i(c->x, c->y + c->h);
    glVertex2i(c->x + c->w, c->y + c->h);
    glEnd();
}

// A 9-slice frame of the card frame texture over the whole component: columns u0..u1, rows
// 1/64..0.984375, 16-unit corners.
void frameSlice(int32_t w, int32_t h, float u0, float u1, float r, float g, float b, float a) {
    // The rows skip 1/64 at each end of the texture.
    const float v0 = 1.0f / 64, v1 = 0.984375f;
    // Corners take a quarter of the texture span and 16 pixels on screen. For u0 0.5078125 and u1
    // 0.9921875, um0 = 0.5078125 + 0.484375 × 0.25 = 0.62890625.
    const float um0 = u0 + (u1 - u0) * 16.0f / 64, um1 = u1 - (u1 - u0) * 16.0f / 64;
    const float vm0 = v0 + (v1 - v0) * 16.0f / 64, vm1 = v1 - (v1 - v0) * 16.0f / 64;
    const float xs[4] = {0, 16, float(w - 16), float(w)}, ys[4] = {0, 16, float(h - 16), float(h)};
    const float us[4] = {u0, um0, um1, u1}, vs[4] = {v0, vm0, vm1, v1};
    glEnable(GL_TEXTURE_2D);
    texBind(&tex.cardFrame);
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    // Nine quads: row j and column i run between neighbouring entries of xs, ys, us and vs.
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) {
            glTexCoord2f(us[i], vs[j]);
            glVertex2f(xs[i], ys[j]);
            glTexCoord2f(us[i], vs[j + 1]);
            glVertex2f(xs[i], ys[j + 1]);
            glTexCoord2f(us[i + 1], vs[j + 1]);
            glVertex2f(xs[i + 1], ys[j + 1]);
            glTexCoord2f(us[i + 1], vs[j]);
            glVertex2f(xs[i + 1], ys[j]);
        }
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

}  // namespace

void cardFramePaint(int32_t w, int32_t h, float grey) {
    glEnable(GL_BLEND);
    // The right half of the frame texture, the same columns as the second slice in ccBackground,
    // tinted by grey.
    frameSlice(w, h, 0.5078125f, 0.9921875f, grey, grey, grey, 1.0f);
    glColor4f(1, 1, 1, 1);
}

namespace {

void viewPaint(Component *view) {
    // The card's own paint function draws with the component's current tilt. A card without one
    // leaves the picture empty.
    auto *cc = reinterpret_cast<CardComponent *>(view->userData[0]);
    const Card *card = cc->instance->card;
    if (card->paint) card->paint(card, view, cc->tiltX, cc->tiltY);
}

const char *ccTooltip(VsStr *source) {
    auto *cc = static_cast<CardComponent *>(source->pointer);
    uint32_t location = cc->instance->location;
    // The shop and standard project (locations below CL_HAND) only show cards. Null means no
    // tooltip.
    if (location < CL_HAND) return "Preview";
    if (location == CL_HAND && !hasCore(cc->instance)) return "You must place the Train Core first";
    return nullptr;
}

void sellClick(Button *button) {
    // offerSale stores the instance ID in actionData[0], the window in actionData[1] and the scene
    // in the label's userData. All of them are read before the window holding this button is
    // disposed.
    auto *window = reinterpret_cast<Window *>(button->actionData[1]);
    auto *scene = reinterpret_cast<CGVScene *>(button->label.c.userData[0]);
    NetSellCard record{uint32_t(button->actionData[0])};
    dispose(&window->c.d);
    cgvNetActionImpl(scene, &KIV_STRUCT_NetSellCard, &record);
}

void offerSale(CardComponent *cc) {
    // The window takes the teal palette when built. The previous palette is restored at once so
    // that later widgets keep it.
    const Palette *saved = guiState.palette;
    guiState.palette = &paletteTeal;
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    guiState.palette = saved;
    w->c.d.name = "Confirm sale of card";
    w->title.text = vsValue<const char *>("Confirm sale of card");
    char text[160];
    ActionButton *b = actionButtonNewL(__func__, VORN_SRC, __LINE__, sellClick);
    // The text shows the halved price: price 7 gives "+4 Sell card: …".
    std::snprintf(text, sizeof text, "+%u Sell card: %s", cardSalePrice(cc->instance->card), cc->instance->card->name);
    // text is a stack buffer, so the label gets a heap copy that is freed with the label.
    char *owned = strClnL(__func__, VORN_SRC, __LINE__, text);
    delOnDispose(&b->button.label.c.d, owned);
    b->button.label.text = vsValue<const char *>(owned);
    b->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.reputation[0]);
    b->button.actionData[0] = cc->instance->id;
    b->button.actionData[1] = reinterpret_cast<uintptr_t>(w);
    b->button.label.c.userData[0] = reinterpret_cast<uintptr_t>(cc->instance->scene);  // the world it sells in
    barAdd(&w->column, &b->button.label.c, 0.0);
    desktopAdd(&cc->instance->scene->screen->desktop, w);
    // The window is anchored to the card component's middle.
    windowSetAnchor(w, &cc->bar.c, 0.5f);
    // The card is marked active with the sale window's disposable.
    cardSetActive(cc->instance, &w->c.d);
}

}  // namespace

void ccBackground(Component *c, uintptr_t, uintptr_t) {
    auto *cc = reinterpret_cast<CardComponent *>(c);
    const Palette *palette = cardTypeInfo(cc->instance->card->type)->palette;
    // The dark state comes before active: a hand card without the Train Core stays grey and half
    // bright even when active. An active card gets a white fill and a black frame, from brightness
    // 0.
    bool dark = handWithoutCore(cc);
    bool active = cardIsActive(cc->instance);
    uint32_t fill = dark ? 0xFF808080 : active ? 0xFFFFFFFF : palette->colors[PALETTE_FACE];
    float brightness = dark ? 0.5f : active ? 0.0f : 1.0f;
    bool over = guiIsActive(c) || (guiState.hover && componentIsAncestor(c, guiState.hover));
    paintSolid(c->w, c->h, fill);
    uint32_t panel = dark ? 0xFFC0C0C0 : palette->colors[PALETTE_PANEL];
    // Hover mixes the panel halfway towards the face colour, except on a dark card.
    if (over && !dark) panel = argbMix(panel, palette->colors[PALETTE_FACE], 0.5f);
    glEnable(GL_BLEND);
    gradientStrip(&cc->title.c, panel);
    gradientStrip(&cc->description.c, panel);
    // The frame is at alpha 0.75 under hover and 0.5 otherwise. The left half of the texture is
    // drawn in black, and the right half is scaled by brightness.
    float a = over && !dark ? 0.75f : 0.5f;
    frameSlice(c->w, c->h, 1.0f / 128, 0.4921875f, 0, 0, 0, a);
    frameSlice(c->w, c->h, 0.5078125f, 0.9921875f, brightness * a, brightness * a, brightness * a, a);
    glColor4f(1, 1, 1, 1);
}

void cardComponentUpdate(Component *c, int32_t mouseX, int32_t mouseY) {
    auto *cc = reinterpret_cast<CardComponent *>(c);
    barUpdate(c, mouseX, mouseY);
    CardInstance *instance = cc->instance;
    CardActivateFn activate = instance->card->activate;
    // A build card without its own activate function plays through buildCardActivate.
    if (!activate && (instance->card->flags & CARD_FLAG_BUILD)) activate = buildCardActivate;
    // A card that acts on a click asks for the button every frame (so a press anywhere on it,
    // its title, picture or text included, is its own and its capture always ends); the
    // click counts where the release is still over the card.
    bool playable = instance->location >= CL_HAND && activate;
    // Only hand and bonus cards play, and only on a left release with the pointer still on the
    // card.
    if (playable && guiMouseButton(c, 0) == GUI_MOUSE_RELEASED && guiPointerOn(c, 0)) {
        // A hand card does nothing until the Train Core exists, though a bonus card still plays.
        if (!(instance->location == CL_HAND && !hasCore(instance))) {
            // A click on the card already active clears it instead of playing it again.
            if (cardIsActive(instance)) {
                cardClearActive();
            } else {
                activate(instance, c);
                if (sounds.click.impl) soundPlay(&sounds.click);
            }
        }
    }
    // A right release on a hand card offers its sale, but only once the Train Core exists.
    if (instance->location == CL_HAND && hasCore(instance) && guiMouseButton(c, 1) == GUI_MOUSE_RELEASED && guiPointerOn(c, 1))
        offerSale(cc);
    if (guiIsActive(c)) {
        // The pointer's fraction across the card is clamped to 0..1, centred and scaled to ±10°,
        // with x inverted. mouseX 48 on a width of 192 gives (0.25 - 0.5) × -20 = 5.
        float tx = (std::fmin(std::fmax(float(mouseX) / float(c->w ? c->w : 1), 0.0f), 1.0f) - 0.5f) * -20.0f;
        float ty = (std::fmin(std::fmax(float(mouseY) / float(c->h ? c->h : 1), 0.0f), 1.0f) - 0.5f) * 20.0f;
        // The tilt moves an eighth of the way to its target each frame. Away from the pointer it
        // shrinks to 7/8 per frame, back towards flat.
        cc->tiltX += (tx - cc->tiltX) * 0.125f;
        cc->tiltY += (ty - cc->tiltY) * 0.125f;
    } else {
        cc->tiltX *= 0.875f;
        cc->tiltY *= 0.875f;
    }
}

CardComponent *cardComponentNewL(const char *func, const char *file, int32_t line, CardInstance *instance) {
    return disposableNewL<CardComponent>(func, file, line, [&](CardComponent *cc) {
        const Palette *saved = guiState.palette;
        // The card type's palette is current while the widgets are built, and is restored
        // afterwards.
        guiState.palette = cardTypeInfo(instance->card->type)->palette;
        barInit(&cc->bar, 1);
        cc->instance = instance;
        cc->bar.c.d.name = instance->card->name;
        cc->bar.insets = Insets{16, 16, 16, 16};
        cc->bar.c.preferredSize.value = Dimension{192, 224};
        cc->bar.background.paint = ccBackground;
        cc->bar.c.update = cardComponentUpdate;
        cc->bar.c.tooltip = VsStr{};
        // The tooltip getter receives the component through this pointer.
        cc->bar.c.tooltip.pointer = cc;
        cc->bar.c.tooltip.getter = ccTooltip;
        labelInit(&cc->title);
        cc->title.text = vsValue<const char *>(instance->card->name);
        cc->title.wrapWidth = 160;
        barAdd(&cc->bar, &cc->title.c, 0.0);
        // The picture is part of the card under the pointer: a press on it is the card's.
        componentInit(&cc->view, nullptr, componentAtSelf, componentNoop, viewPaint);
        // viewPaint and pictureFrame find the component through this value.
        cc->view.userData[0] = reinterpret_cast<uintptr_t>(cc);
        cc->view.preferredSize = vsValue(Dimension{128, 96});
        barAdd(&cc->bar, &cc->view, 0.0);
        labelInit(&cc->description);
        cc->description.text = vsValue<const char *>(instance->card->description);
        cc->description.wrapWidth = 160;
        // Weight 1: the description takes whatever height the title and picture leave.
        barAdd(&cc->bar, &cc->description.c, 1.0);
        guiState.palette = saved;
        // The component is bound to the instance, so it is disposed together with the instance.
        bindDisposal(&instance->d, &cc->bar.c.d);
    });
}
