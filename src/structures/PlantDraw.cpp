// Drawing helpers of the port and the power plants (see PlantDraw.h).
#include "src/structures/PlantDraw.h"

#include <GL/gl.h>

#include "Vorn/src/GL/GLCheck.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "src/res/Model.h"

static const char VORN_SRC[] = "src/structures/PlantDraw";

bool cgvPlantDrawReady() { return vboExtLoaded(); }

void cgvPlantDrawModel(Model *model, float x, float y, float z, float degrees) {
    if (!model || !vboExtLoaded()) return;
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glPushMatrix();
    glTranslatef(x, y, z);
    if (degrees != 0.0f) glRotatef(degrees, 0.0f, 0.0f, 1.0f);
    modelVBORender(model);
    glPopMatrix();
    GL_CHECK();
}
