// The catalogue reader: what it refuses, and the file names it gives members.
#include <gtest/gtest.h>

#include <string>

#include "tools/catalogue/Catalogue.h"

namespace {

// BASE parses cleanly, and each refusal case appends one line to it, so the error found comes from
// that line alone. The font f has pages=1 and its page is fonts/f_1. The mesh things/box has
// lib=box.mtl, which resolves to the mtl member things/box.
const char *BASE =
    "tex fonts/f_1 look=font\n"
    "tex icons/go grid=4 tags=chv cell=32x32 look=icon\n"
    "tex icons/menu grid=3x2 cell=16x16 look=icon\n"
    "tex wall tags=mag.mip cell=64x64 look=model\n"
    "snd rain loop vol=30 voice=noise\n"
    "font f pages=1 px=12 ttf=A.ttf\n"
    "mtl things/box mats=side:wall,top:wall\n"
    "mesh things/box lib=box.mtl look=crate size=1x1x1\n"
    "names british words=place\n";

// Gives an empty string when the text parses and the parser's message otherwise, so a case can
// search the message for a phrase.
std::string parseError(const std::string &text) {
    Catalogue c;
    std::string error;
    if (catalogueParse("t", text, c, error)) return "";
    return error;
}

}  // namespace

// File names are built from the member's set, its path, its grid and tags, then an extension. go
// has grid=4 and tags=chv, so its file is go.4.chv.png. menu has grid=3x2 and no tags, so its file
// is menu.3x2.png. fonts/f_1 has neither, so its file is plain .png. A sound's vol=30 becomes
// .v30.wav.
TEST(Catalogue, ReadsMembersAndNamesTheirFiles) {
    Catalogue c;
    std::string error;
    ASSERT_TRUE(catalogueParse("t", BASE, c, error)) << error;
    ASSERT_EQ(c.members.size(), 9u);
    const CatalogueMember *go = catalogueFind(c, "tex", "icons/go");
    ASSERT_NE(go, nullptr);
    // grid=4 is a count of four sprites, where grid=3x2 gives columns and rows.
    EXPECT_EQ(catalogueGrid(*go).count(), 4u);
    EXPECT_EQ(catalogueFileName(*go), "textures/icons/go.4.chv.png");
    EXPECT_EQ(catalogueFileName(*catalogueFind(c, "tex", "icons/menu")), "textures/icons/menu.3x2.png");
    EXPECT_EQ(catalogueFileName(*catalogueFind(c, "tex", "fonts/f_1")), "textures/fonts/f_1.png");
    EXPECT_EQ(catalogueFileName(*catalogueFind(c, "snd", "rain")), "sounds/rain.v30.wav");
    EXPECT_EQ(catalogueFileName(*catalogueFind(c, "font", "f")), "fonts/f.fnt");
    const CatalogueMember *mesh = catalogueFind(c, "mesh", "things/box");
    // box.mtl is resolved against the mesh's own path, giving the mtl member things/box.
    EXPECT_EQ(catalogueMeshLibrary(*mesh), "things/box");
    EXPECT_EQ(catalogueFileName(*mesh), "models/things/box.ovo");
    EXPECT_EQ(catalogueMaterials(*catalogueFind(c, "mtl", "things/box")).size(), 2u);
    // A bare word such as loop is a flag with no value, tested with has() rather than value().
    EXPECT_TRUE(catalogueFind(c, "snd", "rain")->has("loop"));
}

// Each case appends its extra line to BASE and expects its message to contain the given phrase.
// "Alarm" after "bell" breaks byte order because uppercase letters sort before lowercase ones.
// "tex icons" clashes with the icons/ members. A font with pages=2 needs fonts/g_1, since pages
// are numbered from 1.
TEST(Catalogue, RefusesWhatWouldMakeABadDataTree) {
    std::string base = BASE;
    struct Case {
        const char *what, *extra, *message;
    } cases[] = {
        {"unknown set", "pic x look=icon\n", "unknown set"},
        {"unknown key", "snd bell voice=bell pitch=3\n", "unknown key pitch"},
        {"missing key", "snd bell\n", "missing voice"},
        {"byte order", "snd bell voice=bell\nsnd Alarm voice=bell\n", "out of byte order"},
        {"duplicate", "snd rain voice=noise\n", "duplicate member"},
        {"record and member", "tex icons look=icon cell=8x8\n", "duplicate member"},
        {"grid of one", "tex z grid=1 cell=8x8 look=icon\n", "bad grid"},
        {"grid in the tags", "tex z tags=4.chv cell=8x8 look=icon\n", "a sprite grid belongs in grid="},
        {"bad name", "tex z-1 cell=8x8 look=icon\n", "bad member path"},
        {"parent link", "mesh things/zz lib=../box.mtl look=crate size=1x1x1\n", "bad lib path"},
        {"library missing", "mesh things/zz lib=zz.mtl look=crate size=1x1x1\n", "names no library"},
        {"texture missing", "mtl zz mats=a:nowhere\n", "names no texture"},
        {"page missing", "font g pages=2 px=12 ttf=A.ttf\n", "has no page texture fonts/g_1"},
        {"no cell size", "tex z look=icon\n", "needs a cell size"},
        {"bad volume", "snd zz vol=loud voice=bell\n", "bad volume"},
    };
    // Each case parses its own copy, so one case's line never affects another case.
    for (const Case &c : cases) {
        std::string error = parseError(base + c.extra);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
    // A font page that no font claims.
    std::string orphan = "tex fonts/f_1 look=font\ntex fonts/h_1 look=font\n" + base.substr(base.find('\n') + 1);
    EXPECT_NE(parseError(orphan).find("belongs to no font"), std::string::npos) << parseError(orphan);
    // Comment lines and blank lines are skipped by the reader and cause no error.
    EXPECT_EQ(parseError(base + "# a comment\n\n"), "");
}
