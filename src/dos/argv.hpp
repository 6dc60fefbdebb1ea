// The argument and environment vectors a spawned host process takes: pointers into the texts,
// ended by a null.
#pragma once
#include <string>
#include <vector>

namespace kaplore::dos {

inline std::vector<char*> null_terminated(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace kaplore::dos
