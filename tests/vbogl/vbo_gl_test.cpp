// Vertex-buffer model builders in a real (software) GL context: the buffer's size and
// contents as the GL reports them through growth, clearing and validation, its deletion,
// and quads drawn from it read back as pixels. No GL error may be reported on the way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/math/Vector.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "src/GL/VBOModelBuilder.h"

static const char VORN_SRC[] = "test/vbogl";

namespace {

const int SIZE = 64;

// Position (2 floats) and colour (4 unsigned bytes): 12 bytes a vertex.
struct Vertex {
    float x, y;
    uint8_t r, g, b, a;
};
static_assert(sizeof(Vertex) == 12);

VBOModelBuilder *newBuilder(PrimitiveType mode, uint32_t capacity) {
    MeshAttribute layout[] = {{VA_POSITION, 2, DT_FLOAT, 0, nullptr}, {VA_COLOR, 4, DT_UNSIGNED_BYTE, 0, nullptr}};
    return vboModelBuilderNewLN(__func__, VORN_SRC, __LINE__, mode, capacity, 2, layout);
}

void quad(VBOModelBuilder *b, float x0, float y0, float x1, float y1, uint8_t r, uint8_t g, uint8_t bl) {
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (const auto &c : corners) {
        Vertex v{c[0], c[1], r, g, bl, 255};
        vboMBVertexA(b, &v);
    }
}

void points(VBOModelBuilder *b, int n) {
    for (int i = 0; i < n; i++) {
        Vertex v{float(i) + 0.5f, 0.5f, uint8_t(i), uint8_t(3 * i), 7, 255};
        vboMBVertexA(b, &v);
    }
}

GLint bufferSize(GLuint name) {
    GLint size = -1;
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, name);
    glGetBufferParameterivARB(GL_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &size);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    return size;
}

std::vector<uint8_t> bufferBytes(GLuint name, size_t n) {
    std::vector<uint8_t> bytes(n);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, name);
    glGetBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, GLsizeiptrARB(n), bytes.data());
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    return bytes;
}

std::vector<uint8_t> listBytes(const VBOModelBuilder *b) {
    const uint8_t *p = b->mb.vertices.data;
    return {p, p + size_t(b->mb.vertices.count) * b->mb.vertices.elementSize};
}

GLint arrayBinding() {
    GLint bound = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING_ARB, &bound);
    return bound;
}

std::vector<uint8_t> pixel(int x, int y) {
    std::vector<uint8_t> p(4);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2]};
}

int deletions = 0;
PFNGLDELETEBUFFERSARBPROC realDelete = nullptr;
void APIENTRY countingDelete(GLsizei n, const GLuint *names) {
    deletions += n;
    realDelete(n, names);
}

class VboGL : public ::testing::Test {
  protected:
    bool window = false;
    void SetUp() override {
        const char *d = std::getenv("DISPLAY");
        if (!d || !*d) GTEST_SKIP() << "no display (DISPLAY unset)";
        // The X server refuses connections for a moment while it resets after its last client.
        for (int i = 0; i < 100 && glfwInit() != 1; i++) glfwSleep(0.02);
        ASSERT_TRUE(glfwOpenWindow(SIZE, SIZE, 8, 8, 8, 8, 16, 0, GLFW_WINDOW));
        window = true;
        std::string failure;
        TRY
            glVBOExtInit();
        CATCH(EX_ANY)
            failure = exceptionCurrent()->message;
        END_TRY
        ASSERT_EQ(failure, "");
        ASSERT_TRUE(vboExtLoaded());
        ASSERT_TRUE(glIsBufferARB && glGetBufferParameterivARB && glGetBufferSubDataARB);
        glViewport(0, 0, SIZE, SIZE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, SIZE, 0, SIZE, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DITHER);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDrawBuffer(GL_BACK);
        glReadBuffer(GL_BACK);
        while (glGetError() != GL_NO_ERROR) {
        }
        testing::internal::CaptureStderr();
    }
    void TearDown() override {
        if (!window) return;
        std::string reports = testing::internal::GetCapturedStderr();
        EXPECT_EQ(reports, "") << "GL errors were reported";
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        glVBOExtReset();
        glfwTerminate();
    }
};

}  // namespace

// The buffer through its life: made by the first upload at the reserved size, doubled by one
// vertex too many, grown to the exact need by many, never shrunk by a clear, holding the list
// after every upload; a current builder is not sent again, and an empty one is not drawn.
TEST_F(VboGL, BufferFollowsTheList) {
    VBOModelBuilder *b = newBuilder(PT_POINTS, 4);  // 48 bytes reserved
    EXPECT_EQ(b->buffer, 0u);

    // Cleared and never refilled: no bind (another buffer stays bound), still stale.
    GLuint other = 0;
    glGenBuffersARB(1, &other);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, other);
    vboMBClear(b);
    vboMBRender(b);
    EXPECT_EQ(arrayBinding(), GLint(other));
    EXPECT_EQ(b->buffer, 0u);
    EXPECT_EQ(b->stale, 1);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glDeleteBuffersARB(1, &other);

    points(b, 4);
    vboMBRender(b);
    ASSERT_NE(b->buffer, 0u);
    EXPECT_EQ(b->stale, 0);
    EXPECT_EQ(bufferSize(b->buffer), 48);
    EXPECT_EQ(bufferBytes(b->buffer, 48), listBytes(b));
    EXPECT_EQ(arrayBinding(), 0) << "render leaves no buffer bound";

    // A current builder is not sent again: bytes written behind its back stay.
    std::vector<uint8_t> marker(48, 0xA5);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, b->buffer);
    glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, 48, marker.data());
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    vboMBValidate(b);
    EXPECT_EQ(bufferBytes(b->buffer, 48), marker);

    points(b, 1);  // 60 bytes: doubled
    vboMBValidate(b);
    EXPECT_EQ(bufferSize(b->buffer), 96);
    EXPECT_EQ(bufferBytes(b->buffer, 60), listBytes(b));
    EXPECT_EQ(b->stale, 0);

    points(b, 20);  // 300 bytes: more than twice, so exactly the need
    vboMBRender(b);
    EXPECT_EQ(bufferSize(b->buffer), 300);
    EXPECT_EQ(bufferBytes(b->buffer, 300), listBytes(b));

    vboMBClear(b);
    vboMBRender(b);
    EXPECT_EQ(b->stale, 1);
    vboMBValidate(b);
    EXPECT_EQ(b->stale, 0);
    EXPECT_EQ(bufferSize(b->buffer), 300) << "a clear keeps the buffer";
    dispose(&b->mb.d);
}

// Two quads drawn from the buffer land where the orthographic projection puts them, and a
// refill after a clear is what the next render draws.
TEST_F(VboGL, RenderDrawsTheList) {
    VBOModelBuilder *b = newBuilder(PT_QUADS, 2);  // the first quad already grows the list
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    quad(b, 16, 16, 48, 48, 255, 0, 0);
    vboMBRender(b);
    EXPECT_EQ(pixel(32, 32), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(pixel(8, 8), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(pixel(52, 52), (std::vector<uint8_t>{0, 0, 0}));

    vboMBClear(b);
    quad(b, 0, 0, 12, 12, 0, 255, 0);
    quad(b, 50, 50, 64, 64, 0, 0, 255);
    vboMBRender(b);
    EXPECT_EQ(pixel(6, 6), (std::vector<uint8_t>{0, 255, 0}));
    EXPECT_EQ(pixel(57, 57), (std::vector<uint8_t>{0, 0, 255}));
    EXPECT_EQ(pixel(32, 32), (std::vector<uint8_t>{255, 0, 0})) << "nothing else drawn over";
    // The client arrays are off again.
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
    dispose(&b->mb.d);
}

// Disposal deletes the buffer exactly once, and a builder that never drew deletes nothing.
TEST_F(VboGL, DisposeDeletesTheBufferOnce) {
    realDelete = cgvvbo::glDeleteBuffersARB;
    cgvvbo::glDeleteBuffersARB = countingDelete;
    deletions = 0;

    VBOModelBuilder *idle = newBuilder(PT_POINTS, 2);
    points(idle, 3);
    dispose(&idle->mb.d);
    EXPECT_EQ(deletions, 0);

    VBOModelBuilder *b = newBuilder(PT_POINTS, 2);
    points(b, 3);
    vboMBValidate(b);
    GLuint name = b->buffer;
    ASSERT_NE(name, 0u);
    EXPECT_TRUE(glIsBufferARB(name));
    dispose(&b->mb.d);
    EXPECT_EQ(deletions, 1);
    EXPECT_FALSE(glIsBufferARB(name));
    cgvvbo::glDeleteBuffersARB = realDelete;
}
