// The differential harness: runs two builds of qorn over the same work and
// compares standard output, standard error and the exit status byte for
// byte. The work is every end-to-end case, every example, a fuzz corpus
// (seeds made from the end-to-end actfiles, plus any saved corpus
// directory), and generated programs (generate.h). Every difference is
// printed and kept as a reproducer directory; the exit status is 1 when
// there is any.
//
//   qorn_diff OLD NEW --root DIR [--programs N] [--seed S] [--jobs J]
//             [--timeout MS] [--corpus DIR]... [--out DIR] [--only KINDS]
//   qorn_diff --write-seeds DIR --root DIR
//   qorn_diff --show SEED [--write-run DIR]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../e2e/cases.h"
#include "generate.h"

namespace {

namespace fs = std::filesystem;

// The values index kind_names, Options::kinds and Stats::items, so a new kind goes before
// kind_count and needs its name at the same place in kind_names.
enum Kind { e2e_case, example, fuzz_seed, generated, kind_count };
// These are the words --only accepts; parse_options matches them against the list given there.
constexpr std::array<const char*, kind_count> kind_names = {"e2e", "examples", "fuzz", "generated"};

// One piece of work: what qorn is given. Generated runs are made when a
// worker takes them, from the seed and their number.
struct Item {
    // For a generated item, parts starts empty and is filled by compare_item from seed; for the
    // other kinds parts is complete from the start and seed stays 0. The name labels the item in
    // the report and, with its special characters replaced, becomes the name of its reproducer
    // directory.
    Kind kind;
    std::string name;
    e2e::Parts parts;
    std::uint64_t seed = 0;
};

struct Options {
    // An empty write_seeds or write_run means the option was not given; main picks its mode by
    // testing these together with show.
    std::string old_qorn, new_qorn, root, out = "diff-out", write_seeds, write_run;
    std::vector<std::string> corpora;
    long programs = 2000;
    std::uint64_t seed = 1;
    int jobs = 4;
    int timeout_ms = 2000;
    bool kinds[kind_count] = {true, true, true, true};
    bool show = false;
};

// 8 MiB (8388608 bytes), handed to run_qorn with both builds alike, so that a limit on output
// cannot by itself make them differ.
constexpr rlim_t output_limit = rlim_t{8} << 20;

// ---------------------------------------------------------------------------
// The work list.

std::vector<Item> e2e_items(const std::string& root) {
    std::vector<Item> items;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(root + "/tests/e2e"))
        if (entry.path().extension() == ".cases") files.push_back(entry.path());
    // A directory iterator gives entries in no promised order. Sorting makes the order of items
    // repeatable, and with it the numbers that fuzz_items gives to the seeds made from them.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        for (const e2e::Case& c : e2e::parse_cases(e2e::read_file(file.string()))) {
            Item item{e2e_case, file.stem().string() + ":" + std::to_string(c.line), e2e::case_parts(c)};
            items.push_back(item);
        }
    }
    return items;
}

// examples/NAME.act over NAME.txt, or over NAME-*.txt in order, run where
// FILENAME shows the plain names, as tests/examples.cmake runs them.
std::vector<Item> example_items(const std::string& root) {
    std::vector<Item> items;
    const std::string dir = root + "/examples";
    std::vector<std::string> programs;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".act") programs.push_back(entry.path().stem().string());
    std::sort(programs.begin(), programs.end());
    for (const std::string& name : programs) {
        Item item{example, "example:" + name, {}};
        item.parts.args = {name + ".act"};
        item.parts.files.emplace_back(name + ".act", e2e::read_file(dir + "/" + name + ".act"));
        std::vector<std::string> inputs;
        // A plain NAME.txt wins: the NAME-*.txt files are looked for just when it does not exist.
        // With neither, the actfile is the sole argument.
        if (fs::exists(dir + "/" + name + ".txt")) inputs.push_back(name + ".txt");
        else
            for (const auto& entry : fs::directory_iterator(dir)) {
                std::string file = entry.path().filename().string();
                // rfind with position 0 can match only at the start, so this is a prefix test. The
                // dash in the prefix keeps the inputs of a program "sum" apart from those of one
                // called "summary".
                if (file.rfind(name + "-", 0) == 0 && entry.path().extension() == ".txt") inputs.push_back(file);
            }
        std::sort(inputs.begin(), inputs.end());
        for (const std::string& input : inputs) {
            item.parts.args.push_back(input);
            item.parts.files.emplace_back(input, e2e::read_file(dir + "/" + input));
        }
        items.push_back(item);
    }
    // Further inputs in tests/examples: NAME-CASE.txt, run there with the
    // program named by its path in examples/.
    const std::string cases = root + "/tests/examples";
    std::vector<std::string> extra;
    if (fs::is_directory(cases))
        for (const auto& entry : fs::directory_iterator(cases))
            if (entry.path().extension() == ".txt") extra.push_back(entry.path().filename().string());
    std::sort(extra.begin(), extra.end());
    for (const std::string& input : extra) {
        // The text before the first dash names the program and the whole name without ".txt" names
        // the item: "wc-empty.txt" runs wc.act as "example:wc-empty". Files without a dash name no
        // program and are passed over.
        std::size_t dash = input.find('-');
        if (dash == std::string::npos) continue;
        Item item{example, "example:" + input.substr(0, input.size() - 4), {}};
        // The path is made absolute so that it holds whatever directory qorn is started in. The
        // actfile is not copied into parts.files, so a reproducer of such an item reads it from
        // the source tree and needs that tree in place.
        item.parts.args = {fs::absolute(dir + "/" + input.substr(0, dash) + ".act").string(), input};
        item.parts.files.emplace_back(input, e2e::read_file(cases + "/" + input));
        items.push_back(item);
    }
    return items;
}

// The fuzz target's input: an optional first byte 1 or 2 (that many -d),
// the actfile, and optionally 0xFF and the text of the input file.
e2e::Parts parts_of_fuzz_input(const std::string& data) {
    // Stands in when the data has no 0xFF. It brings together an empty line, a colon-separated
    // field, a CRLF ending and a last line without a newline.
    static const char default_input[] = "alpha beta 12\n\nx:y:z gamma\r\nlast line";
    e2e::Parts p;
    std::size_t start = 0;
    p.args.clear();
    // The first byte counts as a debug count only when it is 1 or 2; with another value it is
    // already part of the actfile, and start stays 0.
    if (!data.empty() && (data[0] == 1 || data[0] == 2)) {
        for (int i = 0; i < data[0]; ++i) p.args.push_back("-d");
        start = 1;
    }
    // Splits at the first 0xFF after the debug byte. The bytes 02 'x' FF 'y' give the arguments -d
    // -d prog in, with "x" as prog and "y" as in. A 0xFF at the very end gives an empty input
    // file, which is not the same as no 0xFF, where default_input is used.
    std::size_t sep = data.find('\xFF', start);
    p.files.emplace_back("prog", data.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
    p.files.emplace_back("in", sep == std::string::npos ? std::string(default_input) : data.substr(sep + 1));
    p.args.push_back("prog");
    p.args.push_back("in");
    return p;
}

// A fuzz seed from an end-to-end case: its actfile, its first input file,
// and as many -d as it gives (at most two).
bool fuzz_seed_of_case(const e2e::Parts& parts, std::string& seed) {
    // The inverse of parts_of_fuzz_input, with some loss: input files after the first and the
    // positions of the -d options are not kept. It returns false, and the case gives no seed, when
    // there is no actfile argument or its content is not among the parts.
    int debug = 0;
    std::vector<std::string> sources;
    for (const std::string& a : parts.args) {
        // A lone "-" is not an option but names standard input, so the size test lets it fall
        // through to the sources.
        if (a.size() > 1 && a[0] == '-') {
            if (a[1] == 'd' || a[1] == 'D') ++debug;
        } else sources.push_back(a);
    }
    if (sources.empty()) return false;
    // Finds the text a source argument stands for: the case's standard input for "-", otherwise
    // the content of the file of that name. False means the case has no such file, and out is then
    // left as it was.
    auto content_of = [&](const std::string& name, std::string& out) {
        if (name == "-") { out = parts.stdin_text; return true; }
        for (const auto& [file, content] : parts.files)
            if (file == name) { out = content; return true; }
        return false;
    };
    std::string act, input;
    if (!content_of(sources[0], act)) return false;
    seed.clear();
    // The count is stored as a raw byte, not as a digit, and capped at 2 because
    // parts_of_fuzz_input reads no higher count.
    if (debug) seed += static_cast<char>(std::min(debug, 2));
    seed += act;
    // When the input file cannot be found the 0xFF is left out too, so decoding the seed falls
    // back to default_input instead of an empty file.
    if (sources.size() > 1 && content_of(sources[1], input)) seed += '\xFF' + input;
    return true;
}

// Different cases can reduce to the same seed, for instance when they differ only in a later input
// file. The first one is kept and the order of the cases is preserved. The same list serves
// fuzz_items and --write-seeds.
std::vector<std::string> e2e_seeds(const std::string& root) {
    std::vector<std::string> seeds;
    for (const Item& item : e2e_items(root)) {
        std::string seed;
        if (fuzz_seed_of_case(item.parts, seed) && std::find(seeds.begin(), seeds.end(), seed) == seeds.end())
            seeds.push_back(seed);
    }
    return seeds;
}

// Seeds from the end-to-end cases come first, numbered from 1, then the regular files of each
// --corpus directory in sorted order, named after the file. Both go through the same decoding, so
// a saved corpus file must have the byte layout described above parts_of_fuzz_input.
std::vector<Item> fuzz_items(const Options& o) {
    std::vector<Item> items;
    int n = 0;
    for (const std::string& seed : e2e_seeds(o.root))
        items.push_back(Item{fuzz_seed, "fuzz:seed" + std::to_string(++n), parts_of_fuzz_input(seed)});
    for (const std::string& dir : o.corpora) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file()) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files)
            items.push_back(Item{fuzz_seed, "fuzz:" + file.filename().string(),
                                 parts_of_fuzz_input(e2e::read_file(file.string()))});
    }
    return items;
}

// Copies the run into the form that run_qorn and write_reproducer take. The sink is left as a new
// Parts has it, and the feature bits are dropped, so a caller that counts features must take them
// from the run itself.
e2e::Parts parts_of_run(const diffgen::Run& run) {
    e2e::Parts p;
    p.args = run.args;
    p.files = run.files;
    p.stdin_text = run.stdin_text;
    return p;
}

// ---------------------------------------------------------------------------
// Running and comparing.

std::string shown(const std::string& s, std::size_t limit) {
    std::string out;
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and
    // would print as more than two hex digits. Newlines are escaped as \x0A, which keeps shown
    // text on one line; limit counts bytes of s, not of the escaped result.
    for (unsigned char c : s.substr(0, limit)) {
        if (c == '\\') out += "\\\\";
        else if (c >= 32 && c < 127) out += static_cast<char>(c);
        else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    if (s.size() > limit) out += "...";
    return out;
}

// The line of each text around their first differing byte.
std::string short_diff(const std::string& a, const std::string& b) {
    // Ends at the first differing byte, or at the end of the shorter text when that is a prefix of
    // the other. For "ab\ncd\n" and "ab\nce\n" it is 4.
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    std::size_t line_start = at == 0 ? 0 : a.rfind('\n', at - 1);
    line_start = line_start == std::string::npos ? 0 : line_start + (at == 0 ? 0 : 1);
    if (line_start > at) line_start = at;
    long line = std::count(a.begin(), a.begin() + static_cast<long>(line_start), '\n') + 1;
    auto line_of = [&](const std::string& s) {
        // Both texts are equal up to at, so line_start, computed from a, is right for b too and
        // lies within its size. The end is searched for in each text separately, since the lines
        // may differ in length.
        std::size_t end = s.find('\n', at);
        return s.substr(line_start, end == std::string::npos ? std::string::npos : end + 1 - line_start);
    };
    char head[96];
    std::snprintf(head, sizeof head, "    first difference at byte %zu (line %ld; sizes %zu and %zu)\n", at, line,
                  a.size(), b.size());
    return head + ("    old: " + shown(line_of(a), 160) + "\n    new: " + shown(line_of(b), 160) + "\n");
}

// A timeout is tested first, so it hides a signal reported along with it. For a signaled run the
// status holds 128 plus the signal number: 139 gives "killed by signal 11".
std::string status_text(const e2e::Outcome& o) {
    if (o.timed_out) return "timed out";
    if (o.signaled) return "killed by signal " + std::to_string(o.status - 128);
    return std::to_string(o.status);
}

// One of these belongs to each worker, which fills it without a lock; main adds them up after the
// workers are joined. A new counter must also be added to that sum or it stays 0 in the report.
struct Stats {
    long items[kind_count] = {};
    long differences = 0, both_timed_out = 0;
    // Generated runs only, by the old build's outcome.
    long programs = 0, clean = 0, load_errors = 0, input_errors = 0, outer_errors = 0, killed = 0;
    // Indexed by Feature. runs counts the programs built to reach it, clean those of them that
    // ended with status 0, and hit those whose output contains the feature's marker.
    long feature_runs[diffgen::feature_count] = {}, feature_clean[diffgen::feature_count] = {},
         feature_hit[diffgen::feature_count] = {};
    std::map<std::string, long> messages;
    std::uint64_t output_bytes = 0;
};

// Guards what workers share while reporting: printing, and writing reproducers. It is not
// recursive, so write_reproducer, called with it held, must not take it.
std::mutex report_lock;

void write_reproducer(const Options& o, const Item& item, const e2e::Outcome& a, const e2e::Outcome& b) {
    std::string name;
    // Characters other than letters, digits and '-' become '_', so that an item name is a single
    // path component: "gen:1-5" goes to gen_1-5.
    for (char ch : item.name) name += std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' ? ch : '_';
    const std::string dir = o.out + "/" + name;
    fs::create_directories(dir + "/work");
    for (const auto& [file, content] : item.parts.files) e2e::write_file(dir + "/work/" + file, content);
    e2e::write_file(dir + "/stdin", item.parts.stdin_text);
    std::string args;
    for (const std::string& arg : item.parts.args) args += " '" + arg + "'";
    static constexpr std::array<const char*, 4> sinks = {"", "/dev/full", "no descriptor (closed)", "a pipe"};
    if (item.parts.sink.kind != e2e::Sink::file)
        args += "  # the case sends standard output to " + std::string(sinks[item.parts.sink.kind]);
    e2e::write_file(dir + "/repro.sh",
                    "#!/bin/sh\n# Runs one build of qorn on this case: repro.sh QORN\ncd \"$(dirname \"$0\")/work\" "
                    "&& exec \"${1:?usage: repro.sh QORN}\"" + args + " < ../stdin\n");
    // Adds the owner's execute bit to the permissions the file already has, so the script can be
    // started directly.
    fs::permissions(dir + "/repro.sh", fs::perms::owner_exec, fs::perm_options::add);
    e2e::write_file(dir + "/old.stdout", a.out);
    e2e::write_file(dir + "/old.stderr", a.err);
    e2e::write_file(dir + "/old.status", status_text(a) + "\n");
    e2e::write_file(dir + "/new.stdout", b.out);
    e2e::write_file(dir + "/new.stderr", b.err);
    e2e::write_file(dir + "/new.status", status_text(b) + "\n");
}

// The message of the last diagnostic line, without its source prefix.
std::string last_message(const std::string& err) {
    // Trailing newlines go first, otherwise the last line would be the empty text after them. The
    // part after the last ": " is returned, so "prog:3: bad token" gives "bad token". A line
    // without ": " loses its first character, and empty text stays empty. The result is the key
    // under which runs are tallied.
    std::string line = err;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    std::size_t nl = line.rfind('\n');
    if (nl != std::string::npos) line = line.substr(nl + 1);
    std::size_t colon = line.rfind(": ");
    return colon == std::string::npos ? (line.empty() ? line : line.substr(1)) : line.substr(colon + 2);
}

// Takes the old build's outcome alone, so the figures describe the generator's programs and do not
// shift with the build under test. A run lands in exactly one of clean, killed, load_errors,
// outer_errors and input_errors.
void count_generated(Stats& st, std::uint32_t features, const e2e::Outcome& a) {
    ++st.programs;
    bool ok = !a.timed_out && !a.signaled && a.status == 0;
    if (ok) ++st.clean;
    else if (a.timed_out || a.signaled) ++st.killed;
    else {
        std::string msg = last_message(a.err);
        ++st.messages[msg];
        // Starting at the second last byte skips the newline that ends the text, so the match is
        // the one before the last line. For "x\ny\n" the search starts at 2 and finds 1, and the
        // line is "y\n".
        std::size_t nl = a.err.rfind('\n', a.err.size() > 1 ? a.err.size() - 2 : 0);
        std::string line = nl == std::string::npos ? a.err : a.err.substr(nl + 1);
        // The start of the last diagnostic line tells where the run ended: "prog:" counts as a
        // load error, a leading space as an error in BEGIN or END, and the rest as errors while
        // reading input. This relies on the generator's actfile being named prog.
        if (line.rfind("prog:", 0) == 0) ++st.load_errors;
        else if (line.rfind(" ", 0) == 0) ++st.outer_errors;
        else ++st.input_errors;
    }
    for (int f = 0; f < diffgen::feature_count; ++f)
        if (features & (1u << f)) {
            ++st.feature_runs[f];
            if (ok) ++st.feature_clean[f];
            // The closing brace is part of the search text, so that the marker of feature 3 is not
            // found inside that of feature 31.
            if (a.out.find("{hit " + std::to_string(f) + "}") != std::string::npos) ++st.feature_hit[f];
        }
}

// Runs one item on both builds in dir and compares; true when they agree.
bool compare_item(const Options& o, Item& item, const std::string& dir, Stats& st) {
    std::uint32_t features = 0;
    if (item.kind == generated) {
        // The run depends on the seed alone, so making it here instead of in main keeps thousands
        // of programs from being held in memory at once. This is why item is not const.
        diffgen::Run run = diffgen::generate(item.seed);
        item.parts = parts_of_run(run);
        features = run.features;
    }
    std::error_code ec;
    // The directory is reused for the worker's next item, so files of the previous one must go
    // first or this item's programs could read them.
    fs::remove_all(dir, ec);
    fs::create_directories(dir + "/work");
    for (const auto& [file, content] : item.parts.files) e2e::write_file(dir + "/work/" + file, content);
    e2e::write_file(dir + "/stdin", item.parts.stdin_text);
    int timeout = o.timeout_ms;
    const e2e::Sink& sink = item.parts.sink;
    e2e::Outcome a = e2e::run_qorn(o.old_qorn, dir, item.parts.args, sink, timeout, output_limit);
    e2e::Outcome b = e2e::run_qorn(o.new_qorn, dir, item.parts.args, sink, timeout, output_limit);
    if (a.timed_out != b.timed_out) {  // a slow moment of a loaded machine, or a real difference
        // Both builds are run again with the longer limit, not just the slow one, so that the two
        // outcomes compared come from equal conditions. If they still disagree, it is reported as
        // a difference in status.
        timeout *= 5;
        a = e2e::run_qorn(o.old_qorn, dir, item.parts.args, sink, timeout, output_limit);
        b = e2e::run_qorn(o.new_qorn, dir, item.parts.args, sink, timeout, output_limit);
    }
    st.output_bytes += a.out.size() + a.err.size();
    if (item.kind == generated) count_generated(st, features, a);
    // The note is printed even when the builds agree: two runs killed by the same signal are no
    // difference, yet worth seeing. The lock is released at the end of this block, before the one
    // below is taken; holding it on would deadlock.
    if (a.timed_out || a.signaled || b.timed_out || b.signaled) {
        std::lock_guard<std::mutex> hold(report_lock);
        std::printf("note %s: old %s, new %s\n", item.name.c_str(), status_text(a).c_str(), status_text(b).c_str());
    }

    std::string what;
    if (a.timed_out && b.timed_out) {
        // Both were cut off at some point of the same output: the shorter
        // text must be where the longer one began.
        ++st.both_timed_out;
        // For example, 5000 bytes against 7000 agree when the first 5000 are equal. Standard error
        // is not compared in this case.
        std::size_t n = std::min(a.out.size(), b.out.size());
        if (a.out.compare(0, n, b.out, 0, n) != 0) what = "stdout (both timed out; the common part differs)";
        else return true;
    } else if (a.timed_out != b.timed_out || a.signaled != b.signaled || a.status != b.status) {
        // The first mismatch in the order status, stdout, stderr names the difference. Both
        // streams are still compared further down, so the report shows each one that differs.
        what = "status";
    } else if (a.out != b.out) {
        what = "stdout";
    } else if (a.err != b.err) {
        what = "stderr";
    } else {
        return true;
    }
    ++st.differences;
    // Held to the end of the function, so that the lines of one report are not mixed with those of
    // another worker.
    std::lock_guard<std::mutex> hold(report_lock);
    write_reproducer(o, item, a, b);
    std::printf("DIFF %s: %s\n", item.name.c_str(), what.c_str());
    std::string args;
    for (const std::string& arg : item.parts.args) args += " " + arg;
    std::printf("    qorn%s\n", args.c_str());
    std::printf("    status: old %s, new %s\n", status_text(a).c_str(), status_text(b).c_str());
    if (a.out != b.out) std::printf("  stdout:\n%s", short_diff(a.out, b.out).c_str());
    if (a.err != b.err) std::printf("  stderr:\n%s", short_diff(a.err, b.err).c_str());
    std::fflush(stdout);
    return false;
}

void print_generated_stats(const Stats& st) {
    if (st.programs == 0) return;
    std::printf("generated programs (by the old build's run): %ld ran to status 0, %ld load errors, "
                "%ld run-time errors while reading input, %ld in BEGIN or END, %ld timed out or killed\n",
                st.clean, st.load_errors, st.input_errors, st.outer_errors, st.killed);
    std::printf("  features: programs built to reach each, of them those that printed that they got there\n"
                "  (where the program marks it), and those that ended with status 0:\n");
    for (int f = 0; f < diffgen::feature_count; ++f) {
        // A count of 0 is shown as "-", because it does not tell a feature that was missed from
        // one whose programs print no marker.
        std::string hits = st.feature_hit[f] ? std::to_string(st.feature_hit[f]) : "-";
        std::printf("    %-30s %7ld %7s %7ld\n", diffgen::feature_name(static_cast<diffgen::Feature>(f)),
                    st.feature_runs[f], hits.c_str(), st.feature_clean[f]);
    }
    std::vector<std::pair<long, std::string>> by_count;
    for (const auto& [msg, n] : st.messages) by_count.emplace_back(n, msg);
    // Sorting through reverse iterators puts the largest count first; equal counts come in
    // descending order of the message.
    std::sort(by_count.rbegin(), by_count.rend());
    std::printf("  diagnostics that ended the runs:\n");
    for (const auto& [n, msg] : by_count) std::printf("    %7ld  %s\n", n, shown(msg, 60).c_str());
}

// Two builds that are one file, or two files of the same bytes, cannot
// differ: a comparison of them proves nothing about a change, which is
// most often a wrong path given by mistake. Said on standard error, before
// the run, which goes on (comparing a build with itself tests the harness).
void warn_if_same_build(const Options& o) {
    std::error_code ec;
    const char* why = nullptr;
    // The error code form keeps a missing file from throwing. With an error the size and byte
    // comparison is skipped and no warning is given. Sizes are compared first, so the contents are
    // read just when they match.
    if (fs::equivalent(o.old_qorn, o.new_qorn, ec)) why = "are the same file";
    else if (!ec && fs::file_size(o.old_qorn, ec) == fs::file_size(o.new_qorn, ec) && !ec &&
             e2e::read_file(o.old_qorn) == e2e::read_file(o.new_qorn))
        why = "have the same bytes";
    if (why == nullptr) return;
    std::fprintf(stderr, "qorn_diff: warning: %s and %s %s: the comparison cannot show a difference\n",
                 o.old_qorn.c_str(), o.new_qorn.c_str(), why);
}

// Status 2 keeps a wrong command line apart from status 1, which reports differences.
[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: qorn_diff OLD_QORN NEW_QORN --root DIR [--programs N] [--seed S] [--jobs J]\n"
                 "                 [--timeout MS] [--corpus DIR]... [--out DIR] [--only e2e,examples,fuzz,generated]\n"
                 "       qorn_diff --write-seeds DIR --root DIR\n"
                 "       qorn_diff --show SEED [--write-run DIR]\n");
    std::exit(2);
}

Options parse_options(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not see it as an option of
        // its own. An option at the very end without its value leads to usage.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--root") o.root = value();
        else if (a == "--programs") o.programs = std::atol(value().c_str());
        else if (a == "--seed") o.seed = std::strtoull(value().c_str(), nullptr, 10);
        else if (a == "--jobs") o.jobs = std::max(1, std::atoi(value().c_str()));
        else if (a == "--timeout") o.timeout_ms = std::max(1, std::atoi(value().c_str()));
        else if (a == "--corpus") o.corpora.push_back(value());
        else if (a == "--out") o.out = value();
        else if (a == "--write-seeds") o.write_seeds = value();
        else if (a == "--show") { o.show = true; o.seed = std::strtoull(value().c_str(), nullptr, 10); }
        else if (a == "--write-run") { o.write_run = value(); }
        else if (a == "--only") {
            // Commas around both the list and the name make the match one of whole words. With
            // "e2e,fuzz" the text searched is ",e2e,fuzz,", which contains ",fuzz," but not
            // ",generated,". Kinds not found are switched off.
            std::string list = "," + value() + ",";
            for (int k = 0; k < kind_count; ++k)
                o.kinds[k] = list.find(std::string(",") + kind_names[k] + ",") != std::string::npos;
        } else if (a.rfind("--", 0) == 0) usage();
        else positional.push_back(a);
    }
    // --show and --write-seeds run no builds, so they do not need the two paths checked below.
    if (o.show || !o.write_seeds.empty()) return o;
    if (positional.size() != 2 || o.root.empty()) usage();
    std::error_code ec;
    // Absolute paths keep working when a build is started from the directory of an item instead of
    // the current one.
    o.old_qorn = fs::absolute(positional[0], ec).string();
    o.new_qorn = fs::absolute(positional[1], ec).string();
    return o;
}

}  // namespace

// Handles the modes that run no builds first, each returning 0 when done. Otherwise it builds the
// whole work list, lets the workers take items from it, merges their counts and returns 1 if there
// was a difference.
int main(int argc, char** argv) {
    Options o = parse_options(argc, argv);
    if (o.show && !o.write_run.empty()) {  // the run's files in a directory, to run by hand
        diffgen::Run run = diffgen::generate(o.seed);
        Item item{generated, o.write_run, parts_of_run(run)};
        Options where = o;
        where.out = ".";
        write_reproducer(where, item, {}, {});
        std::printf("qorn_diff: generated run %llu written to %s (run it with %s/repro.sh QORN)\n",
                    static_cast<unsigned long long>(o.seed), o.write_run.c_str(), o.write_run.c_str());
        return 0;
    }
    if (o.show) {
        diffgen::Run run = diffgen::generate(o.seed);
        std::string args;
        for (const std::string& arg : run.args) args += " " + arg;
        std::printf("args:%s\n", args.c_str());
        for (const auto& [file, content] : run.files)
            std::printf("--- file %s\n%s\n", file.c_str(), shown(content, 100000).c_str());
        std::printf("--- stdin\n%s\n--- features:", shown(run.stdin_text, 100000).c_str());
        for (int f = 0; f < diffgen::feature_count; ++f)
            if (run.features & (1u << f)) std::printf(" [%s]", diffgen::feature_name(static_cast<diffgen::Feature>(f)));
        std::printf("\n");
        return 0;
    }
    if (!o.write_seeds.empty()) {
        // parse_options returns early in this mode without looking at --root, so it is checked
        // here.
        if (o.root.empty()) usage();
        fs::create_directories(o.write_seeds);
        int n = 0;
        for (const std::string& seed : e2e_seeds(o.root)) {
            char name[32];
            // The leading slash joins the name to the directory; the files are numbered from
            // e2e-0001.
            std::snprintf(name, sizeof name, "/e2e-%04d", ++n);
            e2e::write_file(o.write_seeds + name, seed);
        }
        std::printf("qorn_diff: wrote %d seeds to %s\n", n, o.write_seeds.c_str());
        return 0;
    }

    warn_if_same_build(o);
    std::vector<Item> items;
    if (o.kinds[e2e_case]) for (Item& i : e2e_items(o.root)) items.push_back(std::move(i));
    if (o.kinds[example]) for (Item& i : example_items(o.root)) items.push_back(std::move(i));
    if (o.kinds[fuzz_seed]) for (Item& i : fuzz_items(o)) items.push_back(std::move(i));
    if (o.kinds[generated])
        for (long n = 0; n < o.programs; ++n) {
            // The factor keeps the programs of neighbouring --seed values apart as long as there
            // are no more than 1000003 of them. --show takes this computed value, not the number
            // in the name: "gen:1-5" has the seed 1 * 1000003 + 5 = 1000008.
            std::uint64_t seed = o.seed * 1000003u + static_cast<std::uint64_t>(n);
            items.push_back(Item{generated, "gen:" + std::to_string(o.seed) + "-" + std::to_string(n), {}, seed});
        }

    // The runs' directories live in memory where the machine has a tmpfs:
    // each run writes its files and outputs afresh.
    std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm/qorn-diff-XXXXXX" : "/tmp/qorn-diff-XXXXXX";
    // mkdtemp replaces the X characters in the string itself, so tmpl holds the real name
    // afterwards.
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string base = tmpl.c_str();
    // Clears the output directory before the run, so that the reproducers found there afterwards
    // are from this run. Whatever else was kept in it is removed too.
    fs::remove_all(o.out);
    auto started = std::chrono::steady_clock::now();
    std::atomic<std::size_t> next{0};
    // Sized before the threads start and not resized later, so the reference each worker holds to
    // its own element stays valid.
    std::vector<Stats> stats(static_cast<std::size_t>(o.jobs));
    std::vector<std::thread> workers;
    for (int w = 0; w < o.jobs; ++w) {
        workers.emplace_back([&, w] {
            Stats& st = stats[static_cast<std::size_t>(w)];
            const std::string dir = base + "/w" + std::to_string(w);
            // The atomic increment hands each index to one worker, which may therefore change
            // items[i] without a lock. The list itself must not grow or shrink while workers run.
            // A worker stops at its first index past the end.
            for (std::size_t i; (i = next++) < items.size();) {
                ++st.items[items[i].kind];
                compare_item(o, items[i], dir, st);
                if (items[i].kind == generated) items[i].parts = {};  // only needed while it runs
            }
        });
    }
    // The sums below read the workers' counters without a lock, which is sound only after this
    // join.
    for (std::thread& t : workers) t.join();
    std::error_code ec;
    fs::remove_all(base, ec);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    Stats total;
    for (const Stats& st : stats) {
        for (int k = 0; k < kind_count; ++k) total.items[k] += st.items[k];
        total.differences += st.differences;
        total.both_timed_out += st.both_timed_out;
        total.programs += st.programs;
        total.clean += st.clean;
        total.load_errors += st.load_errors;
        total.input_errors += st.input_errors;
        total.outer_errors += st.outer_errors;
        total.killed += st.killed;
        total.output_bytes += st.output_bytes;
        for (int f = 0; f < diffgen::feature_count; ++f) {
            total.feature_runs[f] += st.feature_runs[f];
            total.feature_clean[f] += st.feature_clean[f];
            total.feature_hit[f] += st.feature_hit[f];
        }
        for (const auto& [msg, n] : st.messages) total.messages[msg] += n;
    }
    print_generated_stats(total);
    long cases = 0;
    for (long n : total.items) cases += n;
    std::printf("qorn_diff: %ld cases (e2e %ld, examples %ld, fuzz %ld, generated %ld, seed %llu): "
                "%ld differences, %ld both timed out, %.1f s with %d jobs%s%s\n",
                cases, total.items[e2e_case], total.items[example], total.items[fuzz_seed], total.items[generated],
                static_cast<unsigned long long>(o.seed), total.differences, total.both_timed_out, seconds, o.jobs,
                total.differences ? "; reproducers in " : "", total.differences ? o.out.c_str() : "");
    return total.differences ? 1 : 0;
}
