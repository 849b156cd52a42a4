/*
 * Binds value sources to variables. Each constructor stores the variable's address as the source's
 * pointer, together with a getter that reads that address with the variable's own type and widens
 * the result to the source's value type. Because vsGet calls the getter on every read, widgets
 * always see the variable's current contents. The sprite constructors also put a sprite pair in
 * the stored value, and their getter picks one of the two by a flag byte.
 */
#include "src/gui/ValueSource.h"

#include "src/gui/Sprite.h"

static int32_t getInt(VsInt *s) { return *static_cast<int32_t *>(s->pointer); }
static uint32_t getUint(VsUint *s) { return *static_cast<uint32_t *>(s->pointer); }
static uint32_t getU8(VsUint *s) { return *static_cast<uint8_t *>(s->pointer); }
static uint32_t getU16(VsUint *s) { return *static_cast<uint16_t *>(s->pointer); }
static int64_t getI64(VsI64 *s) { return *static_cast<int64_t *>(s->pointer); }
static uint64_t getU64(VsU64 *s) { return *static_cast<uint64_t *>(s->pointer); }
static bool getNotNull(VsBool *s) { return *static_cast<void **>(s->pointer) != nullptr; }
static bool getNonZero(VsBool *s) { return *static_cast<int32_t *>(s->pointer) != 0; }
static bool getBool(VsBool *s) { return *static_cast<uint8_t *>(s->pointer) != 0; }
// Only the lowest bit is tested: 0 gives true and 1 gives false, while 2 gives true, the same as
// getBool gives for 2.
static bool getNotBool(VsBool *s) { return ((*static_cast<uint8_t *>(s->pointer)) ^ 1) & 1; }
static const char *getStr(VsStr *s) { return *static_cast<const char **>(s->pointer); }
// The pointer is another source, read by its own rule, so a chain of references is followed one
// link per read.
static uint32_t getRefU(VsUint *s) { return vsGet(static_cast<VsUint *>(s->pointer)); }
static int32_t getRefI(VsInt *s) { return vsGet(static_cast<VsInt *>(s->pointer)); }
// The stored value points at the first of two consecutive sprites; a non-zero flag selects the
// second.
static const Sprite *getSpriteIf(VsSprite *s) {
    return *static_cast<uint8_t *>(s->pointer) ? s->value + 1 : s->value;
}
static const Sprite *getSpriteIfNot(VsSprite *s) {
    return *static_cast<uint8_t *>(s->pointer) ? s->value : s->value + 1;
}

// The source starts zeroed, so its stored value is zero unless the caller sets it afterwards, as
// the sprite constructors do.
template <class T> static ValueSource<T> bound(void *pointer, T (*getter)(ValueSource<T> *)) {
    ValueSource<T> s{};
    s.pointer = pointer;
    s.getter = getter;
    return s;
}

VsInt srcInt(int32_t *variable) { return bound<int32_t>(variable, getInt); }
VsUint srcUint(uint32_t *variable) { return bound<uint32_t>(variable, getUint); }
// The byte, or below the halfword, is widened to 32 bits on each read.
VsUint srcU8(uint8_t *variable) { return bound<uint32_t>(variable, getU8); }
VsUint srcU16(uint16_t *variable) { return bound<uint32_t>(variable, getU16); }
VsI64 srcI64(int64_t *variable) { return bound<int64_t>(variable, getI64); }
VsU64 srcU64(uint64_t *variable) { return bound<uint64_t>(variable, getU64); }
VsBool srcNotNull(void *pointerVariable) { return bound<bool>(pointerVariable, getNotNull); }
VsBool srcNonZero(int32_t *variable) { return bound<bool>(variable, getNonZero); }
VsBool srcBool(uint8_t *variable) { return bound<bool>(variable, getBool); }
VsBool srcNotBool(uint8_t *variable) { return bound<bool>(variable, getNotBool); }
VsStr srcStr(const char **variable) { return bound<const char *>(variable, getStr); }
VsUint srcRef(VsUint *other) { return bound<uint32_t>(other, getRefU); }
VsInt srcRef(VsInt *other) { return bound<int32_t>(other, getRefI); }

// The flag's address becomes the pointer, and the pair is kept as the stored value for getSpriteIf
// to offset.
VsSprite srcSpriteIf(uint8_t *flag, const Sprite *pair) {
    VsSprite s = bound<const Sprite *>(flag, getSpriteIf);
    s.value = pair;
    return s;
}

VsSprite srcSpriteIfNot(uint8_t *flag, const Sprite *pair) {
    VsSprite s = bound<const Sprite *>(flag, getSpriteIfNot);
    s.value = pair;
    return s;
}
