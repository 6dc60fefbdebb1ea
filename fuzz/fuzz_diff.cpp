// The unified diff of the plan listings: the input is two texts and a context width. The diff
// is applied back to the first text, hunk by hunk, and must give the second; every hunk's
// header must count the lines it holds.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.hpp"
#include "host/unified_diff.hpp"

namespace {

using namespace kaplore;

// Aborting is what makes the fuzzer keep the input as a crash.
[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "fuzz_diff: %s\n", why);
    std::abort();
}

// Returns the lines without their line feeds. After the last one, start must equal the text's
// size; anything left over is an unterminated line.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start != text.size()) fail("the diff does not end with a line feed");
    return lines;
}

// "-12,3" or "+7": the first line (from 1) and the count.
void parse_range(const std::string& text, std::size_t& first, std::size_t& count) {
    auto comma = text.find(',');
    // Skips the sign, then reads up to the comma: "-12,3" gives 12 and 3. Without a comma the
    // count is 1, so "+7" gives 7 and 1.
    first = std::stoul(text.substr(1, comma == std::string::npos ? std::string::npos : comma - 1));
    count = comma == std::string::npos ? 1 : std::stoul(text.substr(comma + 1));
}

// Rebuilds the new text from the old one and the hunks, failing at the first inconsistency. Lines
// between hunks are copied from the old text, and taken only moves forward.
std::vector<std::string> patched(const std::vector<std::string>& before, const std::vector<std::string>& diff) {
    if (diff.size() < 3 || diff[0].rfind("--- ", 0) != 0 || diff[1].rfind("+++ ", 0) != 0) fail("no headers");
    std::vector<std::string> out;
    std::size_t taken = 0;  // lines of `before` used so far
    for (std::size_t at = 2; at < diff.size();) {
        const std::string& header = diff[at++];
        // The shortest header passing the size test is "@@ - @@", 7 characters, so the opening and
        // closing marks cannot overlap.
        if (header.rfind("@@ -", 0) != 0 || header.size() < 7 || header.compare(header.size() - 3, 3, " @@") != 0)
            fail("a hunk without its header");
        auto space = header.find(' ', 4);
        std::size_t first_a, count_a, first_b, count_b;
        // In "@@ -12,3 +12,4 @@" the space found is at 8, so the ranges cut out are "-12,3" and
        // "+12,4".
        parse_range(header.substr(3, space - 3), first_a, count_a);
        parse_range(header.substr(space + 1, header.size() - 3 - space - 1), first_b, count_b);
        std::size_t start = count_a == 0 ? first_a : first_a - 1;  // lines of `before` ahead of the hunk
        if (start < taken || start > before.size()) fail("a hunk out of order");
        out.insert(out.end(), before.begin() + long(taken), before.begin() + long(start));
        taken = start;
        // Checked once the untouched lines are in, when the size of out is the hunk's position in
        // the new text.
        if ((count_b == 0 ? first_b : first_b - 1) != out.size()) fail("a hunk starts elsewhere in the new text");
        std::size_t seen_a = 0, seen_b = 0;
        // A text line that itself begins with "@@ " carries a kind character in front, so it does
        // not end the hunk early.
        while (at < diff.size() && diff[at].rfind("@@ ", 0) != 0) {
            const std::string& line = diff[at++];
            if (line.empty()) fail("an empty diff line");
            std::string text = line.substr(1);
            // A context line passes both this test and the one for '+', so it counts on both
            // sides.
            if (line[0] == ' ' || line[0] == '-') {
                if (taken >= before.size() || before[taken] != text) fail("a hunk line the old text does not hold");
                ++taken, ++seen_a;
            }
            if (line[0] == ' ' || line[0] == '+') out.push_back(text), ++seen_b;
            if (line[0] != ' ' && line[0] != '-' && line[0] != '+') fail("a line of no kind");
        }
        if (seen_a != count_a || seen_b != count_b) fail("a hunk header miscounts its lines");
    }
    // What follows the last hunk is unchanged and copied as it stands.
    out.insert(out.end(), before.begin() + long(taken), before.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // Widths 0 to 5. Width 0 matters because a pure insertion then has an old range of count 0.
    int context = data[0] % 6;
    auto [before, after] = fuzz::split_at({reinterpret_cast<const char*>(data + 1), size - 1}, '\0');
    std::string a(before), b(after);
    std::string diff = host::unified_diff(a, b, "A:\\OLD", "C:\\NEW", context);
    auto lines_a = host::text_lines(a), lines_b = host::text_lines(b);
    if (diff.empty()) {
        // An empty diff is right only when both texts split into the same lines.
        if (lines_a != lines_b) fail("no diff for texts that differ");
        return 0;
    }
    if (patched(lines_a, split_lines(diff)) != lines_b) fail("the diff applied to the old text is not the new one");
    return 0;
}
