#include "src/CGVNetMessage.h"

#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVIO.h"
#include "src/CGVId.h"
#include "src/Refusal.h"

static const char VORN_SRC[] = "src/CGVNetMessage";

// Every record name of a message begins with this; the rest is its wire name.
static const char NET_PREFIX[] = "struct Net";
static const size_t NET_PREFIX_LEN = sizeof(NET_PREFIX) - 1;

LHMap cgvNetBaseTypes;
LHMap cgvNetMessageTypes;
static bool tablesBuilt;

uint8_t cgvNetActionLocal;
uint8_t cgvNetActionSlot = 127;
CGVNetActionLink cgvNetActionLink;
uint32_t cgvNetActionRunning;

uint32_t cgvNetMessageWord(const CGVNetMessage *message) {
    return uint32_t(message->seq) | uint32_t(message->slot) << 24 | uint32_t(message->sync) << 31;
}

void cgvNetMessageSetWord(CGVNetMessage *message, uint32_t word) {
    message->seq = word & 0xFFFFFFu;
    message->slot = (word >> 24) & 0x7Fu;
    message->sync = word >> 31;
}

// ---------------------------------------------------------------- messages and lists

static void requireRecord(const KivDeclaration *declaration, const char *func) {
    if (!declaration || declaration->kind > KIV_DECL_STRUCT_ALT)
        exceptionThrow(func, VORN_SRC, __LINE__, false, EX_ILLEGAL, 0, "Not a record: %s",
                       declaration && declaration->name ? declaration->name : "(null)");
}

static CGVNetMessage *allocMessage(const KivDeclaration *declaration, const char *func, int32_t line) {
    size_t size = sizeof(CGVNetMessage) + declaration->as.record.size;
    auto *m = static_cast<CGVNetMessage *>(ocalloc(func, VORN_SRC, line, size));
    if (!m) exceptionThrow(func, VORN_SRC, line, false, EX_OUT_OF_MEMORY, 0, "Out of memory");
    m->type = declaration;
    return m;
}

CGVNetMessage *cgvNetMessageNew(const KivDeclaration *declaration, uint32_t seq, uint32_t slot, uint32_t sync,
                                uint8_t frameDelta) {
    requireRecord(declaration, "cgvNetMessageNew");
    CGVNetMessage *m = allocMessage(declaration, "cgvNetMessageNew", __LINE__);
    m->seq = seq & 0xFFFFFFu;
    m->slot = slot & 0x7Fu;
    m->sync = sync & 1u;
    m->frameDelta = frameDelta;
    return m;
}

void cgvNetMessageUnref(CGVNetMessage *message) {
    if (message->refCount == 0) THROW(EX_PROGRAMMING, "CGVNetMessage refCount already 0");
    if (--message->refCount == 0) OFREE(message);
}

void cgvNetMessageListAdd(AList *list, CGVNetMessage *message) {
    if (message->refCount == UINT16_MAX) THROW(EX_PROGRAMMING, "CGVNetMessage refCount overflow");
    aListAdd(list, value64P(message));
    message->refCount++;
}

void cgvNetMessageListClear(AList *list) {
    for (uint32_t i = 0; i < list->count; i++)
        if (list->data[i].p) cgvNetMessageUnref(static_cast<CGVNetMessage *>(list->data[i].p));
    aListClear(list);
}

// ---------------------------------------------------------------- tables

namespace {

struct BaseType {
    const char *name;
    uint32_t width;
};

// The types a message member may have, with their encoded widths (their memory images).
const BaseType BASE_TYPES[] = {
    {"_Bool", 1},    {"int8_t", 1},   {"uint8_t", 1},     {"int16_t", 2},   {"uint16_t", 2}, {"int32_t", 4},
    {"uint32_t", 4}, {"int64_t", 8},  {"uint64_t", 8},    {"float", 4},     {"double", 8},   {"ShortPoint", 4},
    {"Point", 8},    {"Dimension", 8}, {"Rectangle", 16}, {"CGVCursor", 12},
};

void releaseTables() {
    if (!tablesBuilt) return;
    tablesBuilt = false;
    lhMapUninit(&cgvNetBaseTypes);
    lhMapUninit(&cgvNetMessageTypes);
}

void releaseTablesListener(Listener *, void *, int) { releaseTables(); }

void requireTables(const char *func) {
    if (!tablesBuilt)
        exceptionThrow(func, VORN_SRC, __LINE__, false, EX_ILLEGAL, 0, "The net message tables are not built");
}

}  // namespace

void cgvNetMessageTablesInit(Disposable *mainDisp) {
    if (tablesBuilt) THROW(EX_ILLEGAL, "The net message tables are already built");
    lhMapInit(&cgvNetBaseTypes, 31, &LH_MAP_KEY_SHARED_STR, &LH_MAP_VAL_REF);
    TRY
        lhMapInit(&cgvNetMessageTypes, 63, &LH_MAP_KEY_SHARED_STR, &LH_MAP_VAL_REF);
    CATCH(EX_ANY)
        lhMapUninit(&cgvNetBaseTypes);
        RETHROW();
    END_TRY
    tablesBuilt = true;
    TRY
        for (const BaseType &b : BASE_TYPES) lhMapPut(&cgvNetBaseTypes, b.name, value64I(b.width));
        for (uint32_t i = 0; i < cgvDeclarationsSize; i++) {
            const KivDeclaration *d = cgvDeclarations[i];
            if (d->kind != KIV_DECL_STRUCT) continue;
            if (!kivGetAttribute(d, "netAction") && !kivGetAttribute(d, "sync")) continue;
            size_t len = std::strlen(d->name);
            if (len <= NET_PREFIX_LEN || len - NET_PREFIX_LEN > 255 ||
                std::strncmp(d->name, NET_PREFIX, NET_PREFIX_LEN) != 0)
                THROW(EX_ILLEGAL, "Message record %s is not named struct Net...", d->name);
            lhMapPut(&cgvNetMessageTypes, d->name + NET_PREFIX_LEN, value64P(d));
        }
        Listener key{};
        key.callback = releaseTablesListener;
        listenerAdd(&mainDisp->listeners, key);
    CATCH(EX_ANY)
        releaseTables();
        RETHROW();
    END_TRY
}

const KivDeclaration *cgvNetMessageType(const char *wireName) {
    if (!tablesBuilt || !wireName) return nullptr;
    LHMapEntry *e = lhMapGetEntry(&cgvNetMessageTypes, wireName);
    return e ? static_cast<const KivDeclaration *>(e->value.p) : nullptr;
}

// ---------------------------------------------------------------- fields

namespace {

struct Field {
    uint8_t *address;
    uint32_t width;   // of one element
    uint32_t count;   // elements; 1 for a scalar
    bool isBool;
};

uint32_t widthOf(const char *name) {
    LHMapEntry *e = lhMapGetEntry(&cgvNetBaseTypes, name);
    return e ? uint32_t(e->value.u) : 0;
}

// Where a member lies in the payload and how it is encoded. Raises type 0x1 (located at
// func, "writeField" or "readField") when the member cannot travel; the layout check makes
// sure that a width from the table never reaches past the member in memory.
Field fieldOf(const KivDeclaration *record, uint8_t *payload, const KivNode *member, const char *func) {
    const KivNode *type = member->child;
    int32_t id = kivNodeId(member);
    Field f{};
    if (!type) exceptionThrow(func, VORN_SRC, __LINE__, false, EX_ILLEGAL, 0, "Missing data type");
    if (type->kind == KIV_NODE_ARRAY) {
        const KivNode *element = type->child;
        if (!element || element->kind != KIV_NODE_NAMED)
            exceptionThrow(func, VORN_SRC, __LINE__, false, EX_ILLEGAL, 0, "Unsupported array data type %i",
                           element ? int(element->kind) : -1);
        f.width = widthOf(kivNodeName(element));
        if (!f.width)
            exceptionThrow(func, VORN_SRC, __LINE__, false, EX_ILLEGAL, 0, "Unsupported array data type %s",
                           kivNodeName(element));
        f.count = kivNodeCount(type);
        f.isBool = std::strcmp(kivNodeName(element), "_Bool") == 0;
        f.address = static_cast<uint8_t *>(kivGetPtr(record, payload, id, 0));
        if (f.count > 1) {
            auto *second = static_cast<uint8_t *>(kivGetPtr(record, payload, id, 1));
            if (!f.address || !second || uint64_t(second - f.address) != f.width)
                exceptionThrow(func, VORN_SRC, __LINE__, false, EX_ILLEGAL, 0,
                               "Width %u of %s does not match the array's layout", f.width, kivNodeName(element));
        }
    } else if (type->kind == KIV_NODE_NAMED) {
        f.width = widthOf(kivNodeName(type));
        if (!f.width)
            exceptionThrow(func, VORN_SRC, __LINE__, false, EX_ILLEGAL, 0, "Unsupported direct data type %s",
                           kivNodeName(type));
        f.count = 1;
        f.isBool = std::strcmp(kivNodeName(type), "_Bool") == 0;
        f.address = static_cast<uint8_t *>(kivGetPtr(record, payload, id));
    } else {
        exceptionThrow(func, VORN_SRC, __LINE__, false, EX_ILLEGAL, 0, "Unsupported direct data type %i",
                       int(type->kind));
    }
    uint64_t bytes = uint64_t(f.width) * f.count;
    if (!f.address || f.address < payload || uint64_t(f.address - payload) + bytes > record->as.record.size)
        exceptionThrow(func, VORN_SRC, __LINE__, false, EX_ILLEGAL, 0, "Field of %llu bytes does not fit the record",
                       static_cast<unsigned long long>(bytes));
    return f;
}

const KivNode *memberAt(const KivDeclaration *record, uint32_t i, const char *func) {
    const KivNode *node = &kivNodeMembers(record->as.record.body)[i];
    if (node->kind != KIV_NODE_MEMBER)
        exceptionThrow(func, VORN_SRC, __LINE__, false, EX_ILLEGAL, 0, "Illegal node type %i for field at index %u",
                       int(node->kind), i);
    return node;
}

// The name as it may be printed: bytes outside 32 to 126 and the backslash escaped.
void escapeName(const char *name, char *out, size_t size) {
    static const char HEX[] = "0123456789ABCDEF";
    size_t o = 0;
    for (const char *p = name; *p && o + 5 < size; p++) {
        auto c = uint8_t(*p);
        if (c >= 32 && c <= 126 && c != '\\') {
            out[o++] = char(c);
        } else if (c == '\\') {
            out[o++] = '\\';
            out[o++] = '\\';
        } else {
            out[o++] = '\\';
            out[o++] = 'x';
            out[o++] = HEX[c >> 4];
            out[o++] = HEX[c & 15];
        }
    }
    out[o] = 0;
}

void freeMessage(void *message) { ofree("cgvNetMessageRead", VORN_SRC, __LINE__, message); }

// The head of a message on the wire, in one write: the wire name's length, the name, the
// message's word and its frame delta.
void writeHead(OutputStream *stream, const CGVNetMessage *message, uint8_t nameLen) {
    uint8_t head[1 + 255 + 5];
    uint32_t n = 0;
    head[n++] = nameLen;
    std::memcpy(head + n, message->type->name + NET_PREFIX_LEN, nameLen);
    n += nameLen;
    uint32_t word = cgvNetMessageWord(message);
    for (int i = 0; i < 4; i++) head[n++] = uint8_t(word >> (8 * i));
    head[n++] = message->frameDelta;
    stream->write(stream, n, head);
}

// The encoding of a record worked out once: its members' bytes as runs of the payload (the
// neighbours that lie back to back in memory joined), its booleans, its size on the wire
// and whether it is a session record. A record whose members do not fit these bounds, or
// that cannot travel, is not kept and takes the member walk (which raises its error).
struct Run {
    uint16_t offset, bytes;
};

struct Plan {
    const KivDeclaration *record;
    uint16_t runCount, boolCount;
    uint16_t wireSize;  // name length, name, word, frame delta and members
    uint8_t nameLen;    // of the wire name (the record's name without its prefix)
    uint8_t sync;
    Run runs[16];
    uint16_t bools[16];  // offsets of boolean bytes
};

// Per thread (sessions of tests may run side by side), a small table by declaration
// address; a full table keeps what it has and answers the rest by the member walk.
const uint32_t PLANS = 128;
thread_local Plan plans[PLANS];

const Plan *planOf(const KivDeclaration *record) {
    uint32_t h = uint32_t((reinterpret_cast<uintptr_t>(record) >> 4) * 0x9E3779B1u) >> 25;
    for (uint32_t probe = 0; probe < 8; probe++) {
        Plan &p = plans[(h + probe) & (PLANS - 1)];
        if (p.record == record) return &p;
        if (p.record) continue;
        size_t len = std::strlen(record->name);
        if (len <= NET_PREFIX_LEN || len - NET_PREFIX_LEN > 255 ||
            std::strncmp(record->name, NET_PREFIX, NET_PREFIX_LEN))
            return nullptr;
        Plan n{};
        n.record = record;
        n.nameLen = uint8_t(len - NET_PREFIX_LEN);
        n.sync = kivGetAttribute(record, "sync") != nullptr;
        uint64_t size = 1 + (len - NET_PREFIX_LEN) + 4 + 1;
        // A scratch payload to take the member addresses from (kivGetPtr reads no bytes).
        alignas(16) static thread_local uint8_t scratch[1 << 16];
        if (record->as.record.size > sizeof scratch) return nullptr;
        const KivNode *body = record->as.record.body;
        for (uint32_t i = 0; i < kivNodeCount(body); i++) {
            const KivNode *member = &kivNodeMembers(body)[i];
            if (member->kind != KIV_NODE_MEMBER) return nullptr;
            Field f{};
            bool good = true;
            TRY
                f = fieldOf(record, scratch, member, "plan");
            CATCH(EX_ILLEGAL)
                good = false;
            END_TRY
            if (!good) return nullptr;
            auto offset = uint32_t(f.address - scratch), bytes = f.width * f.count;
            size += bytes;
            if (f.isBool)
                for (uint32_t k = 0; k < bytes; k++) {
                    if (n.boolCount == 16) return nullptr;
                    n.bools[n.boolCount++] = uint16_t(offset + k);
                }
            if (bytes == 0) continue;
            Run *last = n.runCount ? &n.runs[n.runCount - 1] : nullptr;
            if (last && last->offset + last->bytes == offset) {
                last->bytes = uint16_t(last->bytes + bytes);
                continue;
            }
            if (n.runCount == 16) return nullptr;
            n.runs[n.runCount++] = Run{uint16_t(offset), uint16_t(bytes)};
        }
        if (size > 0xFFFF) return nullptr;
        n.wireSize = uint16_t(size);
        p = n;
        return &p;
    }
    return nullptr;
}

}  // namespace

bool cgvNetMessageTypeSync(const KivDeclaration *record) {
    const Plan *p = record ? planOf(record) : nullptr;
    return p ? p->sync : record && kivGetAttribute(record, "sync") != nullptr;
}

uint32_t cgvNetMessageTypeWireSize(const KivDeclaration *record) {
    const Plan *p = record ? planOf(record) : nullptr;
    return p ? p->wireSize : 0;
}

// ---------------------------------------------------------------- encoding

uint64_t cgvNetMessageWrite(const CGVNetMessage *message, OutputStream *stream) {
    requireTables("cgvNetMessageWrite");
    const KivDeclaration *record = message->type;
    requireRecord(record, "cgvNetMessageWrite");
    if (const Plan *p = planOf(record)) {
        if (!stream) return p->wireSize;
        writeHead(stream, message, p->nameLen);
        for (uint32_t i = 0; i < p->runCount; i++)
            stream->write(stream, p->runs[i].bytes, message->payload + p->runs[i].offset);
        return p->wireSize;
    }
    size_t len = std::strlen(record->name);
    if (len <= NET_PREFIX_LEN || len - NET_PREFIX_LEN > 255 || std::strncmp(record->name, NET_PREFIX, NET_PREFIX_LEN))
        THROW(EX_ILLEGAL, "Not a message record: %s", record->name);
    auto nameLen = uint8_t(len - NET_PREFIX_LEN);
    // The bytes on the wire: name length, name, word, frame delta, members.
    uint64_t size = 1 + uint64_t(nameLen) + 4 + 1;
    if (stream) writeHead(stream, message, nameLen);
    auto *payload = const_cast<uint8_t *>(message->payload);
    const KivNode *body = record->as.record.body;
    for (uint32_t i = 0; i < kivNodeCount(body); i++) {
        const KivNode *member = memberAt(record, i, "cgvNetMessageWrite");
        uint64_t bytes = 0;
        TRY
            Field f = fieldOf(record, payload, member, "writeField");
            bytes = uint64_t(f.width) * f.count;
            if (stream) stream->write(stream, size_t(bytes), f.address);
        CATCH(EX_ILLEGAL)
            THROW_CAUSED(EX_ILLEGAL, "For field %s.%s", record->name, kivNodeName(member));
        END_TRY
        size += bytes;
    }
    return size;
}

CGVNetMessage *cgvNetMessageRead(InputStream *stream, const char *wireName) {
    requireTables("cgvNetMessageRead");
    const KivDeclaration *record = cgvNetMessageType(wireName);
    if (!record) {
        char printable[4 * 255 + 8];
        escapeName(wireName ? wireName : "", printable, sizeof printable);
        THROW(EX_BAD_DATA, "CGVNetMessage data type does not exist: %s", printable);
    }
    CGVNetMessage *m = allocMessage(record, "cgvNetMessageRead", __LINE__);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, m, freeMessage);
        cgvNetMessageSetWord(m, cgvIOReadU(stream));
        m->frameDelta = cgvIOReadU8(stream);
        m->refCount = 0;
        m->resendCountdown = 0;
        const Plan *p = planOf(record);
        for (uint32_t i = 0; p && i < p->runCount; i++)
            inputStreamReadFullyL(stream, "readField", VORN_SRC, __LINE__, p->runs[i].bytes,
                                  m->payload + p->runs[i].offset);
        for (uint32_t i = 0; p && i < p->boolCount; i++) cgvIONormalizeBool(&m->payload[p->bools[i]]);
        const KivNode *body = record->as.record.body;
        for (uint32_t i = 0; !p && i < kivNodeCount(body); i++) {
            const KivNode *member = memberAt(record, i, "cgvNetMessageRead");
            TRY
                Field f = fieldOf(record, m->payload, member, "readField");
                size_t bytes = size_t(f.width) * f.count;
                inputStreamReadFullyL(stream, "readField", VORN_SRC, __LINE__, bytes, f.address);
                // A bool holds 0 or 1 only: any other byte from the wire reads as 1.
                if (f.isBool)
                    for (size_t k = 0; k < bytes; k++) cgvIONormalizeBool(&f.address[k]);
            CATCH(EX_ILLEGAL)
                THROW_CAUSED(EX_ILLEGAL, "For field %s.%s", wireName, kivNodeName(member));
            END_TRY
        }
    END_TRY_NO_CATCH
    return m;
}

// ---------------------------------------------------------------- action layer

static CGVNetActionState sessionState() {
    CGVNetActionState s{};
    s.localSlot = 127;
    if (cgvNetActionLink.net && cgvNetActionLink.state) cgvNetActionLink.state(cgvNetActionLink.net, &s);
    return s;
}

static void freeAction(void *message) { ofree("cgvNetActionImpl", VORN_SRC, __LINE__, message); }

void cgvNetActionImpl(void *world, const KivDeclaration *declaration, const void *payload) {
    requireRecord(declaration, "cgvNetActionImpl");
    CGVNetActionState s = sessionState();
    CGVNetMessage *m = allocMessage(declaration, "cgvNetActionImpl", __LINE__);
    m->slot = s.localSlot & 0x7Fu;
    std::memcpy(m->payload, payload, declaration->as.record.size);
    if (s.latency == 0 || !cgvNetActionLink.net) {
        // Offline: the action runs now, and the block goes however the run ends.
        TRY
            ExceptionFinalizer fin;
            TRY_FINALIZER(&fin, 0, m, freeAction);
            cgvNetActionRun(world, m);
        END_TRY_NO_CATCH
        return;
    }
    m->seq = (s.baseSeqNo + s.queued) & 0xFFFFFFu;
    m->sync = 0;
    uint64_t target = s.frame + s.latency;
    if (*s.lastScheduled < target) {
        m->frameDelta = uint8_t(target - *s.lastScheduled);
        *s.lastScheduled = target;
    } else {
        m->frameDelta = 0;  // the same frame as the local player's previous action
    }
    m->refCount = 0;
    m->resendCountdown = 0;
    TRY
        cgvNetActionLink.queueLocal(cgvNetActionLink.net, m);
    CATCH(EX_ANY)
        if (m->refCount == 0) freeAction(m);
        RETHROW();
    END_TRY
}

// The raises of an action function that are refused beyond the vanished object and the
// refused action: an inconsistent world (0x20000), a programming error and the rest; not the
// session's end, a peer's forbidden message or a failed allocation.
static const uint32_t REFUSED_FAILURES = 0x0FFFFFFFu & ~uint32_t(EX_SESSION_ENDED | EX_NET_PEER);

void cgvNetActionRun(void *world, CGVNetMessage *message) {
    CGVNetActionState s = sessionState();
    cgvNetActionLocal = s.mode == 0 || message->slot == s.localSlot ? 1 : 0;
    cgvNetActionSlot = s.mode == 0 ? 127 : uint8_t(message->slot);
    const KivAttribute *action = kivGetAttribute(message->type, "netAction");
    if (!action) THROW(EX_ILLEGAL, "Not a netAction: %s", message->type->name);
    if (action->valueCount == 0 || !action->values || !action->values[0].fn) return;
    auto fn = reinterpret_cast<CGVNetActionFn>(action->values[0].fn);
    struct Running {
        Running() { cgvNetActionRunning++; }
        ~Running() { cgvNetActionRunning--; }
    } running;
    TRY
        fn(world, message->payload);
    CATCH(EX_NOT_FOUND)
        // An object that the action names has gone since the action was issued.
        Exception *e = exceptionCurrent();
        char text[sizeof e->message];
        std::memcpy(text, e->message, sizeof text);
        text[sizeof text - 1] = 0;
        cgvRefuseAction(text, "Nonexistent object ID %u\n", uint32_t(e->value));
        exceptionPrint();
    CATCH_ALSO(EX_BAD_DATA | EX_ILLEGAL)
        exceptionPrint();
    CATCH_ALSO(REFUSED_FAILURES)
        // The action met a world it cannot act on (a state that should not be, or a fault of
        // its own): it is refused, and every peer, meeting the same world, refuses it alike.
        // The end of the session and a failed allocation go on to their own handling.
        Exception *e = exceptionCurrent();
        char text[sizeof e->message];
        std::memcpy(text, e->message, sizeof text);
        text[sizeof text - 1] = 0;
        cgvRefuseAction(text, "Refused %s: %s\n", message->type->name, text);
        exceptionPrint();
    END_TRY
}

#include "src/CGVNetMessage.kiv"
