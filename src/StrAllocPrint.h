#pragma once
// Formatting into new strings of exactly the needed size, allocated through the hooks.
#include <cstdarg>
#include <cstddef>
#include <cstdio>

extern FILE *nullDevice;

void strAllocPrintInit();
void strAllocPrintClose();
size_t strAllocPrintSzA(const char *format, va_list args);
char *strAllocPrintA(const char *format, va_list args);
char *strAllocPrint(const char *format, ...) __attribute__((format(printf, 1, 2)));
