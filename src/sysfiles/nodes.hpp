// PATH-like value lists: texts of directories separated by ';', as in PATH= and SET LIB=.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mem/record.hpp"

namespace kaplore::run {
class Run;
}
namespace kaplore::script {
struct SetDirective;
}

namespace kaplore::sysfiles {

// Cuts the next node out of `rest`, which moves behind the ';' that ended it. Characters that
// are not file name characters are skipped before a node, and the first one after it ends the
// node ("C:\MY DIR" gives "C:\MY"). Empty segments are passed over. False when none is left.
bool split_path_node(std::string_view& rest, std::string& node);

// Every node of `text`, in order.
std::vector<std::string> path_nodes(std::string_view text);

// A tracked holder record (kind 0) whose value list holds the nodes of `text`.
mem::Owned<script::SetDirective> build_node_list(run::Run& run, const char* text);

// Number of leading characters that are blanks, tabs, '=' or ';'.
std::size_t skip_separators(std::string_view text);

}  // namespace kaplore::sysfiles
