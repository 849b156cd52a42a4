/*
 * Converts one reflected record to and from "name = value" text, using the record's Kiv
 * declaration to find each member's type and address. Writing walks the declaration's members in
 * order. The spec's write callback may take each member; otherwise it is formatted by type into a
 * byte PList. Reading splits the text into trimmed lines, matches each line's name against the
 * members, and either passes the value to the read callback or parses it by type straight into the
 * object. A failing line is wrapped with its number and either ends the read or is counted and
 * handed to a callback.
 */
#include "Vorn/src/format/ConfigFile.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Format.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Struts.h"

// Source tag passed, with the function name and line, to exceptionThrow, ofree and strClnL.
static const char VORN_SRC[] = "src/format/ConfigFile";

namespace {

// The longest member name the reader looks up; a longer one is refused before any copy.
constexpr size_t MAX_NAME = 256;

// Only space and tab count as blanks; CR and LF are line breaks and are split off before any
// trimming.
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Indexed by a 4-bit nibble, so written \x escapes always use upper-case digits.
const char *const HEX_DIGITS = "0123456789ABCDEF";

// Accepts either letter case, so 'c' and 'C' both give 12; -1 lets a caller reject a pair with one
// sign test.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ---------------------------------------------------------------- writing

void append(PList *list, const char *bytes, size_t len) {
    // A chunk longer than the list's 32-bit count is refused before the narrowing cast. An empty
    // chunk adds nothing, so callers may pass zero-length runs.
    if (len > UINT32_MAX) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    if (len) pListAddV(list, uint32_t(len), bytes);
}

void appendStr(PList *list, const char *s) { append(list, s, std::strlen(s)); }

void appendByte(PList *list, char c) { pListAddV(list, 1, &c); }

// Formats one line in place at the end of the list. The room is measured from the value
// first, so a float or double of any magnitude fits.
void appendFormatted(PList *list, const char *format, ...) __attribute__((format(printf, 2, 3)));
void appendFormatted(PList *list, const char *format, ...) {
    va_list args;
    va_start(args, format);
    // First pass with no buffer only measures the length without the NUL. It consumes the va_list,
    // so the list is restarted for the second pass.
    int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (needed < 0) THROW(EX_ILLEGAL, "Formatting failed: %s", format);
    // Reserves one byte more for the NUL that vsnprintf always writes, but commits only needed
    // bytes, so no terminator stays in the list. For "x = 1\n", 7 bytes are reserved and 6
    // committed.
    char *room = static_cast<char *>(pListTail(list, uint32_t(needed) + 1));
    va_start(args, format);
    std::vsnprintf(room, size_t(needed) + 1, format, args);
    va_end(args);
    pListAdded(list, uint32_t(needed));
}

// One character in the escaped form of a character value.
void appendCharEscaped(PList *list, uint8_t c) {
    // The backslash is preset. Named escapes use two bytes and the \x form four. For 200 (0xC8),
    // the high nibble 12 picks 'C' and the low nibble 8 picks '8', giving \xC8.
    char e[4] = {'\\', 0, 0, 0};
    switch (c) {
        case '\n': e[1] = 'n'; break;
        case '\r': e[1] = 'r'; break;
        case '\t': e[1] = 't'; break;
        case 0: e[1] = '0'; break;
        case '\\': e[1] = '\\'; break;
        default:
            // Printable ASCII, the single quote included, goes out bare. The reader takes the byte
            // after the opening quote as the value whatever it is, so ''' reads back as a quote.
            if (c >= 32 && c <= 126) {
                appendByte(list, char(c));
                return;
            }
            e[1] = 'x';
            e[2] = HEX_DIGITS[c >> 4];
            e[3] = HEX_DIGITS[c & 15];
            append(list, e, 4);
            return;
    }
    append(list, e, 2);
}

// A string value's bytes: only line breaks, the backslash and the double quote escaped.
void appendStringEscaped(PList *list, const char *s) {
    // run marks the first byte not yet appended. Each escapable byte flushes the run before it,
    // appends its two-byte escape and restarts the run after it. For a"b this appends a, then \",
    // then b from the final flush.
    const char *run = s;
    for (; *s; s++) {
        char e;
        switch (*s) {
            case '\n': e = 'n'; break;
            case '\r': e = 'r'; break;
            case '\\': e = '\\'; break;
            case '"': e = '"'; break;
            // Tabs and other control bytes stay raw; strUnescape copies any byte other than a
            // quote or backslash as it is.
            default: continue;
        }
        append(list, run, size_t(s - run));
        char pair[2] = {'\\', e};
        append(list, pair, 2);
        run = s + 1;
    }
    append(list, run, size_t(s - run));
}

// The value types a file holds.
enum FieldType { FIELD_BOOL, FIELD_CHAR, FIELD_INT, FIELD_UINT, FIELD_FLOAT, FIELD_DOUBLE, FIELD_STRING };

// Checks a member's type node; raises the type errors shared by the reader and writer.
FieldType fieldType(const char *func, const KivNode *member) {
    // func is passed through so the error names the calling operation (writeField or readField)
    // rather than this helper. The member's child is its type node.
    const KivNode *type = member->child;
    if (!type) exceptionThrow(func, VORN_SRC, __LINE__, false, EX_ILLEGAL, 0, "Missing data type");
    // The only accepted indirection is a pointer to the named type char, which becomes a string. A
    // pointer to any other type, or to another pointer, is refused.
    if (type->kind == KIV_NODE_POINTER) {
        const KivNode *target = type->child;
        if (!target) exceptionThrow(func, VORN_SRC, __LINE__, false, EX_ILLEGAL, 0, "Missing data type");
        if (target->kind != KIV_NODE_NAMED)
            exceptionThrow(func, VORN_SRC, __LINE__, false, EX_ILLEGAL, 0, "Unsupported indirected data type %i",
                           int(target->kind));
        const char *name = kivNodeName(target);
        if (!name || std::strcmp(name, "char") != 0)
            exceptionThrow(func, VORN_SRC, __LINE__, false, EX_ILLEGAL, 0, "Unsupported indirected data type %s",
                           name ? name : "(null)");
        return FIELD_STRING;
    }
    if (type->kind != KIV_NODE_NAMED)
        exceptionThrow(func, VORN_SRC, __LINE__, false, EX_ILLEGAL, 0, "Unsupported direct data type %i",
                       int(type->kind));
    const char *name = kivNodeName(type);
    static const struct {
        const char *name;
        FieldType type;
    } SCALARS[] = {{"_Bool", FIELD_BOOL},   {"char", FIELD_CHAR},   {"int32_t", FIELD_INT},
                   {"uint32_t", FIELD_UINT}, {"float", FIELD_FLOAT}, {"double", FIELD_DOUBLE}};
    // A null name or any name not in the table, such as int or int64_t, falls through to the
    // error.
    if (name)
        for (const auto &s : SCALARS)
            if (std::strcmp(name, s.name) == 0) return s.type;
    exceptionThrow(func, VORN_SRC, __LINE__, false, EX_ILLEGAL, 0, "Unsupported direct data type %s",
                   name ? name : "(null)");
}

// The member's address inside object. The trailing -1 stops the path at an array or a
// nested record, so the navigator never reads past the arguments given.
void *memberAddress(const char *func, const KivDeclaration *declaration, void *object, const KivNode *member) {
    void *address = kivGetPtr(declaration, object, kivNodeId(member), -1);
    if (!address)
        exceptionThrow(func, VORN_SRC, __LINE__, false, EX_ILLEGAL, 0, "No address for member %s",
                       kivNodeName(member) ? kivNodeName(member) : "(null)");
    return address;
}

void writeField(const KivDeclaration *declaration, PList *list, void *object, const KivNode *member) {
    // The type is checked before the address is taken, so an unsupported member fails with the
    // type error. configFileWrite then wraps that EX_ILLEGAL with the field name.
    FieldType type = fieldType("writeField", member);
    const char *name = kivNodeName(member);
    void *address = memberAddress("writeField", declaration, object, member);
    switch (type) {
        case FIELD_BOOL:
            // Read as one byte, so any nonzero byte is written as true.
            appendFormatted(list, "%s = %s\n", name, *static_cast<uint8_t *>(address) ? "true" : "false");
            break;
        case FIELD_INT:
            appendFormatted(list, "%s = %i\n", name, *static_cast<int32_t *>(address));
            break;
        case FIELD_UINT:
            appendFormatted(list, "%s = %u\n", name, *static_cast<uint32_t *>(address));
            break;
        case FIELD_FLOAT:
            // %f rounds to six decimals, so a value such as 1e-7 is written as 0.000000.
            appendFormatted(list, "%s = %f\n", name, double(*static_cast<float *>(address)));
            break;
        case FIELD_DOUBLE:
            appendFormatted(list, "%s = %f\n", name, *static_cast<double *>(address));
            break;
        case FIELD_CHAR:
            appendStr(list, name);
            // Char and string lines are built piecewise because their escaped bodies cannot go
            // through a format string.
            append(list, " = '", 4);
            appendCharEscaped(list, *static_cast<uint8_t *>(address));
            append(list, "'\n", 2);
            break;
        case FIELD_STRING: {
            const char *s = *static_cast<char **>(address);
            if (!s) break;  // nothing to write: the member keeps its default when read
            appendStr(list, name);
            append(list, " = \"", 4);
            appendStringEscaped(list, s);
            append(list, "\"\n", 2);
            break;
        }
    }
}

// ---------------------------------------------------------------- reading

uint8_t charUnescape(const char *text, size_t len) {
    // Blanks may surround the quoted character; anything else after the closing quote is an error.
    const char *p = text, *end = text + len;
    while (p < end && isBlank(*p)) p++;
    if (p == end || *p != '\'') THROW(EX_SYNTAX, "Missing opening quote");
    p++;
    if (p == end) THROW(EX_SYNTAX, "Incomplete character");
    // The byte after the opening quote is the value unless it is a backslash, even when it is
    // itself a quote.
    uint8_t c = uint8_t(*p++);
    if (c == '\\') {
        if (p == end) THROW(EX_SYNTAX, "Incomplete character escape sequence");
        uint8_t e = uint8_t(*p++);
        // The escape letter must be printable, so the error message's %c can show it.
        if (e < 32 || e > 126) THROW(EX_SYNTAX, "Bad escape sequence \\%c", e);
        switch (e) {
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case '0': c = 0; break;
            case 'x': {
                // Both digits must lie before end; fewer than two remaining counts as a bad
                // escape. For example, \x4f gives 4*16 + 15 = 79.
                int hi = end - p >= 2 ? hexValue(p[0]) : -1;
                int lo = end - p >= 2 ? hexValue(p[1]) : -1;
                if (hi < 0 || lo < 0) THROW(EX_SYNTAX, "Bad escape sequence \\x: two hexadecimal digits expected");
                c = uint8_t(hi * 16 + lo);
                p += 2;
                break;
            }
            default: c = e; break;
        }
    }
    if (p == end) THROW(EX_SYNTAX, "Missing end quote");
    // Anything but a quote here means more than one character, as in 'ab'.
    if (*p != '\'') THROW(EX_SYNTAX, "Character too long");
    p++;
    for (; p < end; p++)
        if (!isBlank(*p)) THROW(EX_SYNTAX, "Extra character after end quote: %c", *p);
    return c;
}

// Finalizer adapter that frees strUnescape's output block under this unit's tag.
void freeBlock(void *block) { ofree("strUnescape", VORN_SRC, __LINE__, block); }

// The output never outgrows the input: each two-byte escape yields one byte and both quotes are
// dropped, so len + 1 bytes hold the result and its NUL. The 6-byte "a\nb" yields 3 bytes plus the
// NUL.
char *strUnescape(const char *text, size_t len) {
    if (len >= SIZE_MAX) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    char *out = static_cast<char *>(OMALLOC(len + 1));
    TRY
        ExceptionFinalizer fin;
        // The finalizer frees out on any exception, so a syntax error loses no block. On success
        // out is returned and the caller owns it.
        TRY_FINALIZER(&fin, EX_ANY, out, freeBlock);
        const char *p = text, *end = text + len;
        while (p < end && isBlank(*p)) p++;
        if (p == end || *p != '"') THROW(EX_SYNTAX, "Missing opening quote");
        p++;
        char *o = out;
        while (true) {
            if (p == end) THROW(EX_SYNTAX, "Missing end quote");
            char c = *p++;
            if (c == '"') break;
            if (c == '\\') {
                if (p == end) THROW(EX_SYNTAX, "Missing end quote");
                char e = *p++;
                switch (e) {
                    case '"': c = '"'; break;
                    case '\\': c = '\\'; break;
                    case 'n': c = '\n'; break;
                    case 'r': c = '\r'; break;
                    case 't': c = '\t'; break;
                    default: THROW(EX_SYNTAX, "Bad escape sequence \\%c", e);
                }
            }
            *o++ = c;
        }
        *o = 0;
        for (; p < end; p++)
            if (!isBlank(*p)) THROW(EX_SYNTAX, "Extra character after end quote: %c", *p);
    END_TRY_NO_CATCH
    return out;
}

void readField(const KivDeclaration *declaration, void *object, const KivNode *member, const char *value,
               size_t len) {
    FieldType type = fieldType("readField", member);
    void *address = memberAddress("readField", declaration, object, member);
    switch (type) {
        case FIELD_BOOL:
            *static_cast<bool *>(address) = len == 4 && strncasecmp(value, "true", 4) == 0;
            break;
        case FIELD_CHAR:
            *static_cast<uint8_t *>(address) = charUnescape(value, len);
            break;
        case FIELD_INT:
            *static_cast<int32_t *>(address) = parseInt(10, value, len);
            break;
        case FIELD_UINT:
            *static_cast<uint32_t *>(address) = parseUnsigned(10, value, len);
            break;
        case FIELD_FLOAT:
            *static_cast<float *>(address) = parseFloat(value, len);
            break;
        case FIELD_DOUBLE:
            *static_cast<double *>(address) = parseDouble(value, len);
            break;
        case FIELD_STRING: {
            // The new string is parsed before the old one is freed, so a syntax error leaves the
            // member's previous value in place.
            char *fresh = strUnescape(value, len);
            char **slot = static_cast<char **>(address);
            char *old = *slot;
            *slot = fresh;
            if (old) OFREE(old);
            break;
        }
    }
}

const KivNode *recordBody(const char *func, const ConfigFileSpec *cfg) {
    const KivDeclaration *d = cfg ? cfg->declaration : nullptr;
    // Declaration kinds up to KIV_DECL_STRUCT_ALT are taken as records. A null spec, any other
    // kind or a missing body is refused.
    if (!d || d->kind > KIV_DECL_STRUCT_ALT || !d->as.record.body)
        exceptionThrow(func, VORN_SRC, __LINE__, false, EX_ILLEGAL, 0, "Not a record declaration");
    return d->as.record.body;
}

}  // namespace

// ---------------------------------------------------------------- interface

void configFileWrite(const ConfigFileSpec *cfg, PList *list, void *object) {
    const KivNode *body = recordBody("configFileWrite", cfg);
    // Entries must be single bytes because text is appended byte-wise through pListAddV.
    if (!list || list->elementSize != 1) THROW(EX_ILLEGAL, "The output must be a byte list");
    if (cfg->header) appendStr(list, cfg->header);
    uint32_t count = kivNodeCount(body);
    const KivNode *members = kivNodeMembers(body);
    for (uint32_t i = 0; i < count; i++) {
        const KivNode *member = &members[i];
        if (member->kind != KIV_NODE_MEMBER)
            THROW(EX_ILLEGAL, "Illegal node type %i for field at index %u", int(member->kind), i);
        TRY
            if (!cfg->write || !cfg->write(cfg, list, object, member))
                writeField(cfg->declaration, list, object, member);
        // Only EX_ILLEGAL is wrapped with the field name; other types pass through unwrapped.
        CATCH(EX_ILLEGAL)
            THROW_CAUSED(EX_ILLEGAL, "For field %s", kivNodeName(member) ? kivNodeName(member) : "(null)");
        END_TRY
    }
}

namespace {

// One line of a configuration text, between first and last (blanks trimmed); raises what
// a bad line raises, unwrapped.
void readLine(const ConfigFileSpec *cfg, const KivNode *members, uint32_t count, void *object, const char *first,
              const char *last) {
    // Empty lines and '#' comments are skipped; first and last arrive already trimmed from
    // readLines.
    if (first >= last || *first == '#') return;
    // A NUL would end the copied name early in strcmp, so "ab\0x = 1" would match a member named
    // ab.
    if (std::memchr(first, 0, size_t(last - first))) THROW(EX_BAD_DATA, "NUL byte in line");
    // The first '=' splits the line, so a value may itself contain '='.
    const char *eq = strFindFirstPtr(first, last, '=');
    if (!eq) THROW(EX_BAD_DATA, "Missing equals symbol");
    // Blanks before the '=' are not part of the name.
    const char *nameEnd = strRewindSpaces(first, eq);
    size_t nameLen = size_t(nameEnd - first);
    if (nameLen > MAX_NAME) THROW(EX_BAD_DATA, "Obscenely long identifier");
    // Stack copy with room for the terminator; the length check above keeps memcpy inside it.
    char name[MAX_NAME + 1];
    std::memcpy(name, first, nameLen);
    name[nameLen] = 0;
    const KivNode *member = nullptr;
    // Linear search in which the first member with a matching name wins; non-member nodes are
    // passed over.
    for (uint32_t i = 0; i < count && !member; i++)
        if (members[i].kind == KIV_NODE_MEMBER && kivNodeName(&members[i]) &&
            std::strcmp(kivNodeName(&members[i]), name) == 0)
            member = &members[i];
    if (!member) THROW(EX_BAD_DATA, "Bad identifier %s", name);
    const char *value = strSkipSpaces2(eq + 1, last);
    size_t valueLen = size_t(last - value);
    // The callback gets the trimmed value, unterminated, and returns true to take it.
    if (!cfg->read || !cfg->read(cfg, value, valueLen, object, member))
        readField(cfg->declaration, object, member, value, valueLen);
}

// Reads the lines of text[0, length); a bad line (type in 0xF01) is raised as "On line no.
// %zu, %.*s" caused by its error. With stopAtBad that exception ends the reading; otherwise it
// is handed to onBadLine (when there is one) and the reading goes on. Returns the number
// of bad lines.
size_t readLines(const ConfigFileSpec *cfg, const char *text, size_t length, void *object, bool stopAtBad,
                 ConfigFileBadLineFn onBadLine, void *context) {
    // Errors name configFileRead even when reached through configFileReadEach.
    const KivNode *body = recordBody("configFileRead", cfg);
    uint32_t count = kivNodeCount(body);
    const KivNode *members = kivNodeMembers(body);
    const char *line = text, *stop = text + length;
    size_t lineNo = 1, bad = 0;
    while (line < stop) {
        const char *end = line;
        while (end < stop && *end != '\n' && *end != '\r') end++;
        const char *last = strRewindSpaces(line, end);
        const char *first = strSkipSpaces2(line, last);
        // The inner handler wraps the line's error with its number and text. The outer handler
        // decides whether that wrapped error stops the read.
        TRY
            TRY
                readLine(cfg, members, count, object, first, last);
            CATCH(EX_ILLEGAL | EX_BAD_DATA)
                uint32_t type = exceptionCurrent()->type;
                // %.*s takes an int precision, so the shown length is clamped to the int32
                // maximum.
                size_t shown = size_t(last - first);
                exceptionThrow("configFileRead", VORN_SRC, __LINE__, true, type, 0, "On line no. %zu, %.*s", lineNo,
                               int(shown > 0x7FFFFFFF ? 0x7FFFFFFF : shown), first);
            END_TRY
        CATCH(EX_ILLEGAL | EX_BAD_DATA)
            bad++;
            // configFileRead stops here, and the lines before this one stay applied.
            if (stopAtBad) RETHROW();
            // The wrapped "On line no." exception is current while the callback runs.
            if (onBadLine) onBadLine(context);
        END_TRY
        if (end == stop) break;
        char brk = *end++;
        if (end < stop && (*end == '\n' || *end == '\r') && *end != brk) end++;
        line = end;
        lineNo++;
    }
    return bad;
}

}  // namespace

void configFileRead(const ConfigFileSpec *cfg, const char *text, void *object) {
    // Null text reads as empty, changing nothing. strlen makes the text end at its first NUL.
    if (!text) text = "";
    readLines(cfg, text, std::strlen(text), object, true, nullptr, nullptr);
}

size_t configFileReadEach(const ConfigFileSpec *cfg, const char *text, size_t length, void *object,
                          ConfigFileBadLineFn onBadLine, void *context) {
    if (!text) length = 0;
    // With an explicit length, a NUL inside it reaches readLine and fails only that line.
    return readLines(cfg, text ? text : "", length, object, false, onBadLine, context);
}

void configFileSetString(char **member, const char *text) {
    // The copy is made before the old block is freed, so text may point into the current value.
    // Null text leaves the member null.
    char *fresh = text ? strClnL(__func__, VORN_SRC, __LINE__, text) : nullptr;
    char *old = *member;
    *member = fresh;
    if (old) OFREE(old);
}
