#pragma once
// Checks the setup headers of Ogg Vorbis data before the decoder sees them. libvorbis
// divides by a codebook's dimension count while it unpacks and decodes: a damaged setup
// header would end the process with SIGFPE, which no exception can catch. Every Vorbis
// stream's setup header (the first of each link of a chained file too) passes through here
// first, and one that libvorbis could not decode safely raises 0xF00 "Invalid ogg vorbis
// file", caused by what is wrong with it.
#include <cstddef>
#include <cstdint>

struct VorbisCheck;

// A checker for one byte stream, fed in order. Raises 0x80000000 "Out of memory".
VorbisCheck *vorbisCheckNew();
void vorbisCheckDelete(VorbisCheck *check);
// The next bytes of the stream: pages are gathered and each Vorbis stream's setup header
// is checked once it is whole.
void vorbisCheckFeed(VorbisCheck *check, const void *bytes, size_t length);

// One setup header packet; raises 0xF00 "Invalid vorbis setup header: %s".
void vorbisCheckSetup(const uint8_t *packet, size_t length);
