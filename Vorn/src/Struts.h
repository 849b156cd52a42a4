/*
 * Declarations only. charGetType combines the CHAR_ bits below into one mask, and each type search
 * tests a byte's mask with a bitwise AND, so a single search can ask for several classes at once.
 */
#pragma once
// Byte-string helpers: lines, blanks, character classes, paths, duplication, UTF-8 and
// fixed texts for errno values.
#include <cstddef>
#include <cstdint>

// Each value is a separate bit, and one byte can carry two of them, as tab carries both CHAR_SPACE
// and CHAR_CONTROL.
enum : uint32_t {
    CHAR_NUL = 0x1,
    CHAR_SPACE = 0x2,
    CHAR_BREAK = 0x4,
    CHAR_BACKSPACE = 0x8,
    CHAR_LOWER = 0x10,
    CHAR_UPPER = 0x20,
    CHAR_DIGIT = 0x40,
    CHAR_SYMBOL = 0x80,
    CHAR_CONTROL = 0x100,
    CHAR_SEPARATOR = 0x400,
};

uint32_t charGetType(uint8_t ch);
bool charIsFileSeparator(uint8_t ch);

const char *strEndOfLine(const char *s);
const char *strNextLine(const char *s);
const char *strSkipSpaces(const char *s);
const char *strSkipSpaces2(const char *first, const char *last);
const char *strRewindSpaces(const char *begin, const char *end);

const char *strFindFirstPtr(const char *first, const char *last, char ch);
const char *strFindLastPtr(const char *begin, const char *end, char ch);
int32_t strFindFirst(const char *s, char ch);
int32_t strFindFirstLen(const char *s, size_t len, char ch);
int32_t strFindLastLen(const char *s, size_t len, char ch);
const char *strFindFirstTypePtr(const char *first, const char *last, uint32_t mask);
int32_t strFindFirstType(const char *s, uint32_t mask);
int32_t strFindFirstTypeLen(const char *s, size_t len, uint32_t mask);
const char *strFindLastTypePtr(const char *begin, const char *end, uint32_t mask);
int32_t strFindLastTypeLen(const char *s, size_t len, uint32_t mask);

const char *pathFileExtension(const char *path);
const char *pathFileName(const char *path);
bool pathIsRelative(const char *path);
// These give the buffer size that pathDownLen and pathDown need; dst must be at least that large.
size_t pathDownLenSz(size_t baseLen, size_t nameLen);
size_t pathDownSz(const char *base, const char *name);
size_t pathDownLen(char *dst, const char *base, size_t baseLen, const char *name, size_t nameLen);
size_t pathDown(char *dst, const char *base, const char *name);
size_t pathUp(char *dst, const char *path);

char *strClnL(const char *func, const char *file, int32_t line, const char *s);
char *strClnLenL(const char *func, const char *file, int32_t line, const char *s, size_t len);

// buffer must hold 4 bytes; the number of bytes written is returned and no NUL is added.
int utf8Encode(char *buffer, uint32_t codePoint);
int utf8Decode(int32_t *out, const char *s);

const char *errnoStr(int number);
