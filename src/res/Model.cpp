/*
 * Turns each mesh file into a drawable Model. ovoLoad parses the text into the OVO member and
 * binds it to modelOwner. It then resets the parallel Model, registers modelDispose for it,
 * resolves one material per primitive list, computes each list's byte offset in a shared index
 * buffer and tries modelUpload. modelUpload builds the vertex buffer, the index buffer and one
 * display list per list, and does nothing until the buffer entry points exist, so vboBegin retries
 * it at draw time. Every public draw call checks vboExtLoaded before touching GL, and modelDispose
 * releases what modelUpload and ovoLoad made.
 */
#include "src/res/Model.h"

#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/GL/GLCheck.h"
#include "Vorn/src/format/OVO.h"
#include "Vorn/src/format/TextFile.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "src/Refusal.h"
#include "src/format/Mtllib.h"
#include "src/res/ResourceLoaders.h"
#include "src/res/ResourceSets.h"

// Source name passed with __func__ and __LINE__ to disposableInitL.
static const char VORN_SRC[] = "src/res/Model";

Disposable modelOwner;

namespace {

// Adapter so OFREE can serve as an exception finalizer callback.
void freeBlock(void *block) { OFREE(block); }

// An unloaded or zeroed model counts as having no meshes, so disposing or drawing it deletes and
// draws nothing.
uint32_t meshCount(const Model *model) { return model->ovo ? model->ovo->primitiveListCount : 0; }

}  // namespace

// ---------------------------------------------------------------- materials

void modelMaterialsResolve(Material **materials, OVO *ovo, const Mtllib *library) {
    for (uint32_t i = 0; i < ovo->primitiveListCount; i++) {
        const OVOPrimitiveList &list = ovo->primitiveLists[i];
        // A primitive list without groups gets no material and is drawn with whatever material
        // state is current.
        if (list.groupCount == 0) {
            materials[i] = nullptr;
            continue;
        }
        // Only the first group of a list names its material; any later groups are not looked at.
        const char *group = ovo->primitiveGroups[list.groups[0]];
        Material *m = mtllibGet(library, group);
        // A name missing from the library is reported but does not stop loading; the mesh falls
        // back to the default material.
        if (!m) {
            m = const_cast<Material *>(&mtlDefault);
            cgvRejectInput(nullptr, "Missing material %zu for mesh %s: %s\n", size_t(i), ovo->d.name, group);
        }
        materials[i] = m;
    }
}

void modelMaterialsLookup(Material **materials, OVO *ovo) {
    // Cleared first so every early return and the catch path leave a defined array of nulls.
    for (uint32_t i = 0; i < ovo->primitiveListCount; i++) materials[i] = nullptr;
    LHMapEntry *entry = lhMapGetEntry(&ovo->metadata, "mtllib");
    // A mesh whose metadata names no library keeps all materials null.
    if (!entry) return;
    // A key present with a null value is looked up as an empty path.
    const char *value = entry->value.p ? static_cast<const char *>(entry->value.p) : "";
    TRY
        uint32_t meshLength = 0, linkLength = 0;
        int32_t *mesh = resourceIdentifiersNew(ovo->d.name, std::strlen(ovo->d.name), &meshLength);
        ExceptionFinalizer freeMesh;
        // Mask 0 runs the finalizer on every exit from the TRY, so both identifier arrays are
        // freed whether or not the lookup succeeds.
        TRY_FINALIZER(&freeMesh, 0, mesh, freeBlock);
        int32_t *link = resourceIdentifiersNew(value, std::strlen(value), &linkLength);
        ExceptionFinalizer freeLink;
        TRY_FINALIZER(&freeLink, 0, link, freeBlock);
        // The link path is resolved against the mesh's own path among the loaded libraries.
        auto *library = static_cast<Mtllib *>(
            resourceLinkLookup(&KIV_STRUCT_Mtllibs, &mtllibs, mesh, meshLength, link, linkLength));
        // A library whose file failed to load has no map: treated like one that is absent.
        if (!mtllibIsLoaded(nullptr, library)) THROW(EX_NOT_FOUND, "Material library not loaded: %s", value);
        modelMaterialsResolve(materials, ovo, library);
    // Only a missing library is handled here: it is reported, the materials are reset to null and
    // the model still loads. Any other exception propagates to the loader.
    CATCH(EX_NOT_FOUND)
        cgvRejectInput(nullptr, "Error looking up materials for mesh %s: %s\n", ovo->d.name, value);
        exceptionFilePrint(stderr);
        for (uint32_t i = 0; i < ovo->primitiveListCount; i++) materials[i] = nullptr;
    END_TRY
}

// ---------------------------------------------------------------- loading

Model *modelAt(const int32_t *identifiers) {
    // Models parallel the meshes set, so the same identifier path that names a mesh member names
    // its Model.
    return static_cast<Model *>(kivGetPtrA(&KIV_STRUCT_Models, &models, identifiers));
}

void modelDispose(Listener *key, void *, int) {
    auto *model = static_cast<Model *>(key->data);
    uint32_t n = meshCount(model);
    // Without the entry points modelUpload never ran, so there are no GL objects to delete.
    if (vboExtLoaded()) {
        if (model->listBase) {
            // The n display lists are consecutive from listBase, one per primitive list.
            glDeleteLists(model->listBase, GLsizei(n));
            GL_CHECK_CALL("glDeleteLists", "(%u, %d)", model->listBase, int(n));
        }
        if (model->vertexBuffer) glDeleteBuffersARB(1, &model->vertexBuffer);
        if (model->indexBuffer) glDeleteBuffersARB(1, &model->indexBuffer);
        GL_CHECK();
    }
    OFREE(model->indexOffsets);
    OFREE(model->materials);
    // Zeroing leaves ovo null and vertexBuffer 0, so a later draw or upload treats the model as
    // unloaded.
    std::memset(model, 0, sizeof *model);
}

static void vboBegin(Model *model);
static void vboDraw(Model *model, uint32_t i);
static void vboEnd(Model *model);

void modelUpload(Model *model) {
    // A nonzero vertexBuffer marks the upload as done. This is what keeps the vboBegin calls
    // inside the display-list loop below from uploading again.
    if (model->vertexBuffer || !model->ovo || !vboExtLoaded()) return;
    OVO *ovo = model->ovo;
    uint32_t n = ovo->primitiveListCount;
    // Stride counts floats per vertex, e.g. 100 vertices of stride 8 give 100 * 8 * 4 = 3200
    // bytes.
    size_t vertexBytes = size_t(ovo->vertexCount) * ovo->stride * sizeof(float);
    glGenBuffersARB(1, &model->vertexBuffer);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, model->vertexBuffer);
    glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(vertexBytes), ovo->vertices, GL_STATIC_DRAW_ARB);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    GL_CHECK();

    // Offsets are cumulative, so the total is the last list's offset plus its own size at 4 bytes
    // per index. Lists of 6 and 3 indices have offsets 0 and 24, giving 24 + 12 = 36 bytes.
    size_t indexBytes = n ? size_t(model->indexOffsets[n - 1]) + size_t(ovo->primitiveLists[n - 1].indexCount) * 4 : 0;
    glGenBuffersARB(1, &model->indexBuffer);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, model->indexBuffer);
    // The index buffer is sized first with no data, then each list is copied to its own offset.
    glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GLsizeiptrARB(indexBytes), nullptr, GL_STATIC_DRAW_ARB);
    for (uint32_t i = 0; i < n; i++) {
        const OVOPrimitiveList &list = ovo->primitiveLists[i];
        if (list.indexCount)
            glBufferSubDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GLintptrARB(model->indexOffsets[i]),
                               GLsizeiptrARB(size_t(list.indexCount) * 4), list.indices);
    }
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    GL_CHECK();

    // With no primitive lists no display lists are made and listBase stays 0.
    if (n == 0) return;
    model->listBase = glGenLists(GLsizei(n));
    GL_CHECK_CALL("glGenLists", "(%d)", int(n));
    // glGenLists returns 0 on failure; listBase then stays 0 and modelDispose skips the deletion.
    if (!model->listBase) return;
    // Each display list records the buffer binding, array setup and draw for one primitive list,
    // with no material changes.
    for (uint32_t i = 0; i < n; i++) {
        glNewList(model->listBase + i, GL_COMPILE);
        GL_CHECK_CALL("glNewList", "(%u, %d)", model->listBase + i, int(GL_COMPILE));
        vboBegin(model);
        vboDraw(model, i);
        vboEnd(model);
        glEndList();
        GL_CHECK_CALL("glEndList", "%s", "()");
    }
}

void ovoLoad(ResourceLoadRequest *, void *member, const int32_t *identifiers, const char *relativeName,
             const char *filePath) {
    auto *ovo = static_cast<OVO *>(member);
    Model *model = modelAt(identifiers);
    // Every mesh member has a parallel model slot, so a miss here means the sets disagree.
    if (!model) THROW(EX_UNREACHABLE, "No model for mesh %s", relativeName);
    char *text = txtRead(filePath);
    TRY
        ExceptionFinalizer freeing;
        // The file text is freed on every exit, while the EX_ANY finalizer disposes the OVO only
        // if naming or binding it throws.
        TRY_FINALIZER(&freeing, 0, text, freeBlock);
        ovoInit(ovo, text);
        ExceptionFinalizer undo;
        TRY_FINALIZER(&undo, EX_ANY, &ovo->d, disposeV);
        resourceNameAfter(&ovo->d, relativeName);
        bindDisposal(&modelOwner, &ovo->d);
    END_TRY_NO_CATCH

    // From here the OVO belongs to modelOwner; the model's own listener (added after the
    // OVO's binding, so it runs first at disposal) releases what the model holds.
    uint32_t n = ovo->primitiveListCount;
    std::memset(model, 0, sizeof *model);
    model->ovo = ovo;
    // The extra byte keeps the allocation size nonzero when the mesh has no primitive lists.
    model->materials = static_cast<Material **>(OCALLOC(size_t(n) * sizeof(Material *) + 1));
    TRY
        ExceptionFinalizer undo;
        // If registering the listener fails, the materials array is freed here; once it succeeds,
        // modelDispose owns it.
        TRY_FINALIZER(&undo, EX_ANY, model->materials, freeBlock);
        Listener key{};
        key.callback = modelDispose;
        key.data = model;
        listenerAdd(&modelOwner.listeners, key);
    END_TRY_NO_CATCH

    modelMaterialsLookup(model->materials, ovo);

    model->indexOffsets = static_cast<uint32_t *>(OCALLOC(size_t(n) * sizeof(uint32_t) + 1));
    uint64_t offset = 0;
    // Offsets are summed in 64 bits, 4 bytes per index, and refused once they pass UINT32_MAX, so
    // every stored offset fits its uint32_t slot.
    for (uint32_t i = 0; i < n; i++) {
        model->indexOffsets[i] = uint32_t(offset);
        offset += uint64_t(ovo->primitiveLists[i].indexCount) * 4;
        if (offset > UINT32_MAX) THROW(EX_BAD_DATA, "Too many indices in mesh %s", relativeName);
    }
    // Without a window this returns at once and the first vboBegin does the upload instead.
    modelUpload(model);
}

// A mesh counts as loaded once ovoInit has filled its vertices.
bool ovoIsLoaded(ResourceLoadRequest *, void *ovo) { return static_cast<const OVO *>(ovo)->vertices != nullptr; }

void modelLoad() {
    disposableInitL(__func__, VORN_SRC, __LINE__, &modelOwner, nullptr);
    modelOwner.name = "modelOwner";
    // Libraries load first, because ovoLoad's material lookup resolves links into mtllibs.
    ResourceLoadRequest libraries = resourceRequest("Mtllib", "mtl", &KIV_STRUCT_Mtllibs, &mtllibs, "models",
                                                    mtllibLoad, mtllibIsLoaded);
    resourceLoad(&libraries);
    ResourceLoadRequest meshFiles =
        resourceRequest("OVO", "ovo", &KIV_STRUCT_Meshes, &meshes, "models", ovoLoad, ovoIsLoaded);
    resourceLoad(&meshFiles);
}

// ---------------------------------------------------------------- drawing

// The public calls check once that the buffer entry points exist (a window is open), then
// use these.
static void vboBegin(Model *model) {
    // Covers models that were loaded before a window existed.
    modelUpload(model);
    OVO *ovo = model->ovo;
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, model->vertexBuffer);
    GL_CHECK();
    // All primitive lists share one vertex buffer, so the first mesh's layout sets up the client
    // arrays for every draw.
    if (ovo && ovo->primitiveListCount) glVBOMeshBegin(&ovo->meshes[0], ovo->vertices);
    // With an element buffer bound, the pointer argument of the draw call is read as a byte offset
    // into it.
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, model->indexBuffer);
    GL_CHECK();
}

static void vboDraw(Model *model, uint32_t i) {
    const MeshDraw &draw = model->ovo->meshes[i].draw;
    // A list with a zero or negative count draws nothing.
    if (draw.count <= 0) return;
    glcDrawElements(GLenum(draw.mode), draw.count, GLenum(draw.firstOrType),
                    reinterpret_cast<const void *>(uintptr_t(model->indexOffsets[i])));
}

static void vboEnd(Model *model) {
    OVO *ovo = model->ovo;
    // Undoes exactly the array setup vboBegin did for the first mesh.
    if (ovo && ovo->primitiveListCount) glVBOMeshEnd(&ovo->meshes[0]);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    GL_CHECK();
}

void modelVBOBegin(Model *model) {
    if (vboExtLoaded()) vboBegin(model);
}

void modelVBODraw(Model *model, uint32_t i) {
    // An index past the mesh count is ignored.
    if (vboExtLoaded() && i < meshCount(model)) vboDraw(model, i);
}

void modelVBOEnd(Model *model) {
    if (vboExtLoaded()) vboEnd(model);
}

void modelVBORender(Model *model) {
    // Without the buffer entry points there is no window to draw into.
    if (!vboExtLoaded() || !model->ovo) return;
    vboBegin(model);
    // Collects what the materials change, so mtlReset can switch it back after the last mesh.
    MtlState state{};
    for (uint32_t i = 0; i < model->ovo->primitiveListCount; i++) {
        // A list without a material keeps whatever state the previous list's material left.
        if (model->materials[i]) mtlApply(model->materials[i], &state);
        vboDraw(model, i);
    }
    mtlReset(&state);
    vboEnd(model);
}
