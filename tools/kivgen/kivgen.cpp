// kivgen: writes the reflection tables of a deliverable from its annotated sources.
//
// The source of truth is the ordinary C++ of each module: a declaration preceded by the
// marker KIV(...) is reflected; the marker and KIV_COLS(...) expand to nothing for the
// compiler (Vorn/src/Kiv.h). Per module the generator writes `<stem>.kiv` beside the
// sources (the module's .cpp includes it after its reflected definitions); per deliverable
// it writes the identifier header (the enumeration of every member, parameter, variable
// and function name, numbered from 1 in byte order of the names across all modules, 0 a
// placeholder) and the registry (`.kiv`, every declaration in the listed module order,
// then in source order: the header before the .cpp).
//
// ---------------------------------------------------------------- annotation form
//
//   KIV(attr, attr(value), ...) <declaration>
//
// Declarations:
//   struct Tag { members };                       record "struct Tag"      -> KIV_STRUCT_Tag
//   enum Tag { enumerators };                     enumeration "enum Tag"   -> KIV_TYPE_Tag
//   typedef enum [Tag] { enumerators } Name;      enumeration "Name"       -> KIV_TYPE_Name
//   ret name(params);   or   ret name(params) { body }      function "name" -> KIV_FUNC_name
//   [extern] [const] type name [dims] [= init];   variable "name"          -> KIV_VAR_name
// Members and parameters: [const] [struct] Type [*...] name [[N]...], several declarators
// per line allowed; a member may be an unnamed record `struct { ... } name [[N]];`. `bool`
// is recorded as the type name "_Bool". Not reflected (an error): references, function
// pointers, bit fields, unions, named nested records, member functions. A member named like
// a C++ keyword is written with a trailing '_' (`OVO export_;`) and reflected under the
// keyword itself ("export", identifier P_ID_export).
// Attributes: a bare name is a flag (`autoload`, `shallow`, `sync`); a value is an integer
// literal (`kivErrVal(-1)`), a string literal, `&object`, or a function name
// (`netAction(netRBDrawLine)`), stored as one pointer-sized word. `shallow` on a variable
// also sets the shallow flag of its node. The function of a record's `netAction` is stored
// as a generated thunk `void kivAction_struct_<Tag>(void *world, void *payload)` that calls it
// with the world the action acts on and the payload as its record type, so the action layer
// calls every action through its real type.
// Generated constructors: `KIV(constructor(xNewL)) void xInit(X *x, params);` on a record's
// initialiser reflects nothing (no declaration, identifier or registry entry); the module's
// .kiv instead defines `X *xNewL(const char *func, const char *file, int32_t line, params)`,
// which allocates the record through omalloc with the caller's location ("Out of memory" when
// that fails), runs xInit on it in a try block whose finalizer releases the block when an
// exception leaves it (a record whose Disposable was already set up is disposed, so that no
// listener keeps pointing at it), and makes the record its own heap block. The record's first
// member is its Disposable; the module's .cpp declares xNewL (in its header) and includes the
// .kiv after xInit.
// Enumerator extra columns: `NAME [= value] KIV_COLS(expr, ...)` on every enumerator; the
// header then declares `struct KivValue_<T> { KivEnumValue head; <column members> };` and
// the tables hold `{{NAME, "NAME"}, expr, ...}`. Headers declare what the .kiv defines
// with KIV_DECLARE_ENUM(T) / KIV_DECLARE_ENUM_COLUMNS(T) / KIV_DECLARE_STRUCT(Tag) /
// KIV_DECLARE_FUNC(name) / KIV_DECLARE_VAR(name).
// Annotate a declaration once (in the header or in the .cpp); annotations are read from the
// text as it stands, also inside #if blocks, but never inside comments or literals.
// Per deliverable (prefix p, identifier enumeration P_ID) the generated code defines
// pDeclarationsSize, pDeclarations, pGetDeclaration(name), pGetIdentifier(bare name),
// KIV_TYPE_P_ID and kivIndex_/kivStr_/kivOrd_/kivAttr_P_ID.
//
// ---------------------------------------------------------------- list file
//
// One `.kivlist` per deliverable, paths relative to the top of the tree:
//   deliverable vorn VORN_ID          function prefix and identifier enumeration
//   ids Vorn/src/VornId.h             generated identifier header
//   registry Vorn/src/Vorn.kiv        generated registry and identifier tables
//   module Vorn/src/GL/Texture        reads Texture.h then Texture.cpp, writes Texture.kiv
//   module some/Stem a/File.h b/F.cpp ...or reads the files named, in that order
//   entry struct CGVOptions           optional: the registry order, one declaration a line
// Without entry lines the registry order is the order of the module lines, then source
// order (a module's header before its .cpp). With them, the registry holds exactly the
// entries in their order, and every reflected declaration must be an entry.
//
// ---------------------------------------------------------------- use
//
//   kivgen [--root DIR] --write LIST...                 regenerate in place
//   kivgen [--root DIR] --check [--out DIR] [--stamp FILE] LIST...
//          compare with the files in the tree; exit 1 and name the stale files (fresh
//          copies under --out) when they differ; touch the stamp when they match.
// Exit status: 0 fine, 1 stale tables, 2 bad input.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// ---------------------------------------------------------------- errors

struct InputError {
    std::string message;
};

[[noreturn]] void fail(const std::string &where, int line, const std::string &what) {
    std::ostringstream s;
    s << where;
    if (line > 0) s << ":" << line;
    s << ": " << what;
    throw InputError{s.str()};
}

// ---------------------------------------------------------------- files

bool readFile(const std::string &path, std::string &out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

bool fileExists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void makeDirs(const std::string &dir) {
    std::string cur;
    for (size_t i = 0; i <= dir.size(); i++) {
        if (i == dir.size() || dir[i] == '/') {
            if (!cur.empty()) ::mkdir(cur.c_str(), 0755);
        }
        if (i < dir.size()) cur += dir[i];
    }
}

bool writeFile(const std::string &path, const std::string &text) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) makeDirs(path.substr(0, slash));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    return bool(out.flush());
}

// ---------------------------------------------------------------- tokens

enum TokKind { T_IDENT, T_NUMBER, T_STRING, T_CHAR, T_PUNCT, T_END };

struct Token {
    TokKind kind;
    std::string text;
    int line;
};

bool identStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool identChar(char c) { return identStart(c) || (c >= '0' && c <= '9'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

std::vector<Token> tokenize(const std::string &path, const std::string &src) {
    std::vector<Token> out;
    size_t i = 0, n = src.size();
    int line = 1;
    bool lineStart = true;  // only blanks so far on this line
    while (i < n) {
        char c = src[i];
        if (c == '\n') {
            line++;
            lineStart = true;
            i++;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            i++;
            continue;
        }
        if (c == '#' && lineStart) {  // a preprocessor line, with its continuations
            while (i < n && src[i] != '\n') {
                if (src[i] == '\\' && i + 1 < n && src[i + 1] == '\n') {
                    line++;
                    i++;
                } else if (src[i] == '/' && i + 1 < n && src[i + 1] == '*') {
                    i += 2;
                    while (i < n && !(src[i] == '*' && i + 1 < n && src[i + 1] == '/')) {
                        if (src[i] == '\n') line++;
                        i++;
                    }
                    if (i < n) i++;
                }
                i++;
            }
            continue;
        }
        lineStart = false;
        if (c == '/' && i + 1 < n && src[i + 1] == '/') {
            while (i < n && src[i] != '\n') i++;
            continue;
        }
        if (c == '/' && i + 1 < n && src[i + 1] == '*') {
            int start = line;
            i += 2;
            while (i < n && !(src[i] == '*' && i + 1 < n && src[i + 1] == '/')) {
                if (src[i] == '\n') line++;
                i++;
            }
            if (i >= n) fail(path, start, "unterminated comment");
            i += 2;
            continue;
        }
        if (identStart(c)) {
            size_t b = i;
            while (i < n && identChar(src[i])) i++;
            std::string word = src.substr(b, i - b);
            bool raw = word == "R" || word == "LR" || word == "uR" || word == "UR" || word == "u8R";
            if (raw && i < n && src[i] == '"') {  // R"delim( ... )delim"
                size_t open = src.find('(', i);
                if (open == std::string::npos) fail(path, line, "unterminated raw string");
                std::string close = ")" + src.substr(i + 1, open - i - 1) + "\"";
                size_t end = src.find(close, open);
                if (end == std::string::npos) fail(path, line, "unterminated raw string");
                end += close.size();
                int startLine = line;
                for (size_t k = i; k < end; k++)
                    if (src[k] == '\n') line++;
                out.push_back({T_STRING, src.substr(b, end - b), startLine});
                i = end;
                continue;
            }
            bool prefix = word == "L" || word == "u" || word == "U" || word == "u8";
            if (prefix && i < n && (src[i] == '"' || src[i] == '\'')) {
                c = src[i];
            } else {
                out.push_back({T_IDENT, word, line});
                continue;
            }
            // fall through into the literal with its prefix
            size_t q = i;
            char quote = src[q++];
            while (q < n && src[q] != quote) {
                if (src[q] == '\\') q++;
                if (q < n && src[q] == '\n') fail(path, line, "unterminated literal");
                q++;
            }
            if (q >= n) fail(path, line, "unterminated literal");
            q++;
            out.push_back({quote == '"' ? T_STRING : T_CHAR, src.substr(b, q - b), line});
            i = q;
            continue;
        }
        if (digit(c) || (c == '.' && i + 1 < n && digit(src[i + 1]))) {
            size_t b = i;
            while (i < n) {
                char d = src[i];
                if (identChar(d) || d == '.' || d == '\'') {
                    i++;
                } else if ((d == '+' || d == '-') &&
                           (src[i - 1] == 'e' || src[i - 1] == 'E' || src[i - 1] == 'p' || src[i - 1] == 'P')) {
                    i++;
                } else {
                    break;
                }
            }
            out.push_back({T_NUMBER, src.substr(b, i - b), line});
            continue;
        }
        if (c == '"' || c == '\'') {
            size_t b = i;
            char quote = src[i++];
            while (i < n && src[i] != quote) {
                if (src[i] == '\\') i++;
                if (i < n && src[i] == '\n') fail(path, line, "unterminated literal");
                i++;
            }
            if (i >= n) fail(path, line, "unterminated literal");
            i++;
            out.push_back({quote == '"' ? T_STRING : T_CHAR, src.substr(b, i - b), line});
            continue;
        }
        if (c == ':' && i + 1 < n && src[i + 1] == ':') {
            out.push_back({T_PUNCT, "::", line});
            i += 2;
            continue;
        }
        if (c == '.' && i + 2 < n && src[i + 1] == '.' && src[i + 2] == '.') {
            out.push_back({T_PUNCT, "...", line});
            i += 3;
            continue;
        }
        out.push_back({T_PUNCT, std::string(1, c), line});
        i++;
    }
    out.push_back({T_END, "", out.empty() ? line : out.back().line});  // reported at the last token
    return out;
}

// Joins tokens into readable C++: "(InputStream *stream, CGVIndustry *industry)".
std::string joinTokens(const std::vector<Token> &toks, size_t b, size_t e) {
    std::string s;
    for (size_t i = b; i < e; i++) {
        const std::string &t = toks[i].text;
        if (i > b) {
            const std::string &p = toks[i - 1].text;
            bool space = true;
            if (p == "(" || p == "[" || p == "::" || p == "*" || p == "&" || p == "." || p == "~" || p == "!")
                space = false;
            if (t == ")" || t == "]" || t == "," || t == ";" || t == "[" || t == "::" || t == ".") space = false;
            if (t == "(" && toks[i - 1].kind == T_IDENT) space = false;
            if ((p == "-" || p == "+") &&
                (i - 1 == b || (toks[i - 2].kind == T_PUNCT && toks[i - 2].text != ")" && toks[i - 2].text != "]")))
                space = false;
            if (space) s += ' ';
        }
        s += t;
    }
    return s;
}

// ---------------------------------------------------------------- model

struct Type;
typedef std::shared_ptr<Type> TypeP;

struct Member {
    std::string name;     // as reflected
    std::string cname;    // as the compiler sees it: name, or name_ for a C++ keyword
    std::string written;  // the declaration as written, for the node's fourth word
    TypeP type;
    int line = 0;
};

// A member named like a C++ keyword is written with a trailing '_' (export_) and reflected
// under the keyword (export), so that data file names may be any identifier.
std::string reflectedName(const std::string &written) {
    static const std::set<std::string> keywords = {
        "alignas", "alignof", "and", "asm", "auto", "bool", "break", "case", "catch", "char", "class", "concept",
        "const", "consteval", "constexpr", "constinit", "continue", "default", "delete", "do", "double", "else",
        "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto", "if", "import", "inline",
        "int", "long", "module", "mutable", "namespace", "new", "not", "operator", "or", "private", "protected",
        "public", "register", "requires", "return", "short", "signed", "sizeof", "static", "struct", "switch",
        "template", "this", "throw", "true", "try", "typedef", "typename", "union", "unsigned", "using", "virtual",
        "void", "volatile", "while", "xor"};
    if (written.size() > 1 && written.back() == '_' && keywords.count(written.substr(0, written.size() - 1)))
        return written.substr(0, written.size() - 1);
    return written;
}

enum NodeKind { N_POINTER = 0, N_ARRAY = 1, N_BODY = 2, N_NAMED = 3, N_MEMBER = 4, N_FUNCTION = 6 };

struct Type {
    NodeKind kind = N_NAMED;
    uint32_t quals = 0;
    std::string name;                 // N_NAMED
    std::string count;                // N_ARRAY: the element count as a C++ expression, when known
    std::vector<Member> members;      // N_BODY; N_FUNCTION: the parameters
    std::string paramText;            // N_FUNCTION
    TypeP child;                      // N_POINTER, N_ARRAY; N_FUNCTION: the return type
};

struct Attribute {
    std::string name;
    std::vector<std::string> values;     // C++ initialisers of KivWord
    std::vector<std::string> functions;  // per value: the function it names, or empty
    int line = 0;
};

struct Enumerator {
    std::string name;
    std::string cols;  // the KIV_COLS arguments, or empty
    bool hasCols = false;
};

enum DeclKind { D_STRUCT = 0, D_ENUM = 2, D_FUNCTION = 3, D_VARIABLE = 4 };

struct Decl {
    DeclKind kind = D_STRUCT;
    std::string name;     // registry name: "struct Tag", "enum Tag", "Name", "fn", "var"
    std::string suffix;   // Tag / Name / fn / var: the symbol suffix
    std::string ctype;    // C++ type of a record or enumeration ("struct Tag", "enum Tag", "Name")
    std::vector<Attribute> attrs;
    TypeP body;           // record body (N_BODY)
    std::vector<Enumerator> values;
    bool hasCols = false;
    TypeP fn;             // function type (N_FUNCTION)
    Member var;           // variable: its name and type
    bool shallow = false;
    std::string file;
    int line = 0;
};

// A generated constructor over a record's initialiser (attribute `constructor(name)`).
struct Constructor {
    std::string name;     // the constructor, xNewL
    std::string init;     // the initialiser, xInit
    std::string record;   // the record type as written, X
    std::vector<Member> params;  // the initialiser's parameters after the record
    std::string file;
    int line = 0;
};

struct Module {
    std::string stem;
    std::vector<std::string> files;
    std::vector<Decl> decls;
    std::vector<Constructor> constructors;
};

struct Deliverable {
    std::string listPath;
    std::string prefix;   // vorn
    std::string idEnum;   // VORN_ID
    std::string idsPath;
    std::string registryPath;
    std::vector<Module> modules;
    std::vector<std::pair<std::string, int>> entryLines;
    std::vector<const Decl *> registry;        // filled by number()
    std::vector<std::string> ids;  // bare names, value order from 1
};

// ---------------------------------------------------------------- parser

const std::set<std::string> BUILTIN_WORDS = {"unsigned", "signed", "short", "long", "int",  "char",
                                             "float",    "double", "void",  "bool",  "wchar_t"};
const std::set<std::string> REFUSED_WORDS = {"union", "class", "template", "typename", "operator", "virtual",
                                             "public", "private", "protected", "using", "friend", "typedef",
                                             "mutable", "namespace"};

struct TypeSpec {
    std::string name;
    uint32_t quals = 0;
    size_t b = 0, e = 0;  // its tokens
};

struct Declarator {
    int pointers = 0;
    std::string name;
    std::vector<std::pair<size_t, size_t>> dims;  // token ranges of the bracket contents
    size_t b = 0, e = 0;
    int line = 0;
};

class Parser {
  public:
    Parser(std::string path, std::vector<Token> toks) : path_(std::move(path)), t_(std::move(toks)) {}

    std::vector<Decl> parseAll() {
        std::vector<Decl> out;
        while (t_[p_].kind != T_END) {
            if (t_[p_].kind == T_IDENT && t_[p_].text == "KIV" && t_[p_ + 1].text == "(") {
                int line = t_[p_].line;
                p_ += 2;
                Decl d;
                d.attrs = parseAttributes();
                d.file = path_;
                d.line = line;
                parseDeclaration(d);
                if (d.attrs.size() == 1 && d.attrs[0].name == "constructor") constructors_.push_back(constructorOf(d));
                else out.push_back(std::move(d));
            } else {
                p_++;
            }
        }
        return out;
    }

    // The constructors that parseAll found, in source order.
    const std::vector<Constructor> &constructors() const { return constructors_; }

  private:
    std::string path_;
    std::vector<Token> t_;
    size_t p_ = 0;
    std::vector<Constructor> constructors_;

    // A constructor annotation stands alone on a function `void xInit(X *x, ...)`.
    Constructor constructorOf(const Decl &d) const {
        const Attribute &a = d.attrs[0];
        if (a.values.size() != 1 || a.functions[0].empty())
            fail(path_, a.line, "write 'constructor(name)' with the name of the constructor to generate");
        if (d.kind != D_FUNCTION) fail(path_, d.line, "a constructor is generated over an initialiser function");
        const TypeP &ret = d.fn->child;
        if (ret->kind != N_NAMED || ret->name != "void") fail(path_, d.line, "an initialiser returns void");
        if (d.fn->members.empty() || d.fn->members[0].type->kind != N_POINTER ||
            d.fn->members[0].type->child->kind != N_NAMED)
            fail(path_, d.line, "an initialiser takes a pointer to its record first");
        Constructor c;
        c.name = a.functions[0];
        c.init = d.name;
        const TypeP &rec = d.fn->members[0].type->child;
        c.record = (rec->quals & 0x2 ? "struct " : "") + rec->name;
        c.params.assign(d.fn->members.begin() + 1, d.fn->members.end());
        for (const Member &p : c.params)
            if (p.cname == "func" || p.cname == "file" || p.cname == "line" || p.cname == "record")
                fail(path_, p.line, "the constructor's own parameter '" + p.cname + "' hides the initialiser's");
        c.file = d.file;
        c.line = d.line;
        return c;
    }

    const Token &cur() const { return t_[p_]; }
    bool is(const char *text) const { return t_[p_].kind != T_STRING && t_[p_].kind != T_CHAR && t_[p_].text == text; }
    [[noreturn]] void error(const std::string &what) const { fail(path_, cur().line, what); }
    void expect(const char *text) {
        if (!is(text)) error(std::string("expected '") + text + "' but found '" + cur().text + "'");
        p_++;
    }
    std::string ident(const char *what) {
        if (cur().kind != T_IDENT) error(std::string("expected ") + what + " but found '" + cur().text + "'");
        return t_[p_++].text;
    }

    // Skips a balanced group starting at an opening bracket; returns the index after it.
    size_t skipGroup(size_t i) const {
        std::vector<std::string> stack;
        do {
            const Token &k = t_[i];
            if (k.kind == T_END) fail(path_, t_[i].line, "unbalanced brackets");
            if (k.kind == T_PUNCT) {
                if (k.text == "(") stack.push_back(")");
                else if (k.text == "[") stack.push_back("]");
                else if (k.text == "{") stack.push_back("}");
                else if (k.text == ")" || k.text == "]" || k.text == "}") {
                    if (stack.empty() || stack.back() != k.text) fail(path_, k.line, "unbalanced brackets");
                    stack.pop_back();
                }
            }
            i++;
        } while (!stack.empty());
        return i;
    }

    // Token ranges of the comma-separated items up to the closing bracket at the top level;
    // p_ stands after the opening bracket and ends after the closing one.
    std::vector<std::pair<size_t, size_t>> splitUntil(const char *close) {
        std::vector<std::pair<size_t, size_t>> items;
        size_t b = p_;
        while (true) {
            const Token &k = cur();
            if (k.kind == T_END) error(std::string("missing '") + close + "'");
            if (k.kind == T_PUNCT && k.text == close) {
                if (p_ > b) items.push_back({b, p_});
                p_++;
                return items;
            }
            if (k.kind == T_PUNCT && k.text == ",") {
                if (p_ == b) error("empty item");
                items.push_back({b, p_});
                p_++;
                b = p_;
                continue;
            }
            if (k.kind == T_PUNCT && (k.text == "(" || k.text == "[" || k.text == "{")) {
                p_ = skipGroup(p_);
                continue;
            }
            if (k.kind == T_PUNCT && (k.text == ")" || k.text == "]" || k.text == "}"))
                error("unbalanced '" + k.text + "'");
            p_++;
        }
    }

    std::string wordValue(size_t b, size_t e, int line) const {
        std::string text = joinTokens(t_, b, e);
        bool negative = t_[b].text == "-" && e - b == 2;
        size_t n = negative ? b + 1 : b;
        if (e - n == 1 && t_[n].kind == T_NUMBER) return "{.i = " + text + "}";
        if (e - b == 1 && t_[b].kind == T_STRING) return "{.str = " + text + "}";
        if (t_[b].text == "&") return "{.ptr = " + text + "}";
        if (e - b == 1 && t_[b].kind == T_IDENT) return "{.fn = reinterpret_cast<void (*)()>(&" + text + ")}";
        fail(path_, line, "attribute value '" + text +
                              "' is neither an integer, a string, an address (&x) nor a function name");
    }

    std::vector<Attribute> parseAttributes() {
        std::vector<Attribute> attrs;
        for (auto [b, e] : splitUntil(")")) {
            Attribute a;
            a.line = t_[b].line;
            if (t_[b].kind != T_IDENT) fail(path_, a.line, "attribute name expected");
            a.name = t_[b].text;
            if (e > b + 1) {
                if (t_[b + 1].text != "(" || skipGroup(b + 1) != e)
                    fail(path_, a.line, "attribute '" + a.name + "' must be name or name(values)");
                size_t save = p_;
                p_ = b + 2;
                for (auto [vb, ve] : splitUntil(")")) {
                    a.values.push_back(wordValue(vb, ve, a.line));
                    a.functions.push_back(ve - vb == 1 && t_[vb].kind == T_IDENT ? t_[vb].text : "");
                }
                p_ = save;
            }
            for (const Attribute &o : attrs)
                if (o.name == a.name) fail(path_, a.line, "attribute '" + a.name + "' given twice");
            attrs.push_back(std::move(a));
        }
        for (const Attribute &a : attrs)
            if (a.name == "constructor" && attrs.size() > 1)
                fail(path_, a.line, "a constructor annotation takes no other attribute");
        return attrs;
    }

    void skipSpecifiers() {
        while (true) {
            if (is("extern")) {
                p_++;
                if (cur().kind == T_STRING) p_++;
            } else if (is("static") || is("inline") || is("thread_local")) {
                p_++;
            } else if (is("[") && t_[p_ + 1].text == "[") {
                p_ = skipGroup(p_);
            } else {
                return;
            }
        }
    }

    TypeSpec parseTypeSpec() {
        TypeSpec ts;
        ts.b = p_;
        std::vector<std::string> builtin;
        while (true) {
            const Token &k = cur();
            if (k.kind != T_IDENT) break;
            if (k.text == "const" || k.text == "constexpr") {
                ts.quals |= 0x100;
                p_++;
            } else if (k.text == "volatile") {
                p_++;
            } else if (k.text == "struct") {
                if (!ts.name.empty() || !builtin.empty()) break;
                ts.quals |= 0x2;
                p_++;
                if (is("{")) break;  // an unnamed record, handled by the caller
                ts.name = ident("a record tag");
            } else if (k.text == "enum") {
                if (!ts.name.empty() || !builtin.empty()) break;
                p_++;
                ts.name = ident("an enumeration tag");
            } else if (REFUSED_WORDS.count(k.text)) {
                error("'" + k.text + "' is not reflected");
            } else if (BUILTIN_WORDS.count(k.text)) {
                if (!ts.name.empty()) break;
                builtin.push_back(k.text);
                p_++;
            } else {
                if (!ts.name.empty() || !builtin.empty()) break;
                ts.name = k.text;
                p_++;
                while (is("::") && t_[p_ + 1].kind == T_IDENT) {
                    ts.name += "::" + t_[p_ + 1].text;
                    p_ += 2;
                }
            }
        }
        if (!builtin.empty()) {
            for (size_t i = 0; i < builtin.size(); i++) ts.name += (i ? " " : "") + builtin[i];
            if (ts.name == "bool") ts.name = "_Bool";
        }
        if (is("<")) error("templates are not reflected");
        ts.e = p_;
        return ts;
    }

    Declarator parseDeclarator(bool allowAbstract) {
        Declarator d;
        d.b = p_;
        d.line = cur().line;
        while (is("*")) {
            d.pointers++;
            p_++;
            while (is("const") || is("volatile") || is("restrict") || is("__restrict")) p_++;
        }
        if (is("&")) error("references are not reflected");
        if (is("(")) error("function pointers and parenthesised declarators are not reflected");
        if (cur().kind == T_IDENT) {
            d.name = t_[p_++].text;
        } else if (!allowAbstract) {
            error("expected a name but found '" + cur().text + "'");
        }
        while (is("[")) {
            size_t close = skipGroup(p_);
            if (close == p_ + 2) error("an array needs its element count");
            d.dims.push_back({p_ + 1, close - 1});
            p_ = close;
        }
        d.e = p_;
        return d;
    }

    static TypeP named(const TypeSpec &ts) {
        auto t = std::make_shared<Type>();
        t->kind = N_NAMED;
        t->name = ts.name;
        t->quals = ts.quals;
        return t;
    }

    // Builds the type of a declarator over its base: pointers, then arrays outermost first.
    TypeP build(TypeP base, const Declarator &d) const {
        TypeP t = std::move(base);
        for (int i = 0; i < d.pointers; i++) {
            auto p = std::make_shared<Type>();
            p->kind = N_POINTER;
            p->child = t;
            t = p;
        }
        for (size_t i = d.dims.size(); i-- > 0;) {
            auto a = std::make_shared<Type>();
            a->kind = N_ARRAY;
            a->count = "(" + joinTokens(t_, d.dims[i].first, d.dims[i].second) + ")";
            a->child = t;
            t = a;
        }
        return t;
    }

    // Skips a default member initialiser or a variable's initialiser up to ',' or ';'.
    void skipInitializer() {
        while (!is(",") && !is(";")) {
            if (cur().kind == T_END) error("missing ';'");
            if (is("(") || is("[") || is("{")) p_ = skipGroup(p_);
            else p_++;
        }
    }

    TypeP parseBody() {
        expect("{");
        auto body = std::make_shared<Type>();
        body->kind = N_BODY;
        while (!is("}")) {
            if (cur().kind == T_END) error("missing '}'");
            if (is("static")) error("static members are not reflected");
            if (is("struct") && t_[p_ + 1].text == "{") {
                p_++;
                TypeP nested = parseBody();
                while (true) {
                    Declarator d = parseDeclarator(false);
                    if (is("(")) error("member functions are not reflected");
                    Member m;
                    m.cname = d.name;
                    m.name = reflectedName(d.name);
                    m.line = d.line;
                    m.type = build(nested, d);
                    m.written = "struct {...} " + joinTokens(t_, d.b, d.e);
                    body->members.push_back(m);
                    if (is(",")) {
                        p_++;
                        continue;
                    }
                    break;
                }
                expect(";");
                continue;
            }
            if (is("struct") && t_[p_ + 1].kind == T_IDENT && t_[p_ + 2].text == "{")
                error("a nested record must be unnamed");
            if (is("enum") && (t_[p_ + 1].text == "{" || t_[p_ + 2].text == "{"))
                error("enumerations inside records are not reflected");
            TypeSpec ts = parseTypeSpec();
            if (ts.name.empty()) error("expected a member type but found '" + cur().text + "'");
            while (true) {
                Declarator d = parseDeclarator(false);
                if (is("(")) error("member functions are not reflected");
                if (is(":")) error("bit fields are not reflected");
                Member m;
                m.cname = d.name;
                m.name = reflectedName(d.name);
                m.line = d.line;
                m.type = build(named(ts), d);
                m.written = joinTokens(t_, ts.b, ts.e) + " " + joinTokens(t_, d.b, d.e);
                body->members.push_back(m);
                if (is("=") || is("{")) skipInitializer();
                if (is(",")) {
                    p_++;
                    continue;
                }
                break;
            }
            expect(";");
        }
        expect("}");
        std::set<std::string> seen;
        for (const Member &m : body->members)
            if (!seen.insert(m.name).second) fail(path_, m.line, "member '" + m.name + "' given twice");
        return body;
    }

    void parseEnumBody(Decl &d) {
        if (is(":")) {  // an underlying type
            p_++;
            parseTypeSpec();
        }
        expect("{");
        while (!is("}")) {
            Enumerator en;
            en.name = ident("an enumerator");
            if (is("=")) {
                p_++;
                while (!is(",") && !is("}") && !(cur().kind == T_IDENT && cur().text == "KIV_COLS")) {
                    if (cur().kind == T_END) error("missing '}'");
                    if (is("(") || is("[") || is("{")) p_ = skipGroup(p_);
                    else p_++;
                }
            }
            if (cur().kind == T_IDENT && cur().text == "KIV_COLS") {
                p_++;
                size_t close = skipGroup(p_);
                en.cols = joinTokens(t_, p_ + 1, close - 1);
                en.hasCols = true;
                p_ = close;
            }
            d.values.push_back(en);
            if (is(",")) p_++;
            else if (!is("}")) error("expected ',' or '}' after enumerator '" + en.name + "'");
        }
        expect("}");
        if (d.values.empty()) error("an enumeration needs values");
        d.hasCols = d.values[0].hasCols;
        for (const Enumerator &en : d.values)
            if (en.hasCols != d.hasCols) error("either every enumerator has KIV_COLS or none");
    }

    void parseDeclaration(Decl &d) {
        skipSpecifiers();
        if (is("typedef")) {
            p_++;
            if (!is("enum")) error("only 'typedef enum' is reflected; write records as 'struct Tag { ... };'");
            p_++;
            if (cur().kind == T_IDENT) p_++;  // the tag
            d.kind = D_ENUM;
            parseEnumBody(d);
            d.suffix = ident("the enumeration's type name");
            d.name = d.suffix;
            d.ctype = d.suffix;
            expect(";");
            return;
        }
        if (is("enum")) {
            p_++;
            if (is("class") || is("struct")) error("scoped enumerations are not reflected");
            d.kind = D_ENUM;
            d.suffix = ident("an enumeration tag");
            d.name = "enum " + d.suffix;
            d.ctype = "enum " + d.suffix;
            parseEnumBody(d);
            expect(";");
            return;
        }
        if (is("struct") && t_[p_ + 1].kind == T_IDENT && (t_[p_ + 2].text == "{" || t_[p_ + 2].text == ";")) {
            p_++;
            d.kind = D_STRUCT;
            d.suffix = ident("a record tag");
            if (is(";")) error("a reflected record needs its definition here");
            d.name = "struct " + d.suffix;
            d.ctype = "struct " + d.suffix;
            d.body = parseBody();
            if (!is(";")) error("write the record alone: 'struct " + d.suffix + " { ... };'");
            p_++;
            return;
        }
        // A function or a variable.
        TypeSpec ts = parseTypeSpec();
        if (ts.name.empty()) error("expected a declaration after KIV(...) but found '" + cur().text + "'");
        Declarator dc = parseDeclarator(false);
        if (is("(")) {
            if (!dc.dims.empty()) error("unexpected array");
            d.kind = D_FUNCTION;
            d.name = d.suffix = dc.name;
            auto fn = std::make_shared<Type>();
            fn->kind = N_FUNCTION;
            fn->child = build(named(ts), dc);
            size_t open = p_;
            p_++;
            auto items = splitUntil(")");
            fn->paramText = joinTokens(t_, open, p_);
            bool onlyVoid = items.size() == 1 && items[0].second - items[0].first == 1 && t_[items[0].first].text == "void";
            if (!onlyVoid) {
                size_t save = p_;
                for (auto [b, e] : items) {
                    p_ = b;
                    if (is("...")) error("variable arguments are not reflected");
                    TypeSpec pts = parseTypeSpec();
                    if (pts.name.empty()) error("expected a parameter type");
                    Declarator pd = parseDeclarator(false);
                    if (p_ != e) error("unexpected '" + cur().text + "' in a parameter");
                    Member m;
                    m.name = m.cname = pd.name;
                    m.line = pd.line;
                    m.type = build(named(pts), pd);
                    m.written = joinTokens(t_, pts.b, pts.e) + " " + joinTokens(t_, pd.b, pd.e);
                    fn->members.push_back(m);
                }
                p_ = save;
            }
            while (is("noexcept") || is("const")) p_++;
            if (is("{")) p_ = skipGroup(p_);
            else expect(";");
            d.fn = fn;
            return;
        }
        d.kind = D_VARIABLE;
        d.name = d.suffix = dc.name;
        d.var.name = d.var.cname = dc.name;
        d.var.line = dc.line;
        d.var.type = build(named(ts), dc);
        for (TypeP t = d.var.type; t && t->kind == N_ARRAY; t = t->child) t->count.clear();
        if (is("=") || is("{")) skipInitializer();
        if (is(",")) error("reflect one variable per declaration");
        expect(";");
    }
};

// ---------------------------------------------------------------- list files

std::vector<std::string> words(const std::string &line) {
    std::vector<std::string> w;
    std::istringstream s(line);
    std::string x;
    while (s >> x) {
        if (x[0] == '#') break;
        w.push_back(x);
    }
    return w;
}

Deliverable readList(const std::string &root, const std::string &listPath) {
    Deliverable dl;
    dl.listPath = listPath;
    std::string text;
    if (!readFile(root + "/" + listPath, text)) fail(listPath, 0, "cannot read the list file");
    std::istringstream in(text);
    std::string line;
    int no = 0;
    std::set<std::string> stems;
    while (std::getline(in, line)) {
        no++;
        auto w = words(line);
        if (w.empty()) continue;
        if (w[0] == "deliverable" && w.size() == 3) {
            dl.prefix = w[1];
            dl.idEnum = w[2];
        } else if (w[0] == "ids" && w.size() == 2) {
            dl.idsPath = w[1];
        } else if (w[0] == "registry" && w.size() == 2) {
            dl.registryPath = w[1];
        } else if (w[0] == "module" && w.size() >= 2) {
            Module m;
            m.stem = w[1];
            if (!stems.insert(m.stem).second) fail(listPath, no, "module " + m.stem + " listed twice");
            if (w.size() > 2) {
                m.files.assign(w.begin() + 2, w.end());
                for (const std::string &f : m.files)
                    if (!fileExists(root + "/" + f)) fail(listPath, no, "no file " + f);
            } else {
                for (const char *ext : {".h", ".cpp"})
                    if (fileExists(root + "/" + m.stem + ext)) m.files.push_back(m.stem + ext);
                if (m.files.empty()) fail(listPath, no, "neither " + m.stem + ".h nor " + m.stem + ".cpp exists");
            }
            dl.modules.push_back(std::move(m));
        } else if (w[0] == "entry" && w.size() >= 2) {
            size_t at = line.find("entry") + 5;
            std::string name = line.substr(at);
            size_t hash = name.find('#');
            if (hash != std::string::npos) name.erase(hash);
            std::string norm;
            for (const std::string &x : words(name)) norm += (norm.empty() ? "" : " ") + x;
            dl.entryLines.push_back({norm, no});
        } else {
            fail(listPath, no, "expected 'deliverable PREFIX ID', 'ids PATH', 'registry PATH', 'module STEM [FILES]' or "
                           "'entry NAME'");
        }
    }
    if (dl.prefix.empty() || dl.idsPath.empty() || dl.registryPath.empty())
        fail(listPath, 0, "the list needs 'deliverable', 'ids' and 'registry' lines");
    for (char c : dl.prefix + dl.idEnum)
        if (!identChar(c)) fail(listPath, 0, "prefix and identifier enumeration must be C identifiers");
    return dl;
}

// ---------------------------------------------------------------- identifiers

void collectMembers(const TypeP &t, std::set<std::string> &names) {
    if (!t) return;
    for (const Member &m : t->members) {
        names.insert(m.name);
        collectMembers(m.type, names);
    }
    collectMembers(t->child, names);
}

void number(Deliverable &dl) {
    std::set<std::string> names;  // std::string orders by unsigned byte value
    std::map<std::string, const Decl *> seen;
    for (const Module &m : dl.modules)
        for (const Decl &d : m.decls) {
            auto [it, fresh] = seen.insert({d.name, &d});
            if (!fresh)
                fail(d.file, d.line,
                     "'" + d.name + "' is already reflected at " + it->second->file + ":" + std::to_string(it->second->line));
            if (d.kind == D_STRUCT) collectMembers(d.body, names);
            if (d.kind == D_FUNCTION) {
                names.insert(d.name);
                collectMembers(d.fn, names);
            }
            if (d.kind == D_VARIABLE) {
                names.insert(d.var.name);
                collectMembers(d.var.type, names);
            }
        }
    dl.ids.assign(names.begin(), names.end());
    std::map<std::string, const Constructor *> constructors;
    for (const Module &m : dl.modules)
        for (const Constructor &c : m.constructors) {
            auto [it, fresh] = constructors.insert({c.name, &c});
            if (!fresh)
                fail(c.file, c.line,
                     "constructor '" + c.name + "' is already generated at " + it->second->file + ":" +
                         std::to_string(it->second->line));
        }

    if (dl.entryLines.empty()) {
        for (const Module &m : dl.modules)
            for (const Decl &d : m.decls) dl.registry.push_back(&d);
        return;
    }
    std::set<std::string> listed;
    for (const auto &[name, line] : dl.entryLines) {
        auto it = seen.find(name);
        if (it == seen.end()) fail(dl.listPath, line, "entry '" + name + "' names no reflected declaration");
        if (!listed.insert(name).second) fail(dl.listPath, line, "entry '" + name + "' listed twice");
        dl.registry.push_back(it->second);
    }
    for (const auto &[name, d] : seen)
        if (!listed.count(name))
            fail(d->file, d->line, "'" + name + "' is reflected but has no entry line in " + dl.listPath);
}

// ---------------------------------------------------------------- emission

std::string cstr(const std::string &s) {
    std::string o = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') o += '\\';
        o += c;
    }
    return o + "\"";
}

const char *const GENERATED_NOTE =
    "// Generated by tools/kivgen from the KIV(...) annotations; do not edit. Refresh with\n"
    "// `cmake --build <build dir> --target refresh` or tools/kivgen/refresh.sh.\n";

class Emitter {
  public:
    Emitter(const Deliverable &dl, std::ostringstream &o) : dl_(dl), o_(o) {}

    std::string id(const std::string &name) const { return dl_.idEnum + "_" + name; }

    // Emits the nodes of t (children first) and returns the expression of its address.
    // Nodes are named after what they describe, so that a new member adds its own lines and
    // leaves every other name alone: tag is the member path below the declaration ("_geep_room"),
    // "_e" the element of an array, "_p" the target of a pointer, "_r" a function's result.
    std::string node(const TypeP &t, const std::string &sym, const std::string &owner, const std::string &path,
                     bool inFunction, const std::string &tag) {
        std::string child = "nullptr";
        if (t->kind == N_ARRAY)
            child = node(t->child, sym, owner, path.empty() ? path : path + "[0]", inFunction, tag + "_e");
        if (t->kind == N_POINTER) child = node(t->child, sym, "", "", inFunction, tag + "_p");
        std::string first = "{}", second = "{}", third = "{}";
        switch (t->kind) {
            case N_NAMED:
                first = "{.str = " + cstr(t->name) + "}";
                break;
            case N_POINTER:
                break;
            case N_ARRAY:
                if (!owner.empty() && !path.empty()) first = "{.u = KIV_COUNT(" + owner + ", " + path + ")}";
                else if (!path.empty()) first = "{.u = sizeof(" + path + ") / sizeof((" + path + ")[0])}";
                else first = "{.u = " + t->count + "}";
                break;
            case N_BODY:
            case N_FUNCTION: {
                std::string members = membersArray(t->members, sym, owner, path, inFunction, tag);
                // The count follows from the array, so a new member changes no line but its own.
                first = t->members.empty() ? "{.u = 0}"
                                           : "{.u = sizeof " + members + " / sizeof " + members + "[0]}";
                second = "{.nodes = " + members + "}";
                if (t->kind == N_FUNCTION) {
                    third = "{.str = " + cstr(t->paramText) + "}";
                    child = node(t->child, sym, "", "", true, tag + "_r");
                }
                break;
            }
            default:
                break;
        }
        std::string name = unique("kivN_" + sym + tag);
        o_ << "static const KivNode " << name << " = {" << t->kind << ", 0x" << std::hex << t->quals << std::dec
           << ", " << first << ", " << second << ", " << third << ", {}, " << child << "};\n";
        return "&" + name;
    }

    std::string membersArray(const std::vector<Member> &members, const std::string &sym, const std::string &owner,
                             const std::string &path, bool inFunction, const std::string &tag) {
        if (members.empty()) return "nullptr";
        std::vector<std::string> children;
        for (size_t i = 0; i < members.size(); i++) {
            const Member &m = members[i];
            std::string memberPath = inFunction ? "" : (path.empty() ? m.cname : path + "." + m.cname);
            // Unnamed parameters go by their position, which no other declaration moves.
            std::string part = m.cname.empty() ? "arg" + std::to_string(i) : m.cname;
            children.push_back(node(m.type, sym, inFunction ? "" : owner, memberPath, inFunction, tag + "_" + part));
        }
        std::string name = unique("kivM_" + sym + tag);
        o_ << "static const KivNode " << name << "[] = {\n";
        for (size_t i = 0; i < members.size(); i++)
            o_ << "    {4, 0, {.str = " << cstr(members[i].name) << "}, {.i = " << id(members[i].name)
               << "}, {.u = 0}, {.str = " << cstr(members[i].written) << "}, " << children[i] << "},\n";
        o_ << "};\n";
        return name;
    }

    std::string attributes(const Decl &d, const std::string &sym) {
        if (d.attrs.empty()) return "0, nullptr";
        for (size_t i = 0; i < d.attrs.size(); i++) {
            if (d.attrs[i].values.empty()) continue;
            std::vector<std::string> values = d.attrs[i].values;
            // An action function takes its own record; the action layer calls every action
            // through one type, a function of the payload's address. A thunk of that type
            // per action makes each call one through the function's real type.
            if (d.kind == D_STRUCT && d.attrs[i].name == "netAction" && values.size() == 1 &&
                !d.attrs[i].functions[0].empty()) {
                std::string thunk = "kivAction_" + sym;
                o_ << "static void " << thunk << "(void *world, void *payload) { kivCallAction<>(&"
                   << d.attrs[i].functions[0] << ", world, payload); }\n";
                values[0] = "{.fn = reinterpret_cast<void (*)()>(&" + thunk + ")}";
            }
            o_ << "static const KivWord kivW_" << sym << "_" << i << "[] = {";
            for (size_t v = 0; v < values.size(); v++) o_ << (v ? ", " : "") << values[v];
            o_ << "};\n";
        }
        o_ << "static const KivAttribute kivA_" << sym << "[] = {\n";
        for (size_t i = 0; i < d.attrs.size(); i++) {
            const Attribute &a = d.attrs[i];
            o_ << "    {" << cstr(a.name) << ", 0, " << a.values.size() << ", ";
            if (a.values.empty()) o_ << "nullptr";
            else o_ << "kivW_" << sym << "_" << i;
            o_ << "},\n";
        }
        o_ << "};\n";
        return std::to_string(d.attrs.size()) + ", kivA_" + sym;
    }

    // Emits the navigator code for a member of type t at the address expression lvalue.
    void navigate(const TypeP &t, const std::string &lvalue, const std::string &owner, const std::string &path,
                  int depth, const std::string &indent) {
        switch (t->kind) {
            case N_ARRAY: {
                std::string i = "i" + std::to_string(depth);
                o_ << indent << "{\n";
                o_ << indent << "    int32_t " << i << " = next(cursor);\n";
                o_ << indent << "    if (" << i << " == -1) return kivVoid(&" << lvalue << ");\n";
                o_ << indent << "    if (uint32_t(" << i << ") >= KIV_COUNT(" << owner << ", " << path
                   << ")) return nullptr;\n";
                navigate(t->child, lvalue + "[" + i + "]", owner, path + "[0]", depth + 1, indent + "    ");
                o_ << indent << "}\n";
                break;
            }
            case N_BODY:
                o_ << indent << "switch (next(cursor)) {\n";
                o_ << indent << "    case -1: return kivVoid(&" << lvalue << ");\n";
                for (const Member &m : t->members) {
                    if (m.type->kind == N_NAMED || m.type->kind == N_POINTER) {
                        o_ << indent << "    case " << id(m.name) << ": return kivVoid(&" << lvalue << "." << m.cname
                           << ");\n";
                    } else {
                        o_ << indent << "    case " << id(m.name) << ":\n";
                        navigate(m.type, lvalue + "." + m.cname, owner, path.empty() ? m.cname : path + "." + m.cname,
                                 depth, indent + "        ");
                    }
                }
                o_ << indent << "    default: return nullptr;\n";
                o_ << indent << "}\n";
                break;
            default:
                o_ << indent << "return kivVoid(&" << lvalue << ");\n";
                break;
        }
    }

    void record(const Decl &d) {
        std::string sym = "struct_" + d.suffix;
        o_ << "\n// " << d.name << " (" << d.file << ")\n";
        std::string body = node(d.body, sym, d.ctype, "", false, "");
        std::string attrs = attributes(d, sym);
        o_ << "static void *kivNav_" << sym << "(void *object, KivReadNext next, void *cursor) {\n";
        if (!d.body->members.empty())
            o_ << "    " << d.ctype << " &o = *static_cast<" << d.ctype << " *>(object);\n";
        // The record's own body: members at the top level read o.member.
        o_ << "    switch (next(cursor)) {\n";
        o_ << "        case -1: return object;\n";
        for (const Member &m : d.body->members) {
            if (m.type->kind == N_NAMED || m.type->kind == N_POINTER) {
                o_ << "        case " << id(m.name) << ": return kivVoid(&o." << m.cname << ");\n";
            } else {
                o_ << "        case " << id(m.name) << ":\n";
                navigate(m.type, "o." + m.cname, d.ctype, m.cname, 0, "            ");
            }
        }
        o_ << "        default: return nullptr;\n";
        o_ << "    }\n";
        o_ << "}\n";
        o_ << "extern const KivDeclaration KIV_STRUCT_" << d.suffix << " = {0, " << attrs << ", " << cstr(d.name)
           << ", {.record = {" << body << ", kivNav_" << sym << ", uint32_t(sizeof(" << d.ctype << "))}}};\n";
    }

    void enumeration(const Decl &d) {
        std::string T = d.suffix, sym = "enum_" + d.suffix;
        std::string rec = "KivValue_" + T;
        o_ << "\n// " << d.name << " (" << d.file << ")\n";
        if (!d.hasCols) o_ << "typedef KivEnumValue " << rec << ";\n";
        o_ << "extern const KivDeclaration KIV_TYPE_" << T << ";\n";
        o_ << "static const " << rec << " kivV_" << sym << "[] = {\n";
        for (const Enumerator &en : d.values) {
            std::string head = "{int32_t(" + en.name + "), " + cstr(en.name) + "}";
            if (d.hasCols) o_ << "    {" << head << ", " << en.cols << "},\n";
            else o_ << "    " << head << ",\n";
        }
        o_ << "};\n";
        o_ << "static const KivEnumValue *const kivL_" << sym << "[] = {\n";
        for (size_t i = 0; i < d.values.size(); i++)
            o_ << "    &kivV_" << sym << "[" << i << "]" << (d.hasCols ? ".head" : "") << ",\n";
        o_ << "};\n";
        o_ << "int32_t kivIndex_" << T << "(int32_t value) { return kivEnumIndex(&KIV_TYPE_" << T << ", value); }\n";
        o_ << "const char *kivStr_" << T << "(int32_t value) {\n"
           << "    int32_t i = kivIndex_" << T << "(value);\n"
           << "    return i < 0 ? " << cstr("Invalid " + d.name) << " : kivL_" << sym << "[i]->name;\n"
           << "}\n";
        o_ << "int32_t kivOrd_" << T << "(const char *name) { return kivEnumOrd(&KIV_TYPE_" << T << ", name); }\n";
        o_ << "const " << rec << " *kivAttr_" << T << "(int32_t value) {\n"
           << "    int32_t i = kivIndex_" << T << "(value);\n"
           << "    return i < 0 ? nullptr : &kivV_" << sym << "[i];\n"
           << "}\n";
        std::string attrs = attributes(d, sym);
        o_ << "extern const KivDeclaration KIV_TYPE_" << T << " = {2, " << attrs << ", " << cstr(d.name)
           << ", {.enumeration = {" << d.values.size() << ", kivL_" << sym << ", kivStr_" << T << ", kivOrd_" << T
           << ", kivIndex_" << T << "}}};\n";
    }

    void function(const Decl &d) {
        std::string sym = "fn_" + d.suffix;
        o_ << "\n// " << d.name << " (" << d.file << ")\n";
        std::string type = node(d.fn, sym, "", "", true, "");
        std::string attrs = attributes(d, sym);
        o_ << "extern const KivDeclaration KIV_FUNC_" << d.suffix << " = {3, " << attrs << ", " << cstr(d.name)
           << ", {.function = {" << type << ", reinterpret_cast<void (*)()>(&" << d.name << ")}}};\n";
    }

    void variable(const Decl &d, bool shallow) {
        std::string sym = "var_" + d.suffix;
        o_ << "\n// " << d.name << " (" << d.file << ")\n";
        std::string child = node(d.var.type, sym, "", d.var.name, false, "_type");
        std::string name = unique("kivN_" + sym);
        o_ << "static const KivNode " << name << " = {4, 0, {.str = " << cstr(d.var.name) << "}, {.i = "
           << id(d.var.name) << "}, {.u = " << (shallow ? 1 : 0) << "}, {}, " << child << "};\n";
        std::string attrs = attributes(d, sym);
        o_ << "extern const KivDeclaration KIV_VAR_" << d.suffix << " = {4, " << attrs << ", " << cstr(d.name)
           << ", {.variable = {&" << name << ", &" << d.var.name << "}}};\n";
    }

  private:
    // Two member paths can spell one name ("a_b" and "a.b"): the later one takes a number.
    std::string unique(const std::string &name) {
        std::string u = name;
        for (int n = 2; !used_.insert(u).second; n++) u = name + "_" + std::to_string(n);
        return u;
    }

    const Deliverable &dl_;
    std::ostringstream &o_;
    std::set<std::string> used_;
};

std::string symbolOf(const Decl &d) {
    switch (d.kind) {
        case D_STRUCT: return "KIV_STRUCT_" + d.suffix;
        case D_ENUM: return "KIV_TYPE_" + d.suffix;
        case D_FUNCTION: return "KIV_FUNC_" + d.suffix;
        default: return "KIV_VAR_" + d.suffix;
    }
}

// The constructor over c's initialiser. Allocation and release are tagged: the allocation
// with the caller's location, the release of a failed construction with the module's short
// name (its stem, as a VORN_SRC) and the line in the generated file.
void emitConstructor(std::ostringstream &o, const Module &m, const Constructor &c) {
    std::string here = cstr(m.stem), release = "kivRelease_" + c.name;
    std::string params, args = "record";
    for (const Member &p : c.params) {
        params += ", " + p.written;
        args += ", " + p.cname;
    }
    o << "\n// " << c.name << ": a " << c.record << " built by " << c.init << " (" << c.file << ")\n";
    o << "static void " << release << "(void *record) {\n"
      << "    auto *d = static_cast<Disposable *>(record);\n"
      << "    if (d->listeners.entries && !d->disposing) disposableConstructFailed(record);  // disposed, then freed\n"
      << "    else ofree(" << cstr(c.name) << ", " << here << ", __LINE__, record);\n"
      << "}\n";
    o << c.record << " *" << c.name << "(const char *func, const char *file, int32_t line" << params << ") {\n"
      << "    static const char VORN_SRC[] = " << here << ";\n"
      << "    auto *record = static_cast<" << c.record << " *>(disposableAllocL(func, file, line, sizeof(" << c.record
      << ")));\n"
      << "    TRY\n"
      << "        ExceptionFinalizer fin;\n"
      << "        TRY_FINALIZER(&fin, 0xFFFFFFFFu, record, " << release << ");\n"
      << "        " << c.init << "(" << args << ");\n"
      << "    END_TRY_NO_CATCH\n"
      << "    reinterpret_cast<Disposable *>(record)->heapBlock = record;\n"
      << "    return record;\n"
      << "}\n";
}

std::string emitModule(const Deliverable &dl, const Module &m) {
    std::ostringstream o;
    o << (m.decls.empty() && !m.constructors.empty() ? "// Generated constructors of " : "// Reflection tables of ")
      << m.stem << " (";
    for (size_t i = 0; i < m.files.size(); i++) o << (i ? ", " : "") << m.files[i];
    o << ").\n" << GENERATED_NOTE;
    o << "#include \"Vorn/src/Kiv.h\"\n#include \"" << dl.idsPath << "\"\n";
    if (!m.constructors.empty())
        o << "#include \"Vorn/src/Disposable.h\"\n#include \"Vorn/src/Exception.h\"\n#include \"Vorn/src/Memory.h\"\n";
    Emitter e(dl, o);
    for (const Decl &d : m.decls) {
        switch (d.kind) {
            case D_STRUCT: e.record(d); break;
            case D_ENUM: e.enumeration(d); break;
            case D_FUNCTION: e.function(d); break;
            case D_VARIABLE: {
                bool shallow = false;
                for (const Attribute &a : d.attrs) shallow |= a.name == "shallow";
                e.variable(d, shallow);
                break;
            }
        }
    }
    for (const Constructor &c : m.constructors) emitConstructor(o, m, c);
    return o.str();
}

std::string emitIds(const Deliverable &dl) {
    std::ostringstream o;
    const std::string &P = dl.prefix, &E = dl.idEnum;
    o << "// Identifier enumeration " << E << " and registry of " << P << " (" << dl.listPath << ").\n"
      << GENERATED_NOTE;
    o << "#pragma once\n#include \"Vorn/src/Kiv.h\"\n\n";
    o << "enum " << E << " : int32_t {\n    " << E << "_0 = 0,\n";
    for (size_t i = 0; i < dl.ids.size(); i++) o << "    " << E << "_" << dl.ids[i] << " = " << i + 1 << ",\n";
    o << "};\n\n";
    o << "extern const uint32_t " << P << "DeclarationsSize;\n";
    o << "extern const KivDeclaration *const *const " << P << "Declarations;\n";
    o << "const KivDeclaration *" << P << "GetDeclaration(const char *name);\n";
    o << "int32_t " << P << "GetIdentifier(const char *name);\n";
    o << "KIV_DECLARE_ENUM(" << E << ");\n";
    return o.str();
}

std::string emitRegistry(const Deliverable &dl) {
    std::ostringstream o;
    const std::string &P = dl.prefix, &E = dl.idEnum;
    o << "// Registry and identifier tables of " << P << " (" << dl.listPath << ").\n" << GENERATED_NOTE;
    o << "#include <cstring>\n#include \"Vorn/src/Kiv.h\"\n#include \"" << dl.idsPath << "\"\n\n";
    for (const Decl *d : dl.registry) o << "extern const KivDeclaration " << symbolOf(*d) << ";\n";
    size_t count = dl.registry.size();
    if (count) o << "\n";
    o << "static const KivDeclaration *const kivRegistry_" << P << "[] = {\n";
    for (const Decl *d : dl.registry) o << "    &" << symbolOf(*d) << ",  // " << d->file << "\n";
    o << "    nullptr,\n};\n";
    o << "extern const uint32_t " << P << "DeclarationsSize = " << count << ";\n";
    o << "extern const KivDeclaration *const *const " << P << "Declarations = kivRegistry_" << P << ";\n\n";
    // Names are looked up while files are read (a structure's card, a contract's kind): by
    // bisection of an order built at the first lookup, not by a walk of the whole registry.
    o << "const KivDeclaration *" << P << "GetDeclaration(const char *name) {\n"
      << "    static uint32_t storage[" << (count ? count : 1) << "];\n"
      << "    static const KivNameOrder order = kivNameOrderBuild(" << P << "DeclarationsSize, " << P
      << "Declarations, storage);\n"
      << "    return kivGetDeclarationSorted(&order, " << P << "Declarations, name);\n}\n\n";

    size_t n = dl.ids.size() + 1;
    o << "static const KivEnumValue kivV_" << E << "[] = {\n    {0, \"" << E << "_0\"},\n";
    // By the enumerator, not its number: a new identifier adds one line here.
    for (size_t i = 0; i < dl.ids.size(); i++)
        o << "    {" << E << "_" << dl.ids[i] << ", \"" << E << "_" << dl.ids[i] << "\"},\n";
    o << "};\n";
    o << "static const KivEnumValue *const kivL_" << E << "[] = {\n";
    for (size_t i = 0; i < n; i++) o << "    &kivV_" << E << "[" << i << "],\n";
    o << "};\n";
    // The count follows from the table, so a new identifier changes no line but its own.
    std::string nE = "kivCount_" + E;
    o << "static const uint32_t " << nE << " = sizeof kivV_" << E << " / sizeof kivV_" << E << "[0];\n";
    o << "extern const KivDeclaration KIV_TYPE_" << E << ";\n\n";
    std::string prefixLen = std::to_string(E.size() + 1);
    o << "// The bare names stand in byte order from value 1 on.\n"
      << "int32_t " << P << "GetIdentifier(const char *name) {\n"
      << "    if (!name) return 0;\n"
      << "    uint32_t lo = 1, hi = " << nE << ";\n"
      << "    while (lo < hi) {\n"
      << "        uint32_t mid = lo + (hi - lo) / 2;\n"
      << "        int c = std::strcmp(name, kivV_" << E << "[mid].name + " << prefixLen << ");\n"
      << "        if (c == 0) return int32_t(mid);\n"
      << "        if (c < 0) hi = mid;\n"
      << "        else lo = mid + 1;\n"
      << "    }\n"
      << "    return 0;\n}\n";
    o << "int32_t kivIndex_" << E << "(int32_t value) { return uint32_t(value) < " << nE << " ? value : -1; }\n";
    o << "const char *kivStr_" << E << "(int32_t value) {\n"
      << "    return uint32_t(value) < " << nE << " ? kivV_" << E << "[value].name : \"Invalid " << E << "\";\n}\n";
    o << "int32_t kivOrd_" << E << "(const char *name) {\n"
      << "    if (name && std::strncmp(name, \"" << E << "_\", " << prefixLen << ") == 0) {\n"
      << "        if (std::strcmp(name + " << prefixLen << ", \"0\") == 0) return 0;\n"
      << "        int32_t v = " << P << "GetIdentifier(name + " << prefixLen << ");\n"
      << "        if (v) return v;\n"
      << "    }\n"
      << "    return kivEnumErrVal(&KIV_TYPE_" << E << ");\n}\n";
    o << "const KivEnumValue *kivAttr_" << E << "(int32_t value) {\n"
      << "    return uint32_t(value) < " << nE << " ? &kivV_" << E << "[value] : nullptr;\n}\n";
    o << "static const KivWord kivW_" << E << "[] = {{.fn = reinterpret_cast<void (*)()>(&" << P
      << "GetIdentifier)}};\n";
    o << "static const KivAttribute kivA_" << E << "[] = {{\"idLookup\", 0, 1, kivW_" << E << "}};\n";
    o << "extern const KivDeclaration KIV_TYPE_" << E << " = {2, 1, kivA_" << E << ", \"" << E
      << "\", {.enumeration = {" << nE << ", kivL_" << E << ", kivStr_" << E << ", kivOrd_" << E << ", kivIndex_" << E
      << "}}};\n";
    return o.str();
}

// ---------------------------------------------------------------- driver

struct Output {
    std::string path;
    std::string text;
};

std::vector<Output> generate(const std::string &root, Deliverable &dl) {
    for (Module &m : dl.modules)
        for (const std::string &f : m.files) {
            std::string src;
            if (!readFile(root + "/" + f, src)) fail(f, 0, "cannot read");
            Parser p(f, tokenize(f, src));
            for (Decl &d : p.parseAll()) m.decls.push_back(std::move(d));
            for (const Constructor &c : p.constructors()) m.constructors.push_back(c);
        }
    number(dl);
    std::vector<Output> outs;
    for (const Module &m : dl.modules) outs.push_back({m.stem + ".kiv", emitModule(dl, m)});
    outs.push_back({dl.idsPath, emitIds(dl)});
    outs.push_back({dl.registryPath, emitRegistry(dl)});
    return outs;
}

int firstDifference(const std::string &a, const std::string &b) {
    int line = 1;
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        if (a[i] != b[i]) return line;
        if (a[i] == '\n') line++;
    }
    return line;
}

int usage() {
    std::fprintf(stderr,
                 "usage: kivgen [--root DIR] --write LIST...\n"
                 "       kivgen [--root DIR] --check [--out DIR] [--stamp FILE] LIST...\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    std::string root = ".", outDir, stamp;
    int mode = 0;  // 1 write, 2 check
    std::vector<std::string> lists;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--root" && i + 1 < argc) root = argv[++i];
        else if (a == "--out" && i + 1 < argc) outDir = argv[++i];
        else if (a == "--stamp" && i + 1 < argc) stamp = argv[++i];
        else if (a == "--write") mode = 1;
        else if (a == "--check") mode = 2;
        else if (!a.empty() && a[0] == '-') return usage();
        else lists.push_back(a);
    }
    if (!mode || lists.empty()) return usage();

    std::vector<Output> outs;
    try {
        std::set<std::string> paths;
        for (const std::string &l : lists) {
            Deliverable dl = readList(root, l);
            for (Output &o : generate(root, dl)) {
                if (!paths.insert(o.path).second) fail(l, 0, "two lists write " + o.path);
                outs.push_back(std::move(o));
            }
        }
    } catch (const InputError &e) {
        std::fprintf(stderr, "kivgen: %s\n", e.message.c_str());
        return 2;
    }

    if (mode == 1) {
        for (const Output &o : outs) {
            std::string path = root + "/" + o.path, old;
            if (readFile(path, old) && old == o.text) continue;
            if (!writeFile(path, o.text)) {
                std::fprintf(stderr, "kivgen: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
                return 2;
            }
            std::printf("kivgen: wrote %s\n", o.path.c_str());
        }
        return 0;
    }

    std::vector<std::string> stale;
    for (const Output &o : outs) {
        if (!outDir.empty() && !writeFile(outDir + "/" + o.path, o.text)) {
            std::fprintf(stderr, "kivgen: cannot write %s/%s\n", outDir.c_str(), o.path.c_str());
            return 2;
        }
        std::string old;
        if (!readFile(root + "/" + o.path, old)) {
            stale.push_back(o.path + " (missing)");
        } else if (old != o.text) {
            std::string s = o.path + " (first difference on line " + std::to_string(firstDifference(old, o.text));
            if (!outDir.empty()) s += "; fresh copy in " + outDir + "/" + o.path;
            stale.push_back(s + ")");
        }
    }
    if (!stale.empty()) {
        std::fprintf(stderr, "kivgen: the checked-in reflection tables do not match their annotated sources:\n");
        for (const std::string &s : stale) std::fprintf(stderr, "  %s\n", s.c_str());
        std::fprintf(stderr,
                     "kivgen: refresh them with `cmake --build <build dir> --target refresh` "
                     "(kiv-refresh for the tables alone, or tools/kivgen/refresh.sh) and commit the result.\n");
        return 1;
    }
    if (!stamp.empty() && !writeFile(stamp, "ok\n")) {
        std::fprintf(stderr, "kivgen: cannot write %s\n", stamp.c_str());
        return 2;
    }
    return 0;
}
