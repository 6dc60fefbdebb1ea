/*
 * Counts one level in the tokenizer's shared depth and takes it back on destruction; the limit is
 * tested first, so a refused level is not counted.
 */
#include "script/nesting.hpp"

#include "run/run.hpp"
#include "script/errors.hpp"
#include "script/tokenizer.hpp"

namespace kaplore::script {

NestingGuard::NestingGuard(run::Run& run) {
    if (!run.tokens) return;
    int& depth = run.tokens->nesting_depth;
    if (depth >= max_nesting) syntax_error(run, "%s", "Expression nested too deeply");
    depth_ = &depth;
    ++depth;
}

NestingGuard::~NestingGuard() {
    if (depth_) --*depth_;
}

}  // namespace kaplore::script
