// The table generator: the checked-in tables are current, a stale table is found and
// refreshed, identifiers are numbered across modules, the registry order is the listed one,
// and bad annotations are reported with their place.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Result of one generator run: status is the exit code, or -1 when the process could not be
// started or did not exit normally; output holds stdout and stderr interleaved as the generator
// wrote them.
struct GenResult {
    int status;
    std::string output;
};

// Runs the KIVGEN_EXE executable through the shell with args appended unquoted, so words are split
// by the shell; 2>&1 folds error messages into the captured text, which is what the tests search.
// The pipe is read to end of file before pclose, so the output is whole.
GenResult kivgen(const std::string &args) {
    std::string cmd = std::string(KIVGEN_EXE) + " " + args + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return {-1, "popen failed"};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = pclose(p);
    // pclose yields a wait status: a normal exit gives its code (the tests expect 0 for current or
    // written, 1 for stale, 2 for bad input or usage), while a run killed by a signal becomes -1,
    // which no test accepts.
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// Reads a whole file byte for byte; a file that cannot be opened gives an empty string rather than
// an error.
std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the missing parent directories and overwrites the file in binary mode, so "\n" stays as
// written; the temporary stream is closed at the end of the statement, so the next generator run
// sees the text.
void put(const fs::path &p, const std::string &text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A scratch tree of its own for each test.
class Tree : public testing::Test {
  protected:
    // A fresh directory per test, used as the generator's --root so tests never see each other's
    // files.
    fs::path root;
    void SetUp() override {
        // mkdtemp replaces the Xs in place, which is why the template is a writable array and not
        // a string literal.
        char tmpl[] = "/tmp/kivgen-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    // Removes the scratch tree even when an assertion ended the test early.
    void TearDown() override { fs::remove_all(root); }
    // The mode comes before the list path, and the list is named relative to root; mode may carry
    // further options such as --out or --stamp.
    GenResult gen(const std::string &mode, const std::string &list = "t.kivlist") {
        return kivgen("--root " + root.string() + " " + mode + " " + list);
    }
};

const char *const LIST_HEAD = "deliverable tst TST_ID\nids m/TstId.h\nregistry m/Tst.kiv\n";

}  // namespace

TEST(KivGenerator, CheckedInTablesAreCurrent) {
    // Every list of the tree, so the game's lists are covered as they come.
    std::vector<std::string> lists;
    fs::path src = CGV_SOURCE_DIR;
    // The error code form keeps the walk from throwing; the loop stops at the first error.
    std::error_code ec;  // directories that come and go while the tree is walked are skipped
    auto it = fs::recursive_directory_iterator(src, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        // rfind with position 0 is a prefix test: directories named build… or starting with a dot
        // are not descended, keeping build output and hidden directories out of the walk.
        if (it->is_directory(ec) && (name.rfind("build", 0) == 0 || name[0] == '.')) {
            it.disable_recursion_pending();
            continue;
        }
        // Paths are kept relative because --root supplies the base to the generator.
        if (it->path().extension() == ".kivlist") lists.push_back(fs::relative(it->path(), src).string());
    }
    // Without this, a walk that found no list would pass with nothing checked.
    ASSERT_FALSE(lists.empty());
    for (const std::string &l : lists) {
        GenResult r = kivgen("--root " + src.string() + " --check " + l);
        EXPECT_EQ(r.status, 0) << l << "\n" << r.output;
    }
}

TEST_F(Tree, StaleTableFailsTheCheckUntilRefreshed) {
    put(root / "t.kivlist", std::string(LIST_HEAD) + "module m/Rec\n");
    put(root / "m/Rec.h", "KIV() struct Rec {\n    int32_t a;\n};\n");
    put(root / "m/Rec.cpp", "#include \"m/Rec.h\"\n#include \"m/Rec.kiv\"\n");

    // --check writes nothing and exits 1 when any output differs from what would be generated.
    GenResult r = gen("--check");
    EXPECT_EQ(r.status, 1) << r.output;  // nothing generated yet
    EXPECT_NE(r.output.find("m/Rec.kiv (missing)"), std::string::npos) << r.output;

    r = gen("--write");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("wrote m/Rec.kiv"), std::string::npos) << r.output;
    EXPECT_EQ(gen("--check").status, 0);
    // Generating again changes nothing.
    r = gen("--write");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");

    // A new member makes the module's table and the identifier tables stale.
    put(root / "m/Rec.h", "KIV() struct Rec {\n    int32_t a;\n    float b;\n};\n");
    fs::path fresh = root / "fresh";
    // --out sends the refreshed tables to a separate directory while root is left untouched, so
    // the check still fails and the fresh table can be inspected.
    r = gen("--check --out " + fresh.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("m/Rec.kiv (first difference on line"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("m/TstId.h"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("kiv-refresh"), std::string::npos) << r.output;
    // The new member b brings its own identifier TST_ID_b into the regenerated table.
    EXPECT_NE(slurp(fresh / "m/Rec.kiv").find("TST_ID_b"), std::string::npos);

    // A hand edit of a table is stale as well.
    ASSERT_EQ(gen("--write").status, 0);
    // Appending only a comment still fails the check, so the comparison is on the full text, not
    // on meaning.
    put(root / "m/Tst.kiv", slurp(root / "m/Tst.kiv") + "// edited\n");
    EXPECT_EQ(gen("--check").status, 1);
    ASSERT_EQ(gen("--write").status, 0);

    fs::path stamp = root / "ok.stamp";
    // On a passing check --stamp creates the given file.
    EXPECT_EQ(gen("--check --stamp " + stamp.string()).status, 0);
    EXPECT_TRUE(fs::exists(stamp));
}

// True when every line of before stands in after, in the same order: after only adds lines.
bool onlyAddsLines(const std::string &before, const std::string &after) {
    // Both streams move forward only: each line of before is searched for from where the last
    // match ended, so lines must match in order and a repeated line needs a match of its own.
    // Example: before "a\nb" and after "a\nx\nb" passes; after "b\na" fails, since finding a uses
    // up b.
    std::istringstream b(before), a(after);
    std::string want, line;
    while (std::getline(b, want)) {
        bool found = false;
        while (!found && std::getline(a, line)) found = line == want;
        if (!found) {
            // Names the first line that is missing, to make the failure readable.
            ADD_FAILURE() << "line gone or changed: " << want;
            return false;
        }
    }
    return true;
}

// Nodes are named after what they describe and counts follow from the tables, so a new
// member adds its own lines to the module's table and the registry and changes no other
// line (in the identifier header, the numbers after it move).
TEST_F(Tree, ANewMemberOnlyAddsLines) {
    auto source = [](bool withNew) {
        // withNew inserts mid between edge and the nested record, in the middle of the record, so
        // every later member would shift if names or counts depended on position.
        return std::string("KIV() struct Shape {\n    int32_t edge;\n") + (withNew ? "    float mid;\n" : "") +
               "    struct {\n        char tag[4];\n        int32_t *link;\n    } part;\n};\n"
               "KIV(autoload) void paint(int32_t edge, const char *tag);\n"
               "KIV() extern struct Shape shapes[3];\n";
    };
    put(root / "t.kivlist", std::string(LIST_HEAD) + "module m/Shape\n");
    put(root / "m/Shape.h", source(false));
    ASSERT_EQ(gen("--write").status, 0);
    std::string table = slurp(root / "m/Shape.kiv"), registry = slurp(root / "m/Tst.kiv");
    // The node name is built from the path through the record (struct Shape, member part, member
    // tag), not from a counter, which is why insertions leave other names alone.
    EXPECT_NE(table.find("kivN_struct_Shape_part_tag_e"), std::string::npos) << table;

    put(root / "m/Shape.h", source(true));
    ASSERT_EQ(gen("--write").status, 0);
    std::string table2 = slurp(root / "m/Shape.kiv"), registry2 = slurp(root / "m/Tst.kiv");
    EXPECT_NE(table2, table);
    EXPECT_TRUE(onlyAddsLines(table, table2)) << table2;
    EXPECT_NE(registry2, registry);
    EXPECT_TRUE(onlyAddsLines(registry, registry2)) << registry2;
}

TEST_F(Tree, IdentifiersSpanModulesAndTheRegistryFollowsTheList) {
    // beta is both a member of Zeta and a parameter of zed, and omega sits in an unnamed nested
    // record; each is still expected to get exactly one identifier.
    put(root / "m/Zeta.h",
        "KIV() struct Zeta {\n    int32_t beta;\n    struct {\n        char omega;\n    } nest;\n};\n"
        "KIV(autoload) void zed(int32_t beta);\n");
    put(root / "m/Alpha.h", "KIV() enum Colour { RED, GREEN };\nKIV() extern int32_t alpha;\n");
    put(root / "t.kivlist", std::string(LIST_HEAD) + "module m/Zeta\nmodule m/Alpha\n");
    GenResult r = gen("--write");
    ASSERT_EQ(r.status, 0) << r.output;

    std::string ids = slurp(root / "m/TstId.h");
    // Identifiers are sorted by name across both modules, so alpha from the second module gets 1,
    // ahead of Zeta's names; 0 is the placeholder.
    const char *expected[] = {"TST_ID_0 = 0,",   "TST_ID_alpha = 1,", "TST_ID_beta = 2,",
                              "TST_ID_nest = 3,", "TST_ID_omega = 4,", "TST_ID_zed = 5,"};
    size_t at = 0;
    for (const char *e : expected) {
        size_t found = ids.find(e, at);
        EXPECT_NE(found, std::string::npos) << e << "\n" << ids;
        // The next search starts at the last match, so the expected names must also appear in this
        // order.
        if (found != std::string::npos) at = found;
    }
    EXPECT_EQ(ids.find("RED"), std::string::npos);  // enumerators are no identifiers
    // No identifier numbered 6: the struct and enum tags Zeta and Colour, and the enumerators, add
    // none.
    EXPECT_EQ(ids.find("= 6,"), std::string::npos);

    // Module order, then source order.
    std::string reg = slurp(root / "m/Tst.kiv");
    // The four-space indent matches the entries of the registry array and not other mentions of
    // these names.
    size_t zeta = reg.find("    &KIV_STRUCT_Zeta"), zed = reg.find("    &KIV_FUNC_zed"),
           colour = reg.find("    &KIV_TYPE_Colour"), alpha = reg.find("    &KIV_VAR_alpha");
    ASSERT_NE(alpha, std::string::npos) << reg;
    EXPECT_LT(zeta, zed);
    EXPECT_LT(zed, colour);
    EXPECT_LT(colour, alpha);
    // One registry entry per reflected declaration: the struct, the function, the enumeration and
    // the variable.
    EXPECT_NE(reg.find("tstDeclarationsSize = 4;"), std::string::npos);

    // Entry lines fix the order whatever the modules.
    put(root / "t.kivlist", std::string(LIST_HEAD) +
                                "module m/Zeta\nmodule m/Alpha\n"
                                "entry alpha\nentry  struct   Zeta  # the record\nentry enum Colour\nentry zed\n");
    ASSERT_EQ(gen("--write").status, 0);
    reg = slurp(root / "m/Tst.kiv");
    zeta = reg.find("    &KIV_STRUCT_Zeta");
    zed = reg.find("    &KIV_FUNC_zed");
    colour = reg.find("    &KIV_TYPE_Colour");
    alpha = reg.find("    &KIV_VAR_alpha");
    EXPECT_LT(alpha, zeta);
    EXPECT_LT(zeta, colour);
    EXPECT_LT(colour, zed);
    // The identifiers do not depend on the order.
    EXPECT_EQ(slurp(root / "m/TstId.h"), ids);

    // Once a list has any entry line, every reflected declaration needs exactly one, and each
    // entry must name a reflected declaration; each violation exits 2 with a file and line.
    struct {
        const char *entries;
        const char *message;
    } bad[] = {
        {"entry alpha\nentry struct Zeta\nentry enum Colour\n",
         "m/Zeta.h:7: 'zed' is reflected but has no entry line in t.kivlist"},
        {"entry alpha\nentry struct Zeta\nentry enum Colour\nentry zed\nentry beta\n",
         "t.kivlist:10: entry 'beta' names no reflected declaration"},
        {"entry alpha\nentry alpha\n", "t.kivlist:7: entry 'alpha' listed twice"},
    };
    for (const auto &b : bad) {
        put(root / "t.kivlist", std::string(LIST_HEAD) + "module m/Zeta\nmodule m/Alpha\n" + b.entries);
        r = gen("--check");
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.output.find(b.message), std::string::npos) << r.output;
    }
}

TEST_F(Tree, BadAnnotationsAreReportedWithTheirPlace) {
    struct {
        const char *source;  // the third line of m/Bad.h
        const char *message;
    } cases[] = {
        {"KIV() struct A { int32_t x : 3; };", "bit fields are not reflected"},
        {"KIV() struct A { union { int32_t a; } u; };", "'union' is not reflected"},
        {"KIV() struct A { int32_t &r; };", "references are not reflected"},
        {"KIV() struct A { void (*fn)(int32_t); };", "function pointers and parenthesised declarators"},
        {"KIV() struct A { void f(); };", "member functions are not reflected"},
        {"KIV() struct A { struct B { int32_t x; } b; };", "a nested record must be unnamed"},
        {"KIV() struct A { int32_t x; float x; };", "member 'x' given twice"},
        {"KIV() struct A { uint8_t raw[]; };", "an array needs its element count"},
        {"KIV() struct A;", "a reflected record needs its definition here"},
        {"KIV() struct A { int32_t x; } a;", "write the record alone"},
        {"KIV() typedef struct { int32_t x; } A;", "only 'typedef enum' is reflected"},
        {"KIV() typedef enum { X KIV_COLS(1), Y } E;", "either every enumerator has KIV_COLS or none"},
        {"KIV() enum E { };", "an enumeration needs values"},
        {"KIV(netAction(1 + 2)) struct A { int32_t x; };", "attribute value '1 + 2'"},
        {"KIV(sync, sync) struct A { int32_t x; };", "attribute 'sync' given twice"},
        {"KIV() int32_t f(int32_t a, ...);", "variable arguments are not reflected"},
        {"KIV() int32_t f(int32_t);", "expected a name"},
        {"KIV() std::vector<int> v;", "templates are not reflected"},
        {"KIV() int32_t a, b;", "reflect one variable per declaration"},
        {"KIV() struct A { int32_t x; ", "missing '}'"},
        {"KIV() enum class E { A };", "scoped enumerations are not reflected"},
    };
    put(root / "t.kivlist", std::string(LIST_HEAD) + "module m/Bad\n");
    for (const auto &c : cases) {
        put(root / "m/Bad.h", std::string("// a module\n\n") + c.source + "\n");
        GenResult r = gen("--write");
        EXPECT_EQ(r.status, 2) << c.source;
        EXPECT_NE(r.output.find("m/Bad.h:3: "), std::string::npos) << c.source << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.source << "\n" << r.output;
    }

    // One name in two modules.
    put(root / "m/Bad.h", "KIV() struct A { int32_t x; };\n");
    // The same reflected name in two modules is an error at the later one, pointing back at the
    // first.
    put(root / "m/Twin.h", "// twin\nKIV() struct A { int32_t y; };\n");
    put(root / "t.kivlist", std::string(LIST_HEAD) + "module m/Bad\nmodule m/Twin\n");
    GenResult r = gen("--write");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("m/Twin.h:2: 'struct A' is already reflected at m/Bad.h:1"), std::string::npos)
        << r.output;

    // Annotations inside comments, literals and preprocessor lines are not declarations.
    put(root / "m/Bad.h", "// KIV() struct X;\n/* KIV() struct Y; */\n#define K KIV() struct Z; \\\n KIV() struct W;\n"
                          "const char *s = R\"x(KIV() \" struct V;)x\", *t = \"KIV() struct U;\";\n"
                          "KIV() struct A { int32_t x; };\n");
    put(root / "t.kivlist", std::string(LIST_HEAD) + "module m/Bad\n");
    EXPECT_EQ(gen("--write").status, 0);

    // Lists are checked as well.
    put(root / "t.kivlist", std::string(LIST_HEAD) + "module m/Nothing\n");
    // A module line must name an existing .h or .cpp under root; the error cites the list line.
    r = gen("--write");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("t.kivlist:4: neither m/Nothing.h nor m/Nothing.cpp exists"), std::string::npos)
        << r.output;
    // An unknown option is a usage error with the same status 2 as bad input, even without a tree.
    EXPECT_EQ(kivgen("--bogus").status, 2);
}

// A constructor annotation on an initialiser writes the constructor into the module's table
// and reflects nothing: no declaration, identifier or registry entry.
TEST_F(Tree, ConstructorsAreGeneratedWithoutReflection) {
    put(root / "t.kivlist", std::string(LIST_HEAD) + "module m/Widget\n");
    // Widget starts with a Disposable, and widgetNewL's prototype takes func, file and line before
    // the initialiser's own parameters size and name.
    put(root / "m/Widget.h", "struct Widget {\n    Disposable d;\n    int32_t size;\n};\n"
                             "Widget *widgetNewL(const char *func, const char *file, int32_t line, int32_t size, "
                             "const char *name);\n"
                             "KIV(constructor(widgetNewL)) void widgetInit(Widget *w, int32_t size, const char *name);\n"
                             "KIV() struct Other {\n    int32_t a;\n};\n");
    GenResult r = gen("--write");
    ASSERT_EQ(r.status, 0) << r.output;
    std::string table = slurp(root / "m/Widget.kiv");
    // The generated constructor repeats the declared prototype; the following checks match its
    // fragments: allocation with the caller's func, file, line and sizeof(Widget), a finalizer
    // registration, the call to widgetInit with the remaining parameters, an ofree naming the
    // constructor and module, and the heapBlock assignment.
    EXPECT_NE(table.find("Widget *widgetNewL(const char *func, const char *file, int32_t line, int32_t size, "
                         "const char *name) {"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("disposableAllocL(func, file, line, sizeof(Widget))"), std::string::npos) << table;
    EXPECT_NE(table.find("TRY_FINALIZER(&fin, 0xFFFFFFFFu, record, kivRelease_widgetNewL);"), std::string::npos);
    EXPECT_NE(table.find("widgetInit(record, size, name);"), std::string::npos) << table;
    EXPECT_NE(table.find("ofree(\"widgetNewL\", \"m/Widget\", __LINE__, record);"), std::string::npos) << table;
    EXPECT_NE(table.find("->heapBlock = record;"), std::string::npos) << table;
    // The annotated initialiser gets no declaration of its own.
    EXPECT_EQ(table.find("KIV_FUNC_widgetInit"), std::string::npos) << table;
    std::string ids = slurp(root / "m/TstId.h"), reg = slurp(root / "m/Tst.kiv");
    EXPECT_NE(ids.find("TST_ID_a = 1,"), std::string::npos) << ids;
    // Only Other's member a is numbered; widgetInit, w and its parameters get no identifier.
    EXPECT_EQ(ids.find("= 2,"), std::string::npos) << ids;  // no size, name, w or widgetInit
    // The registry holds struct Other alone.
    EXPECT_NE(reg.find("tstDeclarationsSize = 1;"), std::string::npos) << reg;

    struct {
        const char *source;  // the third line of m/Bad.h
        const char *message;
    } bad[] = {
        {"KIV(constructor) void xInit(X *x);", "write 'constructor(name)'"},
        {"KIV(constructor(1)) void xInit(X *x);", "write 'constructor(name)'"},
        {"KIV(constructor(xNewL), autoload) void xInit(X *x);", "takes no other attribute"},
        {"KIV(constructor(xNewL)) struct X { int32_t a; };", "over an initialiser function"},
        {"KIV(constructor(xNewL)) int32_t xInit(X *x);", "an initialiser returns void"},
        {"KIV(constructor(xNewL)) void xInit(int32_t x);", "takes a pointer to its record first"},
        {"KIV(constructor(xNewL)) void xInit(X *x, int32_t line);", "parameter 'line' hides"},
    };
    put(root / "t.kivlist", std::string(LIST_HEAD) + "module m/Bad\n");
    for (const auto &b : bad) {
        put(root / "m/Bad.h", std::string("// a module\n\n") + b.source + "\n");
        r = gen("--write");
        EXPECT_EQ(r.status, 2) << b.source;
        EXPECT_NE(r.output.find("m/Bad.h:3: "), std::string::npos) << b.source << "\n" << r.output;
        EXPECT_NE(r.output.find(b.message), std::string::npos) << b.source << "\n" << r.output;
    }
    // Two initialisers naming one constructor: the second is reported against the first.
    put(root / "m/Bad.h", "KIV(constructor(xNewL)) void xInit(X *x);\nKIV(constructor(xNewL)) void yInit(Y *y);\n");
    r = gen("--write");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("m/Bad.h:2: constructor 'xNewL' is already generated at m/Bad.h:1"), std::string::npos)
        << r.output;
}
