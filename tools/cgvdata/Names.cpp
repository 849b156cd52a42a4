// The name-table builder: learns syllable chains from a word list of our own invention and
// writes them in the game's table format. Words are cut into syllables (consonants, a
// vowel group, and the first consonant of a following cluster); a syllable's state also
// records whether it starts a word, so endings stay endings. The listed words themselves
// are forbidden: every generated name is a new one. The written table is read back with
// the game's own loader and must produce names for many seeds.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/ds/PList.h"
#include "src/Markov.h"
#include "tools/cgvdata/Gen.h"
#include "tools/cgvdata/Generator.h"

static const char VORN_SRC[] = "tools/cgvdata/Names";

namespace {

bool vowel(char c) {
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y';
}

// "brackenford" -> brac, ken, ford; "boltmark" -> bolt, mark; "kettlewyn-vale" -> ket, tle, wyn-, vale.
std::vector<std::string> syllables(const std::string &word) {
    std::vector<std::string> out;
    std::string lower;
    for (char c : word) lower += char(std::tolower(static_cast<unsigned char>(c)));
    size_t partStart = 0;
    while (partStart <= lower.size()) {
        size_t dash = lower.find('-', partStart);
        std::string part = lower.substr(partStart, dash == std::string::npos ? std::string::npos : dash - partStart);
        std::vector<std::string> cut;
        std::string cur;
        size_t i = 0;
        while (i < part.size()) {
            // Onset consonants, then the vowel group.
            while (i < part.size() && !vowel(part[i])) cur += part[i++];
            while (i < part.size() && vowel(part[i])) cur += part[i++];
            size_t clusterEnd = i;
            while (clusterEnd < part.size() && !vowel(part[clusterEnd])) clusterEnd++;
            if (clusterEnd == part.size()) {
                cur += part.substr(i);
                i = part.size();
            } else {
                // A cluster between vowels: its first half ends this syllable, the rest
                // (a single consonant at least) starts the next.
                size_t k = clusterEnd - i;
                for (size_t c = 0; c < k / 2 + (k > 2 ? k % 2 : 0) && k >= 2; c++) cur += part[i++];
            }
            cut.push_back(cur);
            cur.clear();
        }
        if (!cut.empty()) {
            if (dash != std::string::npos) cut.back() += '-';
            out.insert(out.end(), cut.begin(), cut.end());
        }
        if (dash == std::string::npos) break;
        partStart = dash + 1;
    }
    return out;
}

struct ChainBuilder {
    // State 0 is the start and the end of every name (its text is empty).
    std::vector<std::string> texts{""};
    std::map<std::pair<std::string, bool>, uint32_t> ids;
    std::vector<std::map<uint32_t, uint32_t>> next{{}};

    uint32_t state(const std::string &text, bool first) {
        auto key = std::make_pair(text, first);
        auto it = ids.find(key);
        if (it != ids.end()) return it->second;
        uint32_t id = uint32_t(texts.size());
        ids[key] = id;
        texts.push_back(text);
        next.emplace_back();
        return id;
    }
    void learn(const std::vector<std::string> &parts) {
        uint32_t from = 0;
        for (size_t i = 0; i < parts.size(); i++) {
            uint32_t to = state(parts[i], i == 0);
            next[from][to]++;
            from = to;
        }
        next[from][0]++;
    }
};

std::string vornMessage() {
    char buffer[512];
    exceptionStrPrint(buffer, sizeof buffer);
    return buffer;
}

}  // namespace

void genNameTable(const CatalogueMember &table, const std::string &wordsDir, const std::string &appDir) {
    const std::string listPath = wordsDir + "/" + table.value("words") + ".txt";
    std::ifstream in(listPath);
    if (!in) throw std::runtime_error("cannot read " + listPath);
    ChainBuilder chain;
    std::vector<uint32_t> forbidden;
    std::set<uint32_t> forbiddenSet;
    std::string line;
    int words = 0;
    while (std::getline(in, line)) {
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream ws(line);
        std::string word;
        if (!(ws >> word)) continue;
        bool onlyForbidden = word[0] == '!';
        if (onlyForbidden) word = word.substr(1);
        for (char c : word)
            if (!std::isalpha(static_cast<unsigned char>(c)) && c != '-')
                throw std::runtime_error(listPath + ": bad word " + word);
        uint32_t h = markovNameHash(word.data(), word.size());
        if (forbiddenSet.insert(h).second) forbidden.push_back(h);
        if (onlyForbidden) continue;
        chain.learn(syllables(word));
        words++;
    }
    if (words < 10) throw std::runtime_error(listPath + ": too few words");

    // Flatten into the table's arrays; continuations in index order.
    uint32_t n = uint32_t(chain.texts.size());
    std::vector<const char *> texts;
    std::vector<uint32_t> counts, pairs;
    for (uint32_t i = 0; i < n; i++) {
        texts.push_back(chain.texts[i].c_str());
        counts.push_back(uint32_t(chain.next[i].size()));
        for (const auto &c : chain.next[i]) {
            pairs.push_back(c.first);
            pairs.push_back(c.second);
        }
    }

    const std::string path = appDir + "/" + catalogueFileName(table);
    genMakeParents(path);
    std::string failure;
    TRY
        OutputStream out = fileOutputStream(path.c_str());
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, &out, [](void *s) {
            auto *o = static_cast<OutputStream *>(s);
            o->close(o);
        });
        markovTableWrite(&out, n, texts.data(), counts.data(), pairs.data(), uint32_t(forbidden.size()),
                         forbidden.data());
    CATCH(EX_ANY)
        failure = vornMessage();
    END_TRY
    if (!failure.empty()) throw std::runtime_error(path + ": " + failure);

    // Read it back as the game does and make names from many seeds.
    int made = 0;
    std::set<std::string> distinct;
    TRY
        InputStream is = fileInputStream(path.c_str());
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, &is, [](void *s) {
            auto *i = static_cast<InputStream *>(s);
            i->close(i);
        });
        MarkovChain loaded;
        markovChainInit(&loaded, &is);
        ExceptionFinalizer fin2;
        TRY_FINALIZER(&fin2, 0, &loaded.d, [](void *d) { dispose(static_cast<Disposable *>(d)); });
        PList name;
        pListInit(&name, 32, 1);
        ExceptionFinalizer fin3;
        TRY_FINALIZER(&fin3, 0, &name, [](void *l) { pListUninit(static_cast<PList *>(l)); });
        for (uint64_t seed = 0; seed < 64; seed++) {
            CGVRandom random;
            cgvRandomSeed(&random, seed * 7919 + 17);
            pListClear(&name);
            if (markovChainGenerate(&loaded, &random, &name, 0, &loaded.syllables[0], 8)) {
                made++;
                distinct.insert(std::string(reinterpret_cast<char *>(name.data), name.count));
            }
        }
    CATCH(EX_ANY)
        failure = vornMessage();
    END_TRY
    if (!failure.empty()) throw std::runtime_error(path + ": " + failure);
    if (made < 60 || distinct.size() < 20)
        throw std::runtime_error(path + ": the table makes too few names (" + std::to_string(made) + ", " +
                                 std::to_string(distinct.size()) + " distinct)");
}
