// The script reader, tokenizer and interpreter: the input is a script, then (after a NUL byte)
// the keys typed at the installer's waits.
#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    auto [script, keys] = kaplore::fuzz::split_at({reinterpret_cast<const char*>(data), size}, '\0');
    kaplore::fuzz::Installation run;
    run.a_files["KAPLORE.DAT"] = std::string(script);
    run.keys = std::string(keys);
    kaplore::fuzz::run_installer(run);
    return 0;
}
