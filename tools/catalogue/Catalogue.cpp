/*
 * Turns catalogue text into a list of members, one per line, and answers questions about them.
 * catalogueParse checks each line against its set's rule in RULES, checks each value with
 * checkValue, then the required keys, then walks an OrderNode tree per set to enforce byte order,
 * contiguous records and unique names. crossCheck runs only once every line is read, so members
 * may refer to members that come later in the file. The accessors below re-read the stored
 * attribute strings, and they assume those strings already passed these checks.
 */
#include "tools/catalogue/Catalogue.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace {

// One row per set: the keys a line may carry and the keys it must carry, each a space-separated
// list. A required key must also be listed in keys, because an unlisted key is refused before the
// required keys are checked.
struct SetRule {
    const char *set;
    const char *keys;      // allowed keys, space separated
    const char *required;  // required keys, space separated
};

const SetRule RULES[] = {
    {"tex", "grid tags cell look", "look"},
    {"snd", "loop vol voice", "voice"},
    {"font", "pages px ttf", "pages px ttf"},
    {"arm", "frames bones", "frames"},
    {"mtl", "mats", "mats"},
    {"mesh", "lib look size frame", "lib look size"},
    {"names", "words", "words"},
};

// A linear scan; any set not in RULES gives null, and the parser rejects that line.
const SetRule *ruleOf(const std::string &set) {
    for (const SetRule &r : RULES)
        if (set == r.set) return &r;
    return nullptr;
}

// Matches whole words only, so "vo" does not match "vol".
bool listHas(const char *list, const std::string &word) {
    std::istringstream s(list);
    std::string w;
    while (s >> w)
        if (w == word) return true;
    return false;
}

// Letter or underscore first, then letters, digits or underscores: "_a1" passes, "2d" and "a-b"
// fail. The cast keeps bytes above 0x7F in the range the <cctype> functions accept.
bool identifier(const std::string &s) {
    if (s.empty()) return false;
    if (!(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

// Keeps empty pieces: "a..b" split on '.' gives {"a", "", "b"} and "" gives {""}. That is why
// callers can catch empty path components and tags.
std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return out;
}

// A decimal number in [lo, hi]; false for anything else.
bool number(const std::string &s, uint32_t lo, uint32_t hi, uint32_t &out) {
    // Nine digits at most keeps v*10 from overflowing: 999999999 fits in uint32_t.
    if (s.empty() || s.size() > 9) return false;
    uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint32_t(c - '0');
    }
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

// "AxB" needs both halves in range. When there is no 'x' and the second is optional, "4" gives
// a=4, b=1. On failure a or b may already be overwritten.
bool pair(const std::string &s, uint32_t lo, uint32_t hi, uint32_t &a, uint32_t &b, bool secondOptional) {
    size_t x = s.find('x');
    if (x == std::string::npos) {
        if (!secondOptional) return false;
        b = 1;
        return number(s, lo, hi, a);
    }
    return number(s.substr(0, x), lo, hi, a) && number(s.substr(x + 1), lo, hi, b);
}

// One record of a set while the order is checked: its children in insertion order.
struct OrderNode {
    // Child nodes for names at this level that are records.
    std::map<std::string, std::unique_ptr<OrderNode>> records;
    // Every name seen at this level, so a repeat can be told from a new name.
    std::map<std::string, bool> names;  // name -> is a record
    // The most recent name at this level, used for both the order check and the contiguity check.
    std::string last;
};

}  // namespace

// ---------------------------------------------------------------- member

const std::string *CatalogueMember::get(const char *key) const {
    // Returns the first match; the parser refuses a repeated key, so there is never a second one.
    for (const auto &a : attributes)
        if (a.first == key) return &a.second;
    return nullptr;
}

std::string CatalogueMember::value(const char *key, const std::string &fallback) const {
    const std::string *v = get(key);
    return v ? *v : fallback;
}

// "icons/go" gives "go"; a path without '/' is its own name.
std::string CatalogueMember::name() const {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "icons/go" gives "icons"; a top-level path gives "".
std::string CatalogueMember::directory() const {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// ---------------------------------------------------------------- reading

static std::string checkValue(const CatalogueMember &m, const std::string &key, const std::string &value) {
    // Returns "" when the value is fine, otherwise the message. Keys this function does not
    // mention are accepted as long as they are non-empty.
    uint32_t a, b;
    double size[3];
    // A bare "loop" or "loop=" passes; any text after '=' is refused.
    if (key == "loop") return value.empty() ? "" : "loop is a flag";
    if (value.empty()) return "missing value for " + key;
    if (key == "grid") {
        // "4" means 4x1. "1" and "1x1" are refused by a*b < 2. Both factors are at most 64, so the
        // product cannot overflow.
        if (!pair(value, 1, 64, a, b, true) || a * b < 2) return "bad grid " + value;
    } else if (key == "cell") {
        if (!pair(value, 1, 4096, a, b, false)) return "bad cell size " + value;
    } else if (key == "tags") {
        for (const std::string &t : split(value, '.')) {
            if (t.empty()) return "empty tag in " + value;
            bool digits = true;
            for (char c : t) {
                if (!std::isalnum(static_cast<unsigned char>(c))) return "bad tag " + t;
                if (!std::isdigit(static_cast<unsigned char>(c))) digits = false;
            }
            // An all-digit tag would read like the grid number that catalogueFileName puts before
            // the tags.
            if (digits) return "a sprite grid belongs in grid=, not in the tags: " + t;
        }
    } else if (key == "vol") {
        if (!number(value, 0, 1000, a)) return "bad volume " + value;
    } else if (key == "pages") {
        if (!number(value, 1, 255, a)) return "bad page count " + value;
    } else if (key == "px") {
        if (!number(value, 4, 128, a)) return "bad pixel size " + value;
    } else if (key == "frames") {
        if (!number(value, 1, 100000, a)) return "bad frame count " + value;
    } else if (key == "frame") {
        if (!number(value, 0, 100000, a)) return "bad frame " + value;
    } else if (key == "size") {
        if (!catalogueSize(value, size, 3)) return "bad size " + value;
    } else if (key == "lib") {
        // At least one character before ".mtl". Each directory and the base name must be
        // identifiers, as in "structures/cementPlant.mtl".
        if (value.size() < 5 || value.compare(value.size() - 4, 4, ".mtl") != 0) return "lib must name a .mtl file";
        if (value[0] == '/') return "lib must be relative";
        for (const std::string &c : split(value.substr(0, value.size() - 4), '/'))
            if (!identifier(c)) return "bad lib path " + value;
    } else if (key == "mats") {
        // Each comma-separated entry needs a non-empty name and texture around its first colon.
        // Only the texture part is checked component by component.
        for (const std::string &entry : split(value, ',')) {
            size_t colon = entry.find(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == entry.size())
                return "material entries are name:texture, got " + entry;
            for (const std::string &c : split(entry.substr(colon + 1), '/'))
                if (!identifier(c)) return "bad texture path in " + entry;
        }
    }
    (void)m;
    return "";
}

// What one line cannot check: links between the sets.
static bool crossCheck(const std::string &name, const Catalogue &c, std::string &error) {
    // Reports the line of the member at fault, not the last line read.
    auto fail = [&](const CatalogueMember &m, const std::string &what) {
        error = name + ":" + std::to_string(m.line) + ": " + what;
        return false;
    };
    // Both maps are built first, so a reference may point forward or backward in the file.
    std::map<std::string, const CatalogueMember *> textures, libraries;
    for (const CatalogueMember &m : c.members) {
        if (m.set == "tex") textures[m.path] = &m;
        if (m.set == "mtl") libraries[m.path] = &m;
    }
    std::map<std::string, int> pagesClaimed;
    for (const CatalogueMember &m : c.members) {
        if (m.set == "mtl") {
            std::map<std::string, int> names;
            for (const auto &mat : catalogueMaterials(m)) {
                // The post-increment yields the old count, so the second occurrence of a name
                // fails.
                if (names[mat.first]++) return fail(m, "material " + mat.first + " given twice");
                if (!textures.count(mat.second)) return fail(m, "material " + mat.first + " names no texture: " + mat.second);
            }
        } else if (m.set == "mesh") {
            // Resolved against the mesh's own directory, so only a library in the same directory
            // can match.
            std::string lib = catalogueMeshLibrary(m);
            if (!libraries.count(lib)) return fail(m, "mesh " + m.path + " names no library: " + lib);
        } else if (m.set == "font") {
            // A font with pages=K needs textures fonts/<path>_1 to fonts/<path>_K, none of which
            // may carry a grid or tags; each page found is counted.
            if (m.directory() != "") return fail(m, "fonts have no sub-directories");
            uint32_t pages = 0;
            number(m.value("pages"), 1, 255, pages);
            for (uint32_t k = 1; k <= pages; k++) {
                std::string page = "fonts/" + m.path + "_" + std::to_string(k);
                auto t = textures.find(page);
                if (t == textures.end()) return fail(m, "font " + m.path + " has no page texture " + page);
                if (t->second->has("grid") || t->second->has("tags"))
                    return fail(*t->second, "font pages carry no grid and no tags");
                pagesClaimed[page]++;
            }
        } else if (m.set == "tex") {
            // Font pages are exempt from the cell size; every other texture needs cell=.
            if (m.path.compare(0, 6, "fonts/") == 0) continue;
            uint32_t w, h;
            catalogueCell(m, w, h);
            if (!w) return fail(m, "texture " + m.path + " needs a cell size");
        }
    }
    // Every texture under fonts/ must have been claimed exactly once, so an orphaned page fails.
    for (const auto &t : textures)
        if (t.first.compare(0, 6, "fonts/") == 0 && pagesClaimed[t.first] != 1)
            return fail(*t.second, "font page " + t.first + " belongs to no font");
    return true;
}

bool catalogueParse(const std::string &name, const std::string &text, Catalogue &out, std::string &error) {
    // Cleared first; on failure out keeps the members of the lines before the failing one.
    out.members.clear();
    std::map<std::string, OrderNode> roots;  // per set
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    auto fail = [&](const std::string &what) {
        error = name + ":" + std::to_string(lineNo) + ": " + what;
        return false;
    };
    while (std::getline(in, raw)) {
        lineNo++;
        // Everything after '#' is dropped, so no value can contain '#'.
        size_t hash = raw.find('#');
        if (hash != std::string::npos) raw.resize(hash);
        std::istringstream words(raw);
        CatalogueMember m;
        // Blank and comment-only lines are skipped but still counted, so reported line numbers
        // match the file.
        if (!(words >> m.set)) continue;
        m.line = lineNo;
        const SetRule *rule = ruleOf(m.set);
        if (!rule) return fail("unknown set " + m.set);
        if (!(words >> m.path)) return fail("missing path");
        std::vector<std::string> comps = split(m.path, '/');
        for (const std::string &c : comps)
            if (!identifier(c)) return fail("bad member path " + m.path);
        std::string word;
        while (words >> word) {
            // A word without '=' becomes a flag: "loop" gives key "loop" with an empty value.
            size_t eq = word.find('=');
            std::string key = word.substr(0, eq);
            std::string value = eq == std::string::npos ? std::string() : word.substr(eq + 1);
            if (!listHas(rule->keys, key)) return fail("unknown key " + key + " for " + m.set);
            if (m.get(key.c_str())) return fail("key " + key + " given twice");
            std::string bad = checkValue(m, key, value);
            if (!bad.empty()) return fail(bad);
            m.attributes.emplace_back(key, value);
        }
        {
            std::istringstream req(rule->required);
            while (req >> word)
                if (!m.get(word.c_str())) return fail("missing " + word + " for " + m.path);
        }
        // Member order: byte order within every record, records contiguous, no duplicates.
        OrderNode *node = &roots[m.set];
        for (size_t i = 0; i < comps.size(); i++) {
            const std::string &c = comps[i];
            bool isRecord = i + 1 < comps.size();
            auto seen = node->names.find(c);
            if (seen != node->names.end()) {
                // A name seen before may appear again only as a record that was already a record;
                // a repeated member, or a clash between a member and a record, fails.
                if (!isRecord || !seen->second) return fail("duplicate member " + m.path);
                if (node->last != c) return fail("record " + c + " is not contiguous at " + m.path);
            } else {
                if (!node->last.empty() && !(node->last < c))
                    return fail("member " + m.path + " is out of byte order (after " + node->last + ")");
                node->names[c] = isRecord;
                node->last = c;
                if (isRecord) node->records[c] = std::make_unique<OrderNode>();
            }
            // Descends so the next component is checked inside this record.
            if (isRecord) node = node->records[c].get();
        }
        out.members.push_back(std::move(m));
    }
    // Runs only when every line has parsed.
    return crossCheck(name, out, error);
}

bool catalogueRead(const std::string &path, Catalogue &out, std::string &error) {
    // Binary mode hands the bytes over unchanged; a '\r' left at a line's end is whitespace to the
    // >> extraction.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open";
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    return catalogueParse(path, s.str(), out, error);
}

// The pointers stay valid only while catalogue.members is not changed.
std::vector<const CatalogueMember *> catalogueSet(const Catalogue &catalogue, const std::string &set) {
    std::vector<const CatalogueMember *> out;
    for (const CatalogueMember &m : catalogue.members)
        if (m.set == set) out.push_back(&m);
    return out;
}

const CatalogueMember *catalogueFind(const Catalogue &catalogue, const std::string &set, const std::string &path) {
    for (const CatalogueMember &m : catalogue.members)
        if (m.set == set && m.path == path) return &m;
    return nullptr;
}

// ---------------------------------------------------------------- textures

CatalogueGrid catalogueGrid(const CatalogueMember &texture) {
    CatalogueGrid g;
    const std::string *v = texture.get("grid");
    // Without grid= the result stays 1x1.
    if (v) pair(*v, 1, 64, g.columns, g.rows, true);
    return g;
}

void catalogueCell(const CatalogueMember &texture, uint32_t &width, uint32_t &height) {
    width = height = 0;
    const std::string *v = texture.get("cell");
    // Reset because pair may have written width before the height failed.
    if (v && !pair(*v, 1, 4096, width, height, false)) width = height = 0;
}

std::vector<std::string> catalogueTags(const CatalogueMember &texture) {
    const std::string *v = texture.get("tags");
    if (!v) return {};
    return split(*v, '.');
}

// ---------------------------------------------------------------- file names

std::string catalogueFileName(const CatalogueMember &m) {
    if (m.set == "tex") {
        std::string name = "textures/" + m.path;
        if (const std::string *g = m.get("grid")) {
            CatalogueGrid grid = catalogueGrid(m);
            // A single-row grid is written as its column count: "4" or "4x1" gives ".4", while
            // "4x2" is copied as written.
            name += "." + (grid.rows == 1 ? std::to_string(grid.columns) : *g);
        }
        // Tags are copied as written, dots included: "mag.mip" adds ".mag.mip".
        if (const std::string *t = m.get("tags")) name += "." + *t;
        return name + ".png";
    }
    if (m.set == "snd") {
        std::string name = "sounds/" + m.path;
        // "vol=30" gives "sounds/rain.v30.wav".
        if (const std::string *v = m.get("vol")) name += ".v" + *v;
        return name + ".wav";
    }
    if (m.set == "font") return "fonts/" + m.path + ".fnt";
    if (m.set == "arm") return "armatures/" + m.path + ".bvh";
    if (m.set == "mtl") return "models/" + m.path + ".mtl";
    if (m.set == "mesh") return "models/" + m.path + ".ovo";
    if (m.set == "names") return "nameGen/" + m.path + ".bin";
    // Only for sets outside RULES, which the parser never lets through.
    return std::string();
}

// ---------------------------------------------------------------- meshes and libraries

std::vector<std::pair<std::string, std::string>> catalogueMaterials(const CatalogueMember &library) {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string *v = library.get("mats");
    if (!v) return out;
    for (const std::string &entry : split(*v, ',')) {
        size_t colon = entry.find(':');
        // An entry without a colon is skipped; the parser already refuses those.
        if (colon == std::string::npos) continue;
        out.emplace_back(entry.substr(0, colon), entry.substr(colon + 1));
    }
    return out;
}

std::string catalogueMeshLibrary(const CatalogueMember &mesh) {
    std::string lib = mesh.value("lib");
    // Drops the last four characters without checking that they are ".mtl"; a value shorter than
    // four characters gives "".
    if (lib.size() < 4) return std::string();
    lib.resize(lib.size() - 4);
    std::string dir = mesh.directory();
    return dir.empty() ? lib : dir + "/" + lib;
}

bool catalogueSize(const std::string &text, double *values, int count) {
    // The number of 'x'-separated parts must equal count. Each part must be a whole strtod number
    // in (0, 1000]: "2x3x1.5" gives {2, 3, 1.5}. "2x0x1" fails, and so does a NaN, because !(v >
    // 0) holds for it.
    std::vector<std::string> parts = split(text, 'x');
    if (int(parts.size()) != count) return false;
    for (int i = 0; i < count; i++) {
        const char *s = parts[i].c_str();
        char *end = nullptr;
        if (!*s) return false;
        values[i] = std::strtod(s, &end);
        if (*end || !(values[i] > 0) || values[i] > 1000) return false;
    }
    return true;
}
