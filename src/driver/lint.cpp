// --lint: the findings of the loader and of the interpreter's check, and
// the rules that select records but run nothing, each written at its
// place in the actfile the way compilers write theirs.
#include <algorithm>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "format.h"
#include "interp.h"
#include "lint.h"
#include "loader.h"

namespace qorn {
namespace {

// A final pattern with nothing after it is a Rule without an action.
void find_rules_without_action(std::vector<Finding>& out) {
    addr r = first_rule;
    for (std::size_t n = 0; r != null_addr && n < stored_forms().size(); ++n) {
        const auto start = static_cast<addr>(get_word(static_cast<addr>(r + rule::start_pattern)));
        const auto action = static_cast<addr>(get_word(static_cast<addr>(r + rule::action)));
        if (action == null_addr && start != null_addr) {
            Finding& f = out.emplace_back();
            f.at = token_position(start);
            f.text = "pattern without an action: it selects records, but nothing runs for them";
        }
        r = static_cast<addr>(get_word(static_cast<addr>(r + rule::next)));
    }
}

bool earlier(const Finding& a, const Finding& b) {
    if (a.at.line != b.at.line) return a.at.line < b.at.line;
    return a.at.column < b.at.column;
}

bool same(const Finding& a, const Finding& b) {
    return a.at.line == b.at.line && a.at.column == b.at.column && a.text == b.text;
}

// The source line, then a caret under the column; the caret line keeps the
// line's tabs, so that the caret stands under its character however tabs
// are shown.
void append_finding(std::string& out, const char* name, const Finding& f) {
    out += std::string(name) + ":" + std::to_string(f.at.line) + ":" + std::to_string(f.at.column) +
           ": warning: " + f.text + "\n";
    const std::string_view line = source_line(f.at.line);
    out += std::string(line) + "\n";
    for (std::size_t i = 0; i + 1 < f.at.column; ++i) out += i < line.size() && line[i] == '\t' ? '\t' : ' ';
    out += "^\n";
}

}  // namespace

void lint_loaded_actfile(const char* name) {
    std::vector<Finding> findings = load_findings();
    find_rules_without_action(findings);
    check_forms(stored_forms(), findings);
    std::stable_sort(findings.begin(), findings.end(), earlier);
    findings.erase(std::unique(findings.begin(), findings.end(), same), findings.end());
    std::string text;
    for (const Finding& f : findings) append_finding(text, name, f);
    write_stream(Stream::err, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    end_program(findings.empty() ? 0 : 1);
}

}  // namespace qorn
