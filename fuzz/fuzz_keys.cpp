// The headless key grammar: any text is refused with KeyScriptError or parsed, both as a key
// script and as a key file.
#include <string>

#include "host/headless.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    for (bool file : {false, true}) {
        try {
            auto keys = file ? kaplore::host::parse_key_file(text) : kaplore::host::parse_keys(text);
            (void)keys;
        } catch (const kaplore::host::KeyScriptError&) {
        }
    }
    return 0;
}
