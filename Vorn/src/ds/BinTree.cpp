/*
 * Keeps a height-balanced (AVL) search tree whose nodes map a key pointer to a Value64. Per-tree
 * policies say how keys compare and whether keys and values are copied in (ref) and freed (unref).
 * Insertion and removal recurse from the root and return each subtree's new root, rebalancing on
 * the way back up only when a node was actually added or removed; lookups walk down using the same
 * comparison. binTreeNext walks the nodes in key order using a stack kept in the iterator, which
 * holds node pointers, so the tree must not change while an iteration is in progress.
 */
#include "Vorn/src/ds/BinTree.h"

#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Struts.h"

static const char VORN_SRC[] = "src/ds/BinTree";

// ---------------------------------------------------------------- policies

int binTreeCompareRef(const void *a, const void *b) {
    // Orders keys by address. This policy has no ref or unref, so the caller keeps the keyed
    // objects alive.
    auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

int binTreeCompareSigned(const void *a, const void *b) {
    // Keys are 32-bit integers carried in the pointer. Only the low 32 bits count and they are
    // read as signed, so a key made from -1 sorts below one made from 1.
    auto x = int32_t(uint32_t(reinterpret_cast<uintptr_t>(a)));
    auto y = int32_t(uint32_t(reinterpret_cast<uintptr_t>(b)));
    return x < y ? -1 : x > y ? 1 : 0;
}

int binTreeCompareStr(const void *a, const void *b) {
    return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
}

void binTreeRefStr(void *slot) {
    // slot holds a string pointer, which is replaced by a fresh copy that the tree owns and
    // binTreeUnrefDel later frees. The value policy passes a Value64, whose p member starts at the
    // same address.
    auto **s = static_cast<char **>(slot);
    *s = strClnL(__func__, VORN_SRC, __LINE__, *s);
}

void binTreeUnrefDel(void *block) { OFREE(block); }

const BinTreeKeyPolicy BIN_TREE_KEY_REF = {binTreeCompareRef, nullptr, nullptr};
const BinTreeKeyPolicy BIN_TREE_KEY_SIGNED = {binTreeCompareSigned, nullptr, nullptr};
// SHARED_STR stores the caller's string, which must outlive the entry. UNIQUE_STR copies the key
// on insertion and frees it when the entry is removed or cleared.
const BinTreeKeyPolicy BIN_TREE_KEY_SHARED_STR = {binTreeCompareStr, nullptr, nullptr};
const BinTreeKeyPolicy BIN_TREE_KEY_UNIQUE_STR = {binTreeCompareStr, binTreeRefStr, binTreeUnrefDel};
const BinTreeValuePolicy BIN_TREE_VAL_REF = {nullptr, nullptr};
// Copies each non-null value string on put and frees it when it is replaced or released.
const BinTreeValuePolicy BIN_TREE_VAL_STR = {binTreeRefStr, binTreeUnrefDel};

// ---------------------------------------------------------------- tree

BinTree *binTreeInit(BinTree *tree, const BinTreeKeyPolicy *keyPolicy, const BinTreeValuePolicy *valuePolicy) {
    // The policies are copied by value, so the caller's policy records need not outlive the tree.
    tree->keyPolicy = *keyPolicy;
    tree->valuePolicy = *valuePolicy;
    tree->root = nullptr;
    tree->count = 0;
    // A missed binTreeGet returns this value: all bits zero, which reads as integer 0 and as 0.0.
    tree->defaultValue.u = 0;
    return tree;
}

BinTree *binTreeNew(const BinTreeKeyPolicy *keyPolicy, const BinTreeValuePolicy *valuePolicy) {
    auto *tree = static_cast<BinTree *>(OMALLOC(sizeof(BinTree)));
    return binTreeInit(tree, keyPolicy, valuePolicy);
}

static void delNode(BinTreeNode *node) { OFREE(node); }

static void releaseKeyValue(BinTree *tree, BinTreeNode *node) {
    // Null keys and null values are skipped, so a node whose value was never set releases nothing
    // for it.
    if (tree->keyPolicy.unref && node->key) tree->keyPolicy.unref(const_cast<void *>(node->key));
    if (tree->valuePolicy.unref && node->value.p) tree->valuePolicy.unref(node->value.p);
}

static void releaseSubtree(BinTree *tree, BinTreeNode *node) {
    if (!node) return;
    // Children are released before their parent, whose fields are needed to reach them. The
    // recursion goes as deep as the tree is high.
    releaseSubtree(tree, node->left);
    releaseSubtree(tree, node->right);
    releaseKeyValue(tree, node);
    delNode(node);
}

void binTreeClear(BinTree *tree) {
    // The root is detached and count zeroed before any node is released, so the tree already reads
    // as empty while the unref calls run.
    BinTreeNode *root = tree->root;
    tree->root = nullptr;
    tree->count = 0;
    releaseSubtree(tree, root);
}

// The record itself belongs to the caller and is left empty and reusable.
void binTreeUninit(BinTree *tree) { binTreeClear(tree); }

void binTreeDel(BinTree *tree) {
    if (!tree) return;
    binTreeClear(tree);
    OFREE(tree);
}

BinTreeNode *binTreeGetNode(const BinTree *tree, const void *key) {
    BinTreeNode *n = tree->root;
    while (n) {
        // compare gets the stored key first. A positive result means the stored key is greater, so
        // the search goes left.
        int c = tree->keyPolicy.compare(n->key, key);
        if (c == 0) return n;
        n = c > 0 ? n->left : n->right;
    }
    return nullptr;
}

bool binTreeContains(const BinTree *tree, const void *key) { return binTreeGetNode(tree, key) != nullptr; }

Value64 binTreeGet(const BinTree *tree, const void *key) {
    BinTreeNode *n = binTreeGetNode(tree, key);
    // A missing key and a stored value equal to defaultValue give the same result; binTreeContains
    // or binTreeGetNode tell them apart.
    return n ? n->value : tree->defaultValue;
}

static inline uint32_t heightOf(const BinTreeNode *n) { return n ? n->height : 0; }

static inline void updateHeight(BinTreeNode *n) {
    uint32_t l = heightOf(n->left), r = heightOf(n->right);
    // A leaf has height 1 and an empty subtree has 0.
    n->height = 1 + (l > r ? l : r);
}

static inline int balanceOf(const BinTreeNode *n) { return int(heightOf(n->left)) - int(heightOf(n->right)); }

// Lifts the left child into n's place. n's height is updated before l's because l's height now
// depends on it.
static BinTreeNode *rotateRight(BinTreeNode *n) {
    BinTreeNode *l = n->left;
    n->left = l->right;
    l->right = n;
    updateHeight(n);
    updateHeight(l);
    return l;
}

static BinTreeNode *rotateLeft(BinTreeNode *n) {
    BinTreeNode *r = n->right;
    n->right = r->left;
    r->left = n;
    updateHeight(n);
    updateHeight(r);
    return r;
}

static void freeBlock(void *block) { OFREE(block); }

static BinTreeNode *binTreeNodeNew(BinTree *tree, const void *key) {
    auto *node = static_cast<BinTreeNode *>(OMALLOC(sizeof(BinTreeNode)));
    node->key = key;
    node->value.u = 0;
    node->left = nullptr;
    node->right = nullptr;
    node->height = 1;
    // A null key is stored as given, without passing through ref.
    if (key && tree->keyPolicy.ref) {
        // If ref raises, the finalizer frees the node and count is not increased. Since insertKey
        // links nothing until its calls return, the tree stays as it was.
        TRY
            ExceptionFinalizer fin;
            TRY_FINALIZER(&fin, EX_ANY, node, freeBlock);
            tree->keyPolicy.ref(&node->key);
        END_TRY_NO_CATCH
    }
    tree->count++;
    return node;
}

// Returns the new root of the subtree; *found receives the node for key.
static BinTreeNode *insertKey(BinTree *tree, BinTreeNode *node, const void *key, BinTreeNode **found,
                              int *created) {
    if (!node) {
        *found = binTreeNodeNew(tree, key);
        *created = 1;
        return *found;
    }
    int c = tree->keyPolicy.compare(node->key, key);
    if (c == 0) {
        *found = node;
        *created = 0;
        return node;
    }
    if (c > 0) node->left = insertKey(tree, node->left, key, found, created);
    else node->right = insertKey(tree, node->right, key, found, created);
    // Finding an existing key changes no heights, so nothing along the path needs updating.
    if (!*created) return node;
    updateHeight(node);
    int balance = balanceOf(node);
    // The left side is two higher. If the new key went left of the left child, one right rotation
    // suffices; otherwise the left child is first rotated left. Inserting 3, 2, 1 gives balance 2
    // at node 3, and since 2 > 1, rotateRight makes 2 the root over 1 and 3.
    if (balance == 2) {
        if (tree->keyPolicy.compare(node->left->key, key) > 0) return rotateRight(node);
        node->left = rotateLeft(node->left);
        return rotateRight(node);
    }
    // Mirror of the case above, for the right side.
    if (balance == -2) {
        if (tree->keyPolicy.compare(node->right->key, key) < 0) return rotateLeft(node);
        node->right = rotateRight(node->right);
        return rotateLeft(node);
    }
    return node;
}

// Finds or adds the node for key. A new node's value is all zero, and its key has passed through
// the key policy's ref. created, when not NULL, receives 1 for a new node and 0 otherwise.
BinTreeNode *binTreeValidateNode(BinTree *tree, int *created, const void *key) {
    BinTreeNode *found = nullptr;
    int made = 0;
    tree->root = insertKey(tree, tree->root, key, &found, &made);
    if (created) *created = made;
    return found;
}

int binTreePut(BinTree *tree, const void *key, Value64 value) {
    // The value is copied under the policy before the tree changes, so a copy that raises leaves
    // the tree untouched.
    bool copied = false;
    if (tree->valuePolicy.ref && value.p) {
        tree->valuePolicy.ref(&value);
        copied = true;
    }
    BinTreeNode *node = nullptr;
    int created = 0;
    TRY
        node = binTreeValidateNode(tree, &created, key);
    CATCH(EX_ANY)
        // The copy was never stored.
        if (copied && tree->valuePolicy.unref) tree->valuePolicy.unref(value.p);
        RETHROW();
    END_TRY
    if (tree->valuePolicy.unref && node->value.p) tree->valuePolicy.unref(node->value.p);
    // The old value was released just above. When the key already existed, the node keeps its
    // stored key and the key passed here is not kept.
    node->value = value;
    // Returns 1 when the key was new and 0 when an existing value was replaced.
    return created;
}

void binTreeSetValue(BinTree *tree, BinTreeNode *node, Value64 value) {
    // The new value is copied before the old one is released, so setting a node to its own string
    // copies the string while it still exists.
    if (tree->valuePolicy.ref && value.p) tree->valuePolicy.ref(&value);
    if (tree->valuePolicy.unref && node->value.p) tree->valuePolicy.unref(node->value.p);
    node->value = value;
}

static BinTreeNode *rebalanceAfterRemoval(BinTreeNode *node) {
    updateHeight(node);
    int balance = balanceOf(node);
    if (balance == 2) {
        // After a removal the left child can be balanced, with equal subtree heights, which never
        // happens after an insertion. >= sends that case to a single rotation.
        if (heightOf(node->left->left) >= heightOf(node->left->right)) return rotateRight(node);
        node->left = rotateLeft(node->left);
        return rotateRight(node);
    }
    if (balance == -2) {
        if (heightOf(node->right->right) >= heightOf(node->right->left)) return rotateLeft(node);
        node->right = rotateRight(node->right);
        return rotateLeft(node);
    }
    return node;
}

// Returns the new root of the subtree. release: count the removal and release the key
// and value (not when the key and value live on in another node).
static BinTreeNode *removeKey(BinTree *tree, BinTreeNode *node, const void *key, bool release, int *removed) {
    // A key that is not in the tree ends here with *removed still 0, and the whole path returns
    // unchanged.
    if (!node) return nullptr;
    int c = tree->keyPolicy.compare(node->key, key);
    if (c > 0) {
        node->left = removeKey(tree, node->left, key, release, removed);
    } else if (c < 0) {
        node->right = removeKey(tree, node->right, key, release, removed);
    } else {
        *removed = 1;
        // Only the top-level removal decrements count and releases. The inner removal of a
        // predecessor passes false because that key and value now live in this node.
        if (release) {
            tree->count--;
            releaseKeyValue(tree, node);
        }
        // A leaf is simply freed, and the parent's link becomes NULL.
        if (!node->left && !node->right) {
            delNode(node);
            return nullptr;
        }
        // The child's fields, height included, are copied over the node, and then the child's
        // block is freed.
        if (!node->left || !node->right) {
            // The surviving node keeps the removed node's address.
            BinTreeNode *child = node->left ? node->left : node->right;
            *node = *child;
            delNode(child);
        } else {
            // With two children, the in-order predecessor (the rightmost node of the left subtree)
            // gives its key and value to this node and is then removed without release. For
            // example, removing 5 from a node whose left subtree holds 2 and 4 takes 4.
            BinTreeNode *pred = node->left;
            while (pred->right) pred = pred->right;
            node->key = pred->key;
            node->value = pred->value;
            int dummy = 0;
            node->left = removeKey(tree, node->left, pred->key, false, &dummy);
        }
    }
    // Nothing was removed below, so heights are unchanged and the path is not rebalanced.
    if (!*removed) return node;
    return rebalanceAfterRemoval(node);
}

// Returns 1 when a node was removed and 0 when the key was absent.
int binTreeRemove(BinTree *tree, const void *key) {
    int removed = 0;
    tree->root = removeKey(tree, tree->root, key, true, &removed);
    return removed;
}

BinTreeNode *binTreeNext(BinTreeIterator *it) {
    // notEmpty 0 marks a finished iteration. A negative top marks one not yet started, and the
    // first call pushes the root.
    if (!it->notEmpty) return nullptr;
    if (it->top < 0) {
        if (!it->tree->root) {
            it->notEmpty = 0;
            return nullptr;
        }
        it->top = 0;
        it->stack[0] = BinTreeIteratorEntry{0, it->tree->root};
    }
    while (it->top >= 0) {
        BinTreeIteratorEntry *e = &it->stack[it->top];
        // Each entry's state: 0 means the left subtree is not yet entered, 1 means the left side
        // is done and the node is due, 2 means the node was returned and the right side is due,
        // and 3 means the right subtree was entered. An entry whose work is done is popped.
        switch (e->state) {
            case 0:
                if (e->node->left) {
                    e->state = 1;
                    // break leaves the switch, and the loop continues with the newly pushed entry.
                    it->stack[++it->top] = BinTreeIteratorEntry{0, e->node->left};
                    break;
                }
                [[fallthrough]];
            case 1:
                e->state = 2;
                return e->node;
            case 2:
                if (e->node->right) {
                    e->state = 3;
                    it->stack[++it->top] = BinTreeIteratorEntry{0, e->node->right};
                    break;
                }
                [[fallthrough]];
            default:
                it->top--;  // this subtree is done; its parent goes on
                break;
        }
    }
    // The stack is empty and every node has been returned, so later calls return NULL at once.
    it->notEmpty = 0;
    return nullptr;
}
