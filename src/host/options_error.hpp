// A bad host option or machine profile: one line, naming the option or key.
#pragma once
#include <stdexcept>

namespace kaplore::host {

struct OptionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace kaplore::host
