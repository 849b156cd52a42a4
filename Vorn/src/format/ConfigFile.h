#pragma once
// Typed configuration files: one reflected record as text, one "name = value" line per
// member, in the order of the record's members.
//
// Members of type _Bool (bool), char, int32_t, uint32_t, float, double and pointer to char
// are supported; any other member is refused with an exception unless the caller's
// per-member callback takes it. The text ends at its first NUL; lines end at LF, CR, CR LF
// or LF CR; blanks (spaces and tabs) around a line are ignored; an empty line or one whose
// first character is '#' is a comment. Values:
//     _Bool   true / false (read: true exactly when the value is "true" in any letter case)
//     char    'c' with the escapes \n \r \t \0 \\ \xHH (upper-case digits when written)
//     string  "text" with the escapes \n \r \\ \" (a tab stands as itself)
//     numbers %i, %u, %f (six decimals; a float is widened to double)
//
// String members hold null or blocks from the allocation hooks: reading a string frees the
// previous one with ofree. Set string defaults with configFileSetString (never a literal).
#include <cstddef>
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/ds/PList.h"

struct ConfigFileSpec;

// Called for each member before it is written; true: the callback wrote the member or
// chose to leave it out.
typedef bool (*ConfigFileWriteFn)(const ConfigFileSpec *cfg, PList *out, void *object, const KivNode *member);
// Called for each recognised line before its value is parsed; true: the callback consumed
// the value (valueLen bytes at value, not NUL-terminated).
typedef bool (*ConfigFileReadFn)(const ConfigFileSpec *cfg, const char *value, size_t valueLen, void *object,
                                 const KivNode *member);

struct ConfigFileSpec {
    const KivDeclaration *declaration;                      // a record (kind 0)
    const KivDeclaration *(*getDeclaration)(const char *name);  // the deliverable's lookup; not called here
    const char *header;                                     // appended before the members, or null
    ConfigFileWriteFn write;                                // or null
    ConfigFileReadFn read;                                  // or null
};

// Appends the header and one line per member to list (a PList of bytes); adds no NUL.
// A string member holding null is left out. Errors: 0x1 "Illegal node type %i for field at
// index %u"; 0x1 "For field %s" caused by a member's type error.
void configFileWrite(const ConfigFileSpec *cfg, PList *list, void *object);

// Parses text (null: empty) and stores each named value into object. A failing line of a
// type in 0xF01 raises "On line no. %zu, %.*s" (same type) caused by the line's error;
// the lines before it stay applied.
void configFileRead(const ConfigFileSpec *cfg, const char *text, void *object);

// Called inside the handler of a bad line, with its "On line no." exception current (for
// exceptionPrint and the like); it must not raise.
typedef void (*ConfigFileBadLineFn)(void *context);

// As configFileRead over the first length bytes of text, but reading on past bad lines: each
// line that fails with a type in 0xF01 (a NUL byte inside a line is such a failure, "NUL byte
// in line") is raised as "On line no. %zu, %.*s", handed to onBadLine (may be null) and
// skipped, and the later lines are still applied. Other exceptions pass on. Returns the
// number of bad lines.
size_t configFileReadEach(const ConfigFileSpec *cfg, const char *text, size_t length, void *object,
                          ConfigFileBadLineFn onBadLine, void *context);

// Replaces a string member with a copy of text (or null) made through the allocation
// hooks, freeing the previous block: the way to set a string member's default.
void configFileSetString(char **member, const char *text);
