// The driver: walks the command line, loads the actfile (phase 1), then
// reads every input source record by record and walks the rule list for
// each record (phase 2), with the BEGIN and END actions at their moments.
#include <cstring>

#include "diagnostics.h"
#include "driver.h"
#include "format.h"
#include "heap.h"
#include "input.h"
#include "interp.h"
#include "lint.h"
#include "loader.h"
#include "pattern.h"
#include "run_state.h"

namespace qorn {
namespace {

constexpr int argument_limit = 30;
// Written without the diagnostic prefix, before anything else is done.
constexpr const char* too_many_args = "\nTOO MANY ARGS";

// The answers to --help and --version; the version is the build's. The
// manual is a manual page where qorn is installed, and the qorn.html
// beside qorn.exe in the Windows package.
#if defined(_WIN32)
#define QORN_MANUAL "qorn.html, beside qorn.exe"
#else
#define QORN_MANUAL "man qorn"
#endif
constexpr const char* help_text =
    "Usage: qorn [-d ...] actfile [file ...]\n"
    "Runs the pattern-action rules of actfile over each file in turn, or over\n"
    "standard input when no file is named.\n"
    "\n"
    "  -d         raise the debug level by one, for what follows: level 1 writes\n"
    "             progress notes to standard error and a \"match!\" line for each\n"
    "             match counted to standard output; level 2 and above add traces\n"
    "             of tokens, fields, compiled patterns and matching to standard\n"
    "             output\n"
    "  --lint     (before actfile) check actfile without running it: report on\n"
    "             standard error, at its line and column, each syntax error a\n"
    "             run would stop at and each likely mistake; status 1 if any\n"
    "  --warn     (before actfile) also warn on standard error, once each, when\n"
    "             the run meets a limit: a line cut at 128 characters, NR past\n"
    "             32767, a field beyond NF, a rebuilt record cut, or arithmetic\n"
    "             that wrapped; output and status are as without it\n"
    "  -          as actfile or as a file: read it from standard input\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "A one-liner reads its actfile from standard input:\n"
    "  echo '{ printf(\"%s\\n\", $2); }' | qorn - file\n"
    "\n"
    "The whole language and every diagnostic: " QORN_MANUAL "\n";
constexpr const char* version_text = "qorn " QORN_VERSION "\n";

// No list of Rules can hold more links than this: every Rule is a heap
// block of rule::size bytes inside the data space.
constexpr unsigned rule_count_bound = data_space_size / rule::size + 1;

// The number of Rules the loader linked. The list lives in the data space,
// where an action can rewrite its links; the walk never follows more links
// than this, so a corrupted list cannot make it loop.
unsigned rule_count = 0;

// Whether some form can read a field block's bytes; when none can, the
// driver's splits leave those bytes unwritten (below the field trace's
// debug level).
bool fields_readable = true;

void count_rules() {
    rule_count = 0;
    for (addr r = first_rule; r != null_addr && rule_count < rule_count_bound;
         r = static_cast<addr>(get_word(static_cast<addr>(r + rule::next)))) {
        ++rule_count;
    }
}

addr word_at(addr rule_addr, addr field) {
    return static_cast<addr>(get_word(static_cast<addr>(rule_addr + field)));
}

// A Rule whose action the loader left null selects records like any other;
// nothing runs for it.
void run_rule_action(addr rule_addr) {
    addr action = word_at(rule_addr, rule::action);
    if (action != null_addr) run_action(action);
}

// Only a store through an address a form works out can reach a Rule's
// words or a form's bytes; in a program without one, every pattern stays
// as it was loaded, and the matcher need not compare a pattern with the
// reading it keeps of it before each use.
bool patterns_fixed = false;

// One Rule against the current record. The action runs before a stop
// pattern is tested, so the test sees the record as the action left it.
void walk_one_rule(addr r) {
    addr start = word_at(r, rule::start_pattern);
    if (start == null_addr) {
        run_rule_action(r);
        return;
    }
    auto in_range = static_cast<addr>(r + rule::in_range);
    if (get_byte(in_range) != 0) {
        run_rule_action(r);
        addr stop = word_at(r, rule::stop_pattern);
        if (stop != null_addr && test_pattern(stop, patterns_fixed) != 0) put_byte(in_range, 0);
        return;
    }
    if (test_pattern(start, patterns_fixed) != 0) {
        run_rule_action(r);
        if (word_at(r, rule::stop_pattern) != null_addr) put_byte(in_range, 1);
    }
}

// The one Rule of a program whose rule list cannot change, when the Rule
// has no stop pattern (so its in-range flag stays as the loader left it,
// clear), and its start pattern, null_addr when it has none: its walk is
// the test and the action, with the Rule's words read once. lone_rule is
// null_addr for any other program.
addr lone_rule = null_addr;
addr lone_start = null_addr;
// For a lone rule whose pattern is one regular expression alone: two bytes
// that every match holds one after the other (or one, lone_second 0), and
// whether they are known. A record whose text lacks them fails its test.
bool lone_needs_pair = false;
std::uint8_t lone_first = 0;
std::uint8_t lone_second = 0;

// Records to go before skip_failing_records looks ahead again, and how
// many it waited the last time: a source of long records, which are read
// whole, is looked at less and less often.
unsigned skip_pause = 0;
unsigned skip_wait = 0;
constexpr unsigned longest_skip_wait = 63;

// Behind the lone rule's walk, the records ahead that cannot pass its test
// are taken as reading, testing and releasing each would take them (the
// record walked holds no field block then, see skip_records_without).
[[gnu::noinline]] void skip_failing_records() {
    if (!fields_readable || !tests_record_as_read()) return;
    const int skipped = skip_records_without(lone_first, lone_second);
    if (skipped > 0) {
        leave_as_failed_test(lone_start);
        skip_wait = 0;
    } else if (skipped < 0) {
        skip_wait = skip_wait * 2 + 1 < longest_skip_wait ? skip_wait * 2 + 1 : longest_skip_wait;
        skip_pause = skip_wait;
    }
}

void walk_rules() {
    if (lone_rule != null_addr) {
        if (lone_start == null_addr) {
            run_rule_action(lone_rule);
            return;
        }
        if (test_pattern(lone_start, patterns_fixed) != 0) run_rule_action(lone_rule);
        if (lone_needs_pair) {
            if (skip_pause == 0) skip_failing_records();
            else --skip_pause;
        }
        return;
    }
    // count_rules counts at least the first Rule; the link behind the
    // last Rule to visit is not read.
    addr r = first_rule;
    for (unsigned visited = 0; r != null_addr;) {
        walk_one_rule(r);
        if (++visited == rule_count) break;
        r = word_at(r, rule::next);
    }
}

void trace_fields() {
    print_to_output("parsed %d words:\n", {NF});
    int count = NF < field_limit ? NF : field_limit;
    for (int i = 0; i < count; ++i) print_to_output("<%s>\n", {static_cast<word>(field_table[i])});
}

// Phase 2 over the source that the caller has just opened; returns when
// read_record has met its end and closed it.
void process_input() {
    progress(Msg::note_processing);
    NR = 0;
    for (;;) {
        if (fields_readable || debug_level >= 2) {
            if (read_split_record() == 0) break;
            if (debug_level >= 2) trace_fields();
        } else if (read_record_blind() == 0) {
            break;
        }
        walk_rules();
        release_fields();
    }
}

void run_begin_action() {
    if (begin_action != null_addr) run_action(begin_action);
}

// A program that keeps its rule list and its patterns as loaded (see
// patterns_fixed) and has one Rule walks that Rule alone.
void find_lone_rule() {
    lone_rule = lone_start = null_addr;
    lone_needs_pair = false;
    skip_pause = skip_wait = 0;
    patterns_fixed = !program_facts.stores_through_addresses;
    if (!patterns_fixed || rule_count != 1) return;
    const addr r = first_rule;
    if (word_at(r, rule::stop_pattern) != null_addr || get_byte(static_cast<addr>(r + rule::in_range)) != 0) return;
    lone_rule = r;
    lone_start = word_at(r, rule::start_pattern);
    const addr pattern = lone_regex_pattern(lone_start);
    lone_needs_pair = pattern != null_addr && needed_pair(pattern, lone_first, lone_second);
}

// Phase 1: the actfile is read to its end into the rule list. The loader
// closes it; closing again is harmless and leaves no source current.
void load_actfile(const char* name) {
    open_input(name);
    compile_rules();
    close_input();
    count_rules();
    gather_program_facts();
    fields_readable = program_facts.reads_fields;
    fields_written_first = program_facts.fields_by_constants;
    fields_counted_late = fields_written_first == 0 && !program_facts.counts_fields;
    find_lone_rule();
}

bool is_option(const char* arg) { return arg[0] == '-' && arg[1] != '\0'; }

void write_out(const char* text) {
    write_stream(Stream::out, reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
}

// An argument that is exactly --help or --version answers it and ends the
// run, wherever it stands; any other argument starting with two dashes is
// still the usage error of the argument walk.
void answer_help_or_version(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            write_out(help_text);
            end_program(0);
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            write_out(version_text);
            end_program(0);
        }
    }
}

char lower_case(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// --lint and --warn, taken only before the actfile, among the -d options;
// anywhere else an argument of two dashes is the usage error it always was.
bool lint_mode = false;

bool take_run_mode(const char* arg) {
    if (std::strcmp(arg, "--lint") == 0) {
        lint_mode = true;
        return true;
    }
    if (std::strcmp(arg, "--warn") == 0) {
        warn_mode = true;
        return true;
    }
    return false;
}

}  // namespace

void reset_state() {
    // The data space is all zero when the program is loaded, so the first
    // reset of a process has nothing to clear; a later one (the tests', the
    // fuzzer's) clears what the run before it left.
    static bool space_used = false;
    if (space_used)
        for (unsigned a = 0; a < data_space_size; ++a) put_byte(static_cast<addr>(a), 0);
    space_used = true;
    reset_input();
    reset_loader();
    reset_interp();
    reset_heap();
    debug_level = 0;
    warn_mode = false;
    forget_warnings();
    lint_mode = false;
    break_flag = false;
    NR = 0;
    NF = 0;
    put_byte(layout::fs_buffer, ' ');
    put_byte(static_cast<addr>(layout::fs_buffer + 1), '\t');
    put_byte(static_cast<addr>(layout::fs_buffer + 2), 0);
    put_byte(layout::rs_buffer, '\n');
    put_byte(static_cast<addr>(layout::rs_buffer + 1), 0);
    put_byte(static_cast<addr>(layout::rs_buffer + 2), 0);
    put_byte(layout::empty_text, 0);
    rule_count = 0;
    lone_rule = lone_start = null_addr;
    lone_needs_pair = false;
    skip_pause = skip_wait = 0;
    patterns_fixed = false;
    fields_readable = true;
    fields_written_first = field_limit;
    fields_counted_late = false;
}

void run_qorn(int argc, char** argv) {
    reset_state();
    write_failure = [](int error_number) { fail_because(Msg::write_error, std::strerror(error_number)); };
    if (argc - 1 > argument_limit) {
        write_stream(Stream::err, reinterpret_cast<const std::uint8_t*>(too_many_args),
                     std::strlen(too_many_args));
        end_program(130);
    }
    answer_help_or_version(argc, argv);
    bool loaded = false;
    bool source_begun = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (is_option(arg)) {
            if (!loaded && take_run_mode(arg)) continue;
            if (lower_case(arg[1]) != 'd') usage();
            ++debug_level;
            continue;
        }
        const char* name = std::strcmp(arg, "-") == 0 ? nullptr : arg;
        if (!loaded) {
            load_actfile(name);
            loaded = true;
            // Nothing after the actfile is read: no input, no action.
            if (lint_mode) lint_loaded_actfile(name != nullptr ? name : "standard input");
            continue;
        }
        if (!source_begun) {
            source_begun = true;
            run_begin_action();
        }
        open_input(name);
        process_input();
    }
    if (!loaded) usage();
    if (!source_begun) {
        open_input(nullptr);
        run_begin_action();
        process_input();
    }
    if (end_action != null_addr) run_action(end_action);
    end_program(0);
}

}  // namespace qorn
