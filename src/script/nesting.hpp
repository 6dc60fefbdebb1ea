// Bounds how deeply a script may nest expressions and built-in calls, so that a hostile or
// broken script ends with a syntax error instead of overflowing the host stack.
#pragma once

namespace kaplore::run {
class Run;
}

namespace kaplore::script {

// Far beyond any real script; low enough that the host stack holds it even under sanitizers.
constexpr int max_nesting = 500;

// One level of nesting for as long as it lives; past max_nesting the run ends with
// "Expression nested too deeply". Without a tokenizer (bare unit tests) it counts nothing.
class NestingGuard {
public:
    explicit NestingGuard(run::Run& run);
    ~NestingGuard();
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    int* depth_ = nullptr;
};

}  // namespace kaplore::script
