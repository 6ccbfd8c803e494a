// Unit tests of the regular expressions: what the compiler writes for each
// construct and each error, and how the matcher counts and ends matches,
// checked against a small reference backtracker and against its own traced
// (memory-less) path, and on arbitrary bytes handed in as a pattern.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "data_scan.h"
#include "diagnostics.h"
#include "format.h"
#include "heap.h"
#include "input.h"
#include "pattern.h"
#include "pattern/set_scan.h"
#include "run_state.h"

namespace qorn {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr addr subject_at = 0x6000;
constexpr addr pattern_at = 0x8000;
constexpr addr far_limit = 0x9000;

void put_bytes(addr at, const Bytes& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) put_byte(static_cast<addr>(at + i), bytes[i]);
}

Bytes get_bytes(addr at, std::size_t n) {
    Bytes b;
    for (std::size_t i = 0; i < n; ++i) b.push_back(get_byte(static_cast<addr>(at + i)));
    return b;
}

// A NUL-terminated subject in the data space.
addr put_subject(std::string_view text, addr at = subject_at) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        put_byte(static_cast<addr>(at + i), static_cast<std::uint8_t>(text[i]));
    }
    put_byte(static_cast<addr>(at + text.size()), 0);
    return at;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// --- ending the program inside a test ---------------------------------------

std::jmp_buf end_jump;
int end_status = -1;

[[noreturn]] void jump_back(int status) {
    end_status = status;
    std::longjmp(end_jump, 1);
}

struct Outcome {
    int status;  // -1: the program did not end
    std::string err;
};

// Runs f; when it ends the program, the status and standard error are kept.
// f's own frames hold nothing that needs destroying.
Outcome run_to_end(void (*f)()) {
    testing::internal::CaptureStderr();
    end_status = -1;
    end_hook = jump_back;
    if (setjmp(end_jump) == 0) f();
    end_hook = nullptr;
    Outcome o{end_status, testing::internal::GetCapturedStderr()};
    return o;
}

// --- compiling from a file ----------------------------------------------------

// One file per test process: CTest may run the tests of this file at once.
std::string source_path() {
    return testing::TempDir() + "pattern_test_source_" + std::to_string(getpid());
}

void write_source(std::string_view text) {
    FILE* f = std::fopen(source_path().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

struct CompileJob {
    addr dest;
    addr limit;
    int length;
    int after;  // the character next_char delivers after the pattern
};
CompileJob job{};

void compile_job() {
    open_input(source_path().c_str());
    job.length = compile_pattern(job.dest, job.limit, CharSource{next_char, unread_char});
    job.after = next_char();
    close_input();
}

class PatternTest : public testing::Test {
protected:
    void SetUp() override {
        for (unsigned a = 0; a < data_space_size; ++a) put_byte(static_cast<addr>(a), 0);
        reset_heap();
        reset_input();
        debug_level = 0;
    }
    void TearDown() override { debug_level = 0; }

    // The bytes compile_pattern writes for text, the delimiters included.
    Bytes compile(std::string_view text, int* after = nullptr) {
        write_source(text);
        job = CompileJob{pattern_at, far_limit, -1, 0};
        compile_job();
        if (after) *after = job.after;
        return get_bytes(pattern_at, static_cast<std::size_t>(job.length));
    }

    // Compiles text expecting the program to end.
    Outcome compile_error(std::string_view text, addr limit = far_limit) {
        write_source(text);
        job = CompileJob{pattern_at, limit, -1, 0};
        return run_to_end(compile_job);
    }

    std::string diagnostic(std::string_view message, int line = 0) {
        std::string d = source_path() + ":";
        if (line) d += " line " + std::to_string(line) + ":";
        return d + " " + std::string(message) + "\n";
    }
};

// --- the compiler ---------------------------------------------------------------

struct CompileCase {
    const char* name;
    std::string text;
    Bytes expected;
};

Bytes ch(char c) { return {op::chr, static_cast<std::uint8_t>(c)}; }
Bytes end_bytes() { return {op::endpat, 0}; }
Bytes closure(std::uint8_t opcode, const Bytes& element) {
    return cat({{opcode}, element, {op::endpat}});
}
constexpr std::uint8_t R = op::range;

TEST_F(PatternTest, CompilesEachConstruct) {
    const std::vector<CompileCase> cases = {
        {"example", "/a[b-d]*$/", {1, 'a', 7, 5, 4, 14, 'b', 'd', 15, 3, 15, 0}},
        {"empty", "//", end_bytes()},
        {"escaped delimiter", "/\\//", cat({ch('/'), end_bytes()})},
        {"delimiter in class", "/[/]/", cat({{5, 2, '/'}, end_bytes()})},
        {"other delimiter", "@a/b@", cat({ch('a'), ch('/'), ch('b'), end_bytes()})},
        {"bol eol any", "/^.$/", {2, 4, 3, 15, 0}},
        {"colon types", "/:a:A:d:D:n:N: /", {10, 10, 11, 11, 12, 12, 13, 15, 0}},
        {"no grouping", "/(a|b)?{}/", cat({ch('('), ch('a'), ch('|'), ch('b'), ch(')'), ch('?'),
                                            ch('{'), ch('}'), end_bytes()})},
        {"no escape translation", "/\\n\\t\\\\/", cat({ch('n'), ch('t'), ch('\\'), end_bytes()})},
        {"escaped newline", "/a\\\n/", cat({ch('a'), ch('\n'), end_bytes()})},
        {"high byte", "/\xe9/", cat({{1, 0xe9}, end_bytes()})},
        {"star plus minus", "/a*b+c-/", cat({closure(7, ch('a')), closure(8, ch('b')),
                                             closure(9, ch('c')), end_bytes()})},
        {"any star", "/.*/", cat({closure(7, {4}), end_bytes()})},
        {"class plus", "/[ab]+/", cat({closure(8, {5, 3, 'a', 'b'}), end_bytes()})},
        {"digit minus", "/:d-/", cat({closure(9, {11}), end_bytes()})},
        {"tab star", "/\t*/", cat({closure(7, ch('\t')), end_bytes()})},
        {"escaped operators carry closures", "/\\^*\\$+\\*-\\--/",
         cat({closure(7, ch('^')), closure(8, ch('$')), closure(9, ch('*')), closure(9, ch('-')),
              end_bytes()})},
        {"closure after bol element", "/^a*/", cat({{2}, closure(7, ch('a')), end_bytes()})},
        {"unterminated at end of file", "/abc", cat({ch('a'), ch('b'), ch('c'), end_bytes()})},
        {"lone backslash at end of file", "/ab\\", cat({ch('a'), ch('b'), end_bytes()})},
        {"byte 14 as a char", "/\x0e/", cat({{1, 14}, end_bytes()})},
    };
    for (const CompileCase& c : cases) {
        EXPECT_EQ(compile(c.text), c.expected) << c.name;
    }
}

TEST_F(PatternTest, CompilesClasses) {
    const std::vector<CompileCase> cases = {
        {"count byte", "/[abc]/", cat({{5, 4, 'a', 'b', 'c'}, end_bytes()})},
        {"negated", "/[^ab]/", cat({{6, 3, 'a', 'b'}, end_bytes()})},
        {"leading dash", "/[-a]/", cat({{5, 3, '-', 'a'}, end_bytes()})},
        {"trailing dash", "/[a-]/", cat({{5, 3, 'a', '-'}, end_bytes()})},
        {"negated dash", "/[^-]/", cat({{6, 2, '-'}, end_bytes()})},
        {"reversed range", "/[z-a]/", cat({{5, 4, R, 'z', 'a'}, end_bytes()})},
        {"escaped bracket", "/[\\]]/", cat({{5, 2, ']'}, end_bytes()})},
        {"escaped members", "/[\\-\\^\\\\]/", cat({{5, 4, '-', '^', '\\'}, end_bytes()})},
        {"escaped low bound", "/[\\a-c]/", cat({{5, 4, R, 'a', 'c'}, end_bytes()})},
        {"backslash high bound", "/[a-\\]/", cat({{5, 4, R, 'a', '\\'}, end_bytes()})},
        {"dash after range", "/[a-c-e]/", cat({{5, 6, R, 'a', 'c', '-', 'e'}, end_bytes()})},
        {"range after dash after range", "/[a-c-e-g]/",
         cat({{5, 8, R, 'a', 'c', '-', R, 'e', 'g'}, end_bytes()})},
        {"ordinary inside", "/[a^.*:[/@]/", cat({{5, 9, 'a', '^', '.', '*', ':', '[', '/', '@'},
                                                 end_bytes()})},
        {"caret caret", "/[^^]/", cat({{6, 2, '^'}, end_bytes()})},
        {"star after class", "/[a-c]*x/", cat({closure(7, {5, 4, R, 'a', 'c'}), ch('x'),
                                               end_bytes()})},
    };
    for (const CompileCase& c : cases) {
        EXPECT_EQ(compile(c.text), c.expected) << c.name;
    }
}

// NUL is passed over wherever it stands; byte 14 alone in a class is kept
// as the range 14..14 so that it never reads as a range marker.
TEST_F(PatternTest, NulAndByte14) {
    using namespace std::string_literals;
    const std::vector<CompileCase> cases = {
        {"nul char", "/a\0b/"s, cat({ch('a'), ch('b'), end_bytes()})},
        {"nul alone", "/\0/"s, end_bytes()},
        {"nul after backslash", "/\\\0x/"s, cat({ch('x'), end_bytes()})},
        {"nul before closure", "/a\0*/"s, cat({closure(7, ch('a')), end_bytes()})},
        {"nul after colon", "/:\0d/"s, cat({{11}, end_bytes()})},
        {"nul member", "/[a\0b]/"s, cat({{5, 3, 'a', 'b'}, end_bytes()})},
        {"nul after class backslash", "/[\\\0]]/"s, cat({{5, 2, ']'}, end_bytes()})},
        {"nul as high bound", "/[a-\0c]/"s, cat({{5, 4, R, 'a', 'c'}, end_bytes()})},
        {"nul before caret", "/[\0^a]/"s, cat({{6, 2, 'a'}, end_bytes()})},
        {"nul before dash", "/[a\0-c]/"s, cat({{5, 4, R, 'a', 'c'}, end_bytes()})},
        {"14 member", "/[\x0e]/", cat({{5, 4, R, 14, 14}, end_bytes()})},
        {"14 among members", "/[a\x0e" "b]/", cat({{5, 6, 'a', R, 14, 14, 'b'}, end_bytes()})},
        {"escaped 14", "/[\\\x0e]/", cat({{5, 4, R, 14, 14}, end_bytes()})},
        {"14 as low bound", "/[\x0e-z]/", cat({{5, 4, R, 14, 'z'}, end_bytes()})},
        {"14 as high bound", "/[\x01-\x0e]/", cat({{5, 4, R, 1, 14}, end_bytes()})},
        {"14 member under closure", "/[\x0e]+/", cat({closure(8, {5, 4, R, 14, 14}), end_bytes()})},
    };
    for (const CompileCase& c : cases) {
        EXPECT_EQ(compile(c.text), c.expected) << c.name;
    }
    // The 14 member matches exactly byte 14.
    compile("/[a\x0e]/");
    EXPECT_EQ(match_count(put_subject("\x0e" "x\x0d\x0f" "a"), pattern_at), 2);
}

TEST_F(PatternTest, ReturnsLengthAndConsumesOnlyTheDelimiter) {
    int after = 0;
    EXPECT_EQ(compile("/ab/x", &after).size(), 6u);
    EXPECT_EQ(job.length, 6);
    EXPECT_EQ(after, 'x');
    compile("/ab", &after);
    EXPECT_EQ(after, end_of_input);
}

TEST_F(PatternTest, ClassSizeLimits) {
    const std::string singles(254, 'a');
    Bytes expected = {5, 255};
    expected.insert(expected.end(), 254, 'a');
    EXPECT_EQ(compile("/[" + singles + "]/"), cat({expected, end_bytes()}));
    EXPECT_EQ(compile_error("/[" + singles + "a]/").err, diagnostic("class too large"));

    std::string ranges;
    for (int i = 0; i < 84; ++i) ranges += "a-z";  // 252 member bytes
    EXPECT_EQ(compile("/[" + ranges + "xy]/").size(), 2 + 254 + 2u);
    EXPECT_EQ(compile_error("/[" + ranges + "x-y]/").err, diagnostic("class too large"));
    // A lone 14 costs three member bytes.
    ranges.resize(ranges.size() - 3);  // 249 member bytes
    EXPECT_EQ(compile("/[" + ranges + "\x0exy]/").size(), 2 + 254 + 2u);
    EXPECT_EQ(compile_error("/[" + ranges + "\x0exyz]/").err, diagnostic("class too large"));
}

struct ErrorCase {
    std::string text;
    const char* message;
    int line;
};

TEST_F(PatternTest, ReportsEachError) {
    const std::vector<ErrorCase> cases = {
        {"/*a/", "illegal occurrance op", 0},
        {"/+/", "illegal occurrance op", 0},
        {"/a**/", "illegal occurrance op", 0},
        {"/a*+/", "illegal occurrance op", 0},
        {"/a+-/", "illegal occurrance op", 0},
        {"/^*/", "illegal occurrance op", 0},
        {"/$-/", "illegal occurrance op", 0},
        {"/\\\n^*/", "illegal occurrance op", 1},
        {"/:", "no ':' type", 0},
        {"/:x/", "unknown ':' type", 0},
        {"/:\t/", "unknown ':' type", 0},
        {"/://", "unknown ':' type", 0},
        {"@:@@", "unknown ':' type", 0},
        {"/[", "class terminates badly", 0},
        {"/[a\\", "class terminates badly", 0},
        {"/[abc", "unterminated class", 0},
        {"/[^", "unterminated class", 0},
        {"/[a-", "unterminated class", 0},
        {"/[a\nb", "unterminated class", 1},
        {"/[]/", "empty class", 0},
        {"/[^]/", "empty class", 0},
    };
    for (const ErrorCase& c : cases) {
        const Outcome o = compile_error(c.text);
        EXPECT_EQ(o.status, 3) << c.text;
        EXPECT_EQ(o.err, diagnostic(c.message, c.line)) << c.text;
    }
}

// The pattern may reach up to, not including, the limit; nothing is ever
// written at or beyond it.
TEST_F(PatternTest, KeepsWithinTheLimit) {
    struct LimitCase {
        const char* text;
        unsigned fits;  // the smallest room that holds the pattern
    };
    const std::vector<LimitCase> cases = {
        {"/ab/", 6}, {"/a*/", 6}, {"/ab*/", 8}, {"/[abc]/", 7}, {"/[a-c]x/", 9}, {"/[\x0e]/", 7},
    };
    for (const LimitCase& c : cases) {
        for (unsigned room = 0; room <= c.fits; ++room) {
            const addr limit = static_cast<addr>(pattern_at + room);
            for (unsigned i = 0; i < 16; ++i) put_byte(static_cast<addr>(limit + i), 0xA5);
            const Outcome o = compile_error(c.text, limit);
            if (room < c.fits) {
                EXPECT_EQ(o.status, 5) << c.text << " room " << room;
                EXPECT_EQ(o.err, diagnostic("action too long")) << c.text;
            } else {
                EXPECT_EQ(o.status, -1) << c.text;
                EXPECT_EQ(job.length, static_cast<int>(c.fits)) << c.text;
            }
            EXPECT_EQ(get_bytes(limit, 16), Bytes(16, 0xA5)) << c.text << " room " << room;
        }
    }
}

TEST_F(PatternTest, DumpsAtDebugLevel2) {
    debug_level = 2;
    testing::internal::CaptureStdout();
    compile("/a[b-d]*$/");
    compile("/^.:a:d:n: [^\x01]-b+/");
    flush_output();
    const std::string out = testing::internal::GetCapturedStdout();
    using namespace std::string_literals;
    EXPECT_EQ(out,
              "char <a> star class(4) range <b> <d> endpat eol endpat <\0> \n"
              "bol any alpha digit notalpha punct minus notclass(2) char endpat plus char <b> "
              "endpat endpat <\0> \n"s);
}

TEST_F(PatternTest, NoDumpBelowLevel2) {
    debug_level = 1;
    testing::internal::CaptureStdout();
    compile("/a/");
    flush_output();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// --- the matcher ---------------------------------------------------------------

struct CountCase {
    Bytes pattern;
    const char* subject;
    int count;
};

// Patterns written by hand, so the matcher is tested apart from the compiler.
TEST_F(PatternTest, CountsMatches) {
    const Bytes a_star = closure(7, ch('a'));
    const std::vector<CountCase> cases = {
        {end_bytes(), "", 0},
        {cat({a_star, end_bytes()}), "", 0},
        {end_bytes(), "abcd", 4},
        {{2, 15, 0}, "ab", 1},
        {{2, 1, 'a', 15, 0}, "ab", 1},
        {{2, 1, 'a', 15, 0}, "ba", 0},
        {{3, 15, 0}, "abc", 0},
        {{1, 'b', 3, 15, 0}, "ab", 1},
        {{1, 'b', 3, 15, 0}, "ba", 0},
        {cat({a_star, end_bytes()}), "bbb", 3},
        {cat({a_star, end_bytes()}), "aab", 2},
        {cat({ch('a'), ch('a'), end_bytes()}), "aaaa", 2},
        {cat({ch('a'), ch('a'), end_bytes()}), "aaa", 1},
        {cat({closure(9, ch('a')), ch('a'), end_bytes()}), "a", 0},
        {cat({closure(9, ch('a')), ch('a'), end_bytes()}), "aa", 1},
        {cat({closure(9, ch('a')), ch('b'), end_bytes()}), "b", 1},
        {cat({closure(9, ch('a')), ch('b'), end_bytes()}), "ab", 1},
        {cat({closure(8, ch('a')), ch('b'), end_bytes()}), "aaab", 1},
        {cat({closure(8, ch('a')), ch('b'), end_bytes()}), "b", 0},
        {cat({closure(8, ch('a')), end_bytes()}), "aabaaa", 2},
        {cat({ch('x'), closure(7, {4}), ch('y'), end_bytes()}), "xayby", 1},
        {cat({ch('x'), closure(7, {4}), ch('y'), end_bytes()}), "xayxby", 1},
        // A char behind closures that the subject lacks: no match at all.
        {cat({a_star, a_star, ch('b'), end_bytes()}), "aaaa", 0},
        {cat({a_star, a_star, ch('b'), end_bytes()}), "aaba", 1},
        {cat({closure(7, {5, 3, 'a', 'b'}), {2}, ch('c'), end_bytes()}), "abab", 0},
        {cat({closure(9, {4}), ch('c'), end_bytes()}), "xcyc", 2},
        {cat({ch('a'), {6, 2, 'b'}, end_bytes()}), "a", 0},
        {cat({ch('a'), {6, 2, 'b'}, end_bytes()}), "acab", 1},
        {{10, 15, 0}, "aZ1_z@[`{", 3},
        {cat({ch('a'), end_bytes()}), "aAa", 2},
        {{11, 15, 0}, "0a9/:", 2},
        {{12, 15, 0}, "a0Z_ -", 3},
        {{13, 15, 0}, " \t\n\x01\x1f!a~\x7f\x80\xff", 7},
        {{5, 4, R, 'b', 'd', 15, 0}, "abcde", 3},
        {{5, 4, R, 'z', 'a', 15, 0}, "az", 0},
        {{6, 4, R, 'b', 'd', 15, 0}, "abcde", 2},
        // Ranges order bytes as signed: 0x80..0xFF lie below 0.
        {{5, 4, R, 0x80, 0x7f, 15, 0}, "a\x80\xff\x01", 4},
        {{5, 4, R, 'a', 0xff, 15, 0}, "a\xff\x80z", 0},
        {{5, 4, R, 0xff, 'a', 15, 0}, "\xff\x80" "a!b", 3},
        // The first member that fits decides; equality compares bytes.
        {{5, 3, 0xe9, 'x', 15, 0}, "\xe9x\x69", 2},
        {cat({closure(7, {5, 15, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n'}),
              end_bytes()}),
         "abcxn", 3},
        {cat({closure(8, {5, 15, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n'}),
              ch('z'), end_bytes()}),
         "nmaz", 1},
    };
    for (const CountCase& c : cases) {
        put_bytes(pattern_at, c.pattern);
        EXPECT_EQ(match_count(put_subject(c.subject), pattern_at), c.count)
            << "subject \"" << c.subject << "\", pattern byte 0 = " << int(c.pattern[0]);
    }
}

TEST_F(PatternTest, PmatchEndsAndLineStart) {
    put_bytes(pattern_at, cat({closure(7, ch('a')), end_bytes()}));
    const addr s = put_subject("aaab");
    EXPECT_EQ(pmatch(s, s, pattern_at), s + 3);
    EXPECT_EQ(pmatch(s, static_cast<addr>(s + 3), pattern_at), s + 3);  // empty match
    put_bytes(pattern_at, cat({ch('x'), closure(7, {4}), ch('y'), end_bytes()}));
    put_subject("xaybyc");
    EXPECT_EQ(pmatch(s, s, pattern_at), s + 5);  // the longest match comes first
    put_bytes(pattern_at, {2, 1, 'a', 15, 0});
    put_subject("aa");
    EXPECT_EQ(pmatch(s, static_cast<addr>(s + 1), pattern_at), null_addr);
    EXPECT_EQ(pmatch(static_cast<addr>(s + 1), static_cast<addr>(s + 1), pattern_at), s + 2);
    // Closures start from any pattern address: here the continuation.
    put_bytes(pattern_at, cat({closure(7, ch('a')), ch('b'), end_bytes()}));
    put_subject("bb");
    EXPECT_EQ(pmatch(s, s, static_cast<addr>(pattern_at + 4)), s + 1);
}

// The matching trace of debug level 2: each call with the subject from
// its position, each opcode with the character it meets; "match!" from
// level 1 on.
TEST_F(PatternTest, TracesMatching) {
    struct TraceCase {
        Bytes pattern;
        const char* subject;
        const char* trace;
    };
    const std::vector<TraceCase> cases = {
        {cat({ch('a'), ch('b'), end_bytes()}), "ab",
         "pmatch(\"ab\")\nbyte[0] = 0141, 'a', op = 01\nbyte[1] = 0142, 'b', op = 01\nmatch!\n"},
        {cat({ch('b'), end_bytes()}), "a", "pmatch(\"a\")\nbyte[0] = 0141, 'a', op = 01\n"},
        {cat({closure(7, ch('a')), end_bytes()}), "a",
         "pmatch(\"a\")\nbyte[0] = 0141, 'a', op = 07\n"
         "pmatch(\"a\")\nbyte[0] = 0141, 'a', op = 01\n"
         "pmatch(\"\")\nmatch!\n"},
        {{13, 15, 0}, "\xe9", "pmatch(\"\xe9\")\nbyte[0] = 0351, '\xe9', op = 015\nmatch!\n"},
    };
    for (const TraceCase& c : cases) {
        put_bytes(pattern_at, c.pattern);
        debug_level = 2;
        testing::internal::CaptureStdout();
        match_count(put_subject(c.subject), pattern_at);
        flush_output();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.trace) << c.subject;
    }
    debug_level = 1;
    put_bytes(pattern_at, cat({ch('a'), end_bytes()}));
    testing::internal::CaptureStdout();
    EXPECT_EQ(match_count(put_subject("aba"), pattern_at), 2);
    flush_output();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "match!\nmatch!\n");
}

// Many closures over a long run: the literal backtracking would take
// (n choose 7) steps here.
TEST_F(PatternTest, ManyClosuresOverLongRuns) {
    Bytes pattern;
    for (int i = 0; i < 7; ++i) pattern = cat({pattern, closure(7, ch('a'))});
    pattern = cat({pattern, ch('b'), end_bytes()});
    put_bytes(pattern_at, pattern);
    const std::string run(100, 'a');
    EXPECT_EQ(match_count(put_subject(run), pattern_at), 0);
    EXPECT_EQ(match_count(put_subject(run + "b"), pattern_at), 1);
    EXPECT_EQ(pmatch(subject_at, subject_at, pattern_at), subject_at + 101);
    EXPECT_EQ(match_count(put_subject(run + "b" + run + "b" + run), pattern_at), 2);
    // A long subject, beyond any record.
    put_bytes(0xC000, pattern);
    const std::string long_run(12000, 'a');
    EXPECT_EQ(match_count(put_subject(long_run + "b" + long_run, 0x1000), 0xC000), 1);
}

// --- a reference matcher, written from the rules and nothing else -------------

struct Element {
    std::uint8_t test;     // opcode of the one-character test, or bol/eol
    std::uint8_t closure;  // 0, or star, plus, minus
    Bytes members;         // class members as stored
    std::uint8_t c = 0;    // char operand
};

bool ref_member(const Bytes& m, std::uint8_t ch) {
    for (std::size_t i = 0; i < m.size();) {
        if (m[i] == R) {
            const auto lo = static_cast<std::int8_t>(m[i + 1]);
            const auto hi = static_cast<std::int8_t>(m[i + 2]);
            if (lo <= static_cast<std::int8_t>(ch) && static_cast<std::int8_t>(ch) <= hi) return true;
            i += 3;
        } else if (m[i++] == ch) {
            return true;
        }
    }
    return false;
}

bool ref_test(const Element& e, const std::string& s, std::size_t i) {
    if (i >= s.size()) return false;  // no generated element matches the NUL
    const auto ch = static_cast<std::uint8_t>(s[i]);
    switch (e.test) {
    case op::chr: return ch == e.c;
    case op::any: return true;
    case op::cls: return ref_member(e.members, ch);
    case op::notcls: return !ref_member(e.members, ch);
    case op::alpha: return std::isalpha(ch) != 0;
    case op::digit: return std::isdigit(ch) != 0;
    case op::notalpha: return std::isalnum(ch) != 0;
    case op::punct: return ch != 0 && static_cast<std::int8_t>(ch) <= 32;
    default: return false;
    }
}

// The end of the match of elements[k..] from i, or -1.
long ref_match(const std::vector<Element>& el, std::size_t k, const std::string& s, std::size_t i) {
    if (k == el.size()) return static_cast<long>(i);
    const Element& e = el[k];
    if (e.test == op::bol) return i == 0 ? ref_match(el, k + 1, s, i) : -1;
    if (e.test == op::eol) return i == s.size() ? ref_match(el, k + 1, s, i) : -1;
    switch (e.closure) {
    case 0:
        return ref_test(e, s, i) ? ref_match(el, k + 1, s, i + 1) : -1;
    case op::minus:
        return ref_match(el, k + 1, s, ref_test(e, s, i) ? i + 1 : i);
    default: {
        std::size_t floor = i;
        if (e.closure == op::plus) {
            if (!ref_test(e, s, i)) return -1;
            floor = i + 1;
        }
        std::size_t far = floor;
        while (ref_test(e, s, far)) ++far;
        for (std::size_t q = far + 1; q-- > floor;) {
            const long r = ref_match(el, k + 1, s, q);
            if (r >= 0) return r;
        }
        return -1;
    }
    }
}

int ref_count(const std::vector<Element>& el, const std::string& s) {
    int count = 0;
    for (std::size_t i = 0; i < s.size();) {
        const long r = ref_match(el, 0, s, i);
        if (r < 0) {
            ++i;
        } else {
            ++count;
            i = static_cast<std::size_t>(r) > i ? static_cast<std::size_t>(r) : i + 1;
        }
    }
    return count;
}

Bytes encode(const std::vector<Element>& el) {
    Bytes out;
    for (const Element& e : el) {
        if (e.closure) out.push_back(e.closure);
        out.push_back(e.test);
        if (e.test == op::chr) out.push_back(e.c);
        if (e.test == op::cls || e.test == op::notcls) {
            out.push_back(static_cast<std::uint8_t>(e.members.size() + 1));
            for (std::uint8_t m : e.members) out.push_back(m);
        }
        if (e.closure) out.push_back(op::endpat);
    }
    out.push_back(op::endpat);
    out.push_back(0);
    return out;
}

std::vector<Element> random_elements(std::mt19937& rng) {
    const Element atoms[] = {
        {op::chr, 0, {}, 'a'},      {op::chr, 0, {}, 'b'},         {op::any, 0, {}},
        {op::cls, 0, {'a', 'b'}},   {op::notcls, 0, {'a'}},        {op::cls, 0, {R, 'a', 'b'}},
        {op::alpha, 0, {}},         {op::digit, 0, {}},            {op::punct, 0, {}},
        {op::notalpha, 0, {}},      {op::bol, 0, {}},              {op::eol, 0, {}},
    };
    const std::uint8_t closures[] = {0, 0, op::star, op::plus, op::minus};
    std::vector<Element> el(rng() % 6);
    for (Element& e : el) {
        e = atoms[rng() % std::size(atoms)];
        if (e.test != op::bol && e.test != op::eol) e.closure = closures[rng() % std::size(closures)];
    }
    return el;
}

std::string random_subject(std::mt19937& rng) {
    const char alphabet[] = "aab1 ";
    std::string s(rng() % 9, ' ');
    for (char& c : s) c = alphabet[rng() % 5];
    return s;
}

// Counts with the trace on: the literal, memory-less algorithm.
int traced_count(addr subject, addr pattern) {
    debug_level = 2;
    testing::internal::CaptureStdout();
    const int n = match_count(subject, pattern);
    flush_output();
    testing::internal::GetCapturedStdout();
    debug_level = 0;
    return n;
}

TEST_F(PatternTest, AgreesWithReferenceAndTracedPath) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        const std::vector<Element> el = random_elements(rng);
        put_bytes(pattern_at, encode(el));
        const std::string s = random_subject(rng);
        const addr subject = put_subject(s);
        const int expected = ref_count(el, s);
        ASSERT_EQ(match_count(subject, pattern_at), expected) << "round " << round;
        for (std::size_t i = 0; i <= s.size(); ++i) {
            const long r = ref_match(el, 0, s, i);
            const addr end = pmatch(subject, static_cast<addr>(subject + i), pattern_at);
            ASSERT_EQ(end, r < 0 ? null_addr : static_cast<addr>(subject + r)) << "round " << round;
        }
        if (round % 10 == 0) {
            ASSERT_EQ(traced_count(subject, pattern_at), expected) << "round " << round;
        }
    }
}

// Subjects of up to a few words, so that matches start at every distance
// from the subject's start, and patterns that often open with a run of
// chars; the same subject also runs over the top of the data space, where
// only the traced path can judge it.
TEST_F(PatternTest, LongerSubjectsAgreeWithReferenceAndTracedPath) {
    std::mt19937 rng(2024);
    const char alphabet[] = "aabab1 c";
    constexpr addr top = 0xFFEC;
    for (int round = 0; round < 2000; ++round) {
        std::vector<Element> el;
        for (int lead = static_cast<int>(rng() % 4); lead > 0; --lead) {
            el.push_back({op::chr, 0, {}, static_cast<std::uint8_t>(rng() % 2 ? 'a' : 'b')});
        }
        for (const Element& e : random_elements(rng)) el.push_back(e);
        put_bytes(pattern_at, encode(el));
        std::string s(rng() % 41, ' ');
        for (char& c : s) c = alphabet[rng() % (std::size(alphabet) - 1)];
        const int expected = ref_count(el, s);
        ASSERT_EQ(match_count(put_subject(s), pattern_at), expected) << "round " << round << " \"" << s << "\"";
        if (round % 10 == 0) {
            ASSERT_EQ(traced_count(subject_at, pattern_at), expected) << "round " << round;
        }
        const addr wrapped = put_subject(s, top);
        const int plain = match_count(wrapped, pattern_at);
        ASSERT_EQ(plain, traced_count(wrapped, pattern_at)) << "round " << round << " at the top";
        for (std::size_t i = 0; i <= s.size(); ++i) put_byte(static_cast<addr>(top + i), 0);
    }
}

// Every counted match prints match! at debug level 1, wherever the scan
// finds its start.
TEST_F(PatternTest, MatchLinesAtLevelOneForEveryKindOfStart) {
    struct LineCase {
        Bytes pattern;
        const char* subject;
        int count;
    };
    const std::vector<LineCase> cases = {
        {cat({ch('a'), ch('b'), end_bytes()}), "xxxxxxxxxxabxxxxxxxxxxxxab", 2},
        {cat({closure(op::plus, ch('a')), ch('b'), end_bytes()}), "aab b ab aaaaaaaaaaaaaaaab", 3},
        {cat({{op::digit}, closure(op::star, {op::digit}), end_bytes()}), "a12 b3 cccccccc 456", 3},
        {cat({{op::cls, 3, 'a', 'e'}, ch('r'), ch('r'), ch('o'), ch('r'), end_bytes()}), "error xrror arrorerror", 3},
        {cat({{op::cls, 4, R, '0', '9'}, {op::cls, 4, R, '0', '9'}, {op::cls, 4, R, '0', '9'}, end_bytes()}),
         "1 22 333 4444 55555 666666", 5},
        {{2, 1, 'a', 15, 0}, "aaaa", 1},
        {cat({ch('z'), end_bytes()}), "aaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0},
    };
    debug_level = 1;
    for (const LineCase& c : cases) {
        put_bytes(pattern_at, c.pattern);
        testing::internal::CaptureStdout();
        EXPECT_EQ(match_count(put_subject(c.subject), pattern_at), c.count) << c.subject;
        flush_output();
        std::string lines;
        for (int i = 0; i < c.count; ++i) lines += "match!\n";
        EXPECT_EQ(testing::internal::GetCapturedStdout(), lines) << c.subject;
    }
}

// --- arbitrary bytes as a pattern -------------------------------------------------

Outcome count_outcome(addr subject, addr pattern, int& count) {
    static addr s, p;
    static int n;
    s = subject;
    p = pattern;
    n = -1;
    Outcome o = run_to_end([] { n = match_count(s, p); });
    count = n;
    return o;
}

// Patterns of opcodes in any order, with odd counts, missing endpats and
// stray bytes: the remembering path and the traced path agree on every
// result, and on every fatal end.
TEST_F(PatternTest, RememberingAndTracedPathsAgreeOnAnyBytes) {
    std::mt19937 rng(777);
    const std::uint8_t pieces[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 15, 15, 'a', 'b', 0, 14};
    for (int round = 0; round < 1500; ++round) {
        Bytes pat(2 + rng() % 10);
        for (auto& b : pat) b = pieces[rng() % std::size(pieces)];
        pat.push_back(15);
        put_bytes(pattern_at, pat);
        const addr subject = put_subject(random_subject(rng));
        int plain = 0, traced = 0;
        const Outcome a = count_outcome(subject, pattern_at, plain);
        debug_level = 2;
        testing::internal::CaptureStdout();
        const Outcome b = count_outcome(subject, pattern_at, traced);
        flush_output();
        testing::internal::GetCapturedStdout();
        debug_level = 0;
        ASSERT_EQ(a.status, b.status) << "round " << round;
        ASSERT_EQ(a.err, b.err) << "round " << round;
        ASSERT_EQ(plain, traced) << "round " << round;
    }
}

TEST_F(PatternTest, BadOpcodeEndsTheProgram) {
    for (const std::uint8_t bad : {std::uint8_t{0}, std::uint8_t{14}, std::uint8_t{16}, std::uint8_t{200}}) {
        put_bytes(pattern_at, {1, 'a', bad, 15, 0});
        int n = 0;
        const Outcome o = count_outcome(put_subject("xab"), pattern_at, n);
        EXPECT_EQ(o.status, 3);
        EXPECT_EQ(o.err, "bad op code " + std::to_string(bad) + "\n can't happen -- match\n");
    }
    // A closure whose element is not an element fails the same way.
    put_bytes(pattern_at, {7, 14, 15, 15, 0});
    int n = 0;
    EXPECT_EQ(count_outcome(put_subject("a"), pattern_at, n).err,
              "bad op code 14\n can't happen -- match\n");
}

// An element that matches without consuming stops the star instead of
// looping; the star then tries its continuation where it stands.
TEST_F(PatternTest, EmptyOccurrencesEndAStar) {
    put_bytes(pattern_at, {7, 2, 15, 1, 'x', 15, 0});
    EXPECT_EQ(match_count(put_subject("x"), pattern_at), 1);
    EXPECT_EQ(match_count(put_subject("axx"), pattern_at), 2);
    EXPECT_EQ(traced_count(put_subject("axx"), pattern_at), 2);
}

void fill_data_space(std::uint8_t b) {
    for (unsigned a = 0; a < data_space_size; ++a) put_byte(static_cast<addr>(a), b);
}

// Walks that never meet endpat, and subjects that never meet NUL, end.
TEST_F(PatternTest, EndlessWalksEnd) {
    fill_data_space(op::bol);  // bol holds at the line start, for ever
    EXPECT_EQ(match_count(0x1234, 0x1234), 0);
    EXPECT_EQ(pmatch(0x1234, 0x1234, 0x4000), null_addr);

    // No NUL anywhere: each position is tried once. All but three match:
    // the two pattern bytes that are not 'a', and 0xFFFF, whose match would
    // end at the null address.
    fill_data_space('a');
    put_bytes(0x100, {1, 'a', 15});
    EXPECT_EQ(match_count(0x200, 0x100), static_cast<word>(65536 - 3));
}

// Closures whose continuations lead round the data space to further
// closures nest without end: the matcher stops them with "stack overflow".
void* flood_of_stars(void* result) {
    for (unsigned a = 0; a + 2 < data_space_size; a += 3) put_bytes(static_cast<addr>(a), {7, 4, 15});
    put_byte(0xFFFF, op::any);
    int n = 0;
    *static_cast<Outcome*>(result) = count_outcome(0x10, 0x3000, n);
    return nullptr;
}

TEST_F(PatternTest, EndlessNestingEndsWithStackOverflow) {
    Outcome o{};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, std::size_t{512} << 20);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, flood_of_stars, &o), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(o.status, 5);
    EXPECT_EQ(o.err, " stack overflow\n");
}

// --- the existence test --------------------------------------------------------
//
// match_found must say exactly whether match_count is non-zero, with the
// same notes, traces and fatal ends, on every pattern and subject.

struct FoundOutcome {
    Outcome end;
    int result;  // -1: the program ended first
};

FoundOutcome found_outcome(addr subject, addr pattern) {
    static addr s, p;
    static int n;
    s = subject;
    p = pattern;
    n = -1;
    Outcome o = run_to_end([] { n = match_found(s, p) ? 1 : 0; });
    return {o, n};
}

FoundOutcome counted_outcome(addr subject, addr pattern) {
    int n = 0;
    Outcome o = count_outcome(subject, pattern, n);
    return {o, o.status == -1 ? (n != 0 ? 1 : 0) : -1};
}

void expect_same_outcome(addr subject, addr pattern, const std::string& what) {
    const FoundOutcome counted = counted_outcome(subject, pattern);
    const FoundOutcome found = found_outcome(subject, pattern);
    ASSERT_EQ(found.end.status, counted.end.status) << what;
    ASSERT_EQ(found.end.err, counted.end.err) << what;
    ASSERT_EQ(found.result, counted.result) << what;
}

// Patterns the compiler writes, led by chars often (the wide scan's
// case), over subjects of record length and beyond, whose bytes include
// 0x80 and up: the answer is the reference's, and match_count's.
TEST_F(PatternTest, ExistenceAgreesWithReferenceAndCount) {
    std::mt19937 rng(909);
    const char alphabet[] = "aabab1 c\x80\xff";
    for (int round = 0; round < 20000; ++round) {
        std::vector<Element> el;
        for (int lead = static_cast<int>(rng() % 4); lead > 0; --lead) {
            el.push_back({op::chr, 0, {}, static_cast<std::uint8_t>(rng() % 2 ? 'a' : 'b')});
        }
        if (rng() % 3 == 0) el.push_back({op::chr, static_cast<std::uint8_t>(rng() % 2 ? op::plus : op::star), {}, 'b'});
        for (const Element& e : random_elements(rng)) el.push_back(e);
        put_bytes(pattern_at, encode(el));
        std::string s(rng() % (round % 4 == 0 ? 200 : 40), ' ');
        for (char& c : s) c = alphabet[rng() % (std::size(alphabet) - 1)];
        const addr subject = put_subject(s);
        const bool expected = ref_count(el, s) != 0;
        ASSERT_EQ(match_found(subject, pattern_at), expected) << "round " << round << " \"" << s << "\"";
        ASSERT_EQ(match_count(subject, pattern_at) != 0, expected) << "round " << round;
        for (std::size_t i = 0; i <= s.size(); ++i) put_byte(static_cast<addr>(subject + i), 0);
    }
}

// Patterns led by a class or another test that is not a char, the case of
// the scan for the opening row of tests: classes of a few members, of
// ranges (signed ones too, and one over the NUL's value), of many, the
// named tests, the same test at several distances ([0-9][0-9][0-9]) or
// different ones, a plus on the last, with runs of chars behind (the run
// every match needs) and more elements after. Subjects of record length
// and beyond hold bytes from 0x80 up. The existence test, the count, the
// traced count and the reference agree; at the top of the data space the
// count and the traced count do.
TEST_F(PatternTest, ClassLedPatternsAgreeWithReference) {
    std::mt19937 rng(5150);
    const Element leads[] = {
        {op::cls, 0, {'a', 'e'}},
        {op::cls, 0, {'C', 'c'}},
        {op::cls, 0, {R, '0', '9'}},
        {op::cls, 0, {'a', 'b', 'c', 'e', 'x'}},
        {op::cls, 0, {R, 'a', 'c', R, '0', '2'}},
        {op::cls, 0, {R, 'a', 'b', R, 'x', 'z', R, '0', '1', R, 'A', 'C'}},
        {op::cls, 0, {R, 0x80, 0xFF}},
        {op::cls, 0, {R, 0xF0, '1'}},
        {op::cls, 0, {'z', R, '0', '9', 'e'}},
        {op::cls, 0, {}},
        {op::notcls, 0, {'a'}},
        {op::notcls, 0, {R, 'a', 'z', ' '}},
        {op::digit, 0, {}},
        {op::alpha, 0, {}},
        {op::notalpha, 0, {}},
        {op::punct, 0, {}},
        {op::any, 0, {}},
    };
    const char alphabet[] = "ae0123Cc9bxzA \x80\xff-e9";
    constexpr addr top = 0xFFE0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<Element> el;
        const Element& lead = leads[rng() % std::size(leads)];
        const int row = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < row; ++i) el.push_back(rng() % 3 != 0 ? lead : leads[rng() % std::size(leads)]);
        if (rng() % 4 == 0) el.back().closure = rng() % 2 ? op::plus : op::star;
        for (int run = static_cast<int>(rng() % 5); run > 0; --run) {
            el.push_back({op::chr, 0, {}, static_cast<std::uint8_t>(alphabet[rng() % (std::size(alphabet) - 1)])});
        }
        if (rng() % 3 == 0) {
            for (const Element& e : random_elements(rng)) el.push_back(e);
        }
        put_bytes(pattern_at, encode(el));
        std::string s(rng() % (round % 4 == 0 ? 130 : 40), ' ');
        for (char& c : s) c = alphabet[rng() % (std::size(alphabet) - 1)];
        const addr subject = put_subject(s);
        const int expected = ref_count(el, s);
        const std::string what = "round " + std::to_string(round) + " \"" + s + "\"";
        ASSERT_EQ(match_found(subject, pattern_at), expected != 0) << what;
        ASSERT_EQ(match_count(subject, pattern_at), expected) << what;
        if (round % 10 == 0) {
            ASSERT_EQ(traced_count(subject, pattern_at), expected) << what;
        }
        for (std::size_t i = 0; i <= s.size(); ++i) put_byte(static_cast<addr>(subject + i), 0);
        if (round % 8 == 0 && s.size() < 40) {
            const addr wrapped = put_subject(s, static_cast<addr>(top + rng() % 16));
            const int traced = traced_count(wrapped, pattern_at);
            ASSERT_EQ(match_count(wrapped, pattern_at), traced) << what << " at the top";
            ASSERT_EQ(match_found(wrapped, pattern_at), traced != 0) << what << " at the top";
            for (unsigned a = top; a < data_space_size; ++a) put_byte(static_cast<addr>(a), 0);
            for (std::size_t i = 0; i < 64; ++i) put_byte(static_cast<addr>(i), 0);
        }
    }
}

// Arbitrary bytes as a pattern (chr 0, stray bytes, bad opcodes, missing
// endpats, classes of any count), subjects anywhere, the top of the data
// space and address 0 included: the same result and the same fatal end.
TEST_F(PatternTest, ExistenceAgreesWithCountOnAnyBytes) {
    std::mt19937 rng(4242);
    const std::uint8_t pieces[] = {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 15, 15, 'a', 'b', 0, 14, 2, 3};
    const addr subjects[] = {subject_at, 0xFFF0, 0xFFFB, 0x0000, 0x0001};
    const addr patterns[] = {pattern_at, 0xFF80, 0xFFF4};
    for (int round = 0; round < 20000; ++round) {
        const addr pattern = patterns[rng() % std::size(patterns)];
        Bytes pat(1 + rng() % 12);
        for (auto& b : pat) b = pieces[rng() % std::size(pieces)];
        if (rng() % 4 != 0) pat.push_back(15);
        const addr subject = subjects[rng() % std::size(subjects)];
        std::string text = random_subject(rng);
        // Half the time, bytes behind the NUL too, for patterns that test
        // for a NUL and read on past it.
        const std::size_t tail = rng() % 2 ? rng() % 6 : 0;
        put_subject(text, subject);
        for (std::size_t i = 1; i <= tail; ++i) put_byte(static_cast<addr>(subject + text.size() + i), 'a');
        put_bytes(pattern, pat);
        expect_same_outcome(subject, pattern, "round " + std::to_string(round));
        for (std::size_t i = 0; i <= text.size() + tail; ++i) put_byte(static_cast<addr>(subject + i), 0);
        for (std::size_t i = 0; i < pat.size(); ++i) put_byte(static_cast<addr>(pattern + i), 0);
    }
}

// The cases where the quick test must hand over to match_count: a subject
// without a NUL below the top, a data space without any NUL, a pattern
// stored into between two tests at the same address, a pattern whose walk
// nests without end, and a backtracking load beyond the step budget.
TEST_F(PatternTest, ExistenceHandsOverWhereItMust) {
    // No NUL anywhere: every position matches but three, and the count,
    // 65,533, is not zero.
    fill_data_space('a');
    put_bytes(0x100, {1, 'a', 15});
    EXPECT_TRUE(match_found(0x200, 0x100));
    // 65,536 empty matches but one (the match at address 0 reads as none).
    put_bytes(0x100, {15});
    EXPECT_EQ(match_found(0x200, 0x100), match_count(0x200, 0x100) != 0);
    fill_data_space(0);

    // A char element for the NUL carries a match past the subject's end,
    // here round the top of the data space to address 0.
    put_subject("abcd", 0xFFFB);
    put_byte(0x0000, 'a');
    put_bytes(pattern_at, {op::any, op::chr, 0, op::chr, 'a', op::endpat, 0});
    EXPECT_EQ(match_count(0xFFFB, pattern_at), 1);
    EXPECT_TRUE(match_found(0xFFFB, pattern_at));
    put_byte(0x0000, 0);

    // The same address, other bytes: the answer follows the bytes.
    const addr subject = put_subject("xxabcxx");
    put_bytes(pattern_at, cat({ch('a'), ch('b'), ch('c'), end_bytes()}));
    EXPECT_TRUE(match_found(subject, pattern_at));
    put_byte(static_cast<addr>(pattern_at + 5), 'd');
    EXPECT_FALSE(match_found(subject, pattern_at));
    put_byte(static_cast<addr>(pattern_at + 4), op::endpat);
    EXPECT_TRUE(match_found(subject, pattern_at));
    put_bytes(pattern_at, {op::chr, 'a', op::endpat, 0});
    EXPECT_TRUE(match_found(put_subject("xa"), pattern_at));
    put_bytes(pattern_at, {op::chr, 'a', op::chr, 'b', op::endpat, 0});  // the endpat overwritten
    EXPECT_FALSE(match_found(subject_at, pattern_at));
    put_subject("xxabcxx");
    put_bytes(pattern_at, cat({ch('a'), ch('b'), ch('c'), end_bytes()}));
    EXPECT_TRUE(match_found(subject, pattern_at));
    put_byte(static_cast<addr>(pattern_at + 2), 20);  // now a bad opcode behind the a
    put_bytes(pattern_at, cat({ch('a'), ch('b'), ch('c'), end_bytes()}));
    // A range marker as a class's last member takes its bounds from the
    // endpat and the byte behind it: a store there changes the class.
    put_subject("xa");
    put_bytes(pattern_at, {op::cls, 2, op::range, op::endpat, 'z', 0});
    EXPECT_EQ(match_count(subject_at, pattern_at), 2);
    EXPECT_TRUE(match_found(subject_at, pattern_at));
    put_byte(static_cast<addr>(pattern_at + 4), ' ');
    EXPECT_EQ(match_count(subject_at, pattern_at), 0);
    EXPECT_FALSE(match_found(subject_at, pattern_at));
    put_byte(static_cast<addr>(pattern_at + 4), 'a');
    EXPECT_EQ(match_count(subject_at, pattern_at), 1);
    EXPECT_TRUE(match_found(subject_at, pattern_at));
    put_subject("xxabcxx");
    put_bytes(pattern_at, cat({ch('a'), ch('b'), ch('c'), end_bytes()}));
    EXPECT_TRUE(match_found(subject, pattern_at));
    put_byte(static_cast<addr>(pattern_at + 2), 20);
    const FoundOutcome bad = found_outcome(subject, pattern_at);
    EXPECT_EQ(bad.end.status, 3);
    EXPECT_EQ(bad.end.err, "bad op code 20\n can't happen -- match\n");

    // A match early in the subject, and a bad opcode that only a later
    // position reaches: match_count ends the program, and so must the test.
    put_bytes(pattern_at, {7, 1, 'a', 20, 15, 0});
    put_subject("ba");
    expect_same_outcome(subject_at, pattern_at, "bad opcode after a match");
    EXPECT_EQ(found_outcome(subject_at, pattern_at).end.status, 3);

    // Seven stars over 150 a's, a b at the start and a c at the end: the
    // plain backtracking would take ages, so the budget hands over.
    Bytes stars;
    for (int i = 0; i < 7; ++i) stars = cat({stars, closure(op::star, ch('a'))});
    put_bytes(pattern_at, cat({stars, ch('b'), end_bytes()}));
    const std::string run(150, 'a');
    EXPECT_TRUE(match_found(put_subject("b" + run + "c"), pattern_at));
    EXPECT_FALSE(match_found(put_subject(run + "c"), pattern_at));
    put_bytes(pattern_at, cat({stars, ch('b'), ch('c'), end_bytes()}));
    EXPECT_FALSE(match_found(put_subject("b" + run + "b"), pattern_at));
    EXPECT_TRUE(match_found(put_subject("b" + run + "bc"), pattern_at));

    // A lead on every position of a long run, each trying the whole rest
    // of the run: the budget hands over here too, and the answer stays.
    const std::string long_run(12000, 'a');
    put_bytes(pattern_at, cat({ch('a'), closure(op::plus, ch('a')), ch('c'), end_bytes()}));
    for (const std::string& text : {long_run, long_run + "c", long_run + "b" + long_run + "ac"}) {
        const addr at = put_subject(text, 0x9000);
        EXPECT_EQ(match_found(at, pattern_at), match_count(at, pattern_at) != 0) << text.size();
        for (std::size_t i = 0; i <= text.size(); ++i) put_byte(static_cast<addr>(at + i), 0);
    }
}

// Patterns at several addresses, tested in turn as the rules of a program
// test theirs: each answer follows its own pattern's bytes, also after a
// store into one of them.
TEST_F(PatternTest, ExistenceFollowsEachOfSeveralPatterns) {
    std::vector<addr> at;
    for (unsigned i = 0; i < 12; ++i) at.push_back(static_cast<addr>(pattern_at + 40 * i));
    const auto put_all = [&] {
        for (unsigned i = 0; i < at.size(); ++i) {
            const std::uint8_t c = static_cast<std::uint8_t>('a' + i);
            put_bytes(at[i], cat({ch(c), closure(op::plus, ch('x')), end_bytes()}));
        }
    };
    put_all();
    const addr subject = put_subject("axx cx ex gxxx ix kx");
    for (int round = 0; round < 3; ++round) {
        for (unsigned i = 0; i < at.size(); ++i) {
            EXPECT_EQ(match_found(subject, at[i]), i % 2 == 0) << i;
            EXPECT_EQ(match_found(subject, at[i]), match_count(subject, at[i]) != 0) << i;
        }
        // Now every odd pattern looks for an 'a', every even one for a 'z'.
        for (unsigned i = 0; i < at.size(); ++i) put_byte(static_cast<addr>(at[i] + 1), i % 2 ? 'a' : 'z');
        for (unsigned i = 0; i < at.size(); ++i) EXPECT_EQ(match_found(subject, at[i]), i % 2 == 1) << i;
        put_all();
    }
}

// A pattern of 17 to 32 bytes is checked before each test by words that
// cover every byte: a store into any one of them, even one the walk never
// reaches, gives the answer of the bytes now there.
TEST_F(PatternTest, ExistenceFollowsEveryByteOfALongerPattern) {
    const Bytes digit = {op::cls, 4, R, '0', '9'};
    const Bytes pattern = cat({digit, digit, digit, digit, digit, ch('a'), end_bytes()});
    ASSERT_GT(pattern.size(), 16u);
    ASSERT_LE(pattern.size(), 32u);
    put_bytes(pattern_at, pattern);
    const addr subject = put_subject("x1234a 98765b 12345a");
    ASSERT_TRUE(match_found(subject, pattern_at));
    for (unsigned i = 0; i < pattern.size(); ++i) {
        const auto at = static_cast<addr>(pattern_at + i);
        for (const std::uint8_t b : {static_cast<std::uint8_t>(pattern[i] ^ 1), std::uint8_t{'b'}, op::endpat}) {
            put_byte(at, b);
            const std::string what = "byte " + std::to_string(i) + " = " + std::to_string(b);
            expect_same_outcome(subject, pattern_at, what);
            const FoundOutcome found = found_outcome(subject, pattern_at);
            if (found.end.status == -1) {
                ASSERT_EQ(found.result, traced_count(subject, pattern_at) != 0 ? 1 : 0) << what;
            }
        }
        put_byte(at, pattern[i]);
        ASSERT_TRUE(match_found(subject, pattern_at)) << i;
    }
}

// At debug level 1 each match prints its note, so the test counts them
// all; at level 2 every step is traced. Both print what match_count prints.
TEST_F(PatternTest, ExistencePrintsWhatTheCountPrints) {
    put_bytes(pattern_at, cat({ch('a'), closure(op::plus, ch('b')), ch('c'), end_bytes()}));
    const addr subject = put_subject("abc xabbc abd abbbc");
    for (const std::uint8_t level : {std::uint8_t{1}, std::uint8_t{2}}) {
        debug_level = level;
        testing::internal::CaptureStdout();
        const int count = match_count(subject, pattern_at);
        flush_output();
        const std::string counted = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        const bool found = match_found(subject, pattern_at);
        flush_output();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), counted) << int{level};
        EXPECT_EQ(count, 3);
        EXPECT_TRUE(found);
    }
}

// The wide scans against the byte-by-byte ones every host has, at every
// length and offset near a hit, and over the top of the data space.
TEST_F(PatternTest, WideScansAgreeWithPlainOnes) {
    std::mt19937 rng(31337);
    const std::uint8_t bytes[] = {'a', 'b', 'c', 0, 0x80, 0xFF, 'a', 'b'};
    for (int round = 0; round < 5000; ++round) {
        const addr at = round % 5 == 0 ? static_cast<addr>(0xFFFF - rng() % 40) : static_cast<addr>(0x4000 + rng() % 64);
        const unsigned count = std::min<unsigned>(rng() % 70, room_below_top(at));
        for (unsigned i = 0; i < 80; ++i) {
            put_byte(static_cast<addr>(at + i), rng() % 3 == 0 ? bytes[rng() % std::size(bytes)] : 'x');
        }
        const std::uint8_t a = bytes[rng() % 3];
        const std::uint8_t b = bytes[rng() % 3];
        ASSERT_EQ(scan_detail::find_in_stretch(at, count, a), scan_detail::find_in_stretch_by_words(at, count, a))
            << "round " << round;
        unsigned plain = count;
        for (unsigned i = 0; i < count; ++i) {
            const std::uint8_t c = get_byte(static_cast<addr>(at + i));
            if (c == 0 || c == a) {
                plain = i;
                break;
            }
        }
        ASSERT_EQ(scan_detail::find_in_stretch_by_words(at, count, a), plain) << "round " << round;
        // The lead, a then b (or a alone when b is 0), with the NUL.
        const std::uint8_t second = round % 3 == 0 ? 0 : b;
        unsigned nul = count;
        unsigned lead = count;
        for (unsigned i = 0; i < count; ++i) {
            const std::uint8_t c = get_byte(static_cast<addr>(at + i));
            if (c == 0) {
                nul = i;
                break;
            }
            const bool pair = second == 0 || (i + 1 < count && get_byte(static_cast<addr>(at + i + 1)) == second);
            if (lead == count && c == a && pair) lead = i;
        }
        if (lead > nul) lead = nul;
        const LeadAndNul wide = find_lead_and_nul(at, count, lead_of(a, second));
        const LeadAndNul narrow = scan_detail::find_lead_and_nul_by_bytes(at, 0, count, a, second);
        ASSERT_EQ(wide.lead, lead) << "round " << round;
        ASSERT_EQ(wide.nul, nul) << "round " << round;
        ASSERT_EQ(narrow.lead, lead) << "round " << round;
        ASSERT_EQ(narrow.nul, nul) << "round " << round;
        // The next lead from any offset before that NUL, when there is one.
        if (nul == count) continue;
        const unsigned from = static_cast<unsigned>(rng() % (nul + 1));
        unsigned next = nul;
        for (unsigned i = from; i < nul; ++i) {
            const bool pair = second == 0 || get_byte(static_cast<addr>(at + i + 1)) == second;
            if (get_byte(static_cast<addr>(at + i)) == a && pair) {
                next = i;
                break;
            }
        }
        ASSERT_EQ(find_lead_before(at, from, nul, lead_of(a, second)), next) << "round " << round;
    }
    for (unsigned a = 0; a < data_space_size; ++a) put_byte(static_cast<addr>(a), 0);
}

// The row scans against a plain loop over the same bytes: rows of one
// test and of several, at every offset and end, near the top of the data
// space too, with NULs and bytes from 0x80 up among the bytes.
TEST_F(PatternTest, RowScansAgreeWithPlainOnes) {
    std::mt19937 rng(8086);
    const std::uint8_t bytes[] = {'a', 'e', '0', '5', '9', 'C', 'c', 0, 0x80, 0xFF, ' ', 'z'};
    std::array<bool, 256> digits{}, ae{}, high{}, many{}, none{};
    for (int c = '0'; c <= '9'; ++c) digits[c] = true;
    ae['a'] = ae['e'] = true;
    for (int c = 0x80; c < 256; ++c) high[c] = true;
    for (int c : {int{'a'}, int{'c'}, int{'e'}, int{'z'}, int{'0'}, int{'5'}, int{' '}, 0x80}) many[c] = true;
    const std::array<bool, 256>* sets[] = {&digits, &ae, &high, &many, &none};
    for (int round = 0; round < 20000; ++round) {
        const addr at = round % 4 == 0 ? static_cast<addr>(0xFFFF - rng() % 60) : static_cast<addr>(0x4000 + rng() % 64);
        const unsigned room = room_below_top(at);
        for (unsigned i = 0; i < 90 && i < room; ++i) {
            put_byte(static_cast<addr>(at + i), rng() % 3 == 0 ? 'x' : bytes[rng() % std::size(bytes)]);
        }
        SetRow row{};
        const std::array<bool, 256>* first = sets[rng() % std::size(sets)];
        const unsigned count = 1 + rng() % set_row_max;
        for (unsigned k = 0; k < count; ++k) add_row_test(row, rng() % 2 ? *first : *sets[rng() % std::size(sets)]);
        // The plain answers: the first place of the row, and of the row or
        // the NUL, over the bytes up to the first NUL.
        unsigned nul = room;
        for (unsigned i = 0; i < room && i < 90; ++i) {
            if (get_byte(static_cast<addr>(at + i)) == 0) {
                nul = i;
                break;
            }
        }
        if (nul == room && room > 90) {
            put_byte(static_cast<addr>(at + 90), 0);
            nul = 90;
        }
        const auto passes_at = [&](unsigned i) {
            for (unsigned k = 0; k < row.count; ++k) {
                if (i + k >= room) return false;
                const std::uint8_t c = get_byte(static_cast<addr>(at + i + k));
                if (!row.tests[row.which[k]].passed[c]) return false;
            }
            return true;
        };
        const unsigned from = static_cast<unsigned>(rng() % (nul + 1));
        unsigned plain = nul;
        for (unsigned i = from; i < nul; ++i) {
            if (passes_at(i)) {
                plain = i;
                break;
            }
        }
        ASSERT_EQ(find_row_before(at, from, nul, row), plain) << "round " << round;
        if (row.distinct != 1) continue;
        unsigned both = nul;
        for (unsigned i = 0; i < nul; ++i) {
            if (passes_at(i)) {
                both = i;
                break;
            }
        }
        const RowOrNul found = find_same_row_or_nul(at, row);
        ASSERT_EQ(found.at, both) << "round " << round;
        ASSERT_EQ(found.nul, both == nul) << "round " << round;
    }
    for (unsigned a = 0; a < data_space_size; ++a) put_byte(static_cast<addr>(a), 0);
}

}  // namespace
}  // namespace qorn
