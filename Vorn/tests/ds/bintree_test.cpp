/*
 * Tests the balanced binary search tree: keys are pointer-sized words read by a key policy (signed
 * integers, raw words or copied strings), and values follow a value policy. checkAvl walks the
 * whole tree to verify search order, stored heights and the balance rule, and iterate collects
 * nodes in order through binTreeNext with a stack the caller supplies. Allocation counts prove
 * that string copies and nodes are freed on replace, remove, clear, delete and failed puts, and a
 * random run compares every result with std::map.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "Vorn/src/ds/BinTree.h"
#include "Vorn/tests/ds/TestHooks.h"

namespace {
// K stores a 32-bit number in a pointer through uint32_t, so negatives become large words, K(-3)
// being 0xFFFFFFFD; keyOf undoes it.
const void *K(int32_t n) { return reinterpret_cast<const void *>(uintptr_t(uint32_t(n))); }
int32_t keyOf(const BinTreeNode *n) { return int32_t(uint32_t(reinterpret_cast<uintptr_t>(n->key))); }

// Checks the stored heights, the balance rule and the search order; returns the height.
uint32_t checkAvl(const BinTree *tree, const BinTreeNode *n, const void *low, const void *high, uint32_t *count) {
    if (!n) return 0;
    (*count)++;
    // Each node must lie strictly between the bounds passed down: a left child inherits the node's
    // key as its upper bound, a right child as its lower bound, and null means unbounded.
    if (low) {
        EXPECT_GT(tree->keyPolicy.compare(n->key, low), 0);
    }
    if (high) {
        EXPECT_LT(tree->keyPolicy.compare(n->key, high), 0);
    }
    uint32_t l = checkAvl(tree, n->left, low, n->key, count);
    uint32_t r = checkAvl(tree, n->right, n->key, high, count);
    // The two subtree heights may differ by at most 1, and the stored height must be 1 plus the
    // taller one, so a leaf has height 1 and an empty subtree 0.
    EXPECT_LE(l > r ? l - r : r - l, 1u);
    EXPECT_EQ(n->height, 1 + std::max(l, r));
    return 1 + std::max(l, r);
}

uint32_t checkTree(const BinTree *tree) {
    uint32_t count = 0;
    uint32_t h = checkAvl(tree, tree->root, nullptr, nullptr, &count);
    // Every node reached must be counted by the tree, which catches lost or duplicated nodes.
    EXPECT_EQ(count, tree->count);
    return h;
}

// Collects nodes until binTreeNext returns null, using a stack of BIN_TREE_MAX_HEIGHT entries
// owned by this frame.
std::vector<const BinTreeNode *> iterate(BinTree *tree) {
    BinTreeIteratorEntry stack[BIN_TREE_MAX_HEIGHT];
    BinTreeIterator it{tree, -1, tree->count, stack};
    std::vector<const BinTreeNode *> nodes;
    while (BinTreeNode *n = binTreeNext(&it)) nodes.push_back(n);
    EXPECT_EQ(binTreeNext(&it), nullptr);  // stays at the end
    return nodes;
}
}  // namespace

TEST(BinTree, AscendingInsertionStaysLow) {
    BinTree tree;
    binTreeInit(&tree, &BIN_TREE_KEY_SIGNED, &BIN_TREE_VAL_REF);
    // binTreePut returns 1 for a new key and 0 for a replaced one.
    for (int32_t k = 1; k <= 1000; k++) EXPECT_EQ(binTreePut(&tree, K(k), value64I(k * 3)), 1);
    // 1000 nodes need at least height 10, since height 9 holds only 511, so ascending inserts must
    // leave the tree as compact as possible.
    EXPECT_LE(checkTree(&tree), 10u);
    std::vector<const BinTreeNode *> nodes = iterate(&tree);
    ASSERT_EQ(nodes.size(), 1000u);
    for (int32_t k = 1; k <= 1000; k++) {
        EXPECT_EQ(keyOf(nodes[k - 1]), k);
        EXPECT_EQ(nodes[k - 1]->value.i, k * 3);
    }
    binTreeUninit(&tree);
}

TEST(BinTree, Rotations) {
    struct Case {
        std::vector<int32_t> keys;
        int32_t root;
    };
    // Each case gives an insertion order and the root that balancing must produce.
    const Case cases[] = {
        {{3, 1, 2}, 2},  // left-right: double rotation
        {{1, 3, 2}, 2},  // right-left
        {{3, 2, 1}, 2},  // left-left
        {{1, 2, 3}, 2},  // right-right
        {{5, 3, 8, 1, 4, 0}, 3},
    };
    for (const Case &c : cases) {
        BinTree tree;
        binTreeInit(&tree, &BIN_TREE_KEY_SIGNED, &BIN_TREE_VAL_REF);
        for (int32_t k : c.keys) binTreePut(&tree, K(k), value64I(0));
        EXPECT_EQ(keyOf(tree.root), c.root);
        checkTree(&tree);
        binTreeUninit(&tree);
    }
}

TEST(BinTree, SignedAndUnsignedOrder) {
    BinTree tree;
    binTreeInit(&tree, &BIN_TREE_KEY_SIGNED, &BIN_TREE_VAL_REF);
    for (int32_t k : {5, -3, 0, -100, 7}) binTreePut(&tree, K(k), value64I(0));
    std::vector<int32_t> keys;
    for (const BinTreeNode *n : iterate(&tree)) keys.push_back(keyOf(n));
    EXPECT_EQ(keys, (std::vector<int32_t>{-100, -3, 0, 5, 7}));
    binTreeUninit(&tree);
    // binTreeCompareRef compares raw words, so 5 sorts before K(-3), 0xFFFFFFFD, while the signed
    // policy above put -3 first.
    EXPECT_LT(binTreeCompareRef(K(5), K(-3)), 0);  // as unsigned words
    EXPECT_EQ(binTreeCompareRef(K(5), K(5)), 0);
}

TEST(BinTree, RemovalKeepsOrderAndBalance) {
    BinTree tree;
    binTreeInit(&tree, &BIN_TREE_KEY_SIGNED, &BIN_TREE_VAL_REF);
    // Keys 1 to 15 inserted in order fill four levels exactly.
    for (int32_t k = 1; k <= 15; k++) binTreePut(&tree, K(k), value64I(k));
    // 8 is the root of a full tree and has two children.
    ASSERT_EQ(keyOf(tree.root), 8);
    EXPECT_EQ(binTreeRemove(&tree, K(8)), 1);
    EXPECT_EQ(keyOf(tree.root), 7);  // the in-order predecessor took its place
    // Removing a missing key returns 0 and changes nothing.
    EXPECT_EQ(binTreeRemove(&tree, K(8)), 0);
    checkTree(&tree);
    // A node with one child: the child moves into the removed node's storage.
    binTreeRemove(&tree, K(1));
    BinTreeNode *two = binTreeGetNode(&tree, K(2));
    ASSERT_NE(two, nullptr);
    ASSERT_EQ(two->left, nullptr);
    ASSERT_NE(two->right, nullptr);
    BinTreeNode *address = two;
    binTreeRemove(&tree, K(2));
    // After 1 is gone, 2 has only the right child 3; removing 2 moves 3 into 2's node, so the node
    // found for 3 has 2's old address.
    EXPECT_EQ(binTreeGetNode(&tree, K(3)), address);
    checkTree(&tree);
    std::vector<int32_t> keys;
    for (const BinTreeNode *n : iterate(&tree)) keys.push_back(keyOf(n));
    EXPECT_EQ(keys, (std::vector<int32_t>{3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15}));
    // Removing every remaining key must leave an empty tree that iterates to nothing.
    for (int32_t k : keys) binTreeRemove(&tree, K(k));
    EXPECT_EQ(tree.root, nullptr);
    EXPECT_EQ(tree.count, 0u);
    EXPECT_TRUE(iterate(&tree).empty());
    binTreeUninit(&tree);
}

TEST(BinTree, DefaultValueAndIteratorStart) {
    BinTree tree;
    binTreeInit(&tree, &BIN_TREE_KEY_REF, &BIN_TREE_VAL_REF);
    // An absent key reads as defaultValue, which starts at 0.
    EXPECT_EQ(binTreeGet(&tree, K(4)).i, 0);
    tree.defaultValue = value64F(1.5);
    EXPECT_EQ(binTreeGet(&tree, K(4)).f, 1.5);
    binTreePut(&tree, K(4), value64I(9));
    EXPECT_TRUE(binTreeContains(&tree, K(4)));
    int created = -1;
    // binTreeValidateNode finds or creates the node for a key and reports through created whether
    // it made one; a second call returns the same node with created 0.
    BinTreeNode *n = binTreeValidateNode(&tree, &created, K(5));
    EXPECT_EQ(created, 1);
    EXPECT_EQ(n->value.u, 0u);  // a new node's value is 0, not the default
    EXPECT_EQ(binTreeValidateNode(&tree, &created, K(5)), n);
    EXPECT_EQ(created, 0);
    // A zero non-empty word ends the iteration at once.
    BinTreeIteratorEntry stack[BIN_TREE_MAX_HEIGHT];
    BinTreeIterator it{&tree, -1, 0, stack};
    EXPECT_EQ(binTreeNext(&it), nullptr);
    binTreeUninit(&tree);
}

TEST(BinTree, StringKeysAndValuesAreOwned) {
    CountingHooks hooks;
    BinTree *tree = binTreeNew(&BIN_TREE_KEY_UNIQUE_STR, &BIN_TREE_VAL_STR);
    char key[] = "m";
    EXPECT_EQ(binTreePut(tree, key, value64P("one")), 1);
    // The tree keeps its own copy of the key, so changing the caller's buffer leaves "m" stored.
    key[0] = 'z';
    EXPECT_TRUE(binTreeContains(tree, "m"));
    EXPECT_FALSE(binTreeContains(tree, "z"));
    int64_t live = hooks.live;
    EXPECT_EQ(binTreePut(tree, "m", value64P("two")), 0);  // the old value copy goes
    EXPECT_EQ(hooks.live, live);
    EXPECT_STREQ(static_cast<const char *>(binTreeGet(tree, "m").p), "two");
    for (const char *k : {"a", "q", "c", "x", "b"}) binTreePut(tree, k, value64P(k));
    std::vector<std::string> keys;
    for (const BinTreeNode *n : iterate(tree)) keys.push_back(static_cast<const char *>(n->key));
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c", "m", "q", "x"}));
    binTreeRemove(tree, "c");
    binTreeRemove(tree, "m");  // two children: its key copy goes, the predecessor's moves in
    // Each entry costs three blocks: node, key copy and value copy; five added minus two removed
    // leaves three more entries, so 3 × 3 blocks above live.
    EXPECT_EQ(hooks.live, live + 3 * 3);
    binTreeClear(tree);
    EXPECT_EQ(tree->count, 0u);
    // A cleared tree stays usable, and binTreeDel then frees this entry along with the tree.
    binTreePut(tree, "again", value64P("v"));
    binTreeDel(tree);
    EXPECT_EQ(hooks.live, 0);
}

TEST(BinTree, FailedNodeAllocationLeavesTheTree) {
    CountingHooks hooks;
    BinTree tree;
    binTreeInit(&tree, &BIN_TREE_KEY_UNIQUE_STR, &BIN_TREE_VAL_STR);
    binTreePut(&tree, "a", value64P("1"));
    binTreePut(&tree, "b", value64P("2"));
    int64_t live = hooks.live;
    // Each failure point must free whatever the put had already allocated, so live and count stay
    // unchanged.
    for (int64_t failAt : {0, 1, 2}) {  // value copy, node, key copy
        CountingHooks::failAfter = failAt;
        Caught r = catchVorn([&] { binTreePut(&tree, "c", value64P("3")); });
        CountingHooks::failAfter = -1;
        EXPECT_EQ(r.type, EX_OUT_OF_MEMORY);
        EXPECT_EQ(tree.count, 2u);
        EXPECT_EQ(hooks.live, live);
        checkTree(&tree);
    }
    binTreeUninit(&tree);
    EXPECT_EQ(hooks.live, 0);
}

TEST(BinTree, MatchesStdMapUnderRandomOperations) {
    std::mt19937 rng(4242);
    BinTree tree;
    binTreeInit(&tree, &BIN_TREE_KEY_SIGNED, &BIN_TREE_VAL_REF);
    std::map<int32_t, int64_t> ref;
    for (int step = 0; step < 30000; step++) {
        // Keys in -1000..999 over 30000 steps repeat often, covering replacement and removal of
        // both present and absent keys.
        int32_t k = int32_t(rng() % 2000) - 1000;
        int64_t v = int64_t(rng());
        uint32_t op = rng() % 10;
        if (op < 5) {
            bool isNew = ref.find(k) == ref.end();
            EXPECT_EQ(binTreePut(&tree, K(k), value64I(v)), isNew ? 1 : 0);
            ref[k] = v;
        } else if (op < 9) {
            // binTreeRemove returns 1 if the key was present, matching the number std::map::erase
            // removed.
            EXPECT_EQ(binTreeRemove(&tree, K(k)), int(ref.erase(k)));
        } else {
            auto it = ref.find(k);
            // No defaultValue is set, so absent keys read 0.
            EXPECT_EQ(binTreeGet(&tree, K(k)).i, it == ref.end() ? 0 : it->second);
        }
        // Full structural checks every 500 steps keep the run fast while catching imbalance close
        // to the step that caused it.
        if (step % 500 == 0) checkTree(&tree);
    }
    checkTree(&tree);
    std::vector<const BinTreeNode *> nodes = iterate(&tree);
    ASSERT_EQ(nodes.size(), ref.size());
    size_t i = 0;
    for (auto &[k, v] : ref) {
        EXPECT_EQ(keyOf(nodes[i]), k);
        EXPECT_EQ(nodes[i]->value.i, v);
        i++;
    }
    binTreeUninit(&tree);
}
