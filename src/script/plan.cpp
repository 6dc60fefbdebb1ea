#include "script/plan.hpp"

#include "mem/allocator.hpp"
#include "run/run.hpp"

namespace kaplore::script {

void release_out_name(run::Run& run, FileEntry& e) {
    if (e.out_name && e.out_name != e.name) run.mem->s_free(&e.out_name);
    e.out_name = nullptr;
}

void free_entry(run::Run& run, FileEntry*& e) {
    if (!e) return;
    release_out_name(run, *e);
    if (e->name) run.mem->s_free(&e->name);
    run.mem->s_free(&e);
}

}  // namespace kaplore::script
