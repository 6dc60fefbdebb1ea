/*
 * Holds the keyword table and answers lookups by word and by token number. The literal rows give
 * names and aliases; the first lookup turns them into the full table with lengths and classes, and
 * later lookups share that copy. A keyword's token is its row number, so the token constants and
 * the alias numbers both depend on the order of the rows.
 */
#include "script/keywords.hpp"

#include <array>
#include <cstring>

namespace kaplore::script {

namespace {

// A row dropped by mistake still compiles: the later keywords move down by one token and the
// array's end is filled with a null name.
struct Row {
    const char* name;
    // A nonzero alias is returned in place of the row number: @F in row 131 gives 13, the token of
    // @FILE. It is not followed further, so it must name a final token.
    Token alias;
};

// Row number = token number. Null names are the empty rows.
constexpr std::array<Row, keyword_count> rows = {{
    {"INVALID KEYWORD", 0},
    {"@CLS", 0},
    {"@CRC", 0},
    {"@DEFINEDISK", 0},
    {"@DEFINEPROJECT", 0},
    {"@DESC", 0},
    {"@ENDDISK", 0},
    {"@ENDGROUPS", 0},
    {"@ENDOUTDRIVE", 0},
    {"@ENDPROJECT", 0},
    {"@ENDSUBDIR", 0},
    {"@ENDFINISH", 0},
    {"@ENDWELCOME", 116},
    {"@FILE", 0},
    {"@GETGROUPS", 0},
    {"@GETOUTDRIVE", 0},
    {"@GETSUBDIR", 0},
    {"@GROUP", 0},
    {"@LABEL", 0},
    {nullptr, 0},
    {nullptr, 0},
    {"@OUT", 0},
    {"@OUT0K", 0},
    {"@OUT128K", 0},  // 20-23
    {"@OUT360K", 0},
    {"@OUT512K", 0},
    {"@OUT720K", 0},
    {"@@", 0},  // 24-27
    {"@OUT1M", 0},
    {"@OUT1440K", 0},
    {"@OUT5M", 0},
    {"@OUT10M", 0},  // 28-31
    {"@OUT20M", 0},
    {"@OUT30M", 0},
    {nullptr, 0},
    {"@PAUSE", 0},  // 32-35
    {"@PROMPT", 0},
    {"@SELECT", 0},
    {"@SET", 0},
    {nullptr, 0},  // 36-39
    {"@FINISH", 0},
    {nullptr, 0},
    {nullptr, 0},
    {"@WELCOME", 115},  // 40-43
    {"STRING", 0},
    {"NUMBER", 0},
    {"@SIZE", 0},
    {"@MACRO", 0},  // 44-47
    {"@SETMACRO", 0},
    {"@APPENDTO", 0},
    {"@DECOMPRESS", 0},
    {nullptr, 0},  // 48-51
    {"@EXECUTE", 0},
    {"@VERIFY", 0},
    {"@BEGINLIB", 0},
    {"@ENDLIB", 0},  // 52-55
    {"@OUTABS", 0},
    {"@REQUIRES", 0},
    {"@CHDIR", 0},
    {"@CHDRIVE", 0},  // 56-59
    {"@GETOPTION", 0},
    {"@OPTION", 0},
    {"@ENDOPTION", 0},
    {nullptr, 0},  // 60-63
    {"@UNUSEDTOKEN", 0},
    {"@SCRIPTSIZE", 0},
    {"@PATH", 0},
    {"@FILES", 0},  // 64-67
    {"@BUFFERS", 0},
    {"@SHELL", 0},
    {"@LASTDRIVE", 0},
    {"@BREAK", 0},  // 68-71
    {"@STACKS", 0},
    {"@ON", 0},
    {"@OFF", 0},
    {"@SETAUTOEXEC", 0},  // 72-75
    {"@ENDAUTOEXEC", 0},
    {"@SETCONFIG", 0},
    {"@ENDCONFIG", 0},
    {"@VERBATIM", 0},  // 76-79
    {"@DEVICE", 0},
    {"@HARDDISK", 0},
    {"@OVERWRITE", 0},
    {"@ASKOVERWRITE", 0},  // 80-83
    {"@DISKPROTO", 0},
    {"@SCREENPROTO", 0},
    {"@TERSE", 0},
    {"@CHECKBOX", 0},  // 84-87
    {"@IF", 0},
    {"@ELSEIF", 0},
    {"@ELSE", 0},
    {"@ENDIF", 0},  // 88-91
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},  // 92-95
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},  // 96-99
    {nullptr, 0},
    {"@NOOVERWRITE", 0},
    {"@ABORT", 0},
    {nullptr, 0},  // 100-103
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},  // 104-107
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},  // 108-111
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {"@DISPLAY", 0},  // 112-115
    {"@ENDDISPLAY", 0},
    {"@INTEGER", 0},
    {"@DIR", 0},
    {"@DRIVE", 0},  // 116-119
    {"@QSTRING", 0},
    {"@DEFINEVARS", 0},
    {"@ENDVARS", 0},
    {"@DEFAULT", 0},  // 120-123
    {"@SUPPRESS", 0},
    {"@FORMAT", 0},
    {"@BYTE", 0},
    {"@GETSTRING", 0},  // 124-127
    {"@ENDSTRING", 0},
    {"@GETINTEGER", 0},
    {"@ENDINTEGER", 0},
    {"@F", 13},  // 128-131
    {"@S", 46},
    {"@O", 21},
    {"@A", 49},
    {"@GETQSTRING", 127},  // 132-135
    {"@GETDIR", 16},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},  // 136-139
    {nullptr, 0},
    {"@CHAIN", 0},
    {"@CHMOD", 0},
    {"@COPY", 0},  // 140-143
    {"@MKDIR", 0},
    {"@RMDIR", 0},
    {"@RENAME", 0},
    {"@DELETE", 0},  // 144-147
    {"@GOTO", 0},
    {nullptr, 0},
    {nullptr, 0},
    {"@GETCWD", 0},  // 148-151
    {"@SETREPLACE", 0},
    {"@SETAPPEND", 0},
    {"@SETPREPEND", 0},
    {nullptr, 0},  // 152-155
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {"@BEGINPATCH", 0},  // 156-159
    {"@ENDPATCH", 0},
    {"@SIMULATE", 0},
    {"@ENDSIMULATE", 0},
    {"@FILEATTR", 142},  // 160-163
    {nullptr, 0},        // 164
}};

// Special rows are picked out first and 5 takes the rest, so a new named row gets 5 unless it is
// listed here.
uint8_t class_of(int row, const char* name) {
    if (!name || row == 0 || row == tok::desc) return 9;
    if (row == tok::group || row == tok::option) return 7;
    if (row == tok::at_at) return 6;
    if (row == tok::word || row == tok::number) return 0;
    return 5;
}

std::array<Keyword, keyword_count> build_table() {
    std::array<Keyword, keyword_count> table{};
    for (int row = 0; row < keyword_count; ++row) {
        const char* name = rows[std::size_t(row)].name;
        // The length is kept in one byte, so a name must stay below 256 characters. Empty rows get
        // 0, which find_keyword relies on to pass over them.
        table[std::size_t(row)] =
            Keyword{name, uint8_t(name ? std::strlen(name) : 0), class_of(row, name), rows[std::size_t(row)].alias};
    }
    return table;
}

// The table is built on the first call, so it is ready even for callers that run during static
// initialisation. It lives until the program ends, which keeps references from keyword valid.
const std::array<Keyword, keyword_count>& table() {
    static const std::array<Keyword, keyword_count> built = build_table();
    return built;
}

}  // namespace

// The row must be 0 to 164, as the index is not checked; end_of_script, -1, would become a huge
// index through the cast.
const Keyword& keyword(int row) { return table()[std::size_t(row)]; }

Token find_keyword(const char* word, std::size_t length) {
    // Row 0 is never matched; "STRING" and "NUMBER" cannot equal an "@" word.
    for (int row = 1; row < keyword_count; ++row) {
        const Keyword& k = table()[std::size_t(row)];
        // Comparing lengths first keeps @SET from matching @SETMACRO and memcmp within both texts,
        // so the word needs no terminating zero. The test for 0 keeps an empty word from matching
        // a row with a null name. Case counts, so the word must already be upper-cased.
        if (k.length == length && k.length != 0 && std::memcmp(k.name, word, length) == 0)
            return k.alias ? k.alias : Token(row);
    }
    return 0;
}

const char* keyword_name(Token t) {
    // Tokens outside the table, such as -1 at the end of the script or operators from 292 up, give
    // an empty text. The result is never null and can go straight into a %s message.
    if (t < 0 || t >= keyword_count) return "";
    const char* name = table()[std::size_t(t)].name;
    return name ? name : "";
}

}  // namespace kaplore::script
