#pragma once
// The process's heap, set up for the game's worlds before the first is made.

// A world of thousands of records is made, loaded and disposed as a whole: keep what a
// disposed world frees for the next one instead of giving it back to the system, keep large
// blocks in the heap, and ask for large pages on the heap's first stretch, so that a world
// made or loaded pays few page faults (each one dear on a virtual machine). Call once, first
// thing in the process. Nothing on systems without the GNU C library's heap, and nothing
// under the sanitizers, which bring their own.
void cgvHeapSetUp();
