#pragma once
// A model preview: a small component that draws one 3D model, given as a render function,
// centred and scaled to fit the component, seen from a yaw and a pitch that the player may
// turn by dragging with the right mouse button. It draws in the GUI's own 2D projection
// with a depth test of its own and needs no camera view.
//
// The model is drawn in model units: a model spanning -aspect..aspect across and -1..1 up
// and down just fits at scale 1.
#include <cstdint>

#include "Vorn/src/math/Vector.h"
#include "src/gui/Component.h"
#include "src/gui/Palette.h"
#include "src/gui/ValueSource.h"

struct ModelPreview;
typedef void (*ModelPreviewRenderFn)(ModelPreview *preview);

struct ModelPreview {
    Component c;
    Background background;   // painted first when set; none by default
    ModelPreviewRenderFn render;
    void *user;              // for the render function; the creator's
    V3 offset;               // translation applied to the model (model units)
    VsDouble scale;          // size relative to the fitted size, 1.0 by default
    float yaw;               // degrees about the model's vertical axis
    float pitch;             // degrees, 0 (side view) to 90 (top view)
    float yawGrab, pitchGrab;  // angle minus mouse during a drag
    uint8_t rotatable;       // whether the right-button drag turns the model
    float aspect;            // the model's width over its height, for fitting
};

ModelPreview *modelPreviewNewL(const char *func, const char *file, int32_t line, ModelPreviewRenderFn render);
void modelPreviewInit(ModelPreview *preview, ModelPreviewRenderFn render);
void modelPreviewUpdate(Component *c, int32_t x, int32_t y);
void modelPreviewPaint(Component *c);
// The scale from model units to GUI units in a component of w x h units: s w / (2 aspect)
// when the model is relatively wider than the component, else s h / 2.
double modelPreviewFit(const ModelPreview *preview, int32_t w, int32_t h);
