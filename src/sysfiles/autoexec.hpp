// Pieces of the AUTOEXEC.BAT editor: one merge over the old file, line by line.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "sysfiles/system_file.hpp"

namespace kaplore::run {
class Run;
}
namespace kaplore::script {
struct AutoexecDirectives;
}

namespace kaplore::sysfiles {

// Where a line's command starts: after leading blanks and one optional '@' with its blanks.
struct Statement {
    std::size_t start = 0;
    bool at_sign = false;
};
Statement statement_of(std::string_view line);

// The position of the PATH word when the (upper-case) line is the PATH statement ("PATH ...",
// "PATH=...", "SET PATH=..."), else npos. A PATH preceded by anything but a blank or tab, or
// followed by anything but a separator, is no PATH statement.
std::size_t path_statement_word(std::string_view upper, std::size_t statement);

// Whether the directory `node` already stands in the PATH line `line` as a whole entry
// (letter case ignored).
bool path_node_present(std::string_view line, std::string_view node);

// A SET line taken apart: "SET name=value" with its own spelling.
struct SetLine {
    std::string set_word;
    std::string name;
    std::string value;
};
bool parse_set_line(std::string_view line, const Statement& statement, SetLine& out);

// The state of one merge.
struct AutoexecMerge {
    AutoexecMerge(run::Run& run_, script::AutoexecDirectives& record_) : run(run_), record(record_) {}

    run::Run& run;
    script::AutoexecDirectives& record;
    SystemFile file;
    bool path_seen = false;

    bool reports() const;
    // The SET directives applied to a SET line; false when none matched it.
    bool merge_set_line(const std::string& line, const Statement& statement);
    // Appends the SET lines for the variables the file did not set.
    void add_missing_sets();
};

}  // namespace kaplore::sysfiles
