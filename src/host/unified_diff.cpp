#include "host/unified_diff.hpp"

#include <algorithm>
#include <cstdint>

namespace kaplore::host {

namespace {

enum class Op : uint8_t { same, removed, added };

struct Step {
    Op op;
    std::size_t line;  // in the text before (same, removed) or after (added)
};

// The edit script of a longest common subsequence. Texts too large for the table become
// one removal and one addition, still a correct diff.
std::vector<Step> edit_script(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<Step> steps;
    std::size_t start = 0, end_a = a.size(), end_b = b.size();
    while (start < end_a && start < end_b && a[start] == b[start]) steps.push_back({Op::same, start++});
    std::vector<Step> tail;
    while (end_a > start && end_b > start && a[end_a - 1] == b[end_b - 1]) tail.push_back({Op::same, --end_a}), --end_b;
    std::size_t n = end_a - start, m = end_b - start;
    constexpr std::size_t table_limit = 16u << 20;
    if (n * m > table_limit) {
        for (std::size_t i = start; i < end_a; ++i) steps.push_back({Op::removed, i});
        for (std::size_t j = start; j < end_b; ++j) steps.push_back({Op::added, j});
    } else {
        // longest[i][j]: the common length of a[start+i..] and b[start+j..].
        std::vector<uint32_t> longest((n + 1) * (m + 1), 0);
        auto at = [&](std::size_t i, std::size_t j) -> uint32_t& { return longest[i * (m + 1) + j]; };
        for (std::size_t i = n; i-- > 0;)
            for (std::size_t j = m; j-- > 0;)
                at(i, j) = a[start + i] == b[start + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        std::size_t i = 0, j = 0;
        while (i < n || j < m) {
            if (i < n && j < m && a[start + i] == b[start + j])
                steps.push_back({Op::same, start + i}), ++i, ++j;
            else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1)))
                steps.push_back({Op::removed, start + i++});
            else
                steps.push_back({Op::added, start + j++});
        }
    }
    steps.insert(steps.end(), tail.rbegin(), tail.rend());
    return steps;
}

std::string range(std::size_t first, std::size_t count) {
    // diff -u names an empty range by the line before it.
    std::string text = std::to_string(count == 0 ? first : first + 1);
    if (count != 1) text += "," + std::to_string(count);
    return text;
}

}  // namespace

std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string unified_diff(const std::string& before, const std::string& after, const std::string& before_name,
                         const std::string& after_name, int context) {
    auto a = text_lines(before), b = text_lines(after);
    auto steps = edit_script(a, b);
    std::string out;
    std::size_t k = 0;
    while (k < steps.size()) {
        if (steps[k].op == Op::same) {
            ++k;
            continue;
        }
        // A hunk: from `context` lines before this change to `context` lines after the last
        // change that lies within 2 * context lines of the one before it.
        std::size_t first = k >= std::size_t(context) ? k - std::size_t(context) : 0;
        std::size_t last = k;
        for (std::size_t scan = k; scan < steps.size(); ++scan) {
            if (steps[scan].op != Op::same) last = scan;
            if (scan - last > std::size_t(2 * context)) break;
        }
        std::size_t end = std::min(steps.size(), last + 1 + std::size_t(context));
        // Where the hunk starts in each text: the lines of each kind before it.
        std::size_t line_a = 0, line_b = 0;
        for (std::size_t s = 0; s < first; ++s) {
            if (steps[s].op != Op::added) ++line_a;
            if (steps[s].op != Op::removed) ++line_b;
        }
        std::size_t count_a = 0, count_b = 0;
        std::string body;
        for (std::size_t s = first; s < end; ++s) {
            const auto& step = steps[s];
            if (step.op == Op::same) body += " " + a[step.line] + "\n", ++count_a, ++count_b;
            if (step.op == Op::removed) body += "-" + a[step.line] + "\n", ++count_a;
            if (step.op == Op::added) body += "+" + b[step.line] + "\n", ++count_b;
        }
        out += "@@ -" + range(line_a, count_a) + " +" + range(line_b, count_b) + " @@\n" + body;
        k = end;
    }
    if (out.empty()) return out;
    return "--- " + before_name + "\n+++ " + after_name + "\n" + out;
}

}  // namespace kaplore::host
