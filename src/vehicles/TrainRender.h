#pragma once
// The world-render callback of a train (CGV_RENDER_TRAINS in the scene's world-render list,
// added when the train is made): its vehicles along its path or turning round, the sweat
// drop over a train held to the reversal speed, and its booked track as a dashed line.
#include <cstdint>

struct CGVPath;

void trainRender(void *train);
// The booked line's 16-bit stipple pattern at a frame: the dashes move a pixel every four frames.
uint32_t trainRenderPattern(uint64_t frame);
// The booked line's vertices (x, y, z triples, from the step after the last booked one back
// to the first booked step) written up to max; returns how many there are.
uint32_t trainBookedLine(CGVPath *path, float *out, uint32_t max);
