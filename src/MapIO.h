#pragma once
// The map section "TMAP" (version 5): a 56-byte header (tag, width, height, sea level,
// version, seed, four ground colours, fertility, the numbers of industries, structures and
// trains), the noise counter, "HGHT" and the corner heights, "TILE" and the tile words,
// "OPED" and the deposits, "INDU" and the industries, a "BLDG" record per structure read by
// the reader it names, "RVTM" and the rail vehicle types, a "LOCO" record per train, and the
// event log. Versions 0 to 4 and the tag "MAP0" (read as version 0) load too.
#include <cstddef>
#include <cstdint>

#include "Vorn/src/Stream.h"

struct CGVMap;

enum : uint32_t { CGV_MAP_VERSION = 5, CGV_MAP_HEADER_SIZE = 56 };

// Writes the map section of the scene that embeds the map.
void cgvMapSave(CGVMap *map, OutputStream *out);
// Reads the section into the unbuilt map record of a scene (the map is built
// here) and re-creates its industries, structures and trains. Raises 0xF00 for bad data;
// the caller disposes the half-built game.
void cgvMapLoad(CGVMap *map, InputStream *in);
// While on, the tile words this thread writes to the map mark none of its chunks for
// rebuilding: a load reading its structures, whose sites are written over the words the file
// holds (some in two passes), marks every chunk once it is done. Tree bits, edit counts and
// bookings follow the writes as ever. Off again before the map is used otherwise.
void cgvMapLoadingStructures(const CGVMap *map, bool on);
// cgvMapLoad over bytes in memory.
void cgvMapLoadMemory(CGVMap *map, const void *data, size_t size);
