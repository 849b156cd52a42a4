/*
 * Reads, checks, writes and samples the syllable tables that generate names. A table has three
 * tagged sections: the syllable texts, each syllable's weighted continuations given by index, and
 * the hashes of forbidden names. markovChainInit reads them into a MarkovChain, refuses counts the
 * stream cannot hold, and uses checkReachable to ensure generation never draws from an empty set;
 * markovChainWrite and markovTableWrite emit the same layout. markovChainGenerate walks the chain,
 * appending texts to a byte list and backtracking through alternatives until an empty syllable
 * ends a name whose markovNameHash is not forbidden.
 */
#include "src/Markov.h"

#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVIO.h"

static const char VORN_SRC[] = "src/Markov";

// Case-insensitive for ASCII letters: A to Z count as their lowercase. Other bytes are
// sign-extended, so bytes from 0x80 up add values near 2^32. Example "Ab": 7 * 31 + 97 = 314, then
// 314 * 31 + 98 = 9832, the same as "ab".
uint32_t markovNameHash(const char *name, size_t length) {
    uint32_t h = 7;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        uint32_t v = (c >= 'A' && c <= 'Z') ? uint32_t(c) + 32 : uint32_t(int32_t(int8_t(c)));
        h = h * 31u + v;
    }
    return h;
}

// Frees each syllable's text and continuation array, then the syllable array, and uninitialises
// the forbidden map; syllableCount goes to 0.
void mcDispose(Disposable *d) {
    auto *chain = reinterpret_cast<MarkovChain *>(d);
    if (chain->syllables) {
        for (uint32_t i = 0; i < chain->syllableCount; i++) {
            OFREE(chain->syllables[i].text);
            OFREE(chain->syllables[i].continuations);
        }
        OFREE(chain->syllables);
        chain->syllables = nullptr;
    }
    chain->syllableCount = 0;
    lhMapUninit(&chain->forbidden);
}

static void disposeChain(void *chain) { dispose(static_cast<Disposable *>(chain)); }
static void freeBlock(void *block) { OFREE(block); }

// Every syllable that generation can draw from must have a continuation of positive
// weight: syllable 0, and each syllable with text that some continuation leads to from
// there. A table that breaks this would make generation pick from an empty set.
static void checkReachable(MarkovChain *chain) {
    // Depth-first search from syllable 0 with an explicit stack. Each index is pushed at most
    // once, so n slots are enough.
    uint32_t n = chain->syllableCount;
    if (n == 0) THROW(EX_BAD_DATA, "Name table without syllables");
    auto *seen = static_cast<uint8_t *>(OCALLOC(n));
    auto *stack = static_cast<uint32_t *>(OMALLOC(size_t(n) * sizeof(uint32_t)));
    TRY
        ExceptionFinalizer f1, f2;
        TRY_FINALIZER(&f1, 0, seen, freeBlock);
        TRY_FINALIZER(&f2, 0, stack, freeBlock);
        uint32_t top = 0;
        seen[0] = 1;
        stack[top++] = 0;
        while (top) {
            MarkovSyllable *s = &chain->syllables[stack[--top]];
            // Syllable 0 is checked too, even when its text is empty.
            if (s->totalWeight == 0)
                THROW(EX_BAD_DATA, "Syllable \"%s\" (%u) has no continuation of positive weight", s->text,
                      uint32_t(s - chain->syllables));
            for (uint32_t k = 0; k < s->continuationCount; k++) {
                MarkovSyllable *next = s->continuations[k].next;
                uint32_t index = uint32_t(next - chain->syllables);
                // A syllable with empty text ends the name: nothing is drawn from it.
                if (seen[index] || next->text[0] == 0) continue;
                seen[index] = 1;
                stack[top++] = index;
            }
        }
    END_TRY_NO_CATCH
}

void markovChainInit(MarkovChain *chain, InputStream *stream) {
    // Zeroed first, so anything not yet read holds null pointers and zero counts.
    std::memset(chain, 0, sizeof *chain);
    disposableInitL(__func__, VORN_SRC, __LINE__, &chain->d, mcDispose);
    TRY
        ExceptionFinalizer fin;
        // Under EX_RECOVERABLE the finalizer hands the partly read chain to disposeChain.
        TRY_FINALIZER(&fin, EX_RECOVERABLE, chain, disposeChain);

        uint32_t tag = cgvIOReadU(stream);
        if (tag != MARKOV_TAG_SYLL) THROW(EX_BAD_DATA, "Expected %#x, got %#x", MARKOV_TAG_SYLL, tag);
        uint32_t n = cgvIOReadU(stream);
        // Each syllable takes at least the four bytes of its text length: a count
        // the rest of the stream cannot hold ends the table early, before any allocation.
        if (uint64_t(n) * 4 > stream->remaining) THROW(EX_END_OF_BUFFER, "Unexpected end of stream");
        // At least one element is allocated, even for a count of 0.
        chain->syllables = static_cast<MarkovSyllable *>(OCALLOC(size_t(n ? n : 1) * sizeof(MarkovSyllable)));
        // The count is set before the texts are read, so mcDispose covers all n slots, whether
        // read or not.
        chain->syllableCount = n;
        for (uint32_t i = 0; i < n; i++) {
            TRY
                chain->syllables[i].text = cgvIOReadStr(stream);
            // Running out of bytes inside a text becomes EX_IO naming the syllable, such as
            // "syllable 3/10".
            CATCH(EX_END_OF_BUFFER)
                THROW_CAUSED(EX_IO, "End of stream reading syllable %u/%u", i, n);
            END_TRY
        }

        tag = cgvIOReadU(stream);
        if (tag != MARKOV_TAG_CONT) THROW(EX_BAD_DATA, "Expected %#x, got %#x", MARKOV_TAG_CONT, tag);
        for (uint32_t i = 0; i < n; i++) {
            MarkovSyllable *s = &chain->syllables[i];
            s->totalWeight = 0;
            uint32_t k = cgvIOReadU(stream);
            // Each continuation is two 32-bit words, index then weight, so each needs at least 8
            // bytes.
            if (uint64_t(k) * 8 > stream->remaining) THROW(EX_END_OF_BUFFER, "Unexpected end of stream");
            s->continuations = static_cast<MarkovContinuation *>(OCALLOC(size_t(k ? k : 1) * sizeof(MarkovContinuation)));
            s->continuationCount = k;
            uint64_t total = 0;
            for (uint32_t j = 0; j < k; j++) {
                uint32_t index = cgvIOReadU(stream);
                // Targets are checked before they become pointers into the table.
                if (index >= n)
                    THROW(EX_BAD_DATA, "Continuation syllable index for \"%s\" out of bounds (%u / %u)", s->text,
                          index, n);
                s->continuations[j].next = &chain->syllables[index];
                s->continuations[j].weight = cgvIOReadU(stream);
                total += s->continuations[j].weight;
                // The running sum is 64-bit, so a total above 2^32 - 1 is caught; this keeps
                // totalWeight exact for the draw in markovChainGenerate.
                if (total > UINT32_MAX) THROW(EX_BAD_DATA, "Continuation weights of \"%s\" exceed 32 bits", s->text);
            }
            s->totalWeight = uint32_t(total);
        }

        tag = cgvIOReadU(stream);
        if (tag != MARKOV_TAG_FORB) THROW(EX_BAD_DATA, "Expected %#x, got %#x", MARKOV_TAG_FORB, tag);
        uint32_t m = cgvIOReadU(stream);
        if (uint64_t(m) * 4 > stream->remaining) THROW(EX_END_OF_BUFFER, "Unexpected end of stream");
        // Forbidden hashes are the keys themselves, cast to pointers, each with value 0; the map
        // is sized for m entries.
        lhMapInit(&chain->forbidden, m ? m : 1, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
        for (uint32_t i = 0; i < m; i++) {
            uint32_t hash = cgvIOReadU(stream);
            Value64 none;
            none.u = 0;
            lhMapPut(&chain->forbidden, reinterpret_cast<const void *>(uintptr_t(hash)), none);
        }

        // Reachability is checked last, once every continuation points into the table.
        checkReachable(chain);
    END_TRY_NO_CATCH
}

bool markovChainGenerate(MarkovChain *chain, CGVRandom *random, PList *out, uint32_t start, MarkovSyllable *from,
                         uint32_t depth) {
    // depth bounds the number of syllables in one name; at 0 the branch fails.
    if (depth == 0) return false;
    // One draw per level, always; a syllable without weight (refused at load for every
    // reachable one) draws 0 and tries its continuations in order.
    uint32_t r = cgvRandomBelow(random, from->totalWeight);
    uint32_t count = from->continuationCount;
    if (count == 0) return false;
    uint32_t i = 0;
    uint64_t sum = 0;
    // Picks the first continuation whose running weight passes r. With weights 2, 0 and 3 (total
    // 5), r = 1 picks 0 and r = 3 picks 2. The draw never picks a zero weight; only the retries
    // below reach it.
    for (uint32_t k = 0; k < count; k++) {
        sum += from->continuations[k].weight;
        if (sum > r) {
            i = k;
            break;
        }
    }
    uint32_t length0 = out->count;
    // Only the bytes from start on form the name that is hashed; a start past the end is moved to
    // the end.
    if (start > length0) start = length0;
    size_t fromLength = std::strlen(from->text);
    // A syllable opens a word when the one before it is empty or ends in a hyphen, and its first
    // lowercase letter is then capitalised: "ka" after "-" gives "Ka".
    bool capital = fromLength == 0 || from->text[fromLength - 1] == '-';
    // Tries each continuation once, cycling on from the drawn one. After a failed try, everything
    // appended at this level is removed, restoring out to length0.
    for (uint32_t attempt = 0; attempt < count; attempt++) {
        MarkovSyllable *s = from->continuations[i].next;
        if (s->text[0]) {
            size_t len = std::strlen(s->text);
            if (len > UINT32_MAX - out->count) THROW(EX_BAD_DATA, "Generated name too long");
            char first = s->text[0];
            if (capital && first >= 'a' && first <= 'z') first = char(first - 'a' + 'A');
            pListAddV(out, 1, &first);
            if (len > 1) pListAddV(out, uint32_t(len - 1), s->text + 1);
            // A name the deeper level produced was checked there, and out has not changed since.
            if (markovChainGenerate(chain, random, out, start, s, depth - 1)) return true;
        } else {
            // An empty syllable ends the name, which is accepted unless its hash is in the
            // forbidden set.
            uint32_t hash = markovNameHash(reinterpret_cast<const char *>(out->data) + start, out->count - start);
            if (!lhMapContains(&chain->forbidden, reinterpret_cast<const void *>(uintptr_t(hash)))) return true;
        }
        if (out->count > length0) pListRemoveN(out, length0, out->count - length0);
        i = (i + 1) % count;
    }
    return false;
}

// Writes a table from flat arrays in the layout markovChainInit reads. counts[i] is syllable i's
// number of continuations, and pairs holds (index, weight) for every continuation of every
// syllable in one run, so it needs twice the sum of counts entries.
void markovTableWrite(OutputStream *stream, uint32_t n, const char *const *texts, const uint32_t *counts,
                      const uint32_t *pairs, uint32_t m, const uint32_t *hashes) {
    cgvIOWriteU(stream, MARKOV_TAG_SYLL);
    cgvIOWriteU(stream, n);
    for (uint32_t i = 0; i < n; i++) cgvIOWriteStr(stream, texts[i]);
    cgvIOWriteU(stream, MARKOV_TAG_CONT);
    size_t p = 0;
    for (uint32_t i = 0; i < n; i++) {
        cgvIOWriteU(stream, counts[i]);
        for (uint32_t k = 0; k < counts[i]; k++, p++) {
            cgvIOWriteU(stream, pairs[2 * p]);
            cgvIOWriteU(stream, pairs[2 * p + 1]);
        }
    }
    cgvIOWriteU(stream, MARKOV_TAG_FORB);
    cgvIOWriteU(stream, m);
    for (uint32_t i = 0; i < m; i++) cgvIOWriteU(stream, hashes[i]);
}

// Writes the chain back in the same layout: continuation targets go out as indices, and forbidden
// hashes in the map's list order.
void markovChainWrite(const MarkovChain *chain, OutputStream *stream) {
    cgvIOWriteU(stream, MARKOV_TAG_SYLL);
    cgvIOWriteU(stream, chain->syllableCount);
    for (uint32_t i = 0; i < chain->syllableCount; i++) cgvIOWriteStr(stream, chain->syllables[i].text);
    cgvIOWriteU(stream, MARKOV_TAG_CONT);
    for (uint32_t i = 0; i < chain->syllableCount; i++) {
        const MarkovSyllable *s = &chain->syllables[i];
        cgvIOWriteU(stream, s->continuationCount);
        for (uint32_t k = 0; k < s->continuationCount; k++) {
            cgvIOWriteU(stream, uint32_t(s->continuations[k].next - chain->syllables));
            cgvIOWriteU(stream, s->continuations[k].weight);
        }
    }
    cgvIOWriteU(stream, MARKOV_TAG_FORB);
    cgvIOWriteU(stream, chain->forbidden.count);
    for (const LHMapEntry *e = chain->forbidden.first; e; e = e->next)
        cgvIOWriteU(stream, uint32_t(reinterpret_cast<uintptr_t>(e->key)));
}
