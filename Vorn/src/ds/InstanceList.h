#pragma once
// InstanceList: an ordered list of callbacks, each bound to an object (its instance).
//
// Entries run in ascending order of a double order key, ties in ascending sequence (so in
// registration order for automatic sequences). An entry goes away by itself when its
// instance is disposed, and the list stays consistent while entries are added or removed
// during a walk. The list is a Disposable: disposing it releases its entries and the
// listeners it placed on their instances.
//
// Walking (done by the owner, on the entry list):
//     list->iterationIndex = 0;
//     while (uint32_t(list->iterationIndex) < list->entries.count) {
//         auto *e = reinterpret_cast<InstanceListEntry *>(list->entries.data) + list->iterationIndex;
//         e->function(e->instance);
//         list->iterationIndex++;
//     }
// An entry added at or before the running one waits for the next walk; one added after it
// runs in this walk; removing the running entry or an earlier one continues with the entry
// that followed. Disposing the list during a walk empties it, which ends the walk when the
// list's storage outlives the disposal; instanceListRun ends the walk in every case.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/ds/PList.h"

typedef void (*InstanceListFn)(void *instance);

struct InstanceListEntry {
    Disposable *instance;
    InstanceListFn function;
    double order;
    uint32_t sequence;
    uint16_t prefetch;       // 0, or the byte offset of a pointer field in the instance (see instanceListPrefetch)
    uint16_t prefetchLines;  // the lines fetched of the record that field points to (1 or 2)
};
static_assert(sizeof(InstanceListEntry) == 32, "two entries a cache line");

struct InstanceList {
    Disposable disposable;
    PList entries;            // InstanceListEntry, sorted by (order, sequence)
    int32_t iterationIndex;   // the entry the owner's walk is at; -1 after initialisation
    uint32_t nextSequence;    // for the next automatic registration; 0 after initialisation
    void *runGuard;           // the innermost walk's record (each names the one it interrupted)
    uint32_t sorted;          // while a batch is open: entries before this index are sorted,
                              // those after it were appended since (see instanceListBeginBatch)
    uint8_t batching;         // 1 while a batch is open
};

enum : uint32_t { INSTANCE_LIST_AUTO_SEQUENCE = 0xFFFFFFFFu };

void instanceListInit(InstanceList *list, uint32_t capacity);
// Registers an entry and returns its sequence; INSTANCE_LIST_AUTO_SEQUENCE (-1) takes the
// list's next sequence.
uint32_t instanceListAdd(InstanceList *list, Disposable *instance, InstanceListFn function, double order,
                         uint32_t sequence);
// Removes the entry with that (order, sequence) and its death listener.
void instanceListRemove(InstanceList *list, Disposable *instance, InstanceListFn function, double order,
                        uint32_t sequence);
// Asks the walks to fetch ahead what the entry's function reads first: the instance's bytes
// from offset on (a pointer field, which the kind keeps next to the other fields its function
// reads) and the bytes 64 to 191 of the record that field points to, or only 64 to 127 when
// targetLines is 1 (nothing when the field is null). A walk then loads them while the
// entries before this one run. It changes no result: the walk only reads that field of an
// instance still in the list, before the call that precedes it, and a prefetch never faults.
// Offset 0 (the instance's Disposable) turns it off. Raises EX_ILLEGAL when the entry is not
// in the list, the field would lie past 65535 or targetLines is neither 1 nor 2.
void instanceListPrefetch(InstanceList *list, double order, uint32_t sequence, uint32_t offset,
                          uint32_t targetLines = 2);
// A batch of registrations, such as a loaded game's thousands of objects: between these two
// calls an entry with an automatic sequence is appended instead of inserted in place, so
// that each registration costs no move of the entries after its position, and the end puts
// the list in order again (its position is the same as the insertion's: by order, ties by
// sequence). A remove, a walk or an explicit sequence during the batch puts the list in
// order first; nothing else sees the difference. Raises EX_ILLEGAL when a walk of the list
// is in progress.
void instanceListBeginBatch(InstanceList *list);
void instanceListEndBatch(InstanceList *list);
// The death listener's callback (registered by instanceListAdd).
void instanceListOnDispose(Listener *key, void *subject, int arg);
// Walks the list as above, calling each entry's function with its instance. The walk ends
// at once when the list is disposed during a call.
void instanceListRun(InstanceList *list);
// The same walk for lists whose functions take more than their instance: call receives each
// entry and the context and makes the call itself.
typedef void (*InstanceListCall)(InstanceListEntry *entry, void *context);
void instanceListRunEach(InstanceList *list, InstanceListCall call, void *context);
