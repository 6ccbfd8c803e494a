// The pattern matcher: runs a compiled pattern over a NUL-terminated subject
// in the data space by recursive backtracking, and counts the
// non-overlapping matches along a subject.
//
// How it works, and what it costs
// -------------------------------
// `pmatch` walks the opcodes from a starting point, testing one character of
// the subject per element. A closure hands the rest of the pattern (its
// continuation K) to recursive calls: star and plus first repeat their
// governed element E as far as it goes, then try K at every position from
// the farthest back down to the floor and return the first success, so the
// longest match is tried first and the result is the end of the whole match.
// Minus takes E once if it can and never reconsiders.
//
// Taken literally this is exponential: `a*a*a*a*a*a*a*b` over a run of a's
// tries K of the first star at every position, each of those tries K of the
// second star at every later position, and so on. Two observations make it
// polynomial without changing any result:
//
// 1. The result of pmatch depends only on the line start, the position and
//    the pattern address, and on the bytes of the data space, which nothing
//    writes while a match runs (no trace, no allocation, no store). Within
//    one top-level match (one `match_count` or one outside call of `pmatch`)
//    the line start is fixed, so a call made a second time with the same
//    position and pattern address must return what it returned the first
//    time. Remembering the first answer and handing it back is therefore
//    invisible, apart from the time it saves.
// 2. When E is a one-character element directly followed by its endpat (all
//    that the compiler ever writes), `pmatch(q, E)` is just "does the
//    character at q pass E's test" and, if so, q + 1. Then the star's run
//    from a floor f reaches the same farthest position as the run from f + 1
//    whenever E matches at f, and the star's answer at f is its answer at
//    f + 1 if that one is a success, or else `pmatch(f, K)`. So the star
//    walks forward to the end of the run (or to a position whose answer is
//    already known), then back down, calling K at most once per position
//    and recording the answer for every floor it passes. Plus is E once,
//    then the star's answer one position on. Each K is tried at most once
//    per position, so a pattern of m bytes over n characters costs about
//    n * m calls instead of n to the power of the number of closures.
//
// The answers sit in a fixed table of slots keyed by (position, pattern
// address, kind), stamped with a generation number that every top-level
// match increments, so starting a match costs nothing and no call
// allocates. A full neighbourhood of slots overwrites its first slot: a lost
// answer is computed again, which costs time but never changes a result.
// For other governed elements (only hand-made patterns have them) the
// closure follows the literal algorithm, with each of its calls remembered.
//
// `match_count` does not call at a position where one of the pattern's
// leading one-character tests fails (a first char element is looked for
// eight bytes at a time), nor past the start for a pattern that begins with
// bol: untraced, such calls would return none at once and leave no mark.
// Untraced, a quick pattern (below) over a subject whose NUL lies below the
// top is counted from its reading instead: a subject without the run of
// chars every match holds counts 0, the places where its opening tests
// pass are found sixteen at a time, and each is tried by the plain
// backtracking, which gives pmatch's answer, until its step budget runs
// out and the remembering calls take over.
//
// `match_found` answers only whether `match_count` would be non-zero, for
// the pattern test of a lone regular expression below debug level 1, where
// nothing else of the count shows. It runs the same algorithm without the
// remembered answers, straight over the subject's bytes, and only where
// that provably gives match_count's answer (see there); elsewhere, and when
// a step budget runs out, it asks match_count itself.
//
// At debug level 2 every call prints its trace, so nothing is remembered and
// nothing is shortened: the literal algorithm runs and prints every step.
// The memory-less and the remembering paths give the same results; the unit
// tests hold them to that.
//
// Any address may be handed in as a pattern (the built-in `match` takes
// one, and a program may overwrite its own token forms), so the walk
// survives arbitrary bytes: addresses wrap at 16 bits; one call takes at
// most one opcode per byte of the data space and then fails; a star stops
// repeating E as soon as an occurrence does not carry the position further
// on from its floor (an empty occurrence, or one that wraps round the data
// space); and calls nest at most `depth_limit` deep before the program ends
// with "stack overflow". A match that would end at address 0 reads as a
// failure, since 0 is the null address.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "data_scan.h"
#include "diagnostics.h"
#include "format.h"
#include "pattern.h"
#include "run_state.h"
#include "set_scan.h"

namespace qorn {
namespace {

// One call takes at most this many opcodes: one per byte of the data space.
constexpr long walk_limit = static_cast<long>(data_space_size);
// Nested calls. Along a chain of nested calls the pattern address only
// grows (E lies behind its closure, K behind E) until it wraps round, so a
// chain that does not wrap holds at most one call per byte of the data
// space; only one that runs round the data space again and again gets here.
constexpr int depth_limit = 1 << 17;

// The state of one top-level match.
addr line_start = null_addr;
int depth = 0;
bool tracing = false;  // debug level 2 or above: the literal algorithm, traced

// --- remembered answers -------------------------------------------------

enum class Kind : std::uint8_t {
    call = 1,  // pmatch(position, pattern)
    run = 2,   // the star part of a closure at pattern, floor at position
};

struct Slot {
    std::uint32_t stamp;  // generation that wrote it; other values are empty
    addr position;
    addr pattern;
    addr result;
    Kind kind;
};

constexpr unsigned slot_bits = 16;
constexpr std::size_t slot_count = std::size_t{1} << slot_bits;
constexpr std::size_t slot_mask = slot_count - 1;
constexpr unsigned probe_limit = 8;  // slots looked at from the home slot
std::array<Slot, slot_count> slots{};
std::uint32_t generation = 0;

void new_generation() {
    if (++generation == 0) {
        // After 2^32 matches stale stamps could come back: start clean.
        slots.fill(Slot{});
        generation = 1;
    }
}

std::size_t home_slot(addr position, addr pattern, Kind kind) {
    const std::uint32_t key = (std::uint32_t{position} << 16 | pattern) ^
                              (static_cast<std::uint32_t>(kind) * 0x7F4A7C15u);
    return static_cast<std::size_t>((key * 0x9E3779B1u) >> (32 - slot_bits));
}

bool recall(addr position, addr pattern, Kind kind, addr& result) {
    std::size_t i = home_slot(position, pattern, kind);
    for (unsigned n = 0; n < probe_limit; ++n, i = (i + 1) & slot_mask) {
        const Slot& s = slots[i];
        if (s.stamp != generation) return false;
        if (s.position == position && s.pattern == pattern && s.kind == kind) {
            result = s.result;
            return true;
        }
    }
    return false;
}

void remember(addr position, addr pattern, Kind kind, addr result) {
    const std::size_t home = home_slot(position, pattern, kind);
    std::size_t i = home;
    for (unsigned n = 0; n < probe_limit; ++n, i = (i + 1) & slot_mask) {
        if (slots[i].stamp != generation) break;
    }
    if (slots[i].stamp == generation) i = home;  // neighbourhood full: evict
    slots[i] = Slot{generation, position, pattern, result, kind};
}

// --- single elements ----------------------------------------------------

addr step(addr a, unsigned n) { return static_cast<addr>(a + n); }

int as_signed(std::uint8_t c) { return static_cast<std::int8_t>(c); }

bool is_alpha(std::uint8_t c) {
    const int lower = (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    return lower >= 'a' && lower <= 'z';
}

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Members are single bytes or ranges (14, low, high); the first that fits
// decides. A range marker among the last member bytes takes its bounds from
// the bytes behind it, wherever they are. The walk hands each single byte
// to `single` and each range's bounds, as signed bytes, to `range`, and
// stops at the first that says it fits; the walk itself never depends on
// the answers.
template <typename Single, typename Range>
bool any_member(addr element, Single single, Range range) {
    const int members = get_byte(step(element, 1)) - 1;
    addr m = step(element, 2);
    for (int i = 0; i < members;) {
        const std::uint8_t b = get_byte(m);
        if (b == op::range) {
            if (range(as_signed(get_byte(step(m, 1))), as_signed(get_byte(step(m, 2))))) return true;
            m = step(m, 3);
            i += 3;
        } else {
            if (single(b)) return true;
            m = step(m, 1);
            i += 1;
        }
    }
    return false;
}

bool is_member(addr element, std::uint8_t ch) {
    return any_member(
        element, [ch](std::uint8_t b) { return b == ch; },
        [ch](int low, int high) { return low <= as_signed(ch) && as_signed(ch) <= high; });
}

// The opcodes that test one character and move on by one.
bool is_single(std::uint8_t opcode) {
    switch (opcode) {
    case op::chr:
    case op::any:
    case op::cls:
    case op::notcls:
    case op::alpha:
    case op::digit:
    case op::notalpha:
    case op::punct:
        return true;
    default:
        return false;
    }
}

// The test of a single element on the character ch.
bool passes(addr element, std::uint8_t ch) {
    switch (get_byte(element)) {
    case op::chr:
        return ch == get_byte(step(element, 1));
    case op::any:
        return ch != 0;
    case op::cls:
        return ch != 0 && is_member(element, ch);
    case op::notcls:
        return ch != 0 && !is_member(element, ch);
    case op::alpha:
        return is_alpha(ch);
    case op::digit:
        return is_digit(ch);
    case op::notalpha:
        return is_alpha(ch) || is_digit(ch);
    case op::punct:
        return ch != 0 && as_signed(ch) <= 32;
    default:
        return false;
    }
}

// Bytes of the element at e when stepping over it; anything that is not a
// char or class element counts as one byte.
unsigned element_length(addr e) {
    switch (get_byte(e)) {
    case op::chr:
        return 2;
    case op::cls:
    case op::notcls:
        return get_byte(step(e, 1)) + 1u;
    default:
        return 1;
    }
}

// A governed element that is one single element closed by its endpat, so
// that pmatch on it is just its test.
bool is_plain_element(addr e) {
    return is_single(get_byte(e)) && get_byte(step(e, element_length(e))) == op::endpat;
}

// pmatch(p, E) for a plain E succeeds when the character passes, unless the
// match would end at address 0, which reads as a failure.
bool takes(addr e, addr p) { return passes(e, get_byte(p)) && step(p, 1) != null_addr; }

// --- the walk -------------------------------------------------------------

addr walk(addr position, addr pattern);

addr call(addr position, addr pattern) {
    if (++depth > depth_limit) fail(Msg::stack_overflow);
    const addr result = walk(position, pattern);
    --depth;
    return result;
}

// A call from inside a closure: remembered unless tracing.
addr closure_call(addr position, addr pattern) {
    if (tracing) return call(position, pattern);
    addr result;
    if (recall(position, pattern, Kind::call, result)) return result;
    result = call(position, pattern);
    remember(position, pattern, Kind::call, result);
    return result;
}

// Star and plus after their floor, literally: repeat E while it carries the
// position on, then try K from the farthest position back to the floor.
addr back_off(addr floor, addr e, addr k) {
    unsigned reach = 0;  // distance from the floor reached so far
    addr p = floor;
    while (get_byte(p) != 0) {
        const addr r = closure_call(p, e);
        if (r == null_addr) break;
        const unsigned d = static_cast<addr>(r - floor);
        if (d <= reach) break;  // empty occurrence, or wrapped round
        reach = d;
        p = r;
    }
    for (unsigned d = reach + 1; d-- > 0;) {
        const addr r = closure_call(step(floor, d), k);
        if (r != null_addr) return r;
    }
    return null_addr;
}

// The same for a plain E, remembering the answer for every floor in the
// run: the answer at f is the answer at f + 1 when E matches at f and that
// one is a success, else pmatch(f, K).
addr back_off_plain(addr floor, addr closure, addr e, addr k) {
    addr result;
    if (recall(floor, closure, Kind::run, result)) return result;
    addr p = floor;
    bool known = false;
    // The run cannot wrap round to the floor: an occurrence ending at
    // address 0 already counts as a failure.
    while (get_byte(p) != 0 && takes(e, p)) {
        p = step(p, 1);
        if (recall(p, closure, Kind::run, result)) {
            known = true;
            break;
        }
    }
    if (!known) {
        result = call(p, k);
        remember(p, closure, Kind::run, result);
    }
    while (p != floor) {
        p = static_cast<addr>(p - 1);
        if (result == null_addr) result = call(p, k);
        remember(p, closure, Kind::run, result);
    }
    return result;
}

void trace_entry(addr p) { print_to_output("pmatch(\"%s\")\n", {static_cast<word>(p)}); }

void trace_step(addr position, addr p, std::uint8_t ch, std::uint8_t opcode) {
    print_to_output("byte[%d] = 0%o, '%c', op = 0%o\n",
                    {static_cast<word>(static_cast<addr>(p - position)), word{ch}, word{ch},
                     word{opcode}});
}

[[noreturn]] void bad_opcode(std::uint8_t opcode) {
    print_to_stream(Stream::err, "bad op code %d\n", {word{opcode}});
    fail(Msg::cant_happen_match);
}

addr walk(addr position, addr pattern) {
    if (tracing) trace_entry(position);
    addr p = position;
    addr pat = pattern;
    for (long steps = 0; steps < walk_limit; ++steps) {
        const std::uint8_t opcode = get_byte(pat);
        if (opcode == op::endpat) return p;
        const std::uint8_t ch = get_byte(p);
        if (tracing) trace_step(position, p, ch, opcode);
        if (is_single(opcode)) {
            if (!passes(pat, ch)) return null_addr;
            p = step(p, 1);
            pat = step(pat, element_length(pat));
            continue;
        }
        switch (opcode) {
        case op::bol:
            if (p != line_start) return null_addr;
            pat = step(pat, 1);
            continue;
        case op::eol:
            if (ch != 0) return null_addr;
            pat = step(pat, 1);
            continue;
        case op::star:
        case op::plus:
        case op::minus:
            break;
        default:
            bad_opcode(opcode);
        }
        // A closure: E right behind the opcode, K behind E's endpat.
        const addr e = step(pat, 1);
        const addr k = step(e, element_length(e) + 1);
        const bool plain = !tracing && is_plain_element(e);
        if (opcode == op::minus) {
            if (plain) {
                if (takes(e, p)) p = step(p, 1);
            } else {
                const addr r = closure_call(p, e);
                if (r != null_addr) p = r;
            }
            pat = k;
            continue;
        }
        if (opcode == op::plus) {
            if (plain) {
                if (!takes(e, p)) return null_addr;
                p = step(p, 1);
            } else {
                const addr r = closure_call(p, e);
                if (r == null_addr) return null_addr;
                p = r;
            }
        }
        return plain ? back_off_plain(p, pat, e, k) : back_off(p, e, k);
    }
    return null_addr;  // went round the data space without meeting endpat
}

// --- where a match can start -----------------------------------------------
//
// Untraced, a top-level call that fails one of the pattern's leading
// one-character tests returns none and leaves no mark (nothing is
// remembered, nothing printed), so the scan may pass over such positions
// without calling.

// The leading tests: the single elements the pattern starts with, and the
// element of a plus right behind them, whose first occurrence every match
// holds. A match at p has passed test i on the character at p + i. At most
// a few are kept; fewer tests only mean more calls.
struct CharTest {
    addr element;
    bool is_char;          // a char element: the test is equality with...
    std::uint8_t operand;  // ...its operand
};

struct Prefix {
    std::array<CharTest, 8> tests;
    unsigned length;
};

CharTest test_of(addr element) {
    const bool is_char = get_byte(element) == op::chr;
    return {element, is_char, is_char ? get_byte(step(element, 1)) : std::uint8_t{0}};
}

bool holds(const CharTest& t, std::uint8_t c) { return t.is_char ? c == t.operand : passes(t.element, c); }

Prefix leading_tests(addr pattern) {
    Prefix prefix{};
    addr pat = pattern;
    while (prefix.length < prefix.tests.size()) {
        const std::uint8_t opcode = get_byte(pat);
        if (is_single(opcode)) {
            prefix.tests[prefix.length++] = test_of(pat);
            pat = step(pat, element_length(pat));
            continue;
        }
        if (opcode == op::plus && is_single(get_byte(step(pat, 1)))) {
            prefix.tests[prefix.length++] = test_of(step(pat, 1));
        }
        break;
    }
    return prefix;
}

// The first offset from `offset` on whose character is the subject's NUL
// or passes the test; data_space_size when a subject without a NUL runs
// out first. A char, by far the most common first test, is looked for
// eight bytes at a time.
unsigned next_first(addr subject, unsigned offset, const CharTest& t) {
    if (t.is_char) return offset + find_byte_or_nul(step(subject, offset), data_space_size - offset, t.operand);
    for (; offset < data_space_size; ++offset) {
        const std::uint8_t c = get_byte(step(subject, offset));
        if (c == 0 || passes(t.element, c)) break;
    }
    return offset;
}

// Whether the characters behind p pass the leading tests after the first.
bool rest_passes(addr p, const Prefix& prefix) {
    for (unsigned i = 1; i < prefix.length; ++i) {
        if (!holds(prefix.tests[i], get_byte(step(p, i)))) return false;
    }
    return true;
}

// The first offset from `offset` on where a match may start, or where the
// subject ends; data_space_size when a subject without a NUL runs out.
unsigned next_candidate(addr subject, unsigned offset, const Prefix& prefix) {
    for (;;) {
        offset = next_first(subject, offset, prefix.tests[0]);
        if (offset == data_space_size) return offset;
        const addr p = step(subject, offset);
        if (get_byte(p) == 0 || rest_passes(p, prefix)) return offset;
        ++offset;
    }
}

// A char element that every match must pass: the first one that stands
// outside any closure, behind only elements the matcher knows (a walk
// never gets past an element it has not passed, so nothing behind that
// char can be reached when the subject lacks it). Null when there is none.
addr required_char(addr pattern) {
    addr pat = pattern;
    for (unsigned guard = 0; guard < data_space_size; ++guard) {
        const std::uint8_t opcode = get_byte(pat);
        if (opcode == op::chr) return get_byte(step(pat, 1)) != 0 ? pat : null_addr;
        if (opcode == op::bol || opcode == op::eol) {
            pat = step(pat, 1);
        } else if (is_single(opcode)) {
            pat = step(pat, element_length(pat));
        } else if ((opcode == op::star || opcode == op::plus || opcode == op::minus) &&
                   is_plain_element(step(pat, 1))) {
            pat = step(pat, element_length(step(pat, 1)) + 2);
        } else {
            return null_addr;  // endpat, or bytes the matcher would reject
        }
    }
    return null_addr;
}

// Whether the subject, up to its NUL or through one turn of the data
// space, holds the operand of the char element at e.
bool subject_holds(addr subject, addr e) {
    const unsigned offset = find_byte_or_nul(subject, data_space_size, get_byte(step(e, 1)));
    return offset < data_space_size && get_byte(step(subject, offset)) != 0;
}

// A pattern that starts with bol matches at the start of the subject or
// nowhere: no later position of one turn of the data space is the start.
bool anchored(addr pattern) { return get_byte(pattern) == op::bol; }

// Matches never overlap: the scan goes on where a match ended, or one
// position on after a failure or an empty match.
unsigned distance_to_next(addr p, addr r) {
    const unsigned advance = static_cast<addr>(r - p);
    return r != null_addr && advance != 0 ? advance : 1;
}

void begin_match(addr subject) {
    line_start = subject;
    depth = 0;  // an earlier match may have ended the program mid-way
    tracing = debug_level >= 2;
    new_generation();
}

// --- the quick existence test ----------------------------------------------
//
// A pattern is quick when, read the way the walk reads it, it is a row of
// at most `quick_limit` elements up to its endpat: single elements, bol,
// eol, and closures over a plain element; no char element tests for the
// NUL; and no byte of it lies near the top of the data space. On such a
// pattern every walk the matcher can take passes only these elements, so
// no call can meet a bad opcode, the walk limit or the nesting limit. No
// element passes a NUL, so no match reaches past the subject's NUL; with
// that NUL below the top of the data space and a subject not at address
// 0, no position touched wraps round and no match ends at address 0. Then
// every call of match_count returns without a trace or a fatal end, and
// the first position whose call succeeds is one match_count tries, so its
// count is non-zero exactly when some position before the NUL has a
// match, and fewer than 65,536 positions are tried, so the count does not
// wrap back to 0. The plain backtracking below computes pmatch's own
// answer at each position; what it saves is the remembering, the
// generation stamps and the walk's general dispatch.
//
// What it costs per subject: each single test is a table of the
// characters it passes, made when the pattern is read; the pattern is read
// once and kept, with its bytes, for as long as they stay the same. A
// pattern that opens with a lead (one or two chars every match starts
// with) has the subject scanned sixteen bytes at a time for the lead and
// the NUL together, and is tried only where the lead stands. Behind the
// lead, a closure whose continuation is fixed (tests and eol, no closure)
// backs off without recursion: it tries the continuation at each end of
// its run, longest first, which is what the recursive calls would do.
// A pattern that opens with other tests (a class, a digit) is tried only
// where its opening row of them passes, the row found sixteen positions
// at a time (set_scan.h), in one scan with the NUL when the row asks one
// test throughout. Every match holds the pattern's longest run of chars
// outside closures (`opyright` in `[Cc]opyright`), so where that run is
// longer than a lead would tell, the subject is first scanned for it, its
// first two chars sixteen bytes at a time, and one without it fails before
// any backtracking.

constexpr unsigned quick_limit = 32;
// Room kept below the top of the data space for the largest element a
// quick pattern may hold (a class of 255 member bytes and a range marker
// reading two bytes on), so nothing read wraps round.
constexpr unsigned quick_room = 260;

struct QuickElement {
    std::uint8_t opcode;   // the single test, or bol or eol
    std::uint8_t closure;  // 0, or star, plus or minus
    std::uint8_t operand;  // a char element's byte
    addr element;          // where the test's bytes lie
    // The characters the single test passes, one flag each, found once
    // from its bytes; never the NUL. For eol, the NUL alone.
    std::array<bool, 256> passed;
    std::uint8_t advance;  // 1 for a single test, 0 for bol and eol
};

struct QuickPattern {
    std::array<QuickElement, quick_limit> elements;
    unsigned length;
    unsigned bytes;  // from the first opcode to the endpat, both included
    // The bytes from the first opcode on that the tests were found from: a
    // range marker among a class's last members reads up to two bytes
    // behind the class, and so perhaps behind the endpat.
    unsigned reach;
    // The first of the elements up to the end that are all tests outside
    // any closure, or eol: from there on a walk has no choice to make.
    unsigned fixed_from;
};

bool quick_passes(const QuickElement& e, std::uint8_t ch) {
    return e.passed[ch];
}

// The members of the class element at `element`: since the walk does not
// depend on the answers, a character is a member exactly when one of the
// members visited takes it.
void mark_members(addr element, std::array<bool, 256>& member) {
    any_member(
        element,
        [&member](std::uint8_t b) {
            member[b] = true;
            return false;
        },
        [&member](int low, int high) {
            for (int c = low; c <= high; ++c) member[static_cast<std::uint8_t>(c)] = true;
            return false;
        });
}

// Every character's answer to a single test, from the test itself.
[[gnu::cold]] void find_passed(QuickElement& e) {
    e.passed.fill(false);
    switch (e.opcode) {
    case op::chr:
        e.passed[e.operand] = true;
        break;
    case op::cls:
    case op::notcls:
        mark_members(e.element, e.passed);
        if (e.opcode == op::notcls) {
            for (bool& pass : e.passed) pass = !pass;
        }
        e.passed[0] = false;  // neither ever takes the end
        break;
    default:
        for (unsigned ch = 0; ch < 256; ++ch) e.passed[ch] = passes(e.element, static_cast<std::uint8_t>(ch));
        break;
    }
}

// Reads the pattern as the walk would; false when it is not quick.
[[gnu::cold]] bool read_quick(addr pattern, QuickPattern& quick) {
    quick.length = 0;
    quick.reach = 0;
    unsigned at = pattern;
    for (;;) {
        if (at + quick_room > data_space_size) return false;
        const std::uint8_t opcode = get_byte(static_cast<addr>(at));
        if (opcode == op::endpat) {
            quick.bytes = at - pattern + 1;
            quick.reach = std::max(quick.reach, quick.bytes);
            quick.fixed_from = quick.length;
            while (quick.fixed_from > 0) {
                const QuickElement& e = quick.elements[quick.fixed_from - 1];
                if (e.closure != 0 || e.opcode == op::bol) break;
                --quick.fixed_from;
            }
            return true;
        }
        if (quick.length == quick_limit) return false;
        // Made in place: an element's table is a quarter of a kilobyte.
        QuickElement& e = quick.elements[quick.length];
        e.opcode = opcode;
        e.closure = 0;
        e.operand = 0;
        e.element = static_cast<addr>(at);
        e.advance = 0;
        if (opcode == op::bol || opcode == op::eol) {
            at += 1;
        } else if (is_single(opcode)) {
            at += element_length(e.element);
        } else if (opcode == op::star || opcode == op::plus || opcode == op::minus) {
            e.element = static_cast<addr>(at + 1);
            if (!is_plain_element(e.element)) return false;
            e.opcode = get_byte(e.element);
            e.closure = opcode;
            at += element_length(e.element) + 2;
        } else {
            return false;
        }
        if (e.opcode == op::chr) {
            e.operand = get_byte(step(e.element, 1));
            if (e.operand == 0) return false;
        }
        if (e.opcode == op::cls || e.opcode == op::notcls) {
            quick.reach = std::max(quick.reach, e.element - pattern + element_length(e.element) + 2);
        }
        if (e.opcode == op::eol || e.opcode == op::bol) {
            e.passed.fill(false);
            e.passed[0] = e.opcode == op::eol;
        } else {
            find_passed(e);
            e.advance = 1;
        }
        ++quick.length;
    }
}

struct QuickRun {
    const std::uint8_t* subject;  // up to and including its NUL
    const QuickPattern* pattern;
    long budget;  // steps left before the test gives up
};

// A single test outside any closure: one character, passed or not.
bool is_plain_test(const QuickElement& e) {
    return e.closure == 0 && e.opcode != op::bol && e.opcode != op::eol;
}

long quick_match(QuickRun& run, unsigned k, unsigned p);

// pmatch of elements k on from offset p, when they lie from fixed_from on:
// each either passes or ends the walk, with nothing to try again.
long quick_tail(const QuickPattern& quick, const std::uint8_t* s, unsigned k, unsigned p) {
    for (; k < quick.length; ++k) {
        const QuickElement& e = quick.elements[k];
        if (!quick_passes(e, s[p])) return -1;
        p += e.advance;
    }
    return p;
}

// The star part of closure k when more closures follow: a continuation
// that opens with a single test outside any closure fails at once where
// its character does not pass, so it is only called where it does, one
// element on.
[[gnu::noinline]] long quick_back_off(QuickRun& run, unsigned k, unsigned p, unsigned far) {
    const std::uint8_t* s = run.subject;
    const unsigned next = k + 1;
    if (next < run.pattern->length && is_plain_test(run.pattern->elements[next])) {
        const QuickElement& t = run.pattern->elements[next];
        for (unsigned q = far + 1; q-- > p;) {
            if (!quick_passes(t, s[q])) continue;
            const long r = quick_match(run, next + 1, q + 1);
            if (r >= 0 || run.budget < 0) return r;
        }
        return -1;
    }
    for (unsigned q = far + 1; q-- > p;) {
        const long r = quick_match(run, next, q);
        if (r >= 0 || run.budget < 0) return r;
    }
    return -1;
}

// The star part of closure k (a star, or a plus past its first occurrence)
// with its floor at p: the longest run first, then back down to the floor.
[[gnu::always_inline]] inline long quick_star(QuickRun& run, unsigned k, unsigned p) {
    const std::uint8_t* s = run.subject;
    const QuickElement& e = run.pattern->elements[k];
    unsigned far = p;
    while (quick_passes(e, s[far])) ++far;  // the NUL never passes
    run.budget -= far - p;
    if (k + 1 < run.pattern->fixed_from) return quick_back_off(run, k, p, far);
    for (unsigned q = far + 1; q-- > p;) {
        const long r = quick_tail(*run.pattern, s, k + 1, q);
        if (r >= 0) return r;
    }
    return -1;
}

// pmatch of elements k on from offset p: the end offset of the match, or
// -1. A budget that runs out also yields -1, and every caller looks at it
// before trusting that.
long quick_match(QuickRun& run, unsigned k, unsigned p) {
    const std::uint8_t* s = run.subject;
    for (; k < run.pattern->length; ++k) {
        if (--run.budget < 0) return -1;
        const QuickElement& e = run.pattern->elements[k];
        if (e.closure == 0) {
            if (e.opcode == op::bol) {
                if (p != 0) return -1;
            } else if (e.opcode == op::eol) {
                if (s[p] != 0) return -1;
            } else {
                if (!quick_passes(e, s[p])) return -1;
                ++p;
            }
            continue;
        }
        if (e.closure == op::minus) {
            if (quick_passes(e, s[p])) ++p;
            continue;
        }
        if (e.closure == op::plus) {
            if (!quick_passes(e, s[p])) return -1;
            ++p;
        }
        return quick_star(run, k, p);
    }
    return p;
}

// The chars every match starts with: the char elements the pattern opens
// with, and the char of a plus over one right behind them, at most two. A
// match can only start where they stand, and there the walk takes up
// behind them: at the element after them, or in the star part of that
// plus.
struct Lead {
    std::array<std::uint8_t, 2> chars;  // the second is 0 when there is only one
    LeadBytes bytes;                    // the same, for the scan
    unsigned count;
    unsigned resume;  // the element the walk takes up at...
    bool in_plus;     // ...in its star part, when it is the plus
    // Whether behind the lead the walk has no choice left but the length
    // of that star part: from there on, only fixed elements, the first of
    // them `rest`.
    bool then_fixed;
    unsigned rest;
};

Lead quick_lead(const QuickPattern& quick) {
    Lead lead{};
    for (unsigned k = 0; k < quick.length && lead.count < lead.chars.size(); ++k) {
        const QuickElement& e = quick.elements[k];
        if (e.opcode != op::chr || (e.closure != 0 && e.closure != op::plus)) break;
        lead.chars[lead.count++] = e.operand;
        lead.resume = k + 1;
        if (e.closure == op::plus) {
            lead.resume = k;
            lead.in_plus = true;
            break;
        }
    }
    lead.bytes = lead_of(lead.chars[0], lead.chars[1]);
    lead.rest = lead.resume + (lead.in_plus ? 1 : 0);
    lead.then_fixed = lead.rest >= quick.fixed_from;
    return lead;
}

// The longest run of char elements outside any closure (at most 16 of
// them): every match passes those chars one after the other, so a
// subject that does not hold them has no match (the same reasoning as
// required_char).
struct NeededRun {
    std::array<std::uint8_t, 16> bytes;
    unsigned length;   // 0 when there is no char outside a closure
    unsigned element;  // the index of the first of them
    LeadBytes pair;    // its first two chars, or its only one, for the scan
};

bool is_plain_char(const QuickElement& e) { return e.closure == 0 && e.opcode == op::chr; }

NeededRun quick_needed_run(const QuickPattern& quick) {
    NeededRun best{};
    for (unsigned k = 0; k < quick.length;) {
        unsigned n = 0;
        while (k + n < quick.length && n < best.bytes.size() && is_plain_char(quick.elements[k + n])) ++n;
        if (n > best.length) {
            best.length = n;
            best.element = k;
            for (unsigned i = 0; i < n; ++i) best.bytes[i] = quick.elements[k + i].operand;
        }
        k += n != 0 ? n : 1;
    }
    best.pair = lead_of(best.bytes[0], best.length > 1 ? best.bytes[1] : std::uint8_t{0});
    return best;
}

// For a pattern that does not open with a char: the single tests it opens
// with outside any closure, and the first occurrence of a plus right
// behind them, that every match passes at its first positions. A test
// asked by its table comes only first, where nothing cheaper stands.
struct OpeningRow {
    SetRow tests;
    // Whether the last test is a plus's first occurrence: then the walk
    // takes up at the first element again, else behind the row.
    bool ends_in_plus;
    bool whole;       // the row is the whole pattern, no plus in it
    bool plus_first;  // the row is one plus's first occurrence
    // One test at every distance, and no run of chars needed: then the
    // row and the NUL are looked for in one scan.
    bool same;
};

void quick_row(const QuickPattern& quick, OpeningRow& row) {
    row.tests.count = 0;
    row.tests.distinct = 0;
    row.ends_in_plus = false;
    row.whole = false;
    row.plus_first = false;
    row.same = false;
    if (quick.length == 0 || quick.elements[0].opcode == op::chr) return;
    for (unsigned k = 0; k < quick.length && row.tests.count < set_row_max; ++k) {
        const QuickElement& e = quick.elements[k];
        if (e.opcode == op::bol || e.opcode == op::eol) break;
        if (e.closure != 0 && e.closure != op::plus) break;
        if (!add_row_test(row.tests, e.passed, k == 0)) break;
        if (e.closure == op::plus) {
            row.ends_in_plus = true;
            break;
        }
    }
    row.whole = !row.ends_in_plus && row.tests.count == quick.length;
    row.plus_first = row.ends_in_plus && row.tests.count == 1;
}

// The last quick pattern read, with the bytes it was read from (endpat
// included), so that a pattern tested on every record is read once; any
// store into it shows as a difference in those bytes.
constexpr unsigned cached_bytes = 512;

// Up to 16 bytes, lying at least 32 below the top, are compared as two
// words read from where they lie: the first eight and the last eight, or
// for fewer than eight the first eight with the bytes past them masked
// off (a little-endian word holds the lowest address in its low byte).
// Up to 32 bytes are compared so with two more words: the eight from 8
// and the eight that end 8 before the last byte, which together with the
// first and the last cover every byte and none behind.
struct QuickCheck {
    bool by_words;
    bool longer;      // more than 16 bytes
    unsigned second;  // offset of the second word
    unsigned middle;  // offset of the fourth word
    std::uint64_t mask;
    std::uint64_t first_word;
    std::uint64_t second_word;
    std::uint64_t middle_words[2];
#if QORN_DATA_SSE2
    // A longer pattern's first sixteen bytes and its last sixteen.
    __m128i head;
    __m128i tail;
#endif
};

// A key that no address equals.
constexpr std::uint32_t no_key = data_space_size;

struct QuickCache {
    // The pattern's address when match_found may take its shortest path:
    // the bytes compared as two words, and a lead to look for; no_key
    // otherwise.
    std::uint32_t fast_key;
    addr pattern;
    unsigned length;  // 0: empty
    std::array<std::uint8_t, cached_bytes> bytes;
    QuickCheck check;
    QuickPattern quick;
    Lead lead;
    OpeningRow row;
    NeededRun run;
    // Whether the run is looked for before the lead: when it is longer
    // than one char and not where the lead already stands.
    bool run_before_lead;
    bool plain_lead;  // a lead, and no run looked for before it
};

// A few patterns are kept, each in one of the two slots its address
// picks, so that the regular expressions of several rules are read once
// each; a third pattern for the same two slots takes the turn of one.
constexpr unsigned pair_count_bits = 3;
constinit std::array<QuickCache, 2u << pair_count_bits> quick_caches{};
constinit std::array<std::uint8_t, 1u << pair_count_bits> next_turn{};  // the slot read into next

unsigned pair_of(addr pattern) { return (pattern * 0x9E3Bu) >> 16 & ((1u << pair_count_bits) - 1); }

// The slot that holds the pattern's reading, its bytes unchanged; null
// when neither does.
const QuickCache* cached(addr pattern) {
    const QuickCache* c = &quick_caches[2 * pair_of(pattern)];
    for (unsigned way = 0; way < 2; ++way, ++c) {
        if (c->length != 0 && c->pattern == pattern && same_bytes(pattern, c->bytes.data(), c->length)) return c;
    }
    return nullptr;
}

// The slot to read the pattern into: the one that held it, or the other
// one's turn.
QuickCache& slot_to_read(addr pattern) {
    const unsigned pair = pair_of(pattern);
    QuickCache* c = &quick_caches[2 * pair];
    if (c[0].pattern == pattern) return c[0];
    if (c[1].pattern == pattern) return c[1];
    const unsigned way = next_turn[pair];
    next_turn[pair] = static_cast<std::uint8_t>(way ^ 1);
    return c[way];
}

std::uint64_t word_at(const std::uint8_t* at) {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    return w;
}

QuickCheck check_for(addr pattern, unsigned n) {
    QuickCheck check{};
    if (!scan_by_words || n > 32 || room_below_top(pattern) < 32) return check;
    const std::uint8_t* here = detail::data_space + pattern;
    check.by_words = true;
    check.longer = n > 16;
    if (check.longer) {
        check.middle = n - 16;
        check.middle_words[0] = word_at(here + 8);
        check.middle_words[1] = word_at(here + check.middle);
#if QORN_DATA_SSE2
        check.head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(here));
        check.tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(here + check.middle));
#endif
    }
    check.second = n > 8 ? n - 8 : 0;
    check.mask = n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
    check.first_word = word_at(here) & check.mask;
    check.second_word = word_at(here + check.second) & check.mask;
    return check;
}

// Reads the pattern at `pattern` into the cache; null when it is not quick.
[[gnu::noinline, gnu::cold]] const QuickCache* read_into_cache(addr pattern) {
    QuickCache& c = slot_to_read(pattern);
    c.fast_key = no_key;
    c.length = 0;
    if (!read_quick(pattern, c.quick)) return nullptr;
    c.pattern = pattern;
    c.lead = quick_lead(c.quick);
    quick_row(c.quick, c.row);
    c.run = quick_needed_run(c.quick);
    c.run_before_lead = c.lead.count != 0 && c.run.length > 1 && c.run.element != 0;
    c.plain_lead = c.lead.count != 0 && !c.run_before_lead;
    c.row.same = c.row.tests.count != 0 && c.row.tests.distinct == 1 && c.run.length == 0;
    // read_quick stopped at the endpat, inside the room it keeps below the
    // top, so the bytes it read lie in one stretch.
    if (c.quick.reach <= cached_bytes) {
        std::memcpy(c.bytes.data(), detail::data_space + pattern, c.quick.reach);
        c.length = c.quick.reach;
        c.check = check_for(pattern, c.length);
        if (c.check.by_words) c.fast_key = pattern;
    }
    return &c;
}

// Steps the plain backtracking may take over a subject of this length.
long quick_budget(unsigned length) { return 2048 + 64 * static_cast<long>(length); }

[[gnu::noinline, gnu::cold]] bool counted(addr subject, addr pattern) { return match_count(subject, pattern) != 0; }

// Each of the procedures below answers for match_found: the quick answer
// when there is one, match_count's otherwise.

// The first lead from offset p on, or the NUL's offset, `length`, when
// there is none.
[[gnu::noinline]] unsigned next_lead(addr subject, unsigned p, unsigned length, const LeadBytes& lead) {
    return find_lead_before(subject, p, length, lead);
}

// Behind a lead that leaves no choice but the length of its plus's run:
// the run from the longest down, with the fixed rest tried at each end; no
// recursion, and the same answers.
[[gnu::noinline]] bool found_at_fixed_leads(addr subject, addr pattern, const QuickCache& c, unsigned first,
                                            unsigned length) {
    const Lead& lead = c.lead;
    const std::uint8_t* s = detail::data_space + subject;
    const QuickElement* const tail = c.quick.elements.data() + lead.rest;
    const QuickElement* const end = c.quick.elements.data() + c.quick.length;
    const QuickElement& run = c.quick.elements[lead.resume];
    long budget = quick_budget(length);
    for (unsigned p = first;;) {
        const unsigned floor = p + lead.count;
        unsigned q = floor;
        if (lead.in_plus) {
            while (quick_passes(run, s[q])) ++q;  // the NUL never passes
        }
        budget -= q - floor + 1;
        if (budget < 0) return counted(subject, pattern);
        for (;; --q) {
            unsigned at = q;
            const QuickElement* e = tail;
            while (e != end && quick_passes(*e, s[at])) at += (e++)->advance;
            if (e == end) return true;
            if (q == floor) break;
        }
        p = next_lead(subject, p + 1, length, lead.bytes);
        if (p >= length) return false;
    }
}

// The positions where the lead stands, in order from the first, each
// tried from behind the lead, over a subject of the given length.
[[gnu::noinline]] bool found_at_leads(addr subject, addr pattern, const QuickCache& c, unsigned first,
                                      unsigned length) {
    const Lead& lead = c.lead;
    QuickRun run{detail::data_space + subject, &c.quick, quick_budget(length)};
    for (unsigned p = first; p < length;) {
        const unsigned behind = p + lead.count;
        const long r = lead.in_plus ? quick_star(run, lead.resume, behind) : quick_match(run, lead.resume, behind);
        if (run.budget < 0) return counted(subject, pattern);
        if (r >= 0) return true;
        p = next_lead(subject, p + 1, length, lead.bytes);
    }
    return false;
}

// Whether the needed run stands somewhere from offset p on, p being the
// first place where its first chars stand (or `length`), in a subject
// whose NUL lies at `length`. The run's chars are not NULs, so it lies
// wholly before the NUL.
bool holds_run_from(addr subject, unsigned p, unsigned length, const NeededRun& run) {
    for (; p < length; p = find_lead_before(subject, p + 1, length, run.pair)) {
        if (p + run.length <= length && same_bytes(step(subject, p), run.bytes.data(), run.length)) return true;
    }
    return false;
}

// The subject's length for a pattern with a needed run: the run and the
// NUL are looked for in one scan. False when the subject has no match
// because it lacks the run; a subject without a NUL below the top of the
// data space gives `room` as its length.
bool length_if_run_held(addr subject, const NeededRun& run, unsigned& length) {
    const unsigned room = room_below_top(subject);
    const LeadAndNul first = find_lead_and_nul(subject, room, run.pair);
    length = first.nul;
    return length == room || holds_run_from(subject, first.lead, length, run);
}

// Where a subject's NUL lies, its needed run looked for on the way; false
// when it lacks the run.
bool subject_length(addr subject, const NeededRun& run, unsigned& length) {
    if (run.length != 0) return length_if_run_held(subject, run, length);
    length = find_byte_or_nul(subject, room_below_top(subject), 0);
    return true;
}

// Without a lead, every position before the subject's NUL in order.
[[gnu::noinline]] bool found_anywhere(addr subject, addr pattern, const QuickCache& c) {
    unsigned length;
    if (!subject_length(subject, c.run, length)) return false;
    if (length == room_below_top(subject)) return counted(subject, pattern);
    QuickRun run{detail::data_space + subject, &c.quick, quick_budget(length)};
    const QuickElement& e = c.quick.elements[0];
    const bool only_start = c.quick.length != 0 && e.opcode == op::bol && e.closure == 0;
    for (unsigned p = 0; p < length; ++p) {
        const long r = quick_match(run, 0, p);
        if (run.budget < 0) return counted(subject, pattern);
        if (r >= 0) return true;
        if (only_start) break;
    }
    return false;
}

// Where to look on after a failed try at p. For a pattern that opens
// with a plus over one test (E+ K), the try at p reached the end f of E's
// run and tried K everywhere from f back to p + 1; a try anywhere inside
// the run would reach the same f and try K at fewer of those places, and
// one at f fails its first E, so the next place that can match lies
// behind f.
unsigned after_failure(const QuickCache& c, const std::uint8_t* s, unsigned p) {
    if (!c.row.plus_first) return p + 1;
    const std::array<bool, 256>& passed = c.row.tests.tests[0].passed;
    unsigned f = p + 1;
    while (passed[s[f]]) ++f;  // the NUL never passes
    return f + 1;
}

// Led by tests that are not chars: tried only where the opening row of
// tests passes, found sixteen positions at a time, and only in a subject
// that holds the needed run. This one goes on from the first place p
// where the row passes, before the NUL at `length`.
[[gnu::noinline]] bool found_by_row_from(addr subject, addr pattern, const QuickCache& c, unsigned p,
                                         unsigned length) {
    if (length == room_below_top(subject)) return counted(subject, pattern);
    const SetRow& row = c.row.tests;
    // Behind a row of tests outside closures the walk takes up at the
    // element after them; a row that ends in a plus's first occurrence is
    // walked again from its start.
    const unsigned skip = c.row.ends_in_plus ? 0 : row.count;
    QuickRun run{detail::data_space + subject, &c.quick, quick_budget(length)};
    for (; p < length; p = find_row_before(subject, after_failure(c, run.subject, p), length, row)) {
        const long r = quick_match(run, skip, p + skip);
        if (run.budget < 0) return counted(subject, pattern);
        if (r >= 0) return true;
    }
    return false;
}

// A row of several tests, or one with a needed run: the run and the NUL
// first, then the row before the NUL.
[[gnu::noinline]] bool found_by_row_and_run(addr subject, addr pattern, const QuickCache& c) {
    unsigned length;
    if (!subject_length(subject, c.run, length)) return false;
    if (length == room_below_top(subject)) return counted(subject, pattern);
    return found_by_row_from(subject, pattern, c, find_row_before(subject, 0, length, c.row.tests), length);
}

// A row of one test and no needed run, the commonest: the first place of
// the row and the NUL in one scan; the NUL behind a place found is looked
// for from there.
[[gnu::noinline]] bool found_by_same_row(addr subject, addr pattern, const QuickCache& c) {
    const RowOrNul first = find_same_row_or_nul(subject, c.row.tests);
    if (first.nul) return first.at == room_below_top(subject) ? counted(subject, pattern) : false;
    // A pattern that is the row and nothing else matches where the row
    // passes (the walk behind it would meet the endpat at once).
    if (c.row.whole) return true;
    const unsigned p = first.at;
    return found_by_row_from(subject, pattern, c, p,
                             p + find_byte_or_nul(step(subject, p), room_below_top(subject) - p, 0));
}

// From the first lead on, the subject's NUL known.
bool found_from_first(addr subject, addr pattern, const QuickCache& c, LeadAndNul first) {
    if (first.lead == first.nul) return false;
    if (c.lead.then_fixed) return found_at_fixed_leads(subject, pattern, c, first.lead, first.nul);
    return found_at_leads(subject, pattern, c, first.lead, first.nul);
}

// The first lead looked for byte by byte, where the wide scan could not
// settle it; a subject without a NUL below the top of the data space is
// left to match_count.
[[gnu::noinline, gnu::cold]] bool found_by_narrow_scan(addr subject, addr pattern, const QuickCache& c) {
    const unsigned room = room_below_top(subject);
    const LeadAndNul first = find_lead_and_nul(subject, room, c.lead.bytes);
    if (first.nul == room) return counted(subject, pattern);
    return found_from_first(subject, pattern, c, first);
}

// A run needed further on than the lead, and rarer than it, looked for
// first: only a subject that holds it is scanned for the lead.
[[gnu::noinline]] bool found_by_run_then_lead(addr subject, addr pattern, const QuickCache& c) {
    unsigned length;
    if (!length_if_run_held(subject, c.run, length)) return false;
    if (length == room_below_top(subject)) return counted(subject, pattern);
    return found_from_first(subject, pattern, c, {find_lead_before(subject, 0, length, c.lead.bytes), length});
}

// Only where the lead stands can a match start.
bool found_by_lead(addr subject, addr pattern, const QuickCache& c) {
    LeadAndNul first;
    unsigned from;
    if (!find_lead_and_nul_wide(subject, room_below_top(subject), c.lead.bytes, first, from)) {
        return found_by_narrow_scan(subject, pattern, c);
    }
    return found_from_first(subject, pattern, c, first);
}

[[gnu::always_inline]] inline bool found_by_quick(addr subject, addr pattern, const QuickCache& c) {
    if (c.plain_lead) return found_by_lead(subject, pattern, c);
    if (c.row.same) return found_by_same_row(subject, pattern, c);
    if (c.run_before_lead) return found_by_run_then_lead(subject, pattern, c);
    if (c.row.tests.count != 0) return found_by_row_and_run(subject, pattern, c);
    return found_anywhere(subject, pattern, c);
}

// Whether the bytes of a pattern longer than 16 are still those checked.
bool same_as_longer(const std::uint8_t* here, const QuickCheck& check) {
#if QORN_DATA_SSE2
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(here));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(here + check.middle));
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(head, check.head), _mm_cmpeq_epi8(tail, check.tail));
    return _mm_movemask_epi8(same) == 0xFFFF;
#else
    return ((word_at(here) ^ check.first_word) | (word_at(here + check.second) ^ check.second_word) |
            (word_at(here + 8) ^ check.middle_words[0]) | (word_at(here + check.middle) ^ check.middle_words[1])) == 0;
#endif
}

// A pattern not read yet, or changed since it was read.
[[gnu::noinline, gnu::cold]] bool found_after_reading(addr subject, addr pattern) {
    const QuickCache* c = read_into_cache(pattern);
    return c != nullptr ? found_by_quick(subject, pattern, *c) : counted(subject, pattern);
}

// Off the shortest path: the cache looked at in full.
[[gnu::noinline]] bool found_after_looking(addr subject, addr pattern) {
    if (const QuickCache* c = cached(pattern)) return found_by_quick(subject, pattern, *c);
    return found_after_reading(subject, pattern);
}

// The cache of a pattern, read again when its bytes changed; null when
// it is not quick.
[[gnu::noinline]] const QuickCache* quick_cache_for(addr pattern) {
    if (const QuickCache* c = cached(pattern)) return c;
    return read_into_cache(pattern);
}

// The first offset from `offset` on, below `length`, where a match may
// start: where the lead or the opening row stands.
unsigned next_start(addr subject, unsigned offset, unsigned length, const QuickCache& c) {
    if (c.lead.count != 0) return find_lead_before(subject, offset, length, c.lead.bytes);
    if (c.row.tests.count != 0) return find_row_before(subject, offset, length, c.row.tests);
    return offset;
}

// Where the walk may take up behind a place next_start found: behind the
// opening row when that is all tests outside closures, else at the start.
unsigned start_skip(const QuickCache& c) {
    return c.lead.count == 0 && c.row.tests.count != 0 && !c.row.ends_in_plus ? c.row.tests.count : 0;
}

// match_count untraced, for a quick pattern over a subject with its NUL at
// `length`, below the top: only the positions where the pattern's opening
// tests pass are tried, since a call anywhere else returns none at once
// and leaves no mark. Each is tried by the plain backtracking over the
// pattern's tables, which gives pmatch's answer; once its step budget runs
// out, the rest are match_count's own calls.
word count_at_starts(addr subject, addr pattern, const QuickCache& c, unsigned length) {
    std::uint16_t count = 0;
    const bool only_first = anchored(pattern);
    const unsigned skip = start_skip(c);
    QuickRun run{detail::data_space + subject, &c.quick, quick_budget(length)};
    bool plain = true;
    for (unsigned offset = next_start(subject, 0, length, c); offset < length;) {
        const addr p = step(subject, offset);
        addr r = null_addr;
        if (plain) {
            const long end = quick_match(run, skip, offset + skip);
            if (run.budget < 0) {
                plain = false;
            } else if (end >= 0) {
                r = step(subject, static_cast<unsigned>(end));
            }
        }
        if (!plain) r = call(p, pattern);
        if (r != null_addr) {
            ++count;
            if (debug_level >= 1) print_to_output("match!\n");
        }
        if (only_first) break;
        const unsigned on = r != null_addr ? offset + distance_to_next(p, r) : after_failure(c, run.subject, offset);
        offset = next_start(subject, on, length, c);
    }
    return static_cast<word>(count);
}

}  // namespace

// Every path ends in a call that gives the answer, so the common one, a
// cached pattern and a subject without its lead, keeps nothing across
// calls.
bool match_found(addr subject, addr pattern, bool pattern_fixed) {
    if (debug_level != 0 || subject == null_addr) return counted(subject, pattern);
    const QuickCache* slot = &quick_caches[2 * pair_of(pattern)];
    if (slot->fast_key != pattern && (++slot)->fast_key != pattern) return found_after_looking(subject, pattern);
    const QuickCache& c = *slot;
    if (pattern_fixed) return found_by_quick(subject, pattern, c);
    const std::uint8_t* here = detail::data_space + pattern;
    if (c.check.longer) {
        if (!same_as_longer(here, c.check)) return found_after_reading(subject, pattern);
        return found_by_quick(subject, pattern, c);
    }
    const std::uint64_t diff =
        ((word_at(here) ^ c.check.first_word) | (word_at(here + c.check.second) ^ c.check.second_word)) &
        c.check.mask;
    if (diff != 0) return found_after_reading(subject, pattern);
    return found_by_quick(subject, pattern, c);
}

bool needed_pair(addr pattern, std::uint8_t& first, std::uint8_t& second) {
    const QuickCache* c = quick_cache_for(pattern);
    if (c == nullptr) return false;
    if (c->lead.count == 2 || (c->lead.count == 1 && c->run.length < 2)) {
        first = c->lead.chars[0];
        second = c->lead.count == 2 ? c->lead.chars[1] : 0;
        return true;
    }
    if (c->run.length == 0) return false;
    first = c->run.bytes[0];
    second = c->run.length >= 2 ? c->run.bytes[1] : 0;
    return true;
}

addr pmatch(addr start, addr position, addr pattern) {
    begin_match(start);
    return call(position, pattern);
}

word match_count(addr subject, addr pattern) {
    begin_match(subject);
    // A pattern that starts with bol is tried at the start alone: there is
    // nothing to skip, and its walk is cheaper than reading its tables;
    // one that starts with a char has its char looked for below, eight
    // bytes at a time, which is nearly all the reading would save.
    if (!tracing && subject != null_addr && !anchored(pattern) && get_byte(pattern) != op::chr) {
        const QuickCache* c = quick_cache_for(pattern);
        unsigned length;
        if (c != nullptr) {
            if (!subject_length(subject, c->run, length)) return 0;
            if (length != room_below_top(subject)) return count_at_starts(subject, pattern, *c, length);
        }
    }
    // Tracing shows every call, so only the untraced scan skips positions.
    const Prefix prefix = tracing ? Prefix{} : leading_tests(pattern);
    const bool only_first = !tracing && anchored(pattern);
    // Untraced, a subject that lacks a char every match needs has no match
    // at all; that spares the backtracking of closures before that char.
    if (!tracing && prefix.length == 0) {
        const addr needed = required_char(pattern);
        if (needed != null_addr && !subject_holds(subject, needed)) return 0;
    }
    std::uint16_t count = 0;
    // Each position is tried once at most, even in a subject whose NUL has
    // been overwritten, so the scan ends after one turn of the data space.
    for (unsigned offset = 0; offset < data_space_size;) {
        if (prefix.length != 0) {
            offset = next_candidate(subject, offset, prefix);
            if (offset == data_space_size) break;
        }
        const addr p = step(subject, offset);
        if (get_byte(p) == 0) break;
        const addr r = call(p, pattern);
        if (r != null_addr) {
            ++count;
            if (debug_level >= 1) print_to_output("match!\n");
        }
        if (only_first) break;
        offset += distance_to_next(p, r);
    }
    return static_cast<word>(count);
}

}  // namespace qorn
