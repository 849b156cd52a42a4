// Vertex-buffer model builders without a window: the vertex list and the stale flag with
// no buffer entry points loaded, the exact buffer traffic against a recording stand-in for
// the entry points, and the out-of-memory paths of construction and appending.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/GL/GLCheck.h"
#include "Vorn/src/math/Vector.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "src/GL/VBOModelBuilder.h"
#include "testkit/FailureKit.h"

static const char VORN_SRC[] = "test/vbo";

namespace {

// Position (3 floats) and colour (4 unsigned bytes): 16 bytes a vertex.
struct PosColour {
    float x, y, z;
    uint8_t r, g, b, a;
};
static_assert(sizeof(PosColour) == 16);

std::vector<MeshAttribute> posColour() {
    return {{VA_POSITION, 3, DT_FLOAT, 0, nullptr}, {VA_COLOR, 4, DT_UNSIGNED_BYTE, 0, nullptr}};
}

// Position only, 2 floats: 8 bytes a vertex.
std::vector<MeshAttribute> pos2() { return {{VA_POSITION, 2, DT_FLOAT, 0, nullptr}}; }

VBOModelBuilder *newBuilder(uint32_t capacity, std::vector<MeshAttribute> layout) {
    return vboModelBuilderNewLN(__func__, VORN_SRC, __LINE__, PT_TRIANGLES, capacity, int32_t(layout.size()),
                                layout.data());
}

std::vector<uint8_t> listBytes(const VBOModelBuilder *b) {
    const uint8_t *p = b->mb.vertices.data;
    return {p, p + size_t(b->mb.vertices.count) * b->mb.vertices.elementSize};
}

// ---------------------------------------------------------------- recording entry points

// Buffers kept in memory, and every call in order.
struct Driver {
    std::vector<std::string> calls;
    std::map<GLuint, std::vector<uint8_t>> buffers;
    GLuint bound = 0, next = 1;
};
Driver *driver = nullptr;

void APIENTRY fakeGen(GLsizei n, GLuint *names) {
    for (GLsizei i = 0; i < n; i++) names[i] = driver->next++, driver->buffers[names[i]];
    driver->calls.push_back("gen");
}
void APIENTRY fakeBind(GLenum, GLuint name) {
    driver->bound = name;
    driver->calls.push_back("bind " + std::to_string(name));
}
void APIENTRY fakeData(GLenum, GLsizeiptrARB size, const void *data, GLenum usage) {
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(usage, GLenum(GL_DYNAMIC_DRAW_ARB));
    EXPECT_NE(driver->bound, 0u);
    driver->buffers[driver->bound].assign(size_t(size), 0xEE);
    driver->calls.push_back("data " + std::to_string(size));
}
void APIENTRY fakeSub(GLenum, GLintptrARB offset, GLsizeiptrARB size, const void *data) {
    std::vector<uint8_t> &b = driver->buffers[driver->bound];
    EXPECT_LE(size_t(offset + size), b.size()) << "sub-data beyond the buffer";
    if (size_t(offset + size) <= b.size()) std::memcpy(b.data() + offset, data, size_t(size));
    driver->calls.push_back("sub " + std::to_string(offset) + " " + std::to_string(size));
}
void APIENTRY fakeDelete(GLsizei n, const GLuint *names) {
    for (GLsizei i = 0; i < n; i++) driver->buffers.erase(names[i]);
    driver->calls.push_back("delete " + std::to_string(names[0]));
}

class VboRecorded : public ::testing::Test {
  protected:
    Driver d;
    int32_t savedCheck = 0;
    void SetUp() override {
        driver = &d;
        // No context here: nothing may ask the GL for its error state.
        savedCheck = DEBUG_GL_RUNTIME_FLAG;
        DEBUG_GL_RUNTIME_FLAG = 0;
        cgvvbo::glGenBuffersARB = fakeGen;
        cgvvbo::glBindBufferARB = fakeBind;
        cgvvbo::glBufferDataARB = fakeData;
        cgvvbo::glBufferSubDataARB = fakeSub;
        cgvvbo::glDeleteBuffersARB = fakeDelete;
        ASSERT_TRUE(vboExtLoaded());
    }
    void TearDown() override {
        glVBOExtReset();
        DEBUG_GL_RUNTIME_FLAG = savedCheck;
        driver = nullptr;
    }
    std::vector<std::string> take() { return std::exchange(d.calls, {}); }
    std::vector<uint8_t> buffer(const VBOModelBuilder *b, size_t bytes) {
        const std::vector<uint8_t> &all = d.buffers[b->buffer];
        return {all.begin(), all.begin() + long(std::min(bytes, all.size()))};
    }
    void append(VBOModelBuilder *b, int n) {
        for (int i = 0; i < n; i++) {
            float v = float(b->mb.vertices.count);
            vboMBVertex(b, V2{v, -v});
        }
    }
};

using Calls = std::vector<std::string>;

}  // namespace

// Everything but the GL works before the entry points are loaded: appends and clears
// change the list and set stale, and validate and render leave the builder stale.
TEST(VboHeadless, ListAndStaleFlagWithoutEntryPoints) {
    glVBOExtReset();
    ASSERT_FALSE(vboExtLoaded());
    VBOModelBuilder *b = newBuilder(4, posColour());
    EXPECT_EQ(b->capacity, 64u);
    EXPECT_EQ(b->buffer, 0u);
    EXPECT_EQ(b->stale, 1);
    EXPECT_EQ(b->mb.mesh.draw.count, 0);
    EXPECT_EQ(b->mb.mesh.attributes[1].stride, 16);

    // Five vertices, one past the list's first allocation, in both forms.
    std::vector<PosColour> want;
    for (int i = 0; i < 5; i++) {
        PosColour v{float(i), 2.5f, -1.0f, uint8_t(10 * i), 200, 0, 255};
        want.push_back(v);
        b->stale = 0;
        if (i % 2) {
            vboMBVertexA(b, &v);
        } else {
            vboMBVertex(b, V3{v.x, v.y, v.z}, V4{float(v.r), 200.9f, 0.0f, 255.0f});
        }
        EXPECT_EQ(b->stale, 1) << "after vertex " << i;
    }
    ASSERT_EQ(b->mb.mesh.draw.count, 5);
    ASSERT_EQ(listBytes(b).size(), sizeof(PosColour) * 5);
    EXPECT_EQ(std::memcmp(listBytes(b).data(), want.data(), sizeof(PosColour) * 5), 0);
    // The attribute pointers follow the list when it moves.
    EXPECT_EQ(b->mb.mesh.attributes[0].pointer, b->mb.vertices.data);
    EXPECT_EQ(b->mb.mesh.attributes[1].pointer, b->mb.vertices.data + 12);

    vboMBValidate(b);
    vboMBRender(b);
    EXPECT_EQ(b->stale, 1);
    EXPECT_EQ(b->buffer, 0u);

    b->stale = 0;
    vboMBClear(b);
    EXPECT_EQ(b->stale, 1);
    EXPECT_EQ(b->mb.mesh.draw.count, 0);
    EXPECT_EQ(b->capacity, 64u);
    dispose(&b->mb.d);  // no buffer: nothing to delete

    // Embedded in a record of the caller's.
    VBOModelBuilder embedded;
    std::vector<MeshAttribute> layout = pos2();
    vboModelBuilderInitN(&embedded, PT_LINES, 3, 1, layout.data());
    EXPECT_EQ(embedded.capacity, 24u);
    EXPECT_EQ(embedded.mb.mesh.draw.mode, PT_LINES);
    vboMBVertex(&embedded, V2{1, 2});
    dispose(&embedded.mb.d);
}

// The buffer's life: generated and reserved by the first upload, grown by doubling or to
// the exact need, never shrunk, sent once per change, deleted once.
TEST_F(VboRecorded, UploadsLazilyAndGrowsByTheRule) {
    VBOModelBuilder *b = newBuilder(4, pos2());  // 32 bytes reserved
    EXPECT_EQ(take(), Calls{});

    append(b, 4);
    vboMBValidate(b);
    EXPECT_EQ(take(), (Calls{"gen", "bind 1", "data 32", "sub 0 32", "bind 0"}));
    EXPECT_EQ(b->buffer, 1u);
    EXPECT_EQ(b->stale, 0);
    EXPECT_EQ(buffer(b, 32), listBytes(b));

    vboMBValidate(b);
    EXPECT_EQ(take(), Calls{}) << "a current builder costs no GL call";

    append(b, 1);  // 40 bytes: doubled
    vboMBValidate(b);
    EXPECT_EQ(take(), (Calls{"bind 1", "data 64", "sub 0 40", "bind 0"}));
    EXPECT_EQ(b->capacity, 64u);
    EXPECT_EQ(buffer(b, 40), listBytes(b));

    append(b, 20);  // 200 bytes: more than twice, so exactly the need
    vboMBValidate(b);
    EXPECT_EQ(take(), (Calls{"bind 1", "data 200", "sub 0 200", "bind 0"}));
    EXPECT_EQ(b->capacity, 200u);
    EXPECT_EQ(buffer(b, 200), listBytes(b));

    append(b, 1);  // within 2 x 200
    vboMBValidate(b);
    EXPECT_EQ(take(), (Calls{"bind 1", "data 400", "sub 0 208", "bind 0"}));

    // Cleared and never refilled: a render does nothing at all and the builder stays stale;
    // a validate makes it current without sending anything or shrinking the buffer.
    vboMBClear(b);
    vboMBRender(b);
    EXPECT_EQ(take(), Calls{});
    EXPECT_EQ(b->stale, 1);
    vboMBValidate(b);
    EXPECT_EQ(take(), (Calls{"bind 1", "bind 0"}));
    EXPECT_EQ(b->stale, 0);
    EXPECT_EQ(b->capacity, 400u);
    EXPECT_EQ(d.buffers[1].size(), 400u);

    // Refilled below the capacity: only the new list is sent.
    append(b, 2);
    vboMBValidate(b);
    EXPECT_EQ(take(), (Calls{"bind 1", "sub 0 16", "bind 0"}));
    EXPECT_EQ(buffer(b, 16), listBytes(b));

    dispose(&b->mb.d);
    EXPECT_EQ(take(), Calls{"delete 1"});
    EXPECT_TRUE(d.buffers.empty());
}

// A first upload larger than the reservation: reserved, then grown at once.
TEST_F(VboRecorded, FirstUploadBeyondTheReservation) {
    VBOModelBuilder *b = newBuilder(1, pos2());  // 8 bytes reserved
    append(b, 3);                                // 24 bytes > 2 x 8
    vboMBValidate(b);
    EXPECT_EQ(take(), (Calls{"gen", "bind 1", "data 8", "data 24", "sub 0 24", "bind 0"}));
    EXPECT_EQ(buffer(b, 24), listBytes(b));
    dispose(&b->mb.d);
    EXPECT_EQ(take(), Calls{"delete 1"});
}

// Disposal deletes a buffer only when one was made and the GL is still there.
TEST_F(VboRecorded, DisposalDeletesOnlyAnExistingBuffer) {
    VBOModelBuilder *never = newBuilder(2, pos2());
    append(never, 5);
    dispose(&never->mb.d);
    EXPECT_EQ(take(), Calls{});

    VBOModelBuilder *b = newBuilder(2, pos2());
    append(b, 1);
    vboMBValidate(b);
    take();
    glVBOExtReset();  // the context went first
    dispose(&b->mb.d);
    EXPECT_EQ(take(), Calls{});
}

// A layout whose reservation does not fit 32 bits is refused before anything is allocated;
// an initialiser that fails (bad layout, or any allocation) raises and leaves nothing
// behind (the sanitizer build's leak check watches the records).
TEST(VboHeadless, ConstructionFailuresFreeEverything) {
    Failure f = failureOf([] { newBuilder(0x10000000u, posColour()); });  // 4 GiB
    EXPECT_EQ(f.type, EX_OUT_OF_MEMORY);
    EXPECT_EQ(f.message, "Out of memory");
    f = failureOf([] {
        VBOModelBuilder b;
        std::vector<MeshAttribute> layout = posColour();
        vboModelBuilderInitN(&b, PT_POINTS, 0x10000000u, 2, layout.data());
    });
    EXPECT_EQ(f.type, EX_OUT_OF_MEMORY);
    f = failureOf([] { newBuilder(4, {{VA_POSITION, 5, DT_FLOAT, 0, nullptr}}); });
    EXPECT_EQ(f.type, EX_ILLEGAL);

    // Every allocation of the constructor and of the embedded initialiser failed in turn.
    static OMallocFn realMalloc;
    static int left;
    realMalloc = omalloc;
    auto failing = [](const char *fn, const char *file, int32_t line, size_t size) -> void * {
        return left-- == 0 ? nullptr : realMalloc(fn, file, line, size);
    };
    for (int embedded = 0; embedded < 2; embedded++) {
        int failures = 0;
        for (int k = 0; k < 64; k++) {
            left = k;
            omalloc = failing;
            VBOModelBuilder *made = nullptr;
            VBOModelBuilder local;
            f = failureOf([&] {
                std::vector<MeshAttribute> layout = posColour();
                if (embedded) {
                    vboModelBuilderInitN(&local, PT_POINTS, 4, 2, layout.data());
                    made = &local;
                } else {
                    made = vboModelBuilderNewLN(__func__, VORN_SRC, __LINE__, PT_POINTS, 4, 2, layout.data());
                }
            });
            omalloc = realMalloc;
            if (made) {
                EXPECT_EQ(f.type, 0u);
                dispose(&made->mb.d);
                break;
            }
            EXPECT_EQ(f.type, EX_OUT_OF_MEMORY) << "allocation " << k << ": " << f.message;
            failures++;
        }
        EXPECT_GE(failures, 3) << "the record, its listeners, the list, the mesh";
    }
}

// An append that would take the list past what a 32-bit buffer size describes raises and
// leaves the list as it was.
TEST(VboHeadless, AppendBeyond32BitsRaises) {
    glVBOExtReset();
    VBOModelBuilder *b = newBuilder(2, posColour());
    PosColour v{};
    vboMBVertexA(b, &v);
    b->stale = 0;
    // Pretend the list already holds 2^28 - 1 vertices of 16 bytes: one more makes 4 GiB.
    uint32_t real = b->mb.vertices.count;
    b->mb.vertices.count = 0x0FFFFFFFu;
    Failure a = failureOf([&] { vboMBVertexA(b, &v); });
    Failure va = failureOf([&] { vboMBVertex(b, V3{0, 0, 0}, V4{0, 0, 0, 0}); });
    uint32_t after = b->mb.vertices.count;
    b->mb.vertices.count = real;
    EXPECT_EQ(a.type, EX_OUT_OF_MEMORY);
    EXPECT_EQ(va.type, EX_OUT_OF_MEMORY);
    EXPECT_EQ(after, 0x0FFFFFFFu);
    EXPECT_EQ(b->stale, 0);
    dispose(&b->mb.d);
}
