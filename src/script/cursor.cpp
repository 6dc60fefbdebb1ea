#include "script/cursor.hpp"

#include "run/run.hpp"
#include "script/reader.hpp"
#include "script/tokenizer.hpp"

namespace kaplore::script {

Tokenizer& Cursor::tokens() const { return *run.tokens; }
Reader& Cursor::reader() const { return *run.reader; }

}  // namespace kaplore::script
