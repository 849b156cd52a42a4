#pragma once
// How listener nodes are allocated: batches of additions, and the size of the node blocks.
//
// Batches of listener additions, for building many objects at once (a loaded world): while a
// list's batch is open an add appends its entry instead of inserting it in key order, and
// the batch's end sorts the appended entries once and merges them in. A search of the list
// (a remove, a dispose, a disposal of an object the list names) puts it in order first, so
// nothing but the time differs: the same entries, the same dispose order, and a key added a
// second time is dropped again (its add returns 0 when it repeats the key added just before
// it, as outside a batch, but 1 when other keys came between). Batches nest on one list;
// a list that goes while its batch is open simply ends it. Batches are opened and used by one
// thread; a list that cannot get one (too many open at once) stays in order as usual.
#include "Vorn/src/Disposable.h"

void listenersBeginBatch(Listeners *list);
void listenersEndBatch(Listeners *list);

// Listener nodes come from blocks of up to 1024; a block is allocated when no block has a
// free slot and freed when its last node goes. This sets the slots of blocks allocated from
// now on (0 or more than 1024: 1024); 1 gives every node an allocation of its own, for tests
// that fail allocations one by one.
void listenerNodeBlockSlots(uint32_t slots);
// The nodes taken from their blocks and not given back, those a batch keeps at hand included.
uint32_t listenerNodesTaken();
