/*
 * Breaks a ';'-separated value into its directories. split_path_node takes segments off the front
 * of the caller's view, path_nodes repeats that until none is left, and build_node_list copies the
 * result into a newly allocated record. skip_separators stands apart and only measures the
 * separators at the front of a text.
 */
#include "sysfiles/nodes.hpp"

#include "mem/allocator.hpp"
#include "mem/dos_sizes.hpp"
#include "run/run.hpp"
#include "script/directives.hpp"
#include "ui/charclass.hpp"

namespace kaplore::sysfiles {

namespace {

// The cast keeps characters above 127 from turning negative where char is signed.
bool is_name_char(char c) { return ui::is_filename_char(uint8_t(c)); }

// The run of file name characters that a segment's node is, after skipping the others.
std::string_view node_of_segment(std::string_view segment) {
    std::size_t start = 0;
    while (start < segment.size() && !is_name_char(segment[start])) ++start;
    std::size_t end = start;
    while (end < segment.size() && is_name_char(segment[end])) ++end;
    // Empty when the segment holds no file name character, which split_path_node takes as a
    // segment to pass over.
    return segment.substr(start, end - start);
}

}  // namespace

// On false, node keeps its former content and rest is empty.
bool split_path_node(std::string_view& rest, std::string& node) {
    while (!rest.empty()) {
        std::size_t cut = rest.find(';');
        std::string_view segment = rest.substr(0, cut);
        // From "C:\A;;D:\B" the first call leaves ";D:\B"; the second passes the empty segment,
        // finds D:\B and leaves nothing.
        rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
        std::string_view found = node_of_segment(segment);
        if (!found.empty()) {
            node.assign(found);
            return true;
        }
    }
    return false;
}

std::vector<std::string> path_nodes(std::string_view text) {
    std::vector<std::string> nodes;
    std::string node;
    while (split_path_node(text, node)) nodes.push_back(node);
    return nodes;
}

// A null text counts as empty and gives a record without values.
mem::Owned<script::SetDirective> build_node_list(run::Run& run, const char* text) {
    mem::Allocator& mem = *run.mem;
    mem::Owned<script::SetDirective> holder = mem::make_owned<script::SetDirective>(
        mem, mem::dos_size::set_directive, "build_node_list: Allocating new variable for an @Set... command");
    for (const std::string& node : path_nodes(text ? text : "")) {
        const char* tag = holder->first ? "build_node_list: Allocating another new node for an @Set... command"
                                        : "build_node_list: Allocating new node for an @Set... command";
        holder->append_value(mem, mem::OwnedText::copy(mem, node), tag);
    }
    return holder;
}

// At most text.size(), so callers can pass the result straight to substr.
std::size_t skip_separators(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && (text[n] == ' ' || text[n] == '\t' || text[n] == '=' || text[n] == ';')) ++n;
    return n;
}

}  // namespace kaplore::sysfiles
