// The program generator. Programs are built as text from a small set of
// named variables whose first mention comes in a fixed order (so that the
// generator knows where each Variable lies in the symbol table), with loops
// bounded by counters that nothing else is meant to touch. Most programs
// load and run to their end; a weighted few carry one planted error, at
// load time or in BEGIN, a rule or END. Writes into token forms find their
// target either by a layout the generator knows (a string constant and the
// statement behind it) or by scanning the heap for a marker at run time.
#include "generate.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace diffgen {
namespace {

struct Rng {
    std::uint64_t state;
    std::uint64_t next() {  // splitmix64
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return n <= 1 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    int range(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < percent; }
    template <std::size_t N>
    const char* pick(const std::array<const char*, N>& a) { return a[static_cast<std::size_t>(below(N))]; }
};

// The variables, in the order of their first mention when the program has
// its ordered BEGIN prologue: entry n of the symbol table lies at 16 + 16 n.
constexpr std::array<const char*, 21> names = {"i", "j", "k", "n", "m", "x", "y", "c", "a", "buf", "w",
                                               "p", "q", "pp", "v", "fp", "s", "r", "z", "t", "ppp"};
constexpr int symbol_table = 16, variable_size = 16;
constexpr int var_index(std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}
constexpr int record_buffer = 0x0340, fs_buffer = 0x03C4, rs_buffer = 0x03C8, heap_base = 0x0400;

constexpr std::array<const char*, 6> scalars = {"n", "m", "x", "y", "c", "t"};
constexpr std::array<const char*, 4> loop_counters = {"i", "j", "k", "i"};

struct Gen {
    Rng rng;
    Run run;
    bool ordered = false;  // the ordered prologue fixes the symbol table
    bool set_up = false;   // the arrays and pointers have been declared
    int loop_depth = 0;
    int depth = 0;         // statement nesting
    int marker = 0;        // markers written so far
    std::string out;
    bool only_record = false;  // a program of fields by constants that reads only $0
    bool scans_heap = false;   // a program that scans the heap in BEGIN
    bool tables = false;       // a program of fields by constants with tables
    bool long_inputs = false;  // inputs of many lines, for the filters

    void tag(Feature f) { run.features |= 1u << f; }
};

std::string num(int v) { return std::to_string(v); }

// A statement that prints "{hit N}" for feature N: placed where the feature
// is reached, it lets the harness count the programs that got there.
std::string hit(Feature f) { return "printf(\"{hit " + num(f) + "}\\n\"); "; }

// A text of plain characters that needs no escape in a literal.
std::string plain_text(Gen& g, int lo, int hi) {
    static const char alphabet[] = "abcdexyzQ012 :,;-";
    std::string s;
    int n = g.rng.range(lo, hi);
    for (int i = 0; i < n; ++i) s += alphabet[g.rng.below(sizeof alphabet - 1)];
    return s;
}

std::string string_literal(Gen& g) {
    switch (g.rng.below(10)) {
        case 0: return "\"\"";
        case 1: return "\"a\\tb\\n\"";
        case 2: return "\"\\101\\102C\"";
        case 3: return "\"" + plain_text(g, 100, 150) + "\"";
        default: return "\"" + plain_text(g, 1, 12) + "\"";
    }
}

// A regular expression's text without its delimiters; delim is never in it.
std::string regex_text(Gen& g, char delim) {
    std::string re;
    if (g.rng.chance(15)) re += '^';
    // Now and then a class first and a run of chars behind it, as the
    // words of the inputs have them.
    if (g.rng.chance(12)) {
        re += g.rng.pick(std::array<const char*, 6>{"[Aa]lpha", "[gs]t", ":dab", "[0-9][0-9]", "[a-c]b+c", "[^ ]lph"});
    }
    int elements = g.rng.range(1, 5);
    static const char chars[] = "abcxyz0123 Q,";
    for (int e = 0; e < elements; ++e) {
        switch (g.rng.below(12)) {
            case 0: re += '.'; break;
            case 1: re += g.rng.pick(std::array<const char*, 8>{"[abc]", "[a-c]", "[^xy]", "[a-c-e]", "[\\]a]",
                                                                 "[-a]", "[^ ]", "[0-9]"});
                break;
            case 2: re += g.rng.pick(std::array<const char*, 5>{":a", ":d", ":n", ": ", ":A"}); break;
            case 3: re += g.rng.pick(std::array<const char*, 4>{"\\.", "\\*", "\\:", "\\$"}); break;
            default: re += chars[g.rng.below(sizeof chars - 1)]; break;
        }
        if (g.rng.chance(30)) re += "*+-"[g.rng.below(3)];
    }
    if (g.rng.chance(15)) re += '$';
    (void)delim;  // the alphabet above holds neither delimiter
    return re;
}

std::string expr(Gen& g, int d);

// An expression that yields a data-space address of a NUL-closed text.
std::string string_expr(Gen& g) {
    int choice = g.rng.below(g.set_up ? 11 : 6);
    switch (choice) {
        case 0: case 1: return string_literal(g);
        case 2: return "$" + num(g.rng.range(0, 4));
        case 3: return "$NF";
        case 4: return "$0";
        case 5: return "FILENAME";
        case 6: return "buf";
        case 7: return "w";
        case 8: return "p";
        case 9: return "&buf[" + num(g.rng.range(0, 20)) + "]";
        default: return "*pp";
    }
}

std::string small_constant(Gen& g) {
    switch (g.rng.below(12)) {
        case 0: return "'" + std::string(1, "abzAZ09 "[g.rng.below(8)]) + "'";
        case 1: return g.rng.pick(std::array<const char*, 6>{"32767", "40000", "65535", "'\\377'", "'\\n'", "128"});
        case 2: return "0";
        default: return num(g.rng.range(-5, 300));
    }
}

std::string leaf(Gen& g) {
    int choice = g.rng.below(g.set_up ? 24 : 12);
    switch (choice) {
        case 0: case 1: case 2: return small_constant(g);
        case 3: case 4: return g.rng.pick(scalars);
        case 5: return g.rng.chance(50) ? "NF" : "NR";
        case 6: return "($" + num(g.rng.range(1, 3)) + ")[" + num(g.rng.range(0, 3)) + "]";
        case 7: return "strlen(" + string_expr(g) + ")";
        case 8: return "strcmp(" + string_expr(g) + ", " + string_expr(g) + ")";
        case 9: return std::string(g.rng.chance(50) ? "toupper(" : "tolower(") + expr(g, 2) + ")";
        case 10: g.tag(uses_match); return "match(" + string_expr(g) + ", @" + regex_text(g, '@') + "@)";
        case 11: return g.rng.pick(std::array<const char*, 4>{"FS", "RS", "*$1", "\"xyz\"[1]"});
        case 12: case 13: return "a[" + expr(g, 2) + " & 7]";
        case 14: return "buf[" + expr(g, 2) + " & 63]";
        case 15: return "*p";
        case 16: return "p[" + num(g.rng.range(0, 12)) + "]";
        case 17: return "q[" + num(g.rng.range(0, 7)) + "]";
        case 18: return "**pp";
        case 19: return "v[" + num(g.rng.range(0, 3)) + "]";
        case 20: return "&" + std::string(g.rng.pick(scalars));
        case 21: return "w[" + num(g.rng.range(0, 15)) + "]";
        case 22: return std::string(g.rng.pick(scalars)) + (g.rng.chance(50) ? "++" : "--");
        default: return "++" + std::string(g.rng.pick(scalars));
    }
}

std::string expr(Gen& g, int d) {
    if (d <= 0 || g.rng.chance(35)) return leaf(g);
    switch (g.rng.below(10)) {
        case 0: return "(" + expr(g, d - 1) + ")";
        case 1: return std::string(1, "-!~"[g.rng.below(3)]) + leaf(g);
        case 2: {
            // Division and remainder get an odd right side: a planted error
            // divides by zero on purpose, random ones should not.
            const char* op = g.rng.chance(50) ? " / " : " % ";
            return expr(g, d - 1) + op + "(" + expr(g, d - 1) + " | 1)";
        }
        case 3: return "(" + std::string(g.rng.pick(scalars)) + " = " + expr(g, d - 1) + ")";
        default: {
            static constexpr std::array<const char*, 17> ops = {"+",  "-",  "*", "<<", ">>", "<", "<=", ">", ">=",
                                                                "==", "!=", "&", "|",  "^",  "&&", "||", "+"};
            return expr(g, d - 1) + " " + g.rng.pick(ops) + " " + expr(g, d - 1);
        }
    }
}

// The four words of a double, least significant first.
std::string double_words(Gen& g) {
    static constexpr std::array<double, 14> values = {1234.5, 0.5,   100,  123456, 1e25,    -2.5,  0.4,
                                                      0.6,    2.5,   0,    -0.001, 3.14159, 1e-7, 99999.99};
    if (g.rng.chance(10)) {
        return num(g.rng.range(-32768, 32767)) + ", " + num(g.rng.range(-32768, 32767)) + ", " +
               num(g.rng.range(-32768, 32767)) + ", " + num(g.rng.range(-32768, 32767));
    }
    double v = values[static_cast<std::size_t>(g.rng.below(values.size()))];
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    std::string s;
    for (int i = 0; i < 4; ++i) {
        if (i) s += ", ";
        s += num(static_cast<std::int16_t>(static_cast<std::uint16_t>(bits >> (16 * i))));
    }
    return s;
}

std::string printf_call(Gen& g) {
    std::string format, args;
    int words = 0;
    int conversions = g.rng.range(1, 4);
    for (int i = 0; i < conversions && words < 9; ++i) {
        if (g.rng.chance(40)) format += plain_text(g, 1, 4);
        std::string directive = "%";
        if (g.rng.chance(15)) directive += '-';
        if (g.rng.chance(15)) directive += '0';
        bool star_width = g.rng.chance(8);
        if (star_width) directive += '*';
        else if (g.rng.chance(25)) directive += num(g.rng.range(1, 12));
        bool star_precision = false;
        if (g.rng.chance(15)) {
            star_precision = g.rng.chance(20);
            directive += star_precision ? ".*" : "." + num(g.rng.range(0, 6));
        }
        std::string conv;
        int need = 1;
        switch (g.rng.below(20)) {
            case 0: case 1: case 2: case 3: conv = "d"; break;
            case 4: conv = "u"; break;
            case 5: conv = "x"; break;
            case 6: conv = "o"; break;
            case 7: conv = "b"; break;
            case 8: conv = "c"; break;
            case 9: case 10: case 11: conv = "s"; break;
            case 12: conv = g.rng.pick(std::array<const char*, 4>{"ld", "lu", "lx", "lb"}); need = 2; break;
            case 13: conv = g.rng.pick(std::array<const char*, 5>{"D", "U", "X", "O", "B"}); need = 2; break;
            case 14: case 15: conv = g.rng.pick(std::array<const char*, 3>{"e", "f", "g"}); need = 4; break;
            case 16: conv = g.rng.pick(std::array<const char*, 4>{"%", "q", "E", "+d"}); need = 0; break;
            default: conv = "d"; break;
        }
        if (words + need + star_width + star_precision > 9) break;
        if (star_width) { args += ", " + num(g.rng.range(-3, 14)); ++words; }
        if (star_precision) { args += ", " + num(g.rng.range(-1, 8)); ++words; }
        format += directive + conv;
        if (conv == "s") args += ", " + string_expr(g);
        else if (need == 4) { args += ", " + double_words(g); g.tag(float_printf); }
        else for (int k = 0; k < need; ++k) args += ", " + expr(g, 2);
        words += need;
    }
    if (g.rng.chance(5)) format += g.rng.pick(std::array<const char*, 3>{"%", "%-5", "%0-5d"});
    format += g.rng.chance(90) ? "\\n" : " ";
    // Now and then a conversion more than its words: the slot left over.
    if (g.rng.chance(4) && words < 9) format = "%d|" + format;
    return "printf(\"" + format + "\"" + args + ");";
}

std::string statement(Gen& g, int where);

std::string block(Gen& g, int where, int count) {
    std::string s = "{ ";
    ++g.depth;
    for (int i = 0; i < count; ++i) s += statement(g, where) + " ";
    --g.depth;
    return s + "}";
}

constexpr int in_begin = 0, in_rule = 1, in_end = 2;

// Declarations of every shaped variable; run again and again, they keep
// each block as long as its byte count stays.
std::string setup_declarations(Gen& g) {
    g.set_up = true;
    return "int a[8]; char buf[64]; char w[16]; char *p; p = buf; int *q; q = a; char **pp; pp = &p; "
           "int *v[4]; char c; char ***ppp; ppp = &pp; char *s; char *r; char *z; char *fp; ";
}

// A string constant followed by a statement whose layout is known, then a
// store at a fixed offset from the string into that statement's tokens.
std::string store_into_form_at_layout(Gen& g) {
    g.tag(form_store);
    std::string text = plain_text(g, 1, 6);
    for (char& ch : text) if (ch == ' ') ch = 'b';  // keep the byte count plain
    int len = static_cast<int>(text.size());
    // Bytes after the string's first character: the text, its NUL, ';', then
    // 'V' lo hi '=' and what follows the '='.
    int base = len + 2;  // the 'V' of the next statement
    std::string s = "s = \"" + text + "\"; ";
    switch (g.rng.below(7)) {
        case 0:  // n = CONST: change the constant's bytes
            s += "n = " + num(g.rng.range(0, 5000)) + "; printf(\"%d\\n\", n); ";
            s += "s[" + num(base + 5) + "] = " + num(g.rng.range(0, 255)) + "; ";
            if (g.rng.chance(40)) s += "s[" + num(base + 6) + "] = " + num(g.rng.range(0, 255)) + "; ";
            break;
        case 1:  // n = x + y: change the operator
            s += "n = x + y; printf(\"%d\\n\", n); s[" + num(base + 8) + "] = '" +
                 g.rng.pick(std::array<const char*, 8>{"-", "*", "^", "|", "&", "<", ">", "%"}) + "'; ";
            break;
        case 2:  // n = x: point the variable token at another Variable
            s += "n = x; printf(\"%d\\n\", n); s[" + num(base + 5) + "] = s[" + num(base + 5) + "] + " +
                 num(16 * g.rng.range(-2, 3)) + "; ";
            break;
        case 3:  // end the form early
            s += "n = n + 1; printf(\"%d\\n\", n); s[" + num(base) + "] = 'Z'; ";
            break;
        case 4:  // the string itself, printed on the next pass
            s += "printf(\"%s\\n\", s); s[" + num(g.rng.range(0, len - 1)) + "] = '" +
                 std::string(1, "XYZ#"[g.rng.below(4)]) + "'; ";
            break;
        case 5:  // a token the statement does not expect
            s += "n = 7; printf(\"%d\\n\", n); s[" + num(base + g.rng.range(0, 8)) + "] = '" +
                 g.rng.pick(std::array<const char*, 10>{";", "(", ")", "{", "}", "[", "=", "$", "Z", "!"}) +
                 "'; ";
            break;
        default:  // printf's own format, reached through an assignment
            s = "printf(s = \"%d " + text + "\\n\", NR); s[" + num(g.rng.range(1, len + 2)) + "] = '" +
                g.rng.pick(std::array<const char*, 6>{"x", "c", "s", "%", "o", "b"}) + "'; ";
            break;
    }
    return s;
}

// A marker string in a printf of a later form, found at run time by a scan
// of the heap and then changed.
std::string marker_use(int id) { return "printf(\"%s %d\\n\", \"M" + num(id) + "q\", n);"; }
std::string store_into_marked_form(Gen& g, int id) {
    g.tag(form_store);
    // mk holds the marker, built at run time so that this form's constants
    // do not contain it.
    std::string s = "char mk[4]; mk[0] = 'M'; mk[1] = '0' + " + num(id) + "; mk[2] = 'q'; mk[3] = 0; ";
    // The last copy is the form: the loader's token buffer, released once
    // the actfile is read, may still hold an older one lower down.
    s += "char *z; z = " + num(heap_base) + "; zz = 0; k = 0; ";
    s += "while (k < 12000) { if (strcmp(z, mk) == 0 && z != mk) zz = z; z++; k++; } z = zz; ";
    s += "if (z) { printf(\"marker %d at %d\\n\", " + num(id) + ", z); " + hit(form_store);
    // Around the marker: 'S' "%s %d\n" NUL 'S' then z: "MNq" NUL ',' 'V' lo hi ')' ';'.
    switch (g.rng.below(6)) {
        case 0: s += "z[1] = '9'; "; break;                                                  // the printed text
        case 1: s += "z[-4] = '" + std::string(1, "xcobs"[g.rng.below(5)]) + "'; "; break;  // the conversion
        case 2: s += "z[4] = '" + std::string(1, ";)("[g.rng.below(3)]) + "'; "; break;     // the comma
        case 3: s += "z[6] = z[6] + " + num(16 * g.rng.range(-3, 3)) + "; "; break;          // the variable
        case 4: s += "z[3] = 'x'; "; break;  // no NUL: the string runs on over the tokens behind it
        default: s += "z[" + num(g.rng.range(-6, 12)) + "] = " + num(g.rng.range(0, 127)) + "; "; break;
    }
    s += "} ";
    return s;
}

// The Rule whose action holds the marker z points into, found by a scan of
// the heap for a record whose action field points at a brace shortly
// before z, then changed: its next link, its start pattern, its range flag
// or its action.
std::string store_into_rule(Gen& g) {
    g.tag(rule_store);
    // Rule: start_pattern 0-1, stop_pattern 2-3, in_range 4, action 5-6, next 7-8.
    std::string s = "char *h; int *iw; char *f; h = " + num(heap_base) + "; k = 0; ";
    s += "while (k < 12000) { iw = h + 5; f = *iw; if (*iw <= z && z - *iw < 600 && *iw > " + num(heap_base) +
         " && *f == '{') break; h++; k++; } ";
    s += "if (k < 12000) { printf(\"rule at %d\\n\", h); " + hit(rule_store);
    switch (g.rng.below(4)) {
        case 0: s += "h[7] = 0; h[8] = 0; "; break;  // the rules after it are gone
        case 1: s += "h[0] = 0; h[1] = 0; "; break;  // it holds for every record
        case 2: s += "h[4] = 1; "; break;            // its range is open
        default: s += "iw = h + 5; *iw = *iw + " + num(g.rng.range(1, 3)) + "; "; break;  // its action starts later
    }
    return s + "} ";
}

// A compiled pattern in this action, changed in place and matched again.
std::string store_into_regex(Gen& g) {
    g.tag(regex_store);
    g.tag(uses_match);
    std::string s = "n = match($0, r = @a" + regex_text(g, '@') + "@); printf(\"%d\\n\", n); ";
    switch (g.rng.below(5)) {
        case 0: s += "r[1] = '" + std::string(1, "bxQ1"[g.rng.below(4)]) + "'; "; break;
        case 1: s += "r[0] = 4; "; break;  // char becomes any (and its operand an opcode)
        case 2: s += "r[0] = " + num(g.rng.range(0, 20)) + "; "; break;
        case 3: s += "r[2] = 15; "; break;  // end the pattern after its first element
        default: s += "r[" + num(g.rng.range(0, 6)) + "] = " + num(g.rng.range(0, 255)) + "; "; break;
    }
    return s;
}

// A Variable's fields changed through a pointer into the symbol table.
std::string store_into_symtab(Gen& g) {
    g.tag(symtab_store);
    if (!g.ordered || g.rng.chance(30)) {
        // The storage field of a pointer variable is inside the table.
        return "z = &p; z[" + num(g.rng.range(-4, -1)) + "] = " + num(g.rng.range(0, 3)) + "; t = p; p = buf; ";
    }
    static constexpr std::array<const char*, 5> victims = {"n", "m", "x", "y", "t"};
    const char* victim = g.rng.pick(victims);
    int entry = symbol_table + variable_size * var_index(victim);
    std::string s = "char *z; z = " + num(entry) + "; ";
    switch (g.rng.below(5)) {
        case 0: s += "z[10] = 1; "; break;                                   // becomes a pointer
        case 1: s += "z[11] = " + num(g.rng.range(1, 2)) + "; "; break;    // element size
        case 2: s += "z[12] = " + num(g.rng.range(1, 4)) + "; "; break;    // becomes an array
        case 3: s += "z[14] = z[14] + " + num(g.rng.range(-4, 4)) + "; "; break;  // storage moves
        default: s += "z[10] = 2; z[12] = 0; "; break;
    }
    s += "printf(\"%d %d\\n\", " + std::string(victim) + ", " + victim + " + 1); ";
    s += "z[10] = 0; z[11] = 2; z[12] = 0; z[13] = 0; ";
    return s;
}

std::string store_into_record(Gen& g) {
    g.tag(record_store);
    switch (g.rng.below(4)) {
        case 0: return "strcpy($0, " + string_literal(g) + "); printf(\"%s|%s\\n\", $0, $1); ";
        case 1: return "*$0 = '" + std::string(1, "X :"[g.rng.below(3)]) + "'; printf(\"%s\\n\", $0); ";
        case 2: return "z = " + num(record_buffer) + "; z[" + num(g.rng.range(0, 140)) + "] = " +
                       num(g.rng.range(0, 127)) + "; printf(\"[%s]\\n\", $0); ";
        default: return "strcpy($1, \"" + plain_text(g, 0, 140) + "\"); printf(\"%s\\n\", $0); ";
    }
}

std::string store_into_separators(Gen& g) {
    g.tag(fsrs_store);
    switch (g.rng.below(4)) {
        case 0: return "z = &FS; z[1] = '" + std::string(1, ",:;"[g.rng.below(3)]) + "'; ";
        case 1: return "z = " + num(fs_buffer) + "; z[0] = ':'; z[1] = ','; z[2] = 0; ";
        case 2: return "z = " + num(rs_buffer) + "; z[0] = '" + std::string(1, ";,"[g.rng.below(2)]) + "'; ";
        default: return "z = &RS; z[2] = 'x'; printf(\"%d %d\\n\", FS, RS); ";
    }
}

std::string store_into_heap(Gen& g) {
    g.tag(heap_store);
    switch (g.rng.below(4)) {
        case 0: return "w[" + num(g.rng.range(16, 60)) + "] = " + num(g.rng.range(0, 255)) + "; ";
        case 1: return "strcpy(w, \"" + plain_text(g, 16, 60) + "\"); printf(\"%s\\n\", w); ";
        case 2: return "z = " + num(heap_base + g.rng.range(0, 3000)) + "; *z = " + num(g.rng.range(0, 255)) + "; ";
        default: return "q[" + num(g.rng.range(8, 40)) + "] = " + num(g.rng.range(-999, 999)) + "; ";
    }
}

std::string field_pointer(Gen& g) {
    g.tag(field_ptr_kept);
    switch (g.rng.below(4)) {
        case 0: return "if (NR == 1) fp = $" + num(g.rng.range(1, 3)) + "; if (NR > 1) " + hit(field_ptr_kept) +
                       "printf(\"<%s>\\n\", fp); ";
        case 1: return "if (fp) { " + hit(field_ptr_kept) + "*fp = '" + std::string(1, "#@"[g.rng.below(2)]) +
                       "'; } fp = $NF; ";
        case 2: return "if (fp) { " + hit(field_ptr_kept) + "printf(\"%d %s\\n\", fp - $1, fp + 1); } fp = $2; ";
        default: return "if (fp) { " + hit(field_ptr_kept) + "strcpy(fp, \"" + plain_text(g, 0, 40) +
                        "\"); } fp = $1; printf(\"%s\\n\", $0); ";
    }
}

std::string redeclaration(Gen& g) {
    g.tag(redeclared);
    g.tag(decl_in_action);
    switch (g.rng.below(8)) {
        case 0: return "char a[16]; printf(\"%d %d\\n\", a[0], a[15]); int a[8]; ";
        case 1: return "char x; x = " + num(g.rng.range(100, 400)) + "; printf(\"%d\\n\", x); int x; ";
        case 2: return "int *y; printf(\"%d\\n\", *y); int y; ";
        case 3: g.tag(deep_pointer); return "int **m; m = &q; printf(\"%d\\n\", **m); int m; ";
        case 4: return "char t[" + num(g.rng.range(0, 20)) + "]; strcpy(t, \"ab\"); printf(\"%s\\n\", t); int t; ";
        case 5: return "char buf[NF * 4 + 8]; strcpy(buf, $NF); char *p; p = buf; ";
        case 6: g.tag(deep_pointer); return "char ***ppp; ppp = &pp; printf(\"%c\\n\", ***ppp); ";
        default: return "int n, *y, a[" + num(g.rng.range(1, 9)) + "]; y = &n; *y = NF; int y; int a[8]; ";
    }
}

// One planted run-time error, sometimes behind a condition.
std::string planted_error(Gen& g) {
    std::string e;
    switch (g.rng.below(16)) {
        case 0: e = "n = x / 0;"; break;
        case 1: e = "n = NF % (NR - NR);"; break;
        case 2: {
            e = "n";
            for (int i = 0; i < 41; ++i) e += " = n";
            e += " = 1;";
            break;
        }
        case 3: e = "3 = x;"; break;
        case 4: e = "t = &5;"; break;
        case 5: e = "NF = 2;"; break;
        case 6: e = "(5)++;"; break;
        case 7: e = "--3;"; break;
        case 8: e = "x = 1 + ;"; break;
        case 9: e = "if x y = 1;"; break;
        case 10: e = "n = NF[0];"; break;
        case 11: e = "getline;"; break;
        case 12: e = "a[1 = 2;"; break;
        case 13: e = "x++++;"; break;
        case 14: e = "char big[32767]; char big2[32767];"; break;
        default: e = "char *z; z = \"x\"; k = 0; while (k < 30000) { z[k + 45] = '('; k++; }"; break;
    }
    if (g.rng.chance(40)) e = "if (NR == " + num(g.rng.range(1, 4)) + ") { " + e + " }";
    return e;
}

std::string statement(Gen& g, int where) {
    bool can_nest = g.depth < 2;
    int roll = g.rng.below(100);
    if (roll < 20) return printf_call(g);
    if (roll < 33) return std::string(g.rng.pick(scalars)) + " = " + expr(g, 3) + ";";
    if (roll < 40 && g.set_up) {
        switch (g.rng.below(6)) {
            case 0: return "a[" + expr(g, 2) + " & 7] = " + expr(g, 2) + ";";
            case 1: return "buf[" + expr(g, 2) + " & 63] = " + expr(g, 2) + ";";
            case 2: return "*p = " + expr(g, 2) + "; p++; if (p - buf > 40) p = buf;";
            case 3: return "q[" + num(g.rng.range(0, 7)) + "] = " + expr(g, 2) + ";";
            case 4: return "v[" + num(g.rng.range(0, 3)) + "] = " + expr(g, 2) + ";";
            default: return "**pp = " + expr(g, 2) + "; *ppp = &p;";
        }
    }
    if (roll < 48 && can_nest) {
        std::string s = "if (" + expr(g, 3) + ") " + (g.rng.chance(60) ? block(g, where, g.rng.range(1, 3))
                                                                         : statement(g, where));
        if (g.rng.chance(40)) s += " else " + block(g, where, g.rng.range(1, 2));
        return s;
    }
    if (roll < 54 && can_nest && g.loop_depth < 2) {
        const char* counter = loop_counters[static_cast<std::size_t>(g.loop_depth)];
        int bound = g.rng.range(1, g.loop_depth ? 4 : 12);
        ++g.loop_depth;
        std::string body = block(g, where, g.rng.range(1, 3));
        --g.loop_depth;
        body.insert(body.size() - 1, std::string(counter) + "++; ");
        return std::string(counter) + " = 0; while (" + counter + " < " + num(bound) + ") " + body;
    }
    if (roll < 57 && g.loop_depth > 0) return "if (" + expr(g, 2) + ") break;";
    if (roll < 61 && g.set_up)
        return "strcpy(" + std::string(g.rng.pick(std::array<const char*, 4>{"buf", "p", "$1", "w"})) + ", " +
               string_expr(g) + ");";
    if (roll < 64) {
        g.tag(decl_in_action);
        if (!g.set_up && g.rng.chance(50)) return setup_declarations(g);
        return g.rng.pick(std::array<const char*, 4>{"int n;", "char c;", "int x, *y;", "char *t; t = buf;"});
    }
    if (roll < 70 && g.set_up) {
        switch (g.rng.below(8)) {
            case 0: case 1: return hit(form_store) + store_into_form_at_layout(g);
            case 2: return hit(regex_store) + store_into_regex(g);
            case 3: return hit(symtab_store) + store_into_symtab(g);
            case 4: return where == in_rule ? hit(record_store) + store_into_record(g)
                                            : hit(heap_store) + store_into_heap(g);
            case 5: return hit(fsrs_store) + store_into_separators(g);
            case 6: return hit(heap_store) + store_into_heap(g);
            default: return hit(redeclared) + redeclaration(g);
        }
    }
    if (roll < 76 && where == in_rule) {
        switch (g.rng.below(6)) {
            case 0: g.tag(uses_getline);
                return "if (getline()) { " + hit(uses_getline) + "printf(\"got %s\\n\", $0); }";
            case 1: g.tag(uses_getline); return hit(uses_getline) + "t = getline(); printf(\"%d %d %d\\n\", t, NR, NF);";
            case 2: g.tag(uses_nextfile);
                return "if (NR == " + num(g.rng.range(1, 3)) + ") { " + hit(uses_nextfile) + "nextfile(); }";
            case 3: g.tag(fs_change);
                return "if (NR == " + num(g.rng.range(1, 3)) + ") { " + hit(fs_change) + "FS = '" +
                       std::string(1, ":,; "[g.rng.below(4)]) + "'; }";
            case 4: g.tag(rs_change);
                return "if (NR == " + num(g.rng.range(1, 3)) + ") { " + hit(rs_change) + "RS = '" +
                       std::string(1, ";,:"[g.rng.below(3)]) + "'; }";
            default: return g.set_up ? field_pointer(g) : "printf(\"%s\\n\", $1);";
        }
    }
    if (roll < 80 && g.set_up && where == in_rule) return field_pointer(g);
    return printf_call(g);
}

std::string pattern(Gen& g) {
    switch (g.rng.below(9)) {
        case 0: case 1: g.tag(regex_pattern); return "/" + regex_text(g, '/') + "/";
        case 2: return "NR == " + num(g.rng.range(1, 4));
        case 3: return "NF > " + num(g.rng.range(0, 3));
        case 4: g.tag(regex_pattern); return "NR > 1 && /" + regex_text(g, '/') + "/";
        case 5: return "strcmp($1, \"" + std::string(g.rng.pick(std::array<const char*, 4>{"alpha", "start", "ab", "x:y:z"})) +
                       "\") == 0";
        case 6: g.tag(regex_pattern); return "@" + regex_text(g, '@') + "@ > 1";
        case 7: return "($1)[0] == 's'";
        default: return "NR % 2";
    }
}

std::string input_line(Gen& g) {
    static constexpr std::array<const char*, 18> words = {"alpha", "beta", "gamma", "x:y:z", "a,b,c", "12", "-7",
                                                          "start", "stop",  "ab",   "aab",   "abc", "Q3ab", "hello;world",
                                                          "a.b",   "[x]",   "M1q",  "zz"};
    std::string line;
    if (g.rng.chance(5)) return "Kw Kwa aKw";
    switch (g.rng.below(20)) {
        case 0: return "";
        case 1: return plain_text(g, 100, 300);
        case 2: return " \t ";
        default: break;
    }
    int n = g.rng.range(1, 6);
    for (int i = 0; i < n; ++i) {
        if (i) line += g.rng.chance(80) ? " " : (g.rng.chance(50) ? "\t" : "  ");
        line += g.rng.pick(words);
    }
    if (g.rng.chance(3)) line += "\r";        // a lone CR stays in the record
    if (g.rng.chance(2)) line += "\xE9\x80";  // bytes from 0x80 up
    return line;
}

std::string input_text(Gen& g) {
    std::string text;
    int lines = g.long_inputs ? g.rng.range(0, 400) : g.rng.range(0, 8);
    for (int i = 0; i < lines; ++i) {
        text += input_line(g);
        text += g.rng.chance(8) ? "\r\n" : "\n";
    }
    if (g.rng.chance(25)) text += input_line(g);  // a last line without its separator
    if (g.rng.chance(3)) text += "\x1A" "after the end\n";
    if (g.rng.chance(2)) text.insert(text.size() / 2, 1, '\0');
    return text;
}

std::string loader_error_text(Gen& g) {
    switch (g.rng.below(10)) {
        case 0: return "{ x = a.b; }";
        case 1: return "{ if (x) { y = 1; }";
        case 2: return "/a**/ { n++; }";
        case 3: return "/[]/ { n++; }";
        case 4: return "/:x/ { n++; }";
        case 5: return ", NR == 2 { n++; }";
        case 6: return "NR == 1, NR == 2, NR == 3 { n++; }";
        case 7: {
            std::string s = "{ ";
            for (int i = 0; i < 52; ++i) s.append("u").append(num(i)).append(" = 1; ");
            return s + "}";
        }
        case 8: {
            std::string s = "{ printf(\"";
            for (int i = 0; i < 4200; ++i) s += 'x';
            return s + "\"); }";
        }
        default: return "{ x = 1; ) }";
    }
}

// A field named by a constant, now and then one past any record's fields
// or below the first; only $0 in a program that reads no other field.
std::string constant_field(Gen& g) {
    if (g.only_record) return "$0";
    switch (g.rng.below(10)) {
        case 0: return "$0";
        case 1: return "$" + num(g.rng.range(6, 70));
        case 2: return "$65535";
        default: return "$" + num(g.rng.range(1, 5));
    }
}

// A statement of a program that reads fields only as `$` and a constant:
// the texts it shows come from the fields the split writes at once, the
// rest only through a rebuild of the record, which FS and RS changes and
// reads of FS (which cut it to its first character) bring about.
// A loop over g whose index stays inside it, or one that only looks so:
// an index moved in the body, or by an inner loop, a step before the last
// statement, a limit past the end. Those read the field blocks beyond g.
std::string counted_loop(Gen& g) {
    switch (g.rng.below(4)) {
        case 0:
            if (g.rng.chance(50)) return "i = " + num(g.rng.range(0, 3)) + "; while (i < 16) { g[i] = *$1 + i + NR; ++i; }";
            return "i = 0; while (i < " + num(g.rng.range(1, 16)) + ") { if (g[i]) printf(\"%d.\", g[i]); i++; } printf(\"\\n\");";
        case 1: {
            const std::string k = num(g.rng.range(1, 4000));
            return "i = 0; while (i < 16) { i = i + " + k + "; printf(\"%c\", g[i]); i = i - " + k + "; i++; } printf(\"\\n\");";
        }
        case 2: return "i = 0; while (i < 16) { while (i < " + num(g.rng.range(1, 4000)) + ") i++; printf(\"%d.\", g[i]); i++; } printf(\"\\n\");";
        default:
            if (g.rng.chance(30)) return "i = 0; while (i < 16) { i++; printf(\"%d.\", g[i]); } printf(\"\\n\");";
            return "i = 0; while (i < " + num(g.rng.range(17, 2000)) + ") { printf(\"%c\", g[i]); i++; } printf(\"\\n\");";
    }
}

std::string constant_field_statement(Gen& g) {
    // A program that reads only $0 has no NF either, so that the split may
    // leave its fields uncounted until a rebuild.
    int kind = g.rng.below(g.tables ? 20 : 12);
    if (g.only_record && (kind == 7 || kind == 8 || kind == 11)) kind = 3;
    switch (kind) {
        case 0: case 1: case 2: {
            int n = g.rng.range(1, 3);
            std::string format, arguments;
            for (int i = 0; i < n; ++i) {
                format += i ? "|%s" : "<%s";
                arguments += ", " + constant_field(g);
            }
            return "printf(\"" + format + ">\\n\"" + arguments + ");";
        }
        case 3: return "printf(\"%s\\n\", $0);";
        case 4: g.tag(fs_change); return "FS = '" + std::string(1, ":,; \t"[g.rng.below(5)]) + "';";
        case 5: return "n = FS;";
        case 6: g.tag(rs_change);
            return "if (NR == " + num(g.rng.range(1, 3)) + ") RS = '" + std::string(1, ";,:"[g.rng.below(3)]) + "';";
        case 7: return "p = " + constant_field(g) + "; printf(\"%d %d\\n\", p == $1, NF);";
        case 8: return "n = n + NF;";
        case 9: return "printf(\"%d %s\\n\", NR, " + constant_field(g) + ");";
        case 10: g.tag(regex_pattern); return "if (@" + regex_text(g, '@') + "@) printf(\"m %s\\n\", $0);";
        case 11: return "printf(\"%d\\n\", NF);";
        // Tables declared in BEGIN, indexed so that they stay inside their
        // blocks (or now and then not), by a field's first character.
        case 12: return "h[*" + constant_field(g) + " & " + num(g.rng.chance(90) ? 127 : 128) + "]++;";
        case 13: return "g[NR & " + num(g.rng.chance(90) ? 15 : 31) + "] = *" + constant_field(g) + ";";
        case 14: return "printf(\"%d %d\\n\", h[*" + constant_field(g) + " & 127], g[" + num(g.rng.range(0, 15)) + "]);";
        case 15: case 16: case 17: case 18: return counted_loop(g);
        default: return "h[" + num(g.rng.range(0, 130)) + "] = h[x & 127] + NR;";
    }
}

std::string constant_field_program(Gen& g) {
    g.tag(constant_fields);
    g.only_record = g.rng.chance(40);
    g.tables = !g.only_record && g.rng.chance(40);
    std::string prog;
    if (g.tables) {
        prog += "BEGIN { int h[128]; char g[16]; " + std::string(g.rng.chance(10) ? "int h[4]; " : "") + "n = 0; p = 0; x = 0; }\n";
    } else if (g.rng.chance(50)) {
        prog += "BEGIN { n = 0; p = 0; " + std::string(g.rng.chance(30) ? "FS = ':'; " : "") + "}\n";
    }
    int rules = g.rng.range(1, 3);
    for (int r = 0; r < rules; ++r) {
        if (g.rng.chance(40)) prog += pattern(g) + " ";
        prog += "{ ";
        int count = g.rng.range(1, 5);
        if (g.tables && g.rng.chance(30)) {
            // A table of counts and loops over g alone, which read no field
            // but $1: whether the loops stay inside g decides what is split.
            prog += "h[*$1 & 127]++; ";
            for (int i = 0; i < count; ++i) prog += counted_loop(g) + " ";
        } else {
            for (int i = 0; i < count; ++i) prog += constant_field_statement(g) + " ";
        }
        prog += "}\n";
    }
    if (g.tables) prog += "END { i = 0; while (i < 128) { if (h[i]) printf(\"%d=%d \", i, h[i]); i++; } printf(\"|%d %d\\n\", g[0], g[5]); }\n";
    if (g.rng.chance(50)) prog += "END { printf(\"end %d %d %s\\n\", NR, n, $0); }\n";
    g.only_record = false;
    g.tables = false;
    return prog;
}

// A byte to store into a form: a token code, a byte of an operand, a
// character, or a step of an operand's low byte by a Variable's size.
std::string form_byte(Gen& g) {
    switch (g.rng.below(5)) {
        case 0: return "'" + std::string(1, ";(){}+-*<=![]$"[g.rng.below(14)]) + "'";
        case 1: return "'" + std::string(1, "ZVCSrFcti"[g.rng.below(9)]) + "'";
        case 2: return num(g.rng.range(0, 9));
        case 3: return "'" + std::string(1, "0123456789ab"[g.rng.below(12)]) + "'";
        default: return num(g.rng.range(0, 127));
    }
}

// A store through s, which points into the action being run (the text of
// a string constant in it), at `offset` from there: each shape that the
// decoded steps run in its own way.
std::string store_through_anchor(Gen& g, int offset) {
    const std::string off = num(offset);
    switch (g.rng.below(10)) {
        case 0: case 1: return "s[" + off + "] = " + form_byte(g) + ";";
        case 2: return "s[" + off + "]" + (g.rng.chance(50) ? "++;" : "--;");
        case 3: return "++s[" + off + "];";
        case 4: return "t = s + " + off + "; *t = " + form_byte(g) + ";";
        case 5: return "strcpy(s + " + off + ", \"" + std::string(1, "x;(1)V"[g.rng.below(6)]) + "\");";
        case 6: return "n = (s[" + off + "] = " + form_byte(g) + ") + 1;";  // the store before the statement's end
        case 7: return "m = " + off + "; s[m] = " + form_byte(g) + ";";
        case 8: return "z = s + " + off + "; *z++ = " + form_byte(g) + "; *z = " + form_byte(g) + ";";
        default: return "m = " + off + "; s[m]++;";
    }
}

// Statements after the store, whose tokens the store may reach: constants,
// operators, a condition, a loop and its condition, a printf's format.
std::string victim(Gen& g) {
    switch (g.rng.below(8)) {
        case 0: return "n = " + num(g.rng.range(0, 300)) + " + " + num(g.rng.range(0, 300)) + ";";
        case 1: return "x = x + 1; printf(\"%d %d\\n\", x, n);";
        case 2: return "if (n > " + num(g.rng.range(0, 5)) + ") printf(\"big %d\\n\", n); else y = y + 2;";
        case 3: return "k = 0; while (k < 3) { y = y + k; k++; }";
        case 4: return "printf(\"<%d|%s>\\n\", n, \"abc\");";
        case 5: return "c = toupper('q'); printf(\"%c\\n\", c);";
        case 6: return "a[n & 7] = NR; printf(\"%d\\n\", a[n & 7]);";
        default: return "printf(\"%d %d %d\\n\", n, x, y);";
    }
}

// An action that stores into its own bytes ahead of the token being run:
// into the rest of the statement, a later statement, a loop's condition
// (from the loop's body: the condition is read again on the next pass),
// on the first pass or a later one.
std::string running_store_action(Gen& g) {
    g.tag(running_store);
    std::string s = "{ ";
    const int where = g.rng.below(4);
    const std::string guard = g.rng.chance(40) ? "if (NR == " + num(g.rng.range(1, 3)) + ") " : "";
    if (where == 0) {
        // From a loop's body back into its condition and the tokens around it.
        s += "j = 0; while (j < " + num(g.rng.range(2, 4)) + ") { s = \"QR\"; " + guard +
             store_through_anchor(g, g.rng.range(-16, 8)) + " " + victim(g) + " j++; } ";
    } else {
        s += "s = \"" + std::string(1, "ABCD"[g.rng.below(4)]) + "\"; " + guard +
             store_through_anchor(g, g.rng.range(-3, where == 1 ? 12 : 60)) + " ";
    }
    const int victims = g.rng.range(1, 4);
    for (int i = 0; i < victims; ++i) s += victim(g) + " ";
    return s + hit(running_store) + "}";
}

// A pattern between two uses, another rule's pattern or action: found by a
// scan of the heap in BEGIN (for the compiled /Kw/: chr K chr w; for an
// action: a marker string), changed by a rule on a later record.
std::string other_form_program(Gen& g) {
    g.tag(other_form_store);
    g.scans_heap = true;
    std::string prog = "BEGIN { " + setup_declarations(g);
    const bool pattern_target = g.rng.chance(50);
    if (pattern_target) {
        prog += "z = 1024; fp = 0; k = 0; while (k < 9000) { if (z[0] == 1 && z[1] == 'K' && z[2] == 1 && z[3] == 'w') "
                "fp = z; z++; k++; } ";
    } else {
        prog += "char mk[4]; mk[0] = 'M'; mk[1] = '7'; mk[2] = 'q'; mk[3] = 0; z = 1024; fp = 0; k = 0; "
                "while (k < 9000) { if (strcmp(z, mk) == 0 && z != mk) fp = z; z++; k++; } ";
    }
    prog += "n = 0; }\n";
    const std::string when = "NR == " + num(g.rng.range(1, 3));
    std::string change;
    switch (g.rng.below(4)) {
        case 0: change = "fp[" + num(g.rng.range(-4, 8)) + "] = " + form_byte(g) + ";"; break;
        case 1: change = "fp[" + num(g.rng.range(-4, 8)) + "]++;"; break;
        case 2: change = "strcpy(fp + " + num(g.rng.range(0, 3)) + ", \"" + std::string(1, "Kwa1"[g.rng.below(4)]) + "\");"; break;
        default: change = "t = fp + " + num(g.rng.range(0, 5)) + "; *t = " + form_byte(g) + ";"; break;
    }
    prog += "{ printf(\"%d\\n\", NR); }\n";
    prog += when + " { if (fp) { " + hit(other_form_store) + change + " } }\n";
    if (pattern_target) {
        prog += "/Kw/ { n++; printf(\"kw %s\\n\", $0); }\n";
        if (g.rng.chance(50)) prog += "{ if (/Kw/) printf(\"again %d\\n\", NR); }\n";
    } else {
        prog += "{ printf(\"%s %d\\n\", \"M7q\", n); n = n + 1; }\n";
    }
    prog += "END { printf(\"end %d\\n\", n); }\n";
    return prog;
}

// One store into an array or a buffer, or a read of them, as programs
// that build texts and tables write them.
std::string buffer_statement(Gen& g) {
    switch (g.rng.below(14)) {
        case 0: return "p = $" + num(g.rng.range(0, 3)) + "; q = b; while (*p) { *q = toupper(*p); p++; q++; } *q = 0; "
                       "printf(\"%s\\n\", b);";
        case 1: return "h[*$1 & 127]++;";
        case 2: return "h[NF & 127] = h[NF & 127] + 1;";
        case 3: return "p = $0; while (*p) { h[*p & 127]++; p++; }";
        case 4: return "i = 0; while (i < 8) { a[i] = a[i] + i * NR; i++; }";
        case 5: return "q = b; p = $1; while (*q++ = *p++) n++; printf(\"%s %d\\n\", b, n);";
        case 6: return "strcpy(b, $" + num(g.rng.range(0, 2)) + "); b[" + num(g.rng.range(0, 6)) + "] = 'X'; printf(\"%s\\n\", b);";
        case 7: return "k = NF; a[k & 7] = k; --a[k & 7]; printf(\"%d\\n\", a[k & 7]);";
        case 8: return "q = b; *q++ = 'a'; *q++ = '0' + (NR & 7); *q = 0; printf(\"%s\\n\", b);";
        case 9: return "k = 0; p = $0; while (*p && k < 60) { b[k] = *p; k++; p++; } b[k] = 0; printf(\"[%s]\\n\", b);";
        case 10: return "char c2[16]; c2[0] = *$1; c2[1] = 0; printf(\"%s\\n\", c2);";
        case 11: return "q = b; q[" + num(g.rng.range(0, 9)) + "]++; a[" + num(g.rng.range(0, 7)) + "]++;";
        case 12: return "x = h[*$2 & 127]++; y = a[x & 7]--; printf(\"%d %d\\n\", x, y);";
        default: return "t = b; *t = tolower(*$1); t[1] = 0; printf(\"%s\\n\", t);";
    }
}

std::string buffer_program(Gen& g) {
    g.tag(buffer_stores);
    std::string prog = "BEGIN { char b[200]; char *p; char *q; char *t; int h[128]; int a[8]; n = 0; }\n";
    const int rules = g.rng.range(1, 2);
    for (int r = 0; r < rules; ++r) {
        if (g.rng.chance(30)) prog += pattern(g) + " ";
        prog += "{ ";
        if (g.rng.chance(30)) { prog += "char b2[40]; b2[0] = 0; "; g.tag(decl_in_action); }
        const int count = g.rng.range(1, 4);
        for (int i = 0; i < count; ++i) prog += buffer_statement(g) + " ";
        prog += "}\n";
    }
    prog += "END { i = 0; while (i < 128) { if (h[i]) printf(\"%d:%d \", i, h[i]); i++; } printf(\"%d %d\\n\", a[1], n); }\n";
    return prog;
}

// A filter: one rule of one regular expression, over inputs of many lines,
// most of which it does not match, with the record read only as $0 and NR,
// and the record separator or the field separator now and then set first.
std::string filter_program(Gen& g) {
    static constexpr std::array<const char*, 14> expressions = {
        "ab+c", "[ae]lph", "^ab", "a$", "Kw", "z", "a.b", "[0-9][0-9]", "Q3", "ta", "lo;w", "x*y", "tart", "\\[x"};
    g.long_inputs = true;
    std::string prog;
    switch (g.rng.below(6)) {
        case 0: prog += "BEGIN { RS = '" + std::string(1, ";,:"[g.rng.below(3)]) + "'; }\n"; g.tag(rs_change); break;
        case 1: prog += "BEGIN { FS = ':'; n = 0; }\n"; break;
        default: break;
    }
    const std::string re = g.rng.chance(70) ? g.rng.pick(expressions) : regex_text(g, '/');
    g.tag(regex_pattern);
    prog += "/" + re + "/ ";
    switch (g.rng.below(5)) {
        case 0: prog += "{ printf(\"%s\\n\", $0); }"; break;
        case 1: prog += "{ printf(\"%d:%s\\n\", NR, $0); }"; break;
        case 2: prog += "{ n++; }"; break;
        case 3: prog += "{ printf(\"%d\\n\", NR); n = n + 2; }"; break;
        default: prog += "{ }"; break;
    }
    prog += "\n";
    if (g.rng.chance(70)) prog += "END { printf(\"%d %d [%s]\\n\", NR, n, $0); }\n";
    return prog;
}

// Programs that store into their forms, or only into their buffers: in
// place of the program made otherwise, on lines that mention what the
// patterns look for.
std::string store_program(Gen& g) {
    switch (g.rng.below(3)) {
        case 0: {
            std::string prog = "BEGIN { " + setup_declarations(g) + "n = 0; x = 0; y = 0; }\n";
            const int rules = g.rng.range(1, 2);
            for (int r = 0; r < rules; ++r) prog += running_store_action(g) + "\n";
            return prog + "END { printf(\"end %d %d %d\\n\", n, x, y); }\n";
        }
        case 1: return other_form_program(g);
        default: return buffer_program(g);
    }
}

}  // namespace

const char* feature_name(Feature f) {
    static constexpr std::array<const char*, feature_count> texts = {
        "stores into token forms",  "stores into compiled patterns", "stores into Rule records",
        "stores into the symbol table",
        "stores into the record",   "stores into FS/RS buffers",     "stores into the heap",
        "field pointers kept",      "declarations in actions",       "re-declarations",
        "pointers of depth 2+",     "getline",                       "nextfile",
        "FS changed mid-file",      "RS changed mid-file",           "ranges",
        "regex patterns",           "match()",                       "printf %e/%f/%g",
        "error planted in BEGIN",   "error planted in a rule",       "error planted in END",
        "load error planted",       "-d",                            "-d -d",
        "-d between input files",   "several input files",           "standard input as a source",
        "fields only by constants", "stores into the running action", "stores into other forms",
        "stores only into buffers"};
    return texts[f];
}

Run generate(std::uint64_t seed) {
    Gen g{{seed * 0x2545F4914F6CDD1Dull + 1}, {}, false, false, 0, 0, 0, {}, false, false, false};
    std::string prog;

    const bool fields_by_constants = g.rng.chance(10);
    int error_place = g.rng.chance(18) ? g.rng.below(3) : -1;
    bool loader_error = g.rng.chance(4);
    bool has_begin = g.rng.chance(85);
    int markers = g.rng.chance(25) ? g.rng.range(1, 2) : 0;
    int debug = g.rng.below(100);  // below 8: -d; below 12: -d -d; below 18: -d between files
    if (debug >= 8 && debug < 12) markers = 0;  // a heap scan traced token by token is megabytes

    if (has_begin) {
        g.ordered = true;
        std::string begin = "BEGIN { ";
        for (const char* name : names) begin += std::string(name) + " = 0; ";
        begin += setup_declarations(g);
        begin += "strcpy(buf, \"hello world\"); strcpy(w, \"abc\"); ";
        for (int id = 0; id < markers; ++id) {
            begin += store_into_marked_form(g, id);
            if (id == 0 && g.rng.chance(50)) begin += store_into_rule(g);
        }
        int count = g.rng.range(0, 4);
        for (int i = 0; i < count; ++i) begin += statement(g, in_begin) + " ";
        if (error_place == 0) { begin += planted_error(g) + " "; g.tag(error_begin); }
        prog += begin + "}\n";
    }
    if (loader_error && g.rng.chance(50)) { prog += loader_error_text(g) + "\n"; g.tag(load_error); }

    int rules = g.rng.range(1, 4);
    int erring_rule = g.rng.below(rules);
    for (int r = 0; r < rules; ++r) {
        bool setup_here = !g.set_up && r == 0;
        std::string pat;
        if (setup_here) pat = "";
        else if (g.rng.chance(15)) {
            g.tag(range_rule);
            pat = g.rng.chance(50) ? "NR == " + num(g.rng.range(1, 3)) + ", NR == " + num(g.rng.range(2, 5))
                                   : "/start/, /stop/";
        } else if (g.rng.chance(55)) pat = pattern(g);
        std::string act = "{ ";
        if (setup_here) { act += setup_declarations(g); g.tag(decl_in_action); }
        int count = g.rng.range(1, 5);
        for (int i = 0; i < count; ++i) act += statement(g, in_rule) + " ";
        if (r == 0)
            for (int id = 0; id < markers; ++id) act += marker_use(id) + " ";
        if (error_place == 1 && r == erring_rule) { act += planted_error(g) + " "; g.tag(error_rule); }
        prog += (pat.empty() ? "" : pat + " ") + act + "}\n";
    }
    if (loader_error && !(g.run.features & (1u << load_error))) { prog += loader_error_text(g) + "\n"; g.tag(load_error); }
    if (g.rng.chance(70) || error_place == 2) {
        std::string end = "END { ";
        int count = g.rng.range(0, 4);
        for (int i = 0; i < count; ++i) end += statement(g, in_end) + " ";
        if (error_place == 2) { end += planted_error(g) + " "; g.tag(error_end); }
        end += "printf(\"end %d %d\\n\", NR, n); ";
        prog += end + "}\n";
    }
    if (fields_by_constants) {  // in place of the program made above, and of what it was built to reach
        g.run.features = 0;
        prog = constant_field_program(g);
    } else if (g.rng.chance(8)) {
        g.run.features = 0;
        prog = filter_program(g);
    } else if (g.rng.chance(25)) {
        g.run.features = 0;
        prog = store_program(g);
        // Every debug level: the walker alone from -d -d on (a heap scan
        // traced token by token is megabytes: -d between files instead).
        debug = g.rng.chance(60) ? 50 : g.rng.chance(50) ? 0 : g.scans_heap ? 14 : 9;
    }
    if (g.rng.chance(20)) prog.pop_back();  // an actfile without its last newline

    g.run.files.emplace_back("prog", prog);
    int files = g.rng.range(0, 3);
    if (files == 0 && g.rng.chance(50)) files = 1;
    for (int f = 0; f < files; ++f) g.run.files.emplace_back("in" + num(f + 1), input_text(g));
    bool use_stdin = files == 0 || g.rng.chance(12);
    if (use_stdin) {
        g.run.stdin_text = input_text(g);
        g.tag(reads_stdin);
    }

    // The command line: -d before the actfile or between the input files.
    std::vector<std::string>& args = g.run.args;
    if (debug < 8) { args.push_back("-d"); g.tag(debug_one); }
    else if (debug < 12) { args.push_back(g.rng.chance(50) ? "-d" : "-D"); args.push_back("-dd"); g.tag(debug_two); }
    args.push_back("prog");
    for (int f = 0; f < files; ++f) {
        if (f > 0 && debug >= 12 && debug < 18) { args.push_back("-d"); g.tag(debug_between); }
        args.push_back("in" + num(f + 1));
    }
    if (use_stdin && files > 0) args.insert(args.end() - g.rng.below(2), "-");
    else if (use_stdin && g.rng.chance(30)) args.push_back("-");
    if (files + (use_stdin && files > 0) >= 2) g.tag(several_files);
    return g.run;
}

}  // namespace diffgen
