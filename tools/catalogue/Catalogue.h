#pragma once
// The resource catalogue (tools/catalogue/catalogue.txt): every member of every resource
// set of the game, one line each, with what its data file needs. The data generator writes
// one file per member from it; the resource-set records are generated from it; the data
// tests check the generated tree against it.
//
// Line form:   <set> <path> [key=value | flag]...
//   set    tex, snd, font, arm, mtl, mesh or names
//   path   the member's place in its set's directory, '/'-separated names without tags or
//          extension; every directory on the way is a nested record of the set
// '#' starts a comment; blank lines are skipped. Within each record the members stand in
// ascending byte order of their names, and no name appears twice; a name is either a
// member or a nested record, never both. Keys depend on the set (see catalogue.txt).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct CatalogueMember {
    std::string set;    // "tex", "snd", ...
    std::string path;   // "icons/go"
    std::vector<std::pair<std::string, std::string>> attributes;  // in line order; a flag has an empty value
    int line = 0;

    // The value of key, or null when the line has no such key.
    const std::string *get(const char *key) const;
    bool has(const char *key) const { return get(key) != nullptr; }
    // The value of key, or fallback.
    std::string value(const char *key, const std::string &fallback = std::string()) const;
    // The last path component (the member's name) and everything before it ("" at the top).
    std::string name() const;
    std::string directory() const;
};

struct Catalogue {
    std::vector<CatalogueMember> members;  // in file order
};

// Reads and checks the file. On failure returns false with "path:line: what" in error.
bool catalogueRead(const std::string &path, Catalogue &out, std::string &error);
// The same over text already in memory (name is used in messages).
bool catalogueParse(const std::string &name, const std::string &text, Catalogue &out, std::string &error);

// The members of one set, in file order.
std::vector<const CatalogueMember *> catalogueSet(const Catalogue &catalogue, const std::string &set);
const CatalogueMember *catalogueFind(const Catalogue &catalogue, const std::string &set, const std::string &path);

// ---------------------------------------------------------------- textures

// Sprite grid of a texture: columns x rows (1 x 1 without a grid).
struct CatalogueGrid {
    uint32_t columns = 1, rows = 1;
    uint32_t count() const { return columns * rows; }
};
CatalogueGrid catalogueGrid(const CatalogueMember &texture);
// Pixel size of one sprite (0 x 0 when the line gives none, as for font pages).
void catalogueCell(const CatalogueMember &texture, uint32_t &width, uint32_t &height);
// The texture's tags, in line order ("mag.mip" -> {"mag", "mip"}).
std::vector<std::string> catalogueTags(const CatalogueMember &texture);

// ---------------------------------------------------------------- file names

// The data file of a member relative to the application directory, tags included:
//   tex    textures/icons/go.4.chv.png     (grid tag N or NxM, then the tags)
//   snd    sounds/rain.v30.wav             (volume tag)
//   font   fonts/ubuntu12.fnt
//   arm    armatures/oilDerrick.bvh
//   mtl    models/structures/cementPlant.mtl
//   mesh   models/structures/cementPlant.ovo
//   names  nameGen/british.bin
std::string catalogueFileName(const CatalogueMember &member);

// ---------------------------------------------------------------- meshes and libraries

// The materials of a library, in library order: name and texture member path.
std::vector<std::pair<std::string, std::string>> catalogueMaterials(const CatalogueMember &library);
// The library a mesh names, as a path of the mtl set ("structures/trainStation").
std::string catalogueMeshLibrary(const CatalogueMember &mesh);
// A "WxDxH" (or "WxH") size; false when malformed.
bool catalogueSize(const std::string &text, double *values, int count);
