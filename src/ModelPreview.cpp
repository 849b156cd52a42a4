/*
 * Builds a component that paints one model through a caller's render function. Init fills the
 * defaults. Fit works out the scale from model units to component units. Update turns a
 * right-button drag into yaw and pitch. Paint sets up depth and the transforms from those fields,
 * then calls the render function.
 */
#include "src/ModelPreview.h"

#include <cmath>

#include <GL/gl.h>

#include "Vorn/src/GL/GLCheck.h"
#include "src/gui/GUI.h"

static const char VORN_SRC[] = "src/ModelPreview";

void modelPreviewInit(ModelPreview *preview, ModelPreviewRenderFn render) {
    componentInit(&preview->c, nullptr, componentAtSelf, modelPreviewUpdate, modelPreviewPaint);
    preview->c.d.name = "ModelPreview";
    preview->background = Background{};
    preview->render = render;
    preview->offset = V3{0.0f, 0.0f, 0.0f};
    preview->scale = vsValue(1.0);
    preview->yaw = 0.0f;
    preview->pitch = 0.0f;
    preview->yawGrab = preview->pitchGrab = 0.0f;
    preview->rotatable = 0;
    preview->aspect = 1.0f;
}

ModelPreview *modelPreviewNewL(const char *func, const char *file, int32_t line, ModelPreviewRenderFn render) {
    return componentNewL<ModelPreview>(func, file, line, [=](ModelPreview *p) { modelPreviewInit(p, render); });
}

// Example: at scale 1 with w 200 and h 100, aspect 1 is not over 2, giving 50, so -1..1 spans 100
// high; aspect 3 is over 2, giving 200 / 6, so -3..3 spans 200 wide.
double modelPreviewFit(const ModelPreview *preview, int32_t w, int32_t h) {
    double s = vsGet(preview->scale);
    if (h > 0 && double(preview->aspect) > double(w) / double(h)) return s * w / (2.0 * preview->aspect);
    return s * h / 2.0;
}

void modelPreviewUpdate(Component *c, int32_t x, int32_t y) {
    auto *p = reinterpret_cast<ModelPreview *>(c);
    if (!p->rotatable) return;
    switch (guiMouseButton(c, 1)) {
    case GUI_MOUSE_PRESSED:
        // Storing angle minus mouse makes the drag continue from the current angle instead of
        // jumping to the pointer's position.
        p->yawGrab = p->yaw - float(x);
        p->pitchGrab = p->pitch - float(y);
        break;
    case GUI_MOUSE_HELD: {
        // The second fmod brings a negative sum into [0, 360): -20 becomes 340.
        float yaw = std::fmod(std::fmod(float(x) + p->yawGrab, 360.0f) + 360.0f, 360.0f);
        p->yaw = yaw;
        float pitch = float(y) + p->pitchGrab;
        p->pitch = pitch < 0.0f ? 0.0f : pitch > 90.0f ? 90.0f : pitch;
        break;
    }
    default: break;
    }
}

void modelPreviewPaint(Component *c) {
    auto *p = reinterpret_cast<ModelPreview *>(c);
    backgroundPaint(&p->background, c);
    int32_t w = c->w, h = c->h;
    glClear(GL_DEPTH_BUFFER_BIT);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glPushMatrix();
    float k = float(modelPreviewFit(p, w, h));
    glTranslatef(float(w) * 0.5f, float(h) * 0.5f, 0.0f);
    glScalef(k, k, 1.0f / 256.0f);
    // GL applies these steps to the model in reverse: offset, yaw about z, pitch about x, scale,
    // then centring. Pitch 0 tilts 90 degrees into a side view; pitch 90 adds no tilt.
    glRotatef(90.0f - p->pitch, 1.0f, 0.0f, 0.0f);
    glRotatef(p->yaw, 0.0f, 0.0f, -1.0f);
    glTranslatef(p->offset.x, p->offset.y, p->offset.z);
    glColor3f(1.0f, 1.0f, 1.0f);
    GL_CHECK();
    if (p->render) p->render(p);
    glPopMatrix();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    GL_CHECK();
}
