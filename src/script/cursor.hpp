// Cursor: where a statement reads and what it works on: the run, the handle of the script being
// read (-1 when there is none) and the context. The statements, the token readers and the
// built-ins take it by reference, first; a handler that reopens the script moves `fd` on for
// its caller too. The only context besides the run's is the finish block's copy.
#pragma once

namespace kaplore::run {
class Run;
}

namespace kaplore::script {

struct ScriptContext;
class Tokenizer;
class Reader;

struct Cursor {
    run::Run& run;
    int fd;
    ScriptContext& ctx;

    Tokenizer& tokens() const;
    Reader& reader() const;
};

}  // namespace kaplore::script
