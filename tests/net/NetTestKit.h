#pragma once
// Helpers of the message and action tests: a byte sink, exception capture, a tally of the
// blocks that pass through the allocation hooks, and the tables built for each test.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVNetMessage.h"
#include "testkit/FailureKit.h"

namespace nettest {

static const char VORN_SRC[] = "test/net";

struct Sink {
    OutputBuffer buffer{0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    ~Sink() { OFREE(buffer.data); }
    std::vector<uint8_t> bytes() const {
        auto *p = static_cast<const uint8_t *>(buffer.data);
        return std::vector<uint8_t>(p, p + out.written);
    }
};

using ::Failure;
using ::failureOf;

// The blocks that are live through the allocation hooks.
struct Tally {
    static std::set<void *> &live() {
        static std::set<void *> blocks;
        return blocks;
    }
    static inline OMallocFn mallocFn;
    static inline OCallocFn callocFn;
    static inline OReallocFn reallocFn;
    static inline OFreeFn freeFn;

    static void *countMalloc(const char *fn, const char *file, int32_t line, size_t size) {
        void *p = mallocFn(fn, file, line, size);
        if (p) live().insert(p);
        return p;
    }
    static void *countCalloc(const char *fn, const char *file, int32_t line, size_t size) {
        void *p = callocFn(fn, file, line, size);
        if (p) live().insert(p);
        return p;
    }
    static void *countRealloc(const char *fn, const char *file, int32_t line, void *block, size_t size) {
        void *p = reallocFn(fn, file, line, block, size);
        if (p) {
            live().erase(block);
            live().insert(p);
        }
        return p;
    }
    static void countFree(const char *fn, const char *file, int32_t line, void *block) {
        if (block) live().erase(block);
        freeFn(fn, file, line, block);
    }
    Tally() {
        mallocFn = omalloc;
        callocFn = ocalloc;
        reallocFn = orealloc;
        freeFn = ofree;
        omalloc = countMalloc;
        ocalloc = countCalloc;
        orealloc = countRealloc;
        ofree = countFree;
    }
    ~Tally() {
        omalloc = mallocFn;
        ocalloc = callocFn;
        orealloc = reallocFn;
        ofree = freeFn;
    }
    size_t count() const { return live().size(); }
    bool isLive(void *p) const { return live().count(p) != 0; }
};

// Builds the message tables for a test and releases them after it.
class Tables : public ::testing::Test {
  protected:
    void SetUp() override {
        disposableInitL(__func__, VORN_SRC, __LINE__, &owner_, nullptr);
        cgvNetMessageTablesInit(&owner_);
    }
    void TearDown() override { dispose(&owner_); }
    Disposable owner_;
};

// The rest of a message after its name, as cgvNetMessageRead reads it.
inline CGVNetMessage *decode(const std::vector<uint8_t> &bytes) {
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    uint8_t n = 0;
    inputStreamReadFullyL(&in, "decode", VORN_SRC, __LINE__, 1, &n);
    std::string name(n, '\0');
    inputStreamReadFullyL(&in, "decode", VORN_SRC, __LINE__, n, name.data());
    CGVNetMessage *m = cgvNetMessageRead(&in, name.c_str());
    EXPECT_EQ(in.remaining, 0u) << name;
    return m;
}

inline std::vector<uint8_t> encode(const CGVNetMessage *m) {
    Sink s;
    uint64_t size = cgvNetMessageWrite(m, &s.out);
    EXPECT_EQ(size, s.out.written) << m->type->name;
    return s.bytes();
}

}  // namespace nettest
