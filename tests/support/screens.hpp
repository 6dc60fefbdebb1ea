// Screens in tests: splitting a headless transcript, cutting a rectangle out of a screen, and
// comparing with a golden screen file.
#pragma once
#include <string>
#include <vector>

namespace kaplore::testing {

// The screens of a transcript ("--- screen N ---" headings), each as its 25 lines.
std::vector<std::string> transcript_screens(const std::string& transcript);
// Rows top..bottom, columns left..right (inclusive) of a screen of UTF-8 lines.
std::string screen_region(const std::string& screen, int top, int left, int bottom, int right);
// Compares `actual` with the golden file at `path`; KAPLORE_UPDATE_GOLDEN=1 rewrites it.
void expect_golden_file(const std::string& path, const std::string& actual);

}  // namespace kaplore::testing
