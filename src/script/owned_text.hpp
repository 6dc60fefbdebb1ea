// The language core's texts are the allocator's owned texts (mem/owned_text.hpp): the readers
// hand them out, the records below the core hold them.
#pragma once
#include "mem/owned_text.hpp"

namespace kaplore::script {

using OwnedText = mem::OwnedText;

}  // namespace kaplore::script
