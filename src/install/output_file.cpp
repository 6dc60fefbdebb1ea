/*
 * Carries the state of one output from flush to flush. Staged, replaced and append state is looked
 * up by exact path text, so what was recorded for another target does not answer.
 */
#include "install/output_file.hpp"

namespace kaplore::install {

int OutputFile::take_handle() {
    int fd = handle_;
    handle_ = -1;
    return fd;
}

void OutputFile::stage(std::unique_ptr<StagedOutput> staged, const std::string& target) {
    staged_ = std::move(staged);
    staged_target_ = target;
}

StagedOutput* OutputFile::staged_for(const std::string& target) const {
    return staged_ && staged_target_ == target ? staged_.get() : nullptr;
}

std::unique_ptr<StagedOutput> OutputFile::take_staged(const std::string& target) {
    return staged_for(target) ? std::move(staged_) : nullptr;
}

void OutputFile::new_target() {
    replaced_.clear();
    deleted_.clear();
}

// The mark is cleared whatever the answer, so asking about another target uses it up as well.
bool OutputFile::take_replaced(const std::string& target) {
    bool replaced = replaced_ == target;
    replaced_.clear();
    return replaced;
}

const AppendStart* OutputFile::append_to(const std::string& path) const {
    return append_.path == path ? &append_ : nullptr;
}

}  // namespace kaplore::install
