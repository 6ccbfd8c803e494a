// The program generator of the differential harness: from a seed it makes
// one whole qorn run (actfile, input files, standard input, arguments) that
// leans on the places where a faster interpreter, record store or matcher
// could part from the plain one: programs that write into their own token
// forms, into the symbol table, the record buffer, the separator buffers and
// the heap, keep pointers into field blocks across records, reshape
// variables while running, change FS and RS mid-file, and end in run-time
// errors. The same seed always gives the same run.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace diffgen {

// Features a generated run was built to reach; the harness counts them.
enum Feature : std::uint8_t {
    form_store,      // writes into the bytes of a token form
    regex_store,     // writes into a compiled pattern inside a form
    rule_store,      // writes into a Rule of the rule list
    symtab_store,    // writes into a Variable of the symbol table
    record_store,    // writes into the record buffer
    fsrs_store,      // writes into the FS or RS buffer through a pointer
    heap_store,      // writes at heap addresses beyond a block
    field_ptr_kept,  // keeps a pointer into a field block across records
    decl_in_action,  // declarations inside a rule's action
    redeclared,      // one name declared with several shapes
    deep_pointer,    // pointers of depth two and more
    uses_getline,
    uses_nextfile,
    fs_change,       // FS changed in a rule, mid-file
    rs_change,       // RS changed in a rule, mid-file
    range_rule,
    regex_pattern,   // a regular expression as (part of) a pattern
    uses_match,
    float_printf,    // printf with %e, %f or %g
    error_begin,     // a run-time error planted in BEGIN
    error_rule,      // a run-time error planted in a rule
    error_end,       // a run-time error planted in END
    load_error,      // an error planted for the loader to find
    debug_one,       // -d before the actfile
    debug_two,       // -d -d before the actfile
    debug_between,   // -d between input files
    several_files,   // two or more input files
    reads_stdin,     // standard input as an input source
    constant_fields, // a program that reads fields only as $0 and $1, $2... with constants
    running_store,   // writes into the action being run, ahead of the token being run
    other_form_store, // writes into another rule's pattern or action, or a pattern between uses
    buffer_stores,   // a program that stores only into its arrays and buffers
    feature_count
};

const char* feature_name(Feature f);

struct Run {
    std::vector<std::string> args;                           // after the command name
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::string stdin_text;
    std::uint32_t features = 0;  // bit f set for each Feature f
    static_assert(feature_count <= 32);
};

Run generate(std::uint64_t seed);

}  // namespace diffgen
