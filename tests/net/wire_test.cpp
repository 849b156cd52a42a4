/*
 * Checks the network message wire format from end to end: the base-type and message-type tables,
 * exact encoded bytes and sizes, round trips through encode and decode, and refusals for unknown
 * names, truncated input and record layouts that cannot be sent. The helpers cat, text and le
 * build expected byte strings, and fill gives payloads varied values that still decode the same.
 * makeOdd builds declarations by hand so the encoder meets records it must reject. Several tests
 * compare a Tally count before and after and expect it unchanged, even on paths that raise. The
 * last test runs without the fixture so it can watch the tables being set up and disposed by their
 * owner.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "src/CGVId.h"
#include "src/CGVNetCommon.h"
#include "src/CGVNetMessage.h"
#include "tests/net/NetTestKit.h"

using namespace nettest;

namespace {

using Wire = Tables;
using Bytes = std::vector<uint8_t>;

// Joins byte strings in order: cat({{4}, text("Kick")}) gives the length byte 4, then the four
// name bytes.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The characters of a C string without its terminating NUL, which is how names appear on the wire
// after their length byte.
Bytes text(const char *s) { return Bytes(s, s + std::strlen(s)); }
// Writes the low n bytes of v, low byte first. For example, le(0x01020304, 4) gives 04 03 02 01.
Bytes le(uint64_t v, int n) {
    Bytes out;
    for (int i = 0; i < n; i++) out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

// Every record that may travel, by wire name, with the bytes of its members.
const std::map<std::string, uint32_t> &memberBytes() {
    // Counts are the packed wire bytes of the members, not the in-memory size. The encoded size
    // adds one length byte, the name, four word bytes and one frame-delta byte, so Stp, which has
    // no members, encodes to 9 bytes.
    static const std::map<std::string, uint32_t> bytes = {
        {"Announce", 14}, {"PasscodeChange", 5}, {"AnnounceOK", 8}, {"Join", 12},  {"JoinErr", 5},
        {"AddGuest", 9},  {"Drop", 5},           {"Kick", 6},       {"SynN", 392}, {"SynP", 17},
        {"SynG", 498},    {"UPM", 499},          {"Stp", 0},        {"Aux4", 4},   {"Aux8", 8},
        {"Aux16", 16},    {"Aux32", 32},         {"Aux64", 64},     {"Aux128", 128}, {"AuxS4", 4},
        {"AuxS8", 8},     {"AuxS16", 16},        {"AuxS32", 32},    {"AuxS64", 64}, {"AuxS128", 128},
    };
    return bytes;
}

// The wire names of every message record of the finished game.
const std::set<std::string> &allWireNames() {
    // Every key in cgvNetMessageTypes must appear in this set. It is wider than memberBytes, which
    // lists only the records whose sizes are checked.
    static const std::set<std::string> names = {
        "Aux4", "Aux8", "Aux16", "Aux32", "Aux64", "Aux128", "AddGuest", "Drop", "Stp", "SynChk", "SellCard",
        "AddCardSlot", "ResourceAid", "ReputationUp", "ReputationMultiplier", "RemoveStigma", "FindDeposits",
        "IndustrialAid", "ReduceIndustryDistance", "IncreaseTrainStationRange", "IncreaseTrainLoadingSpeed",
        "MoveIndustry", "MetaAny", "Import", "ImportRenew", "LoggingCampDismantle", "LCTreeSz", "PowerLimit",
        "TSDisconnect", "TSReconnect", "BuyCard", "KeepCard", "ShopReroll", "SetContractNext", "RerollContracts",
        "ContractActivateVic", "SetContractVic", "CorePlacement", "Destroy", "Landscape", "RBDrawLine",
        "RBPlaceSignal", "RBConvert", "RBTunnel", "RBBridge", "RBTurntable", "RBTrunc", "RBTrainStation",
        "StorageBuild", "SBDestroy", "StructureBuild", "LatencyChange", "Pause", "Sandboxify", "CloneTrain",
        "DelVehicles", "TrainBuild", "TrainDepotShift", "TrainRearrange", "TrainGo", "TrainTurn", "ReturnToCore",
        "OrderSkip", "OrderCreate", "OrderModify", "Retarget", "DelOrder", "OrderCopy", "Shunt", "Unshunt",
        "Announce", "PasscodeChange", "AnnounceOK", "Join", "JoinErr", "AuxS4", "AuxS8", "AuxS16", "AuxS32",
        "AuxS64", "AuxS128", "Kick", "SynN", "SynP", "SynG", "UPM",
    };
    return names;
}

// Fills a payload with varied bytes, every bool with 0 or 1.
void fill(CGVNetMessage *m, uint32_t seed) {
    // Byte i gets (i*37 + seed*11 + 5) xor (i>>3). With seed 1, byte 0 is 16. Each _Bool member,
    // and each element of a _Bool array, is then overwritten with 0 or 1, because decoding turns
    // any nonzero bool into 1 and the re-encoded bytes would no longer match.
    const KivDeclaration *d = m->type;
    for (uint32_t i = 0; i < d->as.record.size; i++) m->payload[i] = uint8_t((i * 37 + seed * 11 + 5) ^ (i >> 3));
    const KivNode *body = d->as.record.body;
    for (uint32_t i = 0; i < kivNodeCount(body); i++) {
        const KivNode *mem = &kivNodeMembers(body)[i];
        const KivNode *t = mem->child;
        // An array carries its element type as its child, and only one level of array is looked
        // through here.
        bool array = t->kind == KIV_NODE_ARRAY;
        const KivNode *named = array ? t->child : t;
        if (std::strcmp(kivNodeName(named), "_Bool") != 0) continue;
        uint32_t n = array ? kivNodeCount(t) : 1;
        // An array member is addressed at element 0, the start of its n bools; a plain member is
        // addressed by its identifier alone.
        auto *p = static_cast<uint8_t *>(array ? kivGetPtr(d, m->payload, kivNodeId(mem), 0)
                                               : kivGetPtr(d, m->payload, kivNodeId(mem)));
        for (uint32_t k = 0; k < n; k++) p[k] = uint8_t((seed + k + i) & 1);
    }
}

// Hand-made record declarations that cannot travel, for the encoder's refusals.
struct Odd {
    uint32_t start;
    uint8_t more;
};
// Resolves a path of identifiers read through next. -1 means the record itself, 1 and 2 are the
// members makeOdd declares with those identifiers, and any other value has no place.
void *oddNavigator(void *object, KivReadNext next, void *cursor) {
    auto &o = *static_cast<Odd *>(object);
    switch (next(cursor)) {
        case -1: return object;
        case 1: return &o.start;
        case 2: return &o.more;
        default: return nullptr;
    }
}
// Type nodes for the odd records: a named type the tables do not know, a byte, a 64-bit word, a
// pointer to a byte, a byte array of 4, an array of two such arrays, and an array of two 64-bit
// words.
const KivNode NAMED_UNKNOWN = {KIV_NODE_NAMED, 0, {.str = "Unknown"}, {}, {}, {}, nullptr};
const KivNode NAMED_U8 = {KIV_NODE_NAMED, 0, {.str = "uint8_t"}, {}, {}, {}, nullptr};
const KivNode NAMED_U64 = {KIV_NODE_NAMED, 0, {.str = "uint64_t"}, {}, {}, {}, nullptr};
const KivNode POINTER_U8 = {KIV_NODE_POINTER, 0, {}, {}, {}, {}, &NAMED_U8};
const KivNode ARRAY_U8 = {KIV_NODE_ARRAY, 0, {.u = 4}, {}, {}, {}, &NAMED_U8};
const KivNode ARRAY_ARRAY = {KIV_NODE_ARRAY, 0, {.u = 2}, {}, {}, {}, &ARRAY_U8};
const KivNode ARRAY_U64 = {KIV_NODE_ARRAY, 0, {.u = 2}, {}, {}, {}, &NAMED_U64};

// Keeps the member nodes, the body and the declaration in one object because makeOdd points the
// body at members and the declaration at body. A copy made after makeOdd would still point into
// the original.
struct OddRecord {
    KivNode members[2];
    KivNode body;
    KivDeclaration declaration;
};
// A record whose first member (identifier 1, "start") has the given type node; the second
// member is a plain byte.
void makeOdd(OddRecord &r, const KivNode *startType, uint32_t startKind = KIV_NODE_MEMBER) {
    r.members[0] = {startKind, 0, {.str = "start"}, {.i = 1}, {.u = 0}, {.str = "start"}, startType};
    r.members[1] = {KIV_NODE_MEMBER, 0, {.str = "more"}, {.i = 2}, {.u = 0}, {.str = "more"}, &NAMED_U8};
    r.body = {KIV_NODE_BODY, 0, {.u = 2}, {.nodes = r.members}, {}, {}, nullptr};
    // The declaration name keeps the "struct Net" prefix, so write errors call the record "struct
    // NetOdd", while reads call it by the wire key it was found under.
    r.declaration = {KIV_DECL_STRUCT, 0, nullptr, "struct NetOdd", {.record = {&r.body, oddNavigator, sizeof(Odd)}}};
}

}  // namespace

// Walks the entries through next and relies on them coming in exactly this order. Each width is
// the wire bytes of that base type; for example, CGVCursor takes 12.
TEST_F(Wire, BaseTypeTable) {
    static const std::pair<const char *, uint64_t> WIDTHS[] = {
        {"_Bool", 1},    {"int8_t", 1},  {"uint8_t", 1},   {"int16_t", 2},    {"uint16_t", 2},  {"int32_t", 4},
        {"uint32_t", 4}, {"int64_t", 8}, {"uint64_t", 8},  {"float", 4},      {"double", 8},    {"ShortPoint", 4},
        {"Point", 8},    {"Dimension", 8}, {"Rectangle", 16}, {"CGVCursor", 12},
    };
    ASSERT_EQ(cgvNetBaseTypes.count, 16u);
    EXPECT_EQ(cgvNetBaseTypes.bucketCount, 31u);
    const LHMapEntry *e = cgvNetBaseTypes.first;
    for (const auto &[name, width] : WIDTHS) {
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(static_cast<const char *>(e->key), name);
        EXPECT_EQ(e->value.u, width) << name;
        e = e->next;
    }
}

// Collects, in registry order, every struct declaration that has a netAction or sync attribute,
// and expects the table walk to give the same names in the same order. The wire name is the
// declaration name past its first 10 characters, the "struct Net" prefix, so a lookup by the full
// name finds nothing.
TEST_F(Wire, MessageTypeTableHoldsEveryMessageRecord) {
    // Made with 63 buckets; the table grows with the records as every map does.
    EXPECT_GE(cgvNetMessageTypes.bucketCount, 63u);
    std::vector<std::string> fromRegistry, inTable;
    for (uint32_t i = 0; i < cgvDeclarationsSize; i++) {
        const KivDeclaration *d = cgvDeclarations[i];
        if (d->kind == KIV_DECL_STRUCT && (kivGetAttribute(d, "netAction") || kivGetAttribute(d, "sync")))
            fromRegistry.push_back(d->name + 10);
    }
    for (const LHMapEntry *e = cgvNetMessageTypes.first; e; e = e->next) {
        auto *d = static_cast<const KivDeclaration *>(e->value.p);
        // EXPECT_EQ on two char pointers compares addresses, so this checks that the key is the
        // very pointer d->name + 10, not an equal copy.
        EXPECT_EQ(static_cast<const char *>(e->key), d->name + 10) << "the key points into the name";
        EXPECT_EQ(cgvNetMessageType(d->name + 10), d);
        EXPECT_TRUE(allWireNames().count(d->name + 10)) << d->name;
        inTable.push_back(d->name + 10);
    }
    EXPECT_EQ(inTable, fromRegistry);
    // Every record whose size is checked below must be reachable by its wire name.
    for (const auto &[name, bytes] : memberBytes()) EXPECT_NE(cgvNetMessageType(name.c_str()), nullptr) << name;
    EXPECT_EQ(cgvNetMessageType("Nope"), nullptr);
    EXPECT_EQ(cgvNetMessageType("struct NetStp"), nullptr);
}

// The real encoded sizes: name length byte, name, word, frame delta, members. The two
// largest records fill a datagram exactly.
TEST_F(Wire, EncodedSizes) {
    for (const auto &[name, bytes] : memberBytes()) {
        SCOPED_TRACE(name);
        const KivDeclaration *d = cgvNetMessageType(name.c_str());
        ASSERT_NE(d, nullptr);
        // A null stream makes cgvNetMessageWrite only measure, and encode must return exactly that
        // many bytes. For Kick, that is 1 + 4 + 4 + 1 + 6 = 16.
        CGVNetMessage *m = cgvNetMessageNew(d, 1, 2, 0, 3);
        uint64_t measure = cgvNetMessageWrite(m, nullptr);
        EXPECT_EQ(measure, 1 + name.size() + 4 + 1 + bytes);
        EXPECT_EQ(encode(m).size(), measure);
        OFREE(m);
    }
    auto sizeOf = [](const char *wire) {
        CGVNetMessage *m = cgvNetMessageNew(cgvNetMessageType(wire), 0, 0, 0, 0);
        uint64_t n = cgvNetMessageWrite(m, nullptr);
        OFREE(m);
        return n;
    };
    EXPECT_EQ(sizeOf("Stp"), 9u);
    EXPECT_EQ(sizeOf("SynN"), 402u);
    EXPECT_EQ(sizeOf("Kick"), 16u);
    // SynG gives 1 + 4 + 4 + 1 + 498 = 508 and UPM gives 1 + 3 + 4 + 1 + 499 = 508, so both match
    // CGV_NET_DATAGRAM only while it is 508.
    EXPECT_EQ(sizeOf("SynG"), uint64_t(CGV_NET_DATAGRAM));
    EXPECT_EQ(sizeOf("UPM"), uint64_t(CGV_NET_DATAGRAM));
}

// The arguments after the type are sequence, slot, a one-bit flag and frame delta. The word keeps
// the sequence in its low 24 bits, the slot in the next 7 and the flag in the top bit, so slot 5
// with flag 1 gives 0x85 on top of 0x123456. Members then go out packed and low byte first: 4
// bytes of joinerID, then 9, then reason 2.
TEST_F(Wire, ExactBytes) {
    CGVNetMessage *kick = cgvNetMessageNew(&KIV_STRUCT_NetKick, 0x123456, 5, 1, 7);
    auto *k = reinterpret_cast<NetKick *>(kick->payload);
    k->joinerID = 0x01020304;
    k->kickedPlayerID = 9;
    k->reason = CGV_NET_DROP_REASON_KICK;
    EXPECT_EQ(cgvNetMessageWord(kick), 0x85123456u);
    EXPECT_EQ(encode(kick), cat({{4}, text("Kick"), le(0x85123456u, 4), {7}, le(0x01020304, 4), {9, 2}}));
    OFREE(kick);

    // Oversized values are cut, not refused. 0xFFFFFFFF keeps its low 24 bits and slot 0xFF keeps
    // its low 7 bits, so with flag 0 the word is 0x7FFFFFFF.
    CGVNetMessage *stp = cgvNetMessageNew(&KIV_STRUCT_NetStp, 0xFFFFFFFF, 0xFF, 0, 1);
    EXPECT_EQ(stp->seq, 0xFFFFFFu);
    EXPECT_EQ(stp->slot, 127u);
    EXPECT_EQ(encode(stp), cat({{3}, text("Stp"), le(0x7FFFFFFFu, 4), {1}}));
    OFREE(stp);

    CGVNetMessage *guest = cgvNetMessageNew(&KIV_STRUCT_NetAddGuest, 0, 0, 0, 0);
    auto *g = reinterpret_cast<NetAddGuest *>(guest->payload);
    g->newPlayerID = 3;
    g->baseTime = 0x1122334455667788ull;
    // A zero word still takes four bytes and a zero frame delta one byte. Then come newPlayerID 3
    // and the 8-byte baseTime, low byte first.
    EXPECT_EQ(encode(guest), cat({{8}, text("AddGuest"), le(0, 4), {0}, {3}, le(0x1122334455667788ull, 8)}));
    OFREE(guest);
}

// Each registered record gets a different seed for its header and payload. The slot is seed % 128
// so it stays within 7 bits. Decoding must give back the type, word and frame delta, plus a fresh
// message with no references and no resend countdown, and re-encoding it must give identical
// bytes.
TEST_F(Wire, EveryRecordRoundTrips) {
    Tally tally;
    size_t before = tally.count();
    uint32_t seed = 1;
    for (const LHMapEntry *e = cgvNetMessageTypes.first; e; e = e->next, seed++) {
        auto *d = static_cast<const KivDeclaration *>(e->value.p);
        SCOPED_TRACE(d->name);
        CGVNetMessage *m = cgvNetMessageNew(d, seed * 0x10101u, seed % 128, seed & 1, uint8_t(seed * 3));
        fill(m, seed);
        Bytes bytes = encode(m);
        CGVNetMessage *back = decode(bytes);
        EXPECT_EQ(back->type, d);
        EXPECT_EQ(cgvNetMessageWord(back), cgvNetMessageWord(m));
        EXPECT_EQ(back->frameDelta, m->frameDelta);
        EXPECT_EQ(back->refCount, 0u);
        EXPECT_EQ(back->resendCountdown, 0u);
        EXPECT_EQ(encode(back), bytes);
        OFREE(back);
        OFREE(m);
    }
    // Every made and decoded message is freed inside the loop, so the count must return to where
    // it started.
    EXPECT_EQ(tally.count(), before);
}

// Encoding sends a bool's stored byte unchanged, so the 2 written into hasPasscode is the last
// byte out. Decoding maps any nonzero byte to 1, as the loop shows for 0x80 and 0xFF.
TEST_F(Wire, BoolsTravelAsBytesAndReadBackAsZeroOrOne) {
    CGVNetMessage *m = cgvNetMessageNew(&KIV_STRUCT_NetPasscodeChange, 0, 0, 1, 0);
    auto *raw = reinterpret_cast<uint8_t *>(&reinterpret_cast<NetPasscodeChange *>(m->payload)->hasPasscode);
    *raw = 2;  // a bool as it may stand in memory written by other code
    Bytes bytes = encode(m);
    // One length byte, 14 name bytes, 4 word bytes, 1 frame-delta byte, then 5 member bytes (4 of
    // randomID, then the bool) make 25.
    ASSERT_EQ(bytes.size(), 1 + 14 + 4 + 1 + 5u);
    EXPECT_EQ(bytes.back(), 2);
    CGVNetMessage *back = decode(bytes);
    EXPECT_EQ(*reinterpret_cast<uint8_t *>(&reinterpret_cast<NetPasscodeChange *>(back->payload)->hasPasscode), 1);
    OFREE(back);
    OFREE(m);

    for (uint8_t wire : {uint8_t(0), uint8_t(1), uint8_t(0x80), uint8_t(0xFF)}) {
        Bytes in = cat({{14}, text("PasscodeChange"), le(0, 4), {0}, le(77, 4), {wire}});
        CGVNetMessage *r = decode(in);
        auto *p = reinterpret_cast<NetPasscodeChange *>(r->payload);
        EXPECT_EQ(p->randomID, 77u);
        EXPECT_EQ(*reinterpret_cast<uint8_t *>(&p->hasPasscode), wire ? 1 : 0);
        OFREE(r);
    }
}

// The caller has already taken the name off the stream, so cgvNetMessageRead gets the name
// separately and only the bytes after it. Every prefix, from empty to one byte short, must raise
// end-of-buffer, and the partly built message must be freed on the way out.
TEST_F(Wire, TruncatedInputFreesTheMessageAndRaises) {
    CGVNetMessage *m = cgvNetMessageNew(&KIV_STRUCT_NetSynP, 9, 1, 1, 2);
    fill(m, 4);
    Bytes full = encode(m);
    OFREE(m);
    const size_t nameEnd = 1 + 4;  // length byte and "SynP"
    Tally tally;
    size_t before = tally.count();
    for (size_t cut = nameEnd; cut < full.size(); cut++) {
        SCOPED_TRACE(cut);
        Bytes rest(full.begin() + nameEnd, full.begin() + cut);
        InputStream in = memoryInputStream(rest.size(), rest.data());
        Failure f = failureOf([&] { cgvNetMessageRead(&in, "SynP"); });
        EXPECT_EQ(f.type, uint32_t(EX_END_OF_BUFFER));
        EXPECT_EQ(f.message, "Unexpected end of stream");
        EXPECT_EQ(tally.count(), before);
    }
}

// An unknown name is refused before anything is read, so all 8 bytes stay in the stream and
// nothing is allocated.
TEST_F(Wire, UnknownNameIsBadDataAndReadsNothing) {
    Bytes rest = le(0, 8);
    InputStream in = memoryInputStream(rest.size(), rest.data());
    Tally tally;
    size_t before = tally.count();
    Failure f = failureOf([&] { cgvNetMessageRead(&in, "Nope"); });
    EXPECT_EQ(f.type, uint32_t(EX_BAD_DATA));
    EXPECT_EQ(f.message, "CGVNetMessage data type does not exist: Nope");
    EXPECT_EQ(in.remaining, 8u);
    EXPECT_EQ(tally.count(), before);

    // In the error message, unprintable name bytes appear as \xNN in upper-case hex and a
    // backslash is doubled, so the message stays on one readable line.
    f = failureOf([&] { cgvNetMessageRead(&in, "\x01Z\xff\\\n"); });
    EXPECT_EQ(f.type, uint32_t(EX_BAD_DATA));
    EXPECT_EQ(f.message, "CGVNetMessage data type does not exist: \\x01Z\\xFF\\\\\\x0A");
    // A record that is no message is unknown on the wire too.
    f = failureOf([&] { cgvNetMessageRead(&in, "CGVOptions"); });
    EXPECT_EQ(f.type, uint32_t(EX_BAD_DATA));
}

// Each case gives the first member a type the encoder cannot handle, and expects EX_ILLEGAL naming
// the field with the matching cause. The same declaration is then registered under "Odd" for one
// read and removed again, leaving the shared table as it was.
TEST_F(Wire, RecordsThatCannotTravelAreRefused) {
    struct Case {
        const KivNode *type;
        const char *cause;
    };
    static const KivNode ARRAY_OF_UNKNOWN = {KIV_NODE_ARRAY, 0, {.u = 2}, {}, {}, {}, &NAMED_UNKNOWN};
    const Case CASES[] = {
        {&NAMED_UNKNOWN, "Unsupported direct data type Unknown"},
        {&POINTER_U8, "Unsupported direct data type 0"},
        {&ARRAY_ARRAY, "Unsupported array data type 1"},
        {&ARRAY_OF_UNKNOWN, "Unsupported array data type Unknown"},
        {nullptr, "Missing data type"},
        // Wider than the member in memory: the layout check stops it before any copy.
        {&ARRAY_U64, "Width 8 of uint64_t does not match the array's layout"},
    };
    for (const Case &c : CASES) {
        SCOPED_TRACE(c.cause);
        OddRecord r;
        makeOdd(r, c.type);
        CGVNetMessage *m = cgvNetMessageNew(&r.declaration, 0, 0, 0, 0);
        Failure f = failureOf([&] { cgvNetMessageWrite(m, nullptr); });
        EXPECT_EQ(f.type, uint32_t(EX_ILLEGAL));
        EXPECT_EQ(f.message, "For field struct NetOdd.start");
        EXPECT_EQ(f.cause, c.cause);

        // Reading the same record refuses it by its wire name and frees the message.
        lhMapPut(&cgvNetMessageTypes, "Odd", value64P(&r.declaration));
        Bytes rest(16, 0);
        InputStream in = memoryInputStream(rest.size(), rest.data());
        Tally tally;
        size_t before = tally.count();
        // The read must fail with the same cause as the write, and must free the message it began
        // to build.
        f = failureOf([&] { cgvNetMessageRead(&in, "Odd"); });
        EXPECT_EQ(f.message, "For field Odd.start");
        EXPECT_EQ(f.cause, c.cause);
        EXPECT_EQ(tally.count(), before);
        lhMapRemove(&cgvNetMessageTypes, "Odd");
        OFREE(m);
    }

    // Here the first member node itself has a named-type kind instead of a member kind. It is
    // refused by its node kind and position, with no cause attached.
    OddRecord r;
    makeOdd(r, &NAMED_U8, KIV_NODE_NAMED);
    CGVNetMessage *m = cgvNetMessageNew(&r.declaration, 0, 0, 0, 0);
    Failure f = failureOf([&] { cgvNetMessageWrite(m, nullptr); });
    EXPECT_EQ(f.message, "Illegal node type 3 for field at index 0");
    EXPECT_EQ(f.cause, "");
    OFREE(m);
}

// cgvNetMessageListAdd takes one reference per entry, so a message queued twice in a and once in b
// counts 3. Clearing a gives back one reference per entry that holds a message and skips the null
// entry. The message is freed only when b gives back the last one.
TEST_F(Wire, ReferenceCounting) {
    Tally tally;
    size_t before = tally.count();
    AList a, b;
    aListInit(&a, 1);
    aListInit(&b, 1);
    CGVNetMessage *m = cgvNetMessageNew(&KIV_STRUCT_NetStp, 0, 0, 0, 0);
    cgvNetMessageListAdd(&a, m);
    cgvNetMessageListAdd(&a, m);
    aListAdd(&a, value64P(nullptr));  // an empty queue entry
    cgvNetMessageListAdd(&b, m);
    EXPECT_EQ(m->refCount, 3u);
    cgvNetMessageListClear(&a);  // the same message twice: two references
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(m->refCount, 1u);
    EXPECT_TRUE(tally.isLive(m));
    cgvNetMessageListClear(&b);
    EXPECT_FALSE(tally.isLive(m));

    // One message in many more lists than a byte can count.
    CGVNetMessage *wide = cgvNetMessageNew(&KIV_STRUCT_NetAux8, 0, 0, 0, 0);
    // 300 references need a counter wider than a byte. The message stays live through 299 unrefs
    // and is freed by the 300th.
    for (int i = 0; i < 300; i++) cgvNetMessageListAdd(&a, wide);
    EXPECT_EQ(wide->refCount, 300u);
    for (int i = 0; i < 299; i++) cgvNetMessageUnref(wide);
    EXPECT_TRUE(tally.isLive(wide));
    cgvNetMessageUnref(wide);
    EXPECT_FALSE(tally.isLive(wide));
    // The list still holds 300 pointers to the freed message. aListClear empties it without
    // unreferencing, because those references were already given back one at a time.
    aListClear(&a);

    CGVNetMessage *lone = cgvNetMessageNew(&KIV_STRUCT_NetStp, 0, 0, 0, 0);
    // Unreferencing a message that has no references raises a programming error and leaves the
    // message allocated, so it is freed directly afterwards.
    Failure f = failureOf([&] { cgvNetMessageUnref(lone); });
    EXPECT_EQ(f.type, uint32_t(EX_PROGRAMMING));
    EXPECT_EQ(f.message, "CGVNetMessage refCount already 0");
    OFREE(lone);
    aListUninit(&a);
    aListUninit(&b);
    EXPECT_EQ(tally.count(), before);
}

// Runs without the fixture so the tables' whole life shows. Writing raises before
// cgvNetMessageTablesInit, Stp measures 9 bytes after it, and a second init while the tables are
// set up raises. Disposing the owner empties the tables, and writing raises again.
TEST(WireTables, LifeOfTheTables) {
    Disposable owner;
    disposableInitL(__func__, nettest::VORN_SRC, __LINE__, &owner, nullptr);
    CGVNetMessage *m = cgvNetMessageNew(&KIV_STRUCT_NetStp, 0, 0, 0, 0);
    EXPECT_EQ(failureOf([&] { cgvNetMessageWrite(m, nullptr); }).type, uint32_t(EX_ILLEGAL));
    cgvNetMessageTablesInit(&owner);
    EXPECT_EQ(cgvNetMessageWrite(m, nullptr), 9u);
    Failure twice = failureOf([&] { cgvNetMessageTablesInit(&owner); });
    EXPECT_EQ(twice.type, uint32_t(EX_ILLEGAL));
    dispose(&owner);
    EXPECT_EQ(cgvNetMessageType("Stp"), nullptr);
    EXPECT_EQ(failureOf([&] { cgvNetMessageWrite(m, nullptr); }).type, uint32_t(EX_ILLEGAL));
    OFREE(m);
}
