// Labels, @GOTO and @CHAIN.
#include <string>

#include "dos/machine.hpp"
#include "files/wrappers.hpp"
#include "run/run.hpp"
#include "script/context.hpp"
#include "script/drives.hpp"
#include "script/errors.hpp"
#include "script/interpreter.hpp"
#include "script/reader.hpp"
#include "script/tokenizer.hpp"
#include "script/variables.hpp"

namespace kaplore::script {

namespace {

// One table serves both directions: block_opener searches it by end keyword, is_block_opener by
// opener. Each token appears in a single row, so the first match is the right one.
struct BlockPair {
    Token opener, end;
};

constexpr BlockPair block_pairs[] = {
    {tok::definedisk, tok::enddisk},      {tok::defineproject, tok::endproject}, {tok::getgroups, tok::endgroups},
    {tok::getoutdrive, tok::endoutdrive}, {tok::getsubdir, tok::endsubdir},      {tok::finish, tok::endfinish},
    {tok::getoption, tok::endoption},     {tok::setautoexec, tok::endautoexec},  {tok::setconfig, tok::endconfig},
    {tok::display, tok::enddisplay},      {tok::definevars, tok::endvars},       {tok::getstring, tok::endstring},
    {tok::getinteger, tok::endinteger},   {tok::beginpatch, tok::endpatch},      {tok::simulate, tok::endsimulate},
};

// The prefix keeps labels apart from variables in the table they share, and upper-casing makes
// them case-blind: "start" and "Start" both become "LABEL_START".
std::string label_key(const char* name) {
    std::string key = "LABEL_";
    for (const char* p = name; *p; ++p) key += char(to_upper((unsigned char)*p));
    return key;
}

// Reads on without executing until the label is defined; the labels passed are recorded.
void scan_for_label(Cursor& at, const std::string& key, const std::string& name) {
    Interpreter& interp = *at.run.interp;
    for (;;) {
        Token t = at.tokens().get_token(at);
        if (t == tok::end_of_script) fatal_error(at.run, "@Goto() label \"%s\" not found", name.c_str());
        if (t == tok::label_def) {
            // Labels passed on the way go to the verb handler too, and the table rather than the
            // token text then tells whether the wanted one has been defined.
            execute_verb(at, t, 0);
            if (vars::find_variable(at.ctx.table, key.c_str())) return;
        } else if (is_block_opener(t)) {
            // Blocks are followed even though nothing in them runs, because define_label stores
            // the current block with a label.
            interp.current_block = uint16_t(t);
        } else if (Token opener = block_opener(t)) {
            // One opener is remembered, so an end keyword must match the latest: @DISPLAY followed
            // by @ENDVARS is a syntax error.
            if (interp.current_block != uint16_t(opener)) syntax_unexpected(at.run, "%s", keyword_name(t));
            interp.current_block = 0;
        }
    }
}

}  // namespace

Token block_opener(Token end) {
    for (const BlockPair& pair : block_pairs)
        if (pair.end == end) return pair.opener;
    // Zero doubles as false, which lets scan_for_label test the result directly.
    return 0;
}

bool is_block_opener(Token t) {
    for (const BlockPair& pair : block_pairs)
        if (pair.opener == t) return true;
    return false;
}

void define_label(Cursor& at, const char* name) {
    std::string key = label_key(name);
    if (vars::find_variable(at.ctx.table, key.c_str())) return;
    Reader& reader = at.reader();
    vars::Variable* label = vars::insert_var(at.run, at.ctx.table, key.c_str(), vars::type_label, 0);
    label->int_value = reader.script_tell(at.fd);
    // A byte is enough for the block token, since the highest opener in the table is @SIMULATE,
    // 161. Zero means the label stands outside any block.
    label->byte_value = uint8_t(at.run.interp->current_block & 0xFF);
    label->label_line = reader.line_number;
    label->label_remaining = reader.remaining;
}

void goto_label(Cursor& at, const char* name) {
    std::string upper;
    for (const char* p = name; *p; ++p) upper += char(to_upper((unsigned char)*p));
    std::string key = label_key(name);
    vars::Variable* label = script::lookup_variable(at, key.c_str());
    if (!label) {
        scan_for_label(at, key, upper);
        // The scan returns normally once the key is in the table, so this lookup finds it.
        label = vars::find_variable(at.ctx.table, key.c_str());
    }
    files::s_seek(at.run, at.fd, label->int_value, 0, "The KAPLORE script");
    Reader& reader = at.reader();
    // Characters buffered or pushed back before the seek belong to the old position and must go.
    // The reset also sets the line to 0, so the label's line and remaining count are put back
    // after it.
    reader.reader_reset();
    at.tokens().clear_pushed_token();
    reader.line_number = label->label_line;
    reader.remaining = label->label_remaining;
    // A label inside a block gets the opener as the next token, so the block is entered again: for
    // one in @DISPLAY that is 115.
    if (label->byte_value != 0) at.tokens().unget_token(Token(label->byte_value));
}

namespace {

// Whether @CHAIN asks for the disk of the new label before opening the path.
bool chain_needs_disk(run::Run& run, ScriptContext& ctx, const OwnedText& path) {
    const char* p = path.c_str();
    // A path without a drive letter says nothing about where the script is, so the disk is asked
    // for.
    if (!path || std::string(p).size() < 2 || p[1] != ':') return true;
    int letter = to_upper((unsigned char)p[0]);
    if (script::drive_removable(run, letter - 'A') == 0) return false;
    bool hard = script::require_variable(run, ctx, "REQUIRES_HARDDISK")->int_value != 0;
    int indrive = ctx.indrive_var ? ctx.indrive_var->byte_value : 0;
    // On a removable drive the request is dropped only when a hard disk is required and the path
    // names another drive than the input drive.
    return !(hard && letter != indrive);
}

}  // namespace

void chain_statement(Cursor& at) {
    run::Run& run = at.run;
    ScriptContext& ctx = at.ctx;
    Interpreter& interp = *run.interp;
    OwnedText old_label = std::move(interp.disk_label);
    OwnedText label, path, start;
    // The arguments are still read from the old script, so this must come before the close.
    at.tokens().parse_args(at, {string_arg(label), rest_optional(), string_arg(path), string_arg(start)});
    interp.disk_label = std::move(label);
    run.machine.close(at.fd);
    at.fd = interp.script_fd = -1;
    if (chain_needs_disk(run, ctx, path) && interp.new_in_disk) interp.new_in_disk(run, ctx, interp.disk_label.c_str());
    at.fd = interp.script_fd = run.reader->open_script(ctx, path ? path.c_str() : nullptr);
    old_label.reset();
    Reader& reader = *run.reader;
    reader.reader_reset();
    run.tokens->clear_pushed_token();
    reader.line_number = 1;
    // Labels hold offsets into the old script; one left behind would send a later @GOTO to a wrong
    // place.
    vars::remove_labels(run, ctx.table);
    // The new script starts outside any block, so a start label found by the scan carries no
    // block token (it would otherwise carry @CHAIN's and run @CHAIN again).
    interp.current_block = 0;
    if (start) goto_label(at, start.c_str());
}

}  // namespace kaplore::script
