// cgvmodelsheet: the contact sheet of the models. Every model of the catalogue is drawn by
// the game's own model renderer, from the main camera's angle and under the world's
// lighting, into a grid with its member name. Needs a display (Xvfb will do).
//
//   cgvmodelsheet <appdir> <out.png>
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
#include "src/res/ResourceLoaders.h"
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

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cgvmodelsheet <appdir> <out.png>\n");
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
        loaded = true;
    CATCH(EX_ANY)
        std::fprintf(stderr, "cgvmodelsheet: %s\n", failureText().c_str());
    END_TRY
    if (!loaded) return 1;

    std::vector<const CatalogueMember *> meshes = catalogueSet(catalogue, "mesh");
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
            glEnable(GL_CULL_FACE);
            glEnable(GL_COLOR_MATERIAL);
            glColor4f(1, 1, 1, 1);
            TRY
                modelVBORender(model);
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
            if (label.size() > 22) label = "..." + label.substr(label.size() - 19);
            genText(sheet, label, x0 + CELL / 2.0, y0 + CELL + LABEL / 2.0, 9, false);
        }
        glfwSwapBuffers();
    }
    dispose(&root);
    glfwTerminate();
    genWritePng(out, genCanvasImage(sheet));
    std::printf("cgvmodelsheet: %zu models drawn into %s\n", meshes.size(), out.c_str());
    return 0;
}
