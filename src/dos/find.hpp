// Find first / find next: each search keeps its matches until it is exhausted.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dos/machine.hpp"

namespace kaplore::dos {

// True when `name` matches the DOS pattern, compared as the 11-character FCB forms
// ("*.*" matches every name, "*" only names without an extension).
bool dos_wildcard_match(std::string_view pattern, std::string_view name);

class Searches {
public:
    static constexpr std::size_t max_searches = 64;  // DOS never closes a search: keep the newest
    int start(std::vector<FindData> matches);
    // The next match of a search, false when there is none (the search is then forgotten).
    bool next(int id, FindData& found);

private:
    struct Search {
        std::vector<FindData> matches;
        std::size_t next = 0;
    };
    std::map<int, Search> searches_;
    int next_id_ = 1;
};

}  // namespace kaplore::dos
