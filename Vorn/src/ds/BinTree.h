#pragma once
// BinTree: an ordered map from one-word keys to 8-byte values, kept as a height-balanced
// (AVL) binary search tree. Policies as for LHMap, with a comparison in place of hashing.
#include <cstddef>
#include <cstdint>

#include "Vorn/src/ds/AList.h"

struct BinTreeKeyPolicy {
    int (*compare)(const void *a, const void *b);  // < 0: a before b, 0 equal, > 0 after
    void (*ref)(void *slot);     // or NULL: replaces the key in the slot by a private copy
    void (*unref)(void *key);    // or NULL: releases a stored key
};

struct BinTreeValuePolicy {
    void (*ref)(void *slot);     // or NULL
    void (*unref)(void *word);   // or NULL: releases a stored value (given its first word)
};

struct BinTreeNode {
    const void *key;
    Value64 value;
    BinTreeNode *left;
    BinTreeNode *right;
    uint32_t height;  // 1 for a leaf; 1 + the larger child height
};

struct BinTree {
    BinTreeKeyPolicy keyPolicy;
    BinTreeValuePolicy valuePolicy;
    BinTreeNode *root;
    uint32_t count;
    Value64 defaultValue;  // returned for missing keys; 0 at first
};

// No tree of up to 2^32 - 1 keys is higher than this (an AVL tree of n keys stays below
// 1.45 x log2(n + 2)): a stack of this many entries serves every iteration.
enum { BIN_TREE_MAX_HEIGHT = 48 };

struct BinTreeIteratorEntry {
    uint32_t state;  // 0 new, 1 left subtree being visited, 2 node returned, 3 right subtree being visited
    BinTreeNode *node;
};

// Set tree, top = -1, notEmpty = the tree's count and a stack of at least the tree's
// height entries, then call binTreeNext until it returns NULL. The tree must not change
// during an iteration.
struct BinTreeIterator {
    BinTree *tree;
    int32_t top;
    uint32_t notEmpty;
    BinTreeIteratorEntry *stack;
};

int binTreeCompareRef(const void *a, const void *b);
int binTreeCompareSigned(const void *a, const void *b);
int binTreeCompareStr(const void *a, const void *b);
void binTreeRefStr(void *slot);
void binTreeUnrefDel(void *block);

extern const BinTreeKeyPolicy BIN_TREE_KEY_REF;         // keys ordered as unsigned words
extern const BinTreeKeyPolicy BIN_TREE_KEY_SIGNED;      // keys ordered as signed 32-bit integers
extern const BinTreeKeyPolicy BIN_TREE_KEY_SHARED_STR;  // string keys, borrowed
extern const BinTreeKeyPolicy BIN_TREE_KEY_UNIQUE_STR;  // string keys, copied and freed
extern const BinTreeValuePolicy BIN_TREE_VAL_REF;
extern const BinTreeValuePolicy BIN_TREE_VAL_STR;

BinTree *binTreeInit(BinTree *tree, const BinTreeKeyPolicy *keyPolicy, const BinTreeValuePolicy *valuePolicy);
BinTree *binTreeNew(const BinTreeKeyPolicy *keyPolicy, const BinTreeValuePolicy *valuePolicy);
void binTreeUninit(BinTree *tree);
void binTreeDel(BinTree *tree);
void binTreeClear(BinTree *tree);
BinTreeNode *binTreeGetNode(const BinTree *tree, const void *key);
bool binTreeContains(const BinTree *tree, const void *key);
Value64 binTreeGet(const BinTree *tree, const void *key);
BinTreeNode *binTreeValidateNode(BinTree *tree, int *created, const void *key);
int binTreePut(BinTree *tree, const void *key, Value64 value);  // 1: new key, 0: value replaced
void binTreeSetValue(BinTree *tree, BinTreeNode *node, Value64 value);
int binTreeRemove(BinTree *tree, const void *key);  // 1: removed, 0: absent
BinTreeNode *binTreeNext(BinTreeIterator *iterator);
