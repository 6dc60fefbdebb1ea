// Token numbers and the 165-row keyword table. A keyword's token is its row number.
#pragma once
#include <cstdint>

namespace kaplore::script {

using Token = int16_t;

namespace tok {
constexpr Token end_of_script = -1, unrecognised = 0;
constexpr Token cls = 1, crc = 2, definedisk = 3, defineproject = 4, desc = 5, enddisk = 6, endgroups = 7,
                endoutdrive = 8, endproject = 9, endsubdir = 10, endfinish = 11, endwelcome = 12, file = 13,
                getgroups = 14, getoutdrive = 15, getsubdir = 16, group = 17, label = 18, out = 21, at_at = 27,
                pause = 35, prompt = 36, select = 37, set = 38, finish = 40, welcome = 43, word = 44, number = 45,
                size = 46, macro = 47, setmacro = 48, appendto = 49, decompress = 50, execute = 52, verify = 53,
                beginlib = 54, endlib = 55, outabs = 56, requires_ = 57, chdir = 58, chdrive = 59, getoption = 60,
                option = 61, endoption = 62, setautoexec = 75, endautoexec = 76, setconfig = 77, endconfig = 78,
                harddisk = 81, overwrite = 82, askoverwrite = 83, diskproto = 84, screenproto = 85, terse = 86,
                checkbox = 87, if_ = 88, elseif = 89, else_ = 90, endif = 91, nooverwrite = 101, abort = 102,
                display = 115, enddisplay = 116, integer = 117, dir = 118, drive = 119, qstring = 120, definevars = 121,
                endvars = 122, default_ = 123, suppress = 124, format = 125, byte = 126, getstring = 127,
                endstring = 128, getinteger = 129, endinteger = 130, chain = 141, chmod = 142, copy = 143, mkdir = 144,
                rmdir = 145, rename = 146, delete_ = 147, goto_ = 148, label_def = 149, getcwd = 151, setreplace = 152,
                setappend = 153, setprepend = 154, beginpatch = 159, endpatch = 160, simulate = 161, endsimulate = 162;
// A quoted string and a one-letter word share their numbers with @QSTRING and @BYTE.
constexpr Token quoted = qstring, letter = byte;

constexpr Token op_div = 292, op_mul = 293, op_mod = 294, op_plus = 295, op_minus = 296, op_gt = 297, op_lt = 298,
                op_ge = 299, op_le = 300, op_ne = 301, op_eq = 302, op_and = 303, op_xor = 304, op_or = 305,
                op_land = 306, op_lor = 307, op_lparen = 308, op_rparen = 309, op_in = 310, op_quote = 311,
                op_notin = 312, op_not = 313, op_question = 314, op_colon = 315;
}  // namespace tok

struct Keyword {
    const char* name;  // null for an empty row
    uint8_t length;    // 0 for an empty row
    uint8_t cls;       // no operation depends on it
    Token alias;       // the token an alias stands for, else 0
};

constexpr int keyword_count = 165;

const Keyword& keyword(int row);
// The row whose name equals the upper-cased "@" word, after aliases; 0 when none matches.
Token find_keyword(const char* word, std::size_t length);
// The row's name, or "" for an empty row.
const char* keyword_name(Token t);
// Whether the token is a keyword row (1..164).
inline bool is_keyword(Token t) { return t >= 1 && t < keyword_count; }

}  // namespace kaplore::script
