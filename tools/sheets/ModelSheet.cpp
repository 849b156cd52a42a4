// cgvmodelsheet: the sheets that need the game's own drawing code and a display (Xvfb will
// do). The models: every model of the catalogue drawn by the game's model renderer, from the
// main camera's angle and under the world's lighting, into a grid with its member name (the
// houses recoloured as the town draws them, in their first colour variant). The
// interface: windows, buttons, labels, progress bars and a message box built with the game's
// toolkit in its palettes, with the generated fonts and icons, at UI scale 1 and 2. The
// cards ("cards.png" beside the interface pages): every card drawn as the game draws it.
//
//   cgvmodelsheet <appdir> <models.png> [<interface.png>]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <GL/gl.h>

#include "Vorn/src/Exception.h"
#include "Vorn/src/format/OVO.h"
#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/res/Resource.h"
#include "src/CGVId.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "src/res/Model.h"
#include "src/CGVPaint.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/Wiring.h"
#include "src/cards/Card.h"
#include "src/cards/CardView.h"
#include "src/format/Mtllib.h"
#include "src/gui/Bar.h"
#include "src/gui/Button.h"
#include "src/gui/CardStack.h"
#include "src/gui/Desktop.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/gui/Label.h"
#include "src/gui/ListContainer.h"
#include "src/gui/MessageBox.h"
#include "src/gui/Palette.h"
#include "src/gui/Sprite.h"
#include "src/gui/Window.h"
#include "src/res/ResourceLoaders.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Town.h"
#include "src/tool/CardTools.h"
#include "tools/catalogue/Catalogue.h"
#include "tools/cgvdata/Gen.h"
#include "tools/cgvdata/Palette.h"

#ifndef CGV_SOURCE_DIR
#define CGV_SOURCE_DIR "."
#endif

namespace {

const int CELL = 128, COLS = 10, ROWS = 6, LABEL = 14;

// The main camera's view matrix (columns): the map's (1, 1) diagonal runs to the right and
// the camera looks down at 30 degrees.
const float VIEW[16] = {0.70710677f, 0.35355338f, -0.61237246f, 0, 0.70710677f, -0.35355338f, 0.61237246f, 0,
                        0,           0.8660254f,  0.5f,         0, 0,           0,           0,           1};

std::string failureText() {
    char buffer[1024];
    exceptionStrPrint(buffer, sizeof buffer);
    return buffer;
}

struct Box {
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
};

// The model's outline on the screen: its vertices through the view matrix.
Box screenBox(const OVO *ovo) {
    Box b;
    uint32_t offset = 0;
    for (uint32_t a = 0; a < ovo->attributeCount; a++)
        if (ovo->attributes[a].array == 0x8074) offset = ovo->attributes[a].offset;
    for (uint32_t v = 0; v < ovo->vertexCount; v++) {
        const float *p = ovo->vertices + size_t(v) * ovo->stride + offset;
        double sx = VIEW[0] * p[0] + VIEW[4] * p[1] + VIEW[8] * p[2];
        double sy = VIEW[1] * p[0] + VIEW[5] * p[1] + VIEW[9] * p[2];
        b.x0 = std::min(b.x0, sx);
        b.x1 = std::max(b.x1, sx);
        b.y0 = std::min(b.y0, sy);
        b.y1 = std::max(b.y1, sy);
    }
    if (b.x1 < b.x0) b = {-1, 1, -1, 1};
    return b;
}

void lights() {
    // The world's light with neither rain nor sun: a warm ambient, a light from beyond the
    // north-east corner of the map and above it.
    const float ambient[4] = {0.76f, 0.71f, 0.66f, 1}, diffuse[4] = {0.6f, 0.6f, 0.6f, 1},
                specular[4] = {0.3f, 0.3f, 0.3f, 1}, position[4] = {1, -1, 0.9f, 0};
    glEnable(GL_LIGHTING);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    glLightfv(GL_LIGHT0, GL_POSITION, position);
}


const char SRC[] = "tools/sheets/ModelSheet";

Label *iconLabel(const Sprite *sprite, const char *text) {
    Label *l = labelNewL(__func__, SRC, __LINE__);
    l->icons[0].sprite = vsValue<const Sprite *>(sprite);
    l->icons[0].gap = text ? 4 : 0;
    l->text = vsValue<const char *>(text);
    l->insets.left = l->insets.right = 2;
    return l;
}

Component *iconButton(const Sprite *sprite, const char *text, bool on) {
    ToggleButton *b = toggleButtonNewL(__func__, SRC, __LINE__);
    b->button.label.icons[0].sprite = vsValue<const Sprite *>(sprite);
    b->button.label.icons[0].gap = text ? 4 : 0;
    b->button.label.text = vsValue<const char *>(text);
    b->state = vsValue<bool>(on);
    return &b->button.label.c;
}

Window *window(Desktop *desk, const Palette *palette, const char *title, int x, int y) {
    guiState.palette = palette;
    Window *w = windowNewL(__func__, SRC, __LINE__);
    w->title.text = vsValue<const char *>(title);
    desktopAdd(desk, w);
    w->c.x = x, w->c.y = y;
    return w;
}

Bar *row(Window *w, int spacing = 2) {
    Bar *b = barNewLH(__func__, SRC, __LINE__);
    b->spacing = spacing;
    b->insets = Insets{3, 3, 3, 3};
    barAdd(&w->column, &b->c, 0);
    return b;
}

ProgressLabel *progress(Bar *parent, const Sprite *icon, const char *suffix, int value) {
    ProgressLabel *p = progressLabelNewL(__func__, SRC, __LINE__, suffix);
    p->base.value = vsValue<int32_t>(value);
    p->base.label.icons[0].sprite = vsValue<const Sprite *>(icon);
    p->base.label.icons[0].gap = -3;
    p->base.label.c.preferredSize.value = Dimension{180, 0};
    barAdd(parent, &p->base.label.c, 1);
    return p;
}

void noClick(Button *) {}

// The interface page is painted in tiles of the sheet program's window: the GUI's viewport
// and scissor rectangles are moved by the tile's corner (pixels from the page's bottom-left
// corner, as GL counts them).
GLint tileX = 0, tileY = 0;
void tileViewport(GLint x, GLint y, GLsizei w, GLsizei h) { glViewport(x - tileX, y - tileY, w, h); }
void tileScissor(GLint x, GLint y, GLsizei w, GLsizei h) { glScissor(x - tileX, y - tileY, w, h); }

// Paints the GUI tree of the page (PW x PH pixels) through the program's window of W x H,
// tile by tile, and writes it as a PNG.
void paintPage(Component *root, int PW, int PH, int W, int H, const std::string &path) {
    // The program's own state for the interface: premultiplied blending.
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    GenImage img(PW, PH);
    std::vector<uint8_t> raw(size_t(W) * H * 4);
    guiGL.viewport = tileViewport;
    guiGL.scissor = tileScissor;
    for (int top = 0; top < PH; top += H)
        for (int left = 0; left < PW; left += W) {
            // The tile's top-left corner at (left, top) of the page, y downwards.
            tileX = left;
            tileY = PH - top - H;
            glDisable(GL_SCISSOR_TEST);
            glViewport(0, 0, W, H);
            glClearColor(0.36f, 0.45f, 0.30f, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            guiPaint(root);
            glFinish();
            glReadBuffer(GL_BACK);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
            for (int y = 0; y < H && top + y < PH; y++)
                for (int x = 0; x < W && left + x < PW; x++) {
                    const uint8_t *p = &raw[(size_t(H - 1 - y) * W + x) * 4];
                    uint8_t *q = img.at(left + x, top + y);
                    q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = 255;
                }
            glfwSwapBuffers();
        }
    guiGLReset();
    tileX = tileY = 0;
    genWritePng(path, img);
}

// A screen of the game's interface: a toolbar and four windows and a message box, at the
// given UI scale, side by side on a page as large as they need (W x H is the window the
// page is painted through, tile by tile).
bool interfaceSheet(const std::string &path, double scale, int W, int H) {
    guiInit(scale, &fonts.ubuntu12, &fonts.ubuntu12S);
    cgvPaintGuiSprites();
    CardStack *root = cardStackNewL(__func__, SRC, __LINE__);
    Desktop *desk = desktopNewL(__func__, SRC, __LINE__);
    cardStackAdd(root, &desk->c);
    guiResize(&root->c, W, H);
    cardStackLayout(root);
    const auto &ic = spr.icons;

    Window *train = window(desk, &paletteBlue, "Hermes 12 - Iron run", 16, 16);
    Bar *controls = row(train);
    const Sprite *trainIcons[] = {&ic.go[1], &ic.autoStop[0], &ic.orders[0], &ic.info[0], &ic.turn[0],
                                  &ic.shunt[0], &ic.location[0], &ic.trainCore[0]};
    for (size_t i = 0; i < sizeof trainIcons / sizeof *trainIcons; i++) barAdd(controls, iconButton(trainIcons[i], nullptr, i == 0), 0);
    Bar *cargo = row(train);
    barAdd(cargo, &iconLabel(&ic.resources[0], "Ore 32 t")->c, 0);
    barAdd(cargo, &iconLabel(&ic.resources[1], "Metal 12 t")->c, 0);
    barAdd(cargo, &iconLabel(&ic.resources[9], "Fuel 6 t")->c, 0);
    Bar *fuel = row(train);
    progress(fuel, &ic.resources[9], "% fuel", 64);
    Bar *orders = row(train);
    barAdd(orders, iconButton(&ic.loadUnload[1], "Load", true), 1);
    barAdd(orders, iconButton(&ic.loadUnload[0], "Unload", false), 1);
    barAdd(orders, iconButton(&ic.waitForAmount[0], "Full", false), 1);
    barAdd(orders, iconButton(&ic.inf[0], nullptr, false), 0);

    Window *mine = window(desk, &paletteOrange, "Iron Ore Mine", 400, 16);
    for (int r = 0; r < 2; r++) {
        Bar *goods = row(mine, 1);
        for (int g = 0; g < 8; g++) barAdd(goods, &iconLabel(&ic.resources[r * 8 + g], nullptr)->c, 0);
    }
    Bar *stock = row(mine);
    progress(stock, &ic.resources[0], " t of ore stored", 78);
    Bar *mineButtons = row(mine);
    barAdd(mineButtons, iconButton(&ic.upgrade[0], "Upgrade", false), 1);
    barAdd(mineButtons, iconButton(&ic.demolition[0], "Demolish", false), 1);

    Window *cards = window(desk, &paletteTeal, "Cards and contracts", 16, 250);
    Bar *c1 = row(cards);
    barAdd(c1, iconButton(&ic.cards[0], "Hand", true), 1);
    barAdd(c1, iconButton(&ic.contracts[0], "Contracts", false), 1);
    barAdd(c1, iconButton(&ic.bonus[0], "Bonus", false), 1);
    Bar *c2 = row(cards);
    barAdd(c2, &iconLabel(&ic.reputation[0], "Reputation 1,250")->c, 1);
    barAdd(c2, &iconLabel(&ic.coin[0], "Sell +13")->c, 1);
    Bar *c3 = row(cards);
    barAdd(c3, iconButton(&ic.discard[0], "Discard", false), 1);
    barAdd(c3, iconButton(&ic.calendar[0], "Cycle 7", false), 1);

    Window *events = window(desk, &paletteGrey, "Event log", 400, 220);
    struct Line {
        const Sprite *icon;
        const char *text;
    } lines[] = {{&ic.alarmBell[0], "The alarm rang: trains are waiting"},
                 {&ic.status[1], "Contract concluded: 40 t of Metal"},
                 {&ic.status[7], "Train Hermes 12 is stuck at Gjorn Yard"},
                 {&ic.anger[0], "Brackwater is angry about the noise"},
                 {&ic.paper[0], "News: a port opened in the south"},
                 {&ic.coin[0], "Achievement earned: The Forge"}};
    for (const Line &l : lines) {
        Bar *b = row(events, 0);
        Label *t = iconLabel(l.icon, l.text);
        t->alignX = 0;
        barAdd(b, &t->c, 1);
    }

    guiState.palette = &paletteRed;
    MessageBox box = messageBox(desk, "Demolish station", "Demolish Gjorn Yard? Trains booked\nto it will look for another stop.", "Demolish",
               noClick, "Cancel", noClick);

    // The toolbar along the bottom of the screen.
    guiState.palette = &paletteGreen;
    Bar *toolbar = barNewLH(__func__, SRC, __LINE__);
    toolbar->spacing = 2;
    toolbar->insets = Insets{2, 2, 2, 2};
    toolbar->background = solidBackground(paletteColor(6));
    const Sprite *tools[] = {&ic.rails[0], &ic.signals[0], &ic.bridge[0], &ic.tunnel[0], &ic.landscaping[0],
                             &ic.demolition[0], &ic.trainStation[0], &ic.storage[0], &ic.industry[0], &ic.trains[0],
                             &ic.cards[0], &ic.contracts[0], &ic.eventLog[0], &ic.weather[0], &ic.options2[0],
                             &ic.save[0], &ic.pause[0]};
    for (size_t i = 0; i < sizeof tools / sizeof *tools; i++) barAdd(toolbar, iconButton(tools[i], nullptr, i == 0), 0);
    Bar *screen = barNewLV(__func__, SRC, __LINE__);
    screen->alignY = 1;
    screen->fill = 0;
    barAdd(screen, &toolbar->c, 0);
    cardStackAdd(root, &screen->c);

    // Lay the windows out on a page wide enough for all of them at their preferred sizes:
    // two columns, the message box below, the toolbar along the bottom.
    const int32_t gap = 16;
    guiResize(&root->c, int(4096 * scale), int(4096 * scale));
    cardStackLayout(root);
    guiUpdate(&root->c, -100, -100);
    train->c.x = gap, train->c.y = gap;
    mine->c.x = train->c.x + std::max(train->c.w, cards->c.w) + gap, mine->c.y = gap;
    cards->c.x = gap, cards->c.y = std::max(train->c.y + train->c.h, mine->c.y + mine->c.h) + gap;
    events->c.x = mine->c.x, events->c.y = cards->c.y;
    box.window->c.x = gap, box.window->c.y = std::max(cards->c.y + cards->c.h, events->c.y + events->c.h) + gap;
    guiUpdate(&root->c, -100, -100);
    int32_t right = std::max({mine->c.x + mine->c.w, events->c.x + events->c.w, box.window->c.x + box.window->c.w,
                              toolbar->c.w}) + gap;
    int32_t bottom = box.window->c.y + box.window->c.h + gap + toolbar->c.h;
    int PW = int(std::ceil(right * scale)), PH = int(std::ceil(bottom * scale));
    guiResize(&root->c, PW, PH);
    cardStackLayout(root);
    guiUpdate(&root->c, -100, -100);

    paintPage(&root->c, PW, PH, W, H, path);
    dispose(&root->c.d);
    dispose(&guiState.d);
    return true;
}

// Every card of the game as the player sees it (each card's component with its picture,
// its type's frame and its text), in table order, nine to a row with a little gap, on a
// page as large as they need. The cards are bonus cards of a world with no game screen, so
// none is greyed for want of a Train Core.
bool cardSheet(const std::string &path, int W, int H, Disposable *owner) {
    guiInit(1.0, &fonts.ubuntu12, &fonts.ubuntu12S);
    cgvPaintGuiSprites();
    cgvWireServices();
    allCardsInit(owner);
    sceneWorldInit0(cgvScene);
    const CardTable *t = cardTableGet();
    const int32_t COLUMNS = 9, CW = 192, CH = 224, GAP = 8;
    int32_t rows = int32_t((t->cardCount + COLUMNS - 1) / COLUMNS);
    int PW = COLUMNS * (CW + GAP) + GAP, PH = rows * (CH + GAP) + GAP;
    CardStack *root = cardStackNewL(__func__, SRC, __LINE__);
    ListContainer *sheet = listContainerNewL(__func__, SRC, __LINE__);
    cardStackAdd(root, &sheet->c);
    guiResize(&root->c, PW, PH);
    for (uint32_t i = 0; i < t->cardCount; i++) {
        CardComponent *cc = cardComponentNewL(__func__, SRC, __LINE__, cardAppend(cgvScene, t->cards[i], true));
        cc->bar.c.x = GAP + int32_t(i % COLUMNS) * (CW + GAP);
        cc->bar.c.y = GAP + int32_t(i / COLUMNS) * (CH + GAP);
        cc->bar.c.w = CW;
        cc->bar.c.h = CH;
        listContainerAdd(sheet, &cc->bar.c);
    }
    cardStackLayout(root);
    guiUpdate(&root->c, -100, -100);
    glClear(GL_DEPTH_BUFFER_BIT);
    paintPage(&root->c, PW, PH, W, H, path);
    dispose(&root->c.d);
    dispose(&cgvScene->disposable);
    dispose(&guiState.d);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: cgvmodelsheet <appdir> <models.png> [<interface.png>]\n");
        return 2;
    }
    exceptionInit();
    std::string app = argv[1], out = std::filesystem::absolute(argv[2]).string();
    Catalogue catalogue;
    std::string error;
    if (!catalogueRead(std::string(CGV_SOURCE_DIR) + "/tools/catalogue/catalogue.txt", catalogue, error)) {
        std::fprintf(stderr, "cgvmodelsheet: %s\n", error.c_str());
        return 1;
    }
    const int W = CELL * COLS, H = CELL * ROWS;
    int opened = 0;
    for (int i = 0; i < 100 && glfwInit() != 1; i++) glfwSleep(0.02);
    opened = glfwOpenWindow(W, H, 8, 8, 8, 8, 24, 0, GLFW_WINDOW);
    if (!opened) {
        std::fprintf(stderr, "cgvmodelsheet: no window (is DISPLAY set?)\n");
        return 1;
    }
    std::filesystem::current_path(app);
    Disposable root{};
    bool loaded = false;
    TRY
        glVBOExtInit();
        disposableInitL(__func__, "tools/sheets/ModelSheet", __LINE__, &root, nullptr);
        textureLoad();
        bindDisposal(&root, &textureOwner);
        modelLoad();
        bindDisposal(&root, &modelOwner);
        fontLoad();
        bindDisposal(&root, &fontOwner);
        // The houses in the colours the town gives them, not their raw colour masks.
        houseColorInit(&root);
        loaded = true;
    CATCH(EX_ANY)
        std::fprintf(stderr, "cgvmodelsheet: %s\n", failureText().c_str());
    END_TRY
    if (!loaded) return 1;

    std::vector<const CatalogueMember *> meshes = catalogueSet(catalogue, "mesh");
    // CGV_MODEL_SHEET_ONLY: a comma-separated list of member paths or path prefixes ending in
    // '/' that keeps a sheet to the models one is working on.
    if (const char *only = std::getenv("CGV_MODEL_SHEET_ONLY"); only && *only) {
        std::vector<std::string> wanted;
        for (const char *p = only; *p;) {
            const char *e = std::strchr(p, ',');
            wanted.emplace_back(p, e ? size_t(e - p) : std::strlen(p));
            p = e ? e + 1 : p + std::strlen(p);
        }
        std::erase_if(meshes, [&](const CatalogueMember *m) {
            for (const std::string &w : wanted)
                if (m->path == w || (!w.empty() && w.back() == '/' && m->path.rfind(w, 0) == 0)) return false;
            return true;
        });
    }
    // Numbered frames of one animation ("<name>_0000", "<name>_0001", ...) take one cell: the
    // first frame, labelled with the count of frames.
    std::vector<int> frames;
    {
        auto stem = [](const std::string &p) -> std::string {
            size_t u = p.rfind('_');
            if (u == std::string::npos || u + 1 == p.size()) return "";
            for (size_t i = u + 1; i < p.size(); i++)
                if (p[i] < '0' || p[i] > '9') return "";
            return p.substr(0, u + 1);
        };
        std::vector<const CatalogueMember *> kept;
        for (const CatalogueMember *m : meshes) {
            std::string s = stem(m->path);
            if (!s.empty() && !kept.empty() && stem(kept.back()->path) == s) {
                frames.back()++;
                continue;
            }
            kept.push_back(m);
            frames.push_back(1);
        }
        meshes = kept;
    }
    int pages = int((meshes.size() + COLS * ROWS - 1) / (COLS * ROWS));
    int sheetRows = int((meshes.size() + COLS - 1) / COLS);
    GenCanvas sheet(W, 30 + sheetRows * (CELL + LABEL));
    sheet.color(palRgb(0xE8E4DA));
    cairo_paint(sheet.cr);
    sheet.color(palRgb(pal::INK));
    genText(sheet, "Models from the main camera's angle under the world's light", W / 2.0, 15, 16, true);
    std::vector<uint8_t> pixels(size_t(W) * H * 4);
    GenColor ground = palRgb(0xC9D3B4);
    for (int page = 0; page < pages; page++) {
        glViewport(0, 0, W, H);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(float(ground.r), float(ground.g), float(ground.b), 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (int k = 0; k < COLS * ROWS; k++) {
            size_t index = size_t(page) * COLS * ROWS + size_t(k);
            if (index >= meshes.size()) break;
            const std::string &path = meshes[index]->path;
            std::vector<int32_t> ids(resourcePathSz(path.c_str(), path.size()) + 1, 0);
            resourcePath(ids.data(), path.c_str(), path.size(), cgvGetIdentifier);
            Model *model = modelAt(ids.data());
            if (!model) continue;
            Box b = screenBox(model->ovo);
            double cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
            double half = std::max(b.x1 - b.x0, b.y1 - b.y0) / 2 * 1.12 + 1e-3;
            int col = k % COLS, row = k / COLS;
            glViewport(col * CELL, H - (row + 1) * CELL, CELL, CELL);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glOrtho(cx - half, cx + half, cy - half, cy + half, -100, 100);
            glMatrixMode(GL_MODELVIEW);
            glLoadMatrixf(VIEW);
            lights();
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LEQUAL);
            glEnable(GL_NORMALIZE);
            // Front faces wind clockwise and the alpha test cuts at one half, as the game sets
            // them at start-up.
            glFrontFace(GL_CW);
            glAlphaFunc(GL_GREATER, 0.5f);
            glEnable(GL_CULL_FACE);
            glEnable(GL_COLOR_MATERIAL);
            glColor4f(1, 1, 1, 1);
            // A tree model holds its species, one primitive list each, of which the map draws
            // one per tile: here they stand side by side, each in its share of the cell.
            uint32_t species = model->ovo && path.rfind("trees/", 0) == 0 ? model->ovo->primitiveListCount : 0;
            TRY
                if (species > 1) {
                    MtlState state{};
                    modelVBOBegin(model);
                    for (uint32_t i = 0; i < species; i++) {
                        glMatrixMode(GL_PROJECTION);
                        glLoadIdentity();
                        glTranslatef(-1.0f + (2.0f * float(i) + 1.0f) / float(species), 0, 0);
                        glScalef(1.0f / float(species), 1.0f / float(species), 1);
                        glOrtho(cx - half, cx + half, cy - half, cy + half, -100, 100);
                        glMatrixMode(GL_MODELVIEW);
                        if (model->materials[i]) mtlApply(model->materials[i], &state);
                        modelVBODraw(model, i);
                    }
                    mtlReset(&state);
                    modelVBOEnd(model);
                } else if (!cgvHouseDrawModel(model, 0)) {
                    modelVBORender(model);
                }
            CATCH(EX_ANY)
                std::fprintf(stderr, "cgvmodelsheet: %s: %s\n", path.c_str(), failureText().c_str());
            END_TRY
            glDisable(GL_LIGHTING);
            glDisable(GL_DEPTH_TEST);
        }
        glFinish();
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        for (int k = 0; k < COLS * ROWS; k++) {
            size_t index = size_t(page) * COLS * ROWS + size_t(k);
            if (index >= meshes.size()) break;
            int col = k % COLS, row = k / COLS, sheetRow = int(index / COLS);
            GenImage cell(CELL, CELL);
            for (int y = 0; y < CELL; y++)
                for (int x = 0; x < CELL; x++) {
                    const uint8_t *p = &pixels[(size_t(H - 1 - (row * CELL + y)) * W + size_t(col * CELL + x)) * 4];
                    uint8_t *q = cell.at(x, y);
                    q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = 255;
                }
            int x0 = col * CELL, y0 = 30 + sheetRow * (CELL + LABEL);
            sheet.paint(cell, x0, y0);
            sheet.color(palRgb(pal::INK));
            std::string label = meshes[index]->path;
            std::string count = frames[index] > 1 ? " (" + std::to_string(frames[index]) + " frames)" : "";
            size_t room = 22 - std::min<size_t>(count.size(), 12);
            if (label.size() > room) label = "..." + label.substr(label.size() - (room - 3));
            label += count;
            genText(sheet, label, x0 + CELL / 2.0, y0 + CELL + LABEL / 2.0, 9, false);
        }
        glfwSwapBuffers();
    }
    genWritePng(out, genCanvasImage(sheet));
    std::printf("cgvmodelsheet: %zu models drawn into %s\n", meshes.size(), out.c_str());
    if (argc == 4) {
        std::string ui = std::filesystem::absolute(std::filesystem::path(argv[3])).string();
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        bool done = false;
        TRY
            std::string two = ui.substr(0, ui.size() - 4) + "-scale2.png";
            interfaceSheet(ui, 1.0, W, H);
            interfaceSheet(two, 2.0, W, H);
            std::string cards = (std::filesystem::path(ui).parent_path() / "cards.png").string();
            cardSheet(cards, W, H, &root);
            done = true;
            std::printf("cgvmodelsheet: the interface drawn into %s and %s, the cards into %s\n", ui.c_str(), two.c_str(),
                        cards.c_str());
        CATCH(EX_ANY)
            std::fprintf(stderr, "cgvmodelsheet: interface: %s\n", failureText().c_str());
        END_TRY
        if (!done) return 1;
    }
    dispose(&root);
    glfwTerminate();
    return 0;
}
