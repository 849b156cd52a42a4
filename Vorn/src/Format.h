#pragma once
// Parsing numbers from (pointer, length) slices and printing doubles into limited widths.
#include <cstddef>
#include <cstdint>

uint32_t parseUnsigned(int base, const char *text, size_t len);
int32_t parseInt(int base, const char *text, size_t len);
float parseFloat(const char *text, size_t len);
double parseDouble(const char *text, size_t len);

int limDblStr(char *buffer, int maxLen, double x);
int limDblSciStr(char *buffer, int maxLen, double x);
bool limDblStrUseSci(int maxLen, double x);
