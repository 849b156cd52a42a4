#pragma once
// Screenshots: a rectangle of the frame being drawn saved as an RGB PNG, optionally blurred
// with a tilt-shift filter that leaves the middle row sharp and blurs more and more towards
// the top and the bottom. Files are "screenshots/%04u.png" under the working directory.
#include <cstdint>

#include "Vorn/src/format/PNG.h"
#include "src/gui/ValueSource.h"

enum : uint32_t { CGV_SCREENSHOT_LIMIT = 10000 };

// The first "screenshots/%04u.png" (0 to 9999) that does not exist, written into path of
// size bytes. Raises 0xF0 "Too many screenshots" when all exist, 0x1 when size is too small.
void cgvScreenshotNextPath(char *path, size_t size);
// Creates "screenshots", finds the next name and saves the back buffer's rectangle (pixels,
// rows from the bottom as GL counts them) there. Raises what cgvScreenshot raises, and 0xF0
// when the directory cannot be made.
void cgvScreenshotTake(Rectangle pixels, bool tiltShift);
// Reads the rectangle from the current read buffer into an RGB image, top row first, blurs
// it when asked and writes it to path. Nothing happens for an empty rectangle. Raises "PNG
// write error: %s" with the type of pngErrorFlags (0xF0 for the file errors).
void cgvScreenshot(const char *path, Rectangle pixels, bool tiltShift);
// The tilt-shift filter, in place on an 8-bit RGB image.
void cgvTiltShift(LodePNGImage *image);
