// The qorn benchmark: generates its inputs from a fixed seed, works out the
// right answer of every workload on its own, times qorn against cat on the
// same file, and prints one table of medians, ratios and peak memory.
//
// Usage: bench QORN WORKDIR [--rounds N] [--timeout SECONDS] [--only a,b,...]
//
// Beside the times, each workload's instructions per record: valgrind's
// callgrind counts the instructions of one run over the first 20,000 lines
// of the workload's input (all of it when shorter) and of one over an
// empty input, and the difference, divided by the lines, leaves out the
// start-up. Instruction counts hold still on a busy machine where times do
// not. Without valgrind on the PATH the column says so.
//
// Every timed run is checked: a run whose output differs from the answer
// computed here, or that ends with a non-zero status, marks its row FAIL.
// The answers come from this file's own reading of the language's rules
// (records end at a newline, fields are runs of non-blank, non-tab
// characters, words are 16 bits), never from qorn itself.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Deterministic inputs

// splitmix64: small, fast, and the same sequence on every machine.
struct Rng {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
};

constexpr std::uint64_t seed = 0x71C0FFEE2024ull;
constexpr std::size_t max_line = 120;

// Letters weighted roughly like English text, so 'e' is common and the char
// loop has something to count.
constexpr std::string_view letters =
    "eeeeeeeeeeeetttttttttaaaaaaaaooooooooiiiiiiinnnnnnnsssssshhhhhhrrrrrr"
    "ddddlllluuucccmmmwwffggyyppbbvkjxqz";

// Words the filter is about (and near misses that must not match).
constexpr std::array<std::string_view, 14> special_words = {
    "abc",  "abbc", "abbbc", "xabcx", "abbbbbbc", "zzabbcq", "ab",
    "ac",   "abd",  "bc",    "acb",   "abab",     "aabbcc",  "cabbage"};

void append_token(Rng& rng, std::string& line) {
    std::uint32_t kind = rng.below(100);
    if (kind < 6) {
        line += special_words[rng.below(special_words.size())];
    } else if (kind < 40) {
        std::uint32_t magnitude = rng.below(6);
        std::uint32_t limit = 10;
        for (std::uint32_t i = 0; i < magnitude; ++i) limit *= 10;
        if (rng.below(20) == 0) line += '-';
        line += std::to_string(rng.below(limit));
    } else {
        std::uint32_t len = 1 + rng.below(9);
        for (std::uint32_t i = 0; i < len; ++i) line += letters[rng.below(letters.size())];
    }
}

// One line of three to nine words and numbers, mostly single blanks between
// them, now and then a doubled blank or a leading or trailing one, so that
// rebuilding the record from its fields has separators to keep.
std::string make_line(Rng& rng) {
    std::string line;
    if (rng.below(100) == 0) line += ' ';
    std::uint32_t count = 3 + rng.below(7);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i > 0) line += rng.below(30) == 0 ? "  " : " ";
        append_token(rng, line);
    }
    if (rng.below(100) == 0) line += ' ';
    if (line.size() > max_line) line.resize(max_line);
    return line;
}

bool write_file(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

bool read_file(const std::string& path, std::string& text) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    text.clear();
    std::array<char, 1 << 16> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) text.append(buf.data(), n);
    std::fclose(f);
    return true;
}

// Lines until `lines` are written or the text reaches `bytes`, whichever
// limit is given (the other is 0).
std::string make_text(std::size_t lines, std::size_t bytes) {
    Rng rng{seed};
    std::string text;
    for (std::size_t i = 0; (lines == 0 || i < lines) && (bytes == 0 || text.size() < bytes); ++i) {
        text += make_line(rng);
        text += '\n';
    }
    return text;
}

// A realistic text of long lines: a service's log, each line a time, a
// host, a program with its process number and a message of up to about
// 120 characters, some of them errors, warnings, addresses, numbers and
// licence notes, so that class-led patterns have something to find.
std::string make_log_line(Rng& rng) {
    static constexpr std::array<std::string_view, 6> hosts = {"mail01", "gate", "db-east-2", "www", "relay7", "backup"};
    static constexpr std::array<std::string_view, 6> programs = {"postfix/smtp", "sshd", "cron", "kernel", "nginx",
                                                                 "dovecot"};
    static constexpr std::array<std::string_view, 12> phrases = {
        "connection from", "error: timeout while reading", "status=sent", "status=deferred (host unreachable)",
        "warning: disk almost full", "Copyright (C) the authors,", "to=<user@example.org>",
        "delay=0.31, delays=0.1/0/0.1/0.1", "session opened for user", "arror in configuration",
        "request GET /index.html", "license terms apply; copyright notice kept"};
    std::string line;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "Jan %2u %02u:%02u:%02u ", 1 + rng.below(28), rng.below(24), rng.below(60),
                  rng.below(60));
    line += stamp;
    line += hosts[rng.below(hosts.size())];
    line += ' ';
    line += programs[rng.below(programs.size())];
    line += '[' + std::to_string(100 + rng.below(99900)) + "]:";
    const std::size_t target = 90 + rng.below(36);
    while (line.size() < target) {
        line += ' ';
        const std::uint32_t kind = rng.below(10);
        if (kind < 4) {
            line += phrases[rng.below(phrases.size())];
        } else if (kind < 6) {
            line += std::to_string(rng.below(1000000));
        } else {
            const std::uint32_t len = 2 + rng.below(8);
            for (std::uint32_t i = 0; i < len; ++i) line += letters[rng.below(letters.size())];
        }
    }
    if (line.size() > max_line) line.resize(max_line);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

std::string make_log_text(std::size_t lines) {
    Rng rng{seed ^ 0x106};
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        text += make_log_line(rng);
        text += '\n';
    }
    return text;
}

std::string make_backtrack_text() {
    std::string text;
    for (int i = 0; i < 200; ++i) text += std::string(100, 'a') + '\n';
    return text;
}

// ---------------------------------------------------------------------------
// Expected answers, from the input's bytes

// The records of a text: everything up to each newline. The inputs above
// never hold a line of more than 128 characters, a carriage return, a
// Ctrl-Z or a NUL, so no record is cut; a text that did is refused.
bool split_records(const std::string& text, std::vector<std::string_view>& records) {
    records.clear();
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch == '\r' || ch == 26 || ch == 0) return false;
        if (ch != '\n') continue;
        if (i - start > 128) return false;
        records.emplace_back(text.data() + start, i - start);
        start = i + 1;
    }
    return start == text.size();
}

std::vector<std::string_view> fields_of(std::string_view rec) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < rec.size()) {
        while (i < rec.size() && (rec[i] == ' ' || rec[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < rec.size() && rec[i] != ' ' && rec[i] != '\t') ++i;
        if (i > start) out.push_back(rec.substr(start, i - start));
    }
    return out;
}

// What %d prints for a total kept in a 16-bit word.
std::string word_line(std::uint64_t total) {
    auto w = static_cast<std::int16_t>(static_cast<std::uint16_t>(total & 0xFFFF));
    return std::to_string(w) + "\n";
}

// /ab+c/ holds when some 'a' is followed by one or more 'b' and then 'c'.
bool has_ab_plus_c(std::string_view rec) {
    for (std::size_t i = 0; i + 2 < rec.size(); ++i) {
        if (rec[i] != 'a' || rec[i + 1] != 'b') continue;
        std::size_t j = i + 1;
        while (j < rec.size() && rec[j] == 'b') ++j;
        if (j < rec.size() && rec[j] == 'c') return true;
    }
    return false;
}

std::string expect_filter(const std::vector<std::string_view>& recs) {
    std::string out;
    for (auto rec : recs)
        if (has_ab_plus_c(rec)) (out += rec) += '\n';
    return out;
}

std::string expect_fields(const std::vector<std::string_view>& recs) {
    std::string out;
    for (auto rec : recs) {
        auto f = fields_of(rec);
        if (f.size() < 2) return "(input has a record with fewer than two fields)";
        out += f[1];
        out += ' ';
        out += f[0];
        out += '\n';
    }
    return out;
}

std::string expect_count(const std::vector<std::string_view>& recs) {
    std::uint64_t total = 0;
    for (auto rec : recs) total += fields_of(rec).size();
    return word_line(total);
}

std::string expect_char_loop(const std::vector<std::string_view>& recs) {
    std::uint64_t total = 0;
    for (auto rec : recs) total += static_cast<std::uint64_t>(std::count(rec.begin(), rec.end(), 'e'));
    return word_line(total);
}

// "%5d %4x %-12s|\n" of NR (16 bits, wrapping), NF and $1; NF is below 16
// here and $1 is never empty, so the C library's conversions give exactly
// what the language's upper-case %x and padding rules give.
std::string expect_formatted(const std::vector<std::string_view>& recs) {
    std::string out;
    std::array<char, 256> buf;
    std::uint64_t nr = 0;
    for (auto rec : recs) {
        ++nr;
        auto f = fields_of(rec);
        if (f.empty()) return "(input has an empty record)";
        auto nr16 = static_cast<std::int16_t>(static_cast<std::uint16_t>(nr & 0xFFFF));
        std::string first(f[0]);
        int n = std::snprintf(buf.data(), buf.size(), "%5d %4X %-12s|\n", nr16,
                              static_cast<unsigned>(f.size()), first.c_str());
        out.append(buf.data(), static_cast<std::size_t>(n));
    }
    return out;
}

// /a*a*a*a*a*a*a*b/: every a* may match nothing, so a record matches exactly
// when it holds a 'b'; n starts at 0 and counts the matching records.
std::string expect_backtrack(const std::vector<std::string_view>& recs) {
    std::uint64_t n = 0;
    for (auto rec : recs)
        if (rec.find('b') != std::string_view::npos) ++n;
    return word_line(n);
}

// Each record upper-cased (only a to z change), a line each.
std::string expect_upcase(const std::vector<std::string_view>& recs) {
    std::string out;
    for (auto rec : recs) {
        for (char c : rec) out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        out += '\n';
    }
    return out;
}

// The records counted by the first character of their first field (a
// 7-bit code here), each count a 16-bit word, listed by code.
std::string expect_table(const std::vector<std::string_view>& recs) {
    std::array<std::uint64_t, 128> h{};
    for (auto rec : recs) {
        auto f = fields_of(rec);
        if (f.empty()) return "(input has an empty record)";
        ++h[static_cast<unsigned char>(f[0][0]) & 127];
    }
    std::string out;
    for (std::size_t i = 0; i < h.size(); ++i) {
        const auto w = static_cast<std::int16_t>(static_cast<std::uint16_t>(h[i] & 0xFFFF));
        if (w != 0) out += std::to_string(i) + " " + std::to_string(w) + "\n";
    }
    return out;
}

// The records that hold "arror" or "error", counted.
std::string expect_arror(const std::vector<std::string_view>& recs) {
    std::uint64_t n = 0;
    for (auto rec : recs)
        if (rec.find("error") != std::string_view::npos || rec.find("arror") != std::string_view::npos) ++n;
    return word_line(n);
}

// The records that hold five digits in a row, counted.
std::string expect_five_digits(const std::vector<std::string_view>& recs) {
    std::uint64_t n = 0;
    for (auto rec : recs) {
        std::size_t run = 0;
        bool found = false;
        for (char c : rec) {
            run = (c >= '0' && c <= '9') ? run + 1 : 0;
            if (run >= 5) found = true;
        }
        if (found) ++n;
    }
    return word_line(n);
}

// ---------------------------------------------------------------------------
// Workloads

enum class Target { ratio, millis, growth, none };

struct Workload {
    const char* name;
    const char* input;  // key into the input table
    const char* actfile;
    std::string (*expect)(const std::vector<std::string_view>&);
    Target target;
    double target_value;  // ratio to cat, or milliseconds
};

constexpr const char* count_act = "{ n = n + NF; } END { printf(\"%d\\n\", n); }\n";

constexpr const char* arror_act = "/[ae]rror/ { n++; } END { printf(\"%d\\n\", n); }\n";

constexpr std::array<Workload, 15> workloads = {{
    {"filter", "main", "/ab+c/ { printf(\"%s\\n\", $0); }\n", expect_filter, Target::ratio, 15},
    {"fields", "main", "{ printf(\"%s %s\\n\", $2, $1); }\n", expect_fields, Target::ratio, 25},
    {"count", "main", count_act, expect_count, Target::ratio, 20},
    {"char loop", "main",
     "{ char *p; p = $0; while (*p) { if (*p == 'e') c++; p++; } } END { printf(\"%d\\n\", c); }\n",
     expect_char_loop, Target::ratio, 300},
    {"formatted", "main", "{ printf(\"%5d %4x %-12s|\\n\", NR, NF, $1); }\n", expect_formatted,
     Target::none, 0},
    {"upcase copy", "main",
     "BEGIN { char b[130]; char *p; char *q; }\n"
     "{ p = $0; q = b; while (*p) { *q = toupper(*p); p++; q++; } *q = 0; printf(\"%s\\n\", b); }\n",
     expect_upcase, Target::none, 0},
    {"count table", "main",
     "BEGIN { int h[128]; i = 0; while (i < 128) { h[i] = 0; i++; } }\n"
     "{ h[*$1 & 127]++; }\n"
     "END { i = 0; while (i < 128) { if (h[i]) printf(\"%d %d\\n\", i, h[i]); i++; } }\n",
     expect_table, Target::none, 0},
    {"class regex", "main", arror_act, expect_arror, Target::none, 0},
    {"class run", "main", "/[0-9][0-9][0-9][0-9][0-9]/ { n++; } END { printf(\"%d\\n\", n); }\n",
     expect_five_digits, Target::none, 0},
    {"log class regex", "log", arror_act, expect_arror, Target::none, 0},
    {"log fields", "log", "{ printf(\"%s %s\\n\", $2, $1); }\n", expect_fields, Target::none, 0},
    {"backtrack", "backtrack", "/a*a*a*a*a*a*a*b/ { n++; } END { printf(\"%d\\n\", n); }\n",
     expect_backtrack, Target::millis, 20},
    {"count 1MB", "1MB", count_act, expect_count, Target::growth, 0},
    {"count 10MB", "10MB", count_act, expect_count, Target::growth, 0},
    {"count 100MB", "100MB", count_act, expect_count, Target::growth, 0},
}};

enum class Text { words, backtrack, log };

struct Input {
    const char* key;
    std::size_t lines;
    std::size_t bytes;
    Text text;
};

constexpr std::size_t mb = 1000 * 1000;
constexpr std::array<Input, 6> inputs = {{
    {"main", 1000000, 0, Text::words},
    {"log", 300000, 0, Text::log},
    {"backtrack", 0, 0, Text::backtrack},
    {"1MB", 0, 1 * mb, Text::words},
    {"10MB", 0, 10 * mb, Text::words},
    {"100MB", 0, 100 * mb, Text::words},
}};

std::string make_input(const Input& in) {
    switch (in.text) {
        case Text::backtrack: return make_backtrack_text();
        case Text::log: return make_log_text(in.lines);
        case Text::words: break;
    }
    return make_text(in.lines, in.bytes);
}

// ---------------------------------------------------------------------------
// Timing one run

struct RunResult {
    double seconds = 0;
    long peak_kb = 0;
    int status = 0;  // exit status, 128 + signal, or -1 for a timeout
};

// The small runner program beside this one (timer.cpp) starts the command
// and measures it; see there why it is a process of its own.
std::string timer_path;
std::string result_path;

RunResult run_timed(const std::vector<std::string>& argv, const std::string& out_path, double timeout) {
    RunResult r;
    r.status = 127;
    std::string limit = std::to_string(timeout);
    std::vector<char*> args = {timer_path.data(), result_path.data(), limit.data(),
                               const_cast<char*>(out_path.c_str())};
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, timer_path.c_str(), nullptr, nullptr, args.data(), environ) != 0) return r;
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) return r;
    FILE* f = std::fopen(result_path.c_str(), "r");
    if (f == nullptr) return r;
    if (std::fscanf(f, "%lf %ld %d", &r.seconds, &r.peak_kb, &r.status) != 3) r.status = 127;
    std::fclose(f);
    return r;
}

// ---------------------------------------------------------------------------
// Instructions per record, counted by callgrind

constexpr std::size_t counted_lines = 20000;

// The full path of a program on the PATH, or empty.
std::string find_on_path(const char* name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Runs argv with stdin, stdout and stderr on /dev/null; its exit status,
// or -1 when it could not be started or did not exit.
int run_quietly(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// The instructions callgrind counted in one run of qorn, or -1.
long long callgrind_count(const std::string& valgrind, const std::string& qorn, const std::string& act,
                          const std::string& input, const std::string& out_file) {
    std::remove(out_file.c_str());
    if (run_quietly({valgrind, "--tool=callgrind", "--callgrind-out-file=" + out_file, qorn, act, input}) != 0) {
        return -1;
    }
    std::string text;
    if (!read_file(out_file, text)) return -1;
    std::remove(out_file.c_str());
    // The profile ends with "totals: N" (older versions say "summary: N").
    for (const char* key : {"\ntotals: ", "\nsummary: "}) {
        const std::size_t at = text.find(key);
        if (at != std::string::npos) return std::atoll(text.c_str() + at + std::strlen(key));
    }
    return -1;
}

// The first `lines` lines of a text, or all of it.
std::string first_lines(const std::string& text, std::size_t lines, std::size_t& taken) {
    std::size_t end = 0;
    taken = 0;
    while (taken < lines && end < text.size()) {
        const std::size_t nl = text.find('\n', end);
        end = nl == std::string::npos ? text.size() : nl + 1;
        ++taken;
    }
    return text.substr(0, end);
}

// ---------------------------------------------------------------------------
// The table

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Row {
    std::vector<double> seconds;
    long peak_kb = 0;
    std::string problem;  // empty when every run gave the right answer
    bool timed_out = false;
};

struct Options {
    std::string qorn;
    std::string workdir;
    int rounds = 5;
    double timeout = 120;
    std::string only;
};

bool selected(const Options& opt, const char* name) {
    if (opt.only.empty()) return true;
    std::string list = "," + opt.only + ",";
    return list.find("," + std::string(name) + ",") != std::string::npos;
}

const Input* find_input(const char* key) {
    for (const auto& in : inputs)
        if (std::strcmp(in.key, key) == 0) return &in;
    return nullptr;
}

std::size_t input_index(const char* key) { return static_cast<std::size_t>(find_input(key) - inputs.data()); }

std::string fixed(double v, int places) {
    std::array<char, 64> buf;
    std::snprintf(buf.data(), buf.size(), "%.*f", places, v);
    return buf.data();
}

// The fastest and the slowest run, to show how steady the machine was.
std::string spread(const std::vector<double>& v) {
    if (v.empty()) return "-";
    auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return fixed(*lo, 4) + "-" + fixed(*hi, 4);
}

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "bench: %s\n", why.c_str());
    std::exit(2);
}

Options parse_options(int argc, char** argv) {
    if (argc < 3) die("usage: bench QORN WORKDIR [--rounds N] [--timeout SECONDS] [--only a,b,...]");
    Options opt;
    opt.qorn = argv[1];
    opt.workdir = argv[2];
    for (int i = 3; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--rounds")
            opt.rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--timeout")
            opt.timeout = std::atof(argv[i + 1]);
        else if (flag == "--only")
            opt.only = argv[i + 1];
        else
            die("unknown option " + flag);
    }
    return opt;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt = parse_options(argc, argv);
    std::string dir = opt.workdir;
    mkdir(dir.c_str(), 0755);
    std::string self = argv[0];
    std::size_t slash = self.rfind('/');
    timer_path = (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/timer";
    result_path = dir + "/result.txt";

    // Inputs that some selected workload needs, generated afresh each run.
    std::array<bool, inputs.size()> needed{};
    for (const auto& w : workloads)
        if (selected(opt, w.name)) needed[input_index(w.input)] = true;
    std::array<std::string, inputs.size()> input_path;
    std::array<std::vector<std::string_view>, inputs.size()> records;
    std::array<std::string, inputs.size()> texts;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        input_path[i] = dir + "/input-" + inputs[i].key + ".txt";
        if (!needed[i]) continue;
        texts[i] = make_input(inputs[i]);
        if (!write_file(input_path[i], texts[i])) die("cannot write " + input_path[i]);
        if (!split_records(texts[i], records[i])) die("generated input breaks the record rules");
        std::fprintf(stderr, "bench: input %s: %zu records, %zu bytes\n", inputs[i].key, records[i].size(),
                     texts[i].size());
    }

    std::array<std::string, workloads.size()> expected;
    std::array<std::string, workloads.size()> act_path;
    std::array<std::string, workloads.size()> stem_path;
    for (std::size_t w = 0; w < workloads.size(); ++w) {
        if (!selected(opt, workloads[w].name)) continue;
        std::string slug = workloads[w].name;
        std::replace(slug.begin(), slug.end(), ' ', '-');
        stem_path[w] = dir + "/" + slug;
        act_path[w] = stem_path[w] + ".act";
        if (!write_file(act_path[w], workloads[w].actfile)) die("cannot write " + act_path[w]);
        expected[w] = workloads[w].expect(records[input_index(workloads[w].input)]);
    }

    const std::string cat = "/bin/cat";
    const std::string out_path = dir + "/output.txt";
    for (std::size_t i = 0; i < inputs.size(); ++i)  // warm the page cache
        if (needed[i]) run_timed({cat, input_path[i]}, "/dev/null", 60);

    std::array<Row, workloads.size()> rows;
    std::array<std::vector<double>, inputs.size()> cat_seconds;
    std::array<long, inputs.size()> cat_peak{};
    std::string actual;
    for (int round = 1; round <= opt.rounds; ++round) {
        for (std::size_t w = 0; w < workloads.size(); ++w) {
            if (!selected(opt, workloads[w].name) || rows[w].timed_out) continue;
            std::size_t in = input_index(workloads[w].input);
            RunResult c = run_timed({cat, input_path[in]}, "/dev/null", 60);
            cat_seconds[in].push_back(c.seconds);
            cat_peak[in] = std::max(cat_peak[in], c.peak_kb);

            RunResult r = run_timed({opt.qorn, act_path[w], input_path[in]}, out_path, opt.timeout);
            Row& row = rows[w];
            row.peak_kb = std::max(row.peak_kb, r.peak_kb);
            if (r.status == -1) {
                row.timed_out = true;
                row.problem = "timeout after " + fixed(opt.timeout, 0) + " s";
            } else {
                row.seconds.push_back(r.seconds);
                if (r.status != 0) {
                    row.problem = "exit status " + std::to_string(r.status);
                } else if (!read_file(out_path, actual) || actual != expected[w]) {
                    if (row.problem.empty()) {
                        row.problem = "wrong output (" + std::to_string(actual.size()) + " bytes, expected " +
                                      std::to_string(expected[w].size()) + ")";
                        // Kept for a diff: the first wrong output and the answer.
                        write_file(stem_path[w] + ".expected", expected[w]);
                        write_file(stem_path[w] + ".actual", actual);
                    }
                }
            }
            std::fprintf(stderr, "bench: round %d %-12s cat %.4f s  qorn %.4f s  %s\n", round, workloads[w].name,
                         c.seconds, r.seconds, r.status == 0 ? "" : "(failed)");
        }
    }

    // Per-MB cost and peak memory of the growth rows, to judge linearity.
    double growth_base_spm = 0;
    long growth_base_kb = 0;

    // Instructions per record: one count per actfile and counted text, so
    // the growth rows, whose first lines are the main input's, share one.
    const std::string valgrind = find_on_path("valgrind");
    std::array<std::string, workloads.size()> per_record;
    std::map<std::string, std::string> counted;
    const std::string empty_path = dir + "/empty.txt";
    if (!valgrind.empty() && !write_file(empty_path, "")) die("cannot write " + empty_path);
    for (std::size_t w = 0; w < workloads.size(); ++w) {
        if (!selected(opt, workloads[w].name)) continue;
        if (valgrind.empty()) {
            per_record[w] = "no valgrind";
            continue;
        }
        std::size_t lines = 0;
        const std::string text = first_lines(texts[input_index(workloads[w].input)], counted_lines, lines);
        const std::string key = std::string(workloads[w].actfile) + '\0' + text;
        if (const auto known = counted.find(key); known != counted.end()) {
            per_record[w] = known->second;
            continue;
        }
        const std::string counted_path = dir + "/counted.txt";
        if (!write_file(counted_path, text)) die("cannot write " + counted_path);
        const std::string out_file = dir + "/callgrind.out";
        const long long full = callgrind_count(valgrind, opt.qorn, act_path[w], counted_path, out_file);
        const long long start = callgrind_count(valgrind, opt.qorn, act_path[w], empty_path, out_file);
        std::string figure = "failed";
        if (full >= 0 && start >= 0 && lines > 0) {
            figure = std::to_string((full - start) / static_cast<long long>(lines));
        }
        std::fprintf(stderr, "bench: callgrind %-12s %zu lines: %s instructions per record\n", workloads[w].name, lines,
                     figure.c_str());
        per_record[w] = counted[key] = figure;
    }

    std::printf("| workload | input | MB | median s | min-max s | MB/s | x cat | peak RSS KB | Ir/record | target | result |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---|---|\n");
    for (std::size_t w = 0; w < workloads.size(); ++w) {
        const Workload& wl = workloads[w];
        if (!selected(opt, wl.name)) continue;
        std::size_t in = input_index(wl.input);
        double size_mb = static_cast<double>(texts[in].size()) / mb;
        const Row& row = rows[w];
        double med = median(row.seconds);
        double cat_med = median(cat_seconds[in]);
        double ratio = cat_med > 0 ? med / cat_med : 0;
        double spm = size_mb > 0 ? med / size_mb : 0;

        std::string target;
        bool met = false;
        switch (wl.target) {
            case Target::ratio:
                target = "<= " + fixed(wl.target_value, 0) + "x cat";
                met = ratio <= wl.target_value;
                break;
            case Target::millis:
                target = "<= " + fixed(wl.target_value, 0) + " ms";
                met = med * 1000 <= wl.target_value;
                break;
            case Target::growth:
                // Linear: cost per MB no more than 1.25 times the smaller
                // input's; flat: peak memory within 1 MB of the 1 MB run's.
                if (growth_base_spm == 0) {
                    target = "baseline";
                    met = true;
                    growth_base_kb = row.peak_kb;
                } else {
                    target = "s/MB <= 1.25x prev, RSS +<= 1 MB";
                    met = spm <= 1.25 * growth_base_spm && row.peak_kb <= growth_base_kb + 1024;
                }
                growth_base_spm = spm;
                break;
            case Target::none:
                target = "-";
                met = true;
                break;
        }
        std::string result;
        if (!row.problem.empty())
            result = "FAIL: " + row.problem;
        else
            result = wl.target == Target::none ? "-" : (met ? "met" : "missed");
        std::string med_text = row.seconds.empty() ? "-" : fixed(med, 4);
        std::string spread_text = row.seconds.empty() ? "-" : spread(row.seconds);
        std::string rate_text = row.seconds.empty() || med <= 0 ? "-" : fixed(size_mb / med, 1);
        std::string ratio_text = row.seconds.empty() ? "-" : fixed(ratio, 1);
        std::printf("| %s | %s | %.1f | %s | %s | %s | %s | %ld | %s | %s | %s |\n", wl.name, wl.input, size_mb,
                    med_text.c_str(), spread_text.c_str(), rate_text.c_str(), ratio_text.c_str(), row.peak_kb,
                    per_record[w].c_str(), target.c_str(), result.c_str());
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!needed[i]) continue;
        double size_mb = static_cast<double>(texts[i].size()) / mb;
        double cat_med = median(cat_seconds[i]);
        std::printf("| cat | %s | %.1f | %s | %s | %s | 1.0 | %ld | - | - | - |\n", inputs[i].key, size_mb,
                    fixed(cat_med, 4).c_str(), spread(cat_seconds[i]).c_str(), cat_med > 0 ? fixed(size_mb / cat_med, 1).c_str() : "-",
                    cat_peak[i]);
    }
    return 0;
}
