// Running a short script after a minimal project block, with a few variables declared.
#pragma once
#include <string>

#include "support/script_run.hpp"

namespace kaplore::testing {

inline std::string with_project(const std::string& body) {
    return "@DEFINEPROJECT\n@NAME = \"Demo\"\n@VERSION = \"1.0\"\n@OUTDRIVE = C\n@SUBDIR = \"APP\"\n@ENDPROJECT\n"
           "@DEFINEVARS\n@QSTRING @TXT\n@INTEGER @NUM\n@BYTE @BY\n@ENDVARS\n" +
           body + "\n";
}

}  // namespace kaplore::testing
