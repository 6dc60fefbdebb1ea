/*
 * Turns an entry and its context into a drive letter and a path; for an entry that is not absolute
 * both come through context_out_drive, so they agree on the drive.
 */
#include "install/outpath.hpp"

#include <cctype>

#include "dos/text.hpp"
#include "script/context.hpp"

namespace kaplore::install {

char context_out_drive(const script::ScriptContext& ctx) {
    if (!ctx.outdrive_var || !std::isalpha(ctx.outdrive_var->byte_value)) return 'C';
    return char(dos::dos_toupper(ctx.outdrive_var->byte_value));
}

char output_drive(const script::ScriptContext& ctx, const script::FileEntry& entry) {
    const char* out_name = entry.out_name();
    if (entry.flags.absolute && out_name && std::isalpha((unsigned char)out_name[0]))
        return char(dos::dos_toupper((unsigned char)out_name[0]));
    return context_out_drive(ctx);
}

std::string output_path(const script::ScriptContext& ctx, const script::FileEntry& entry) {
    const char* name = entry.out_name() ? entry.out_name() : entry.name.c_str();
    if (entry.flags.absolute) return name;
    std::string path(1, context_out_drive(ctx));
    path += ':';
    const char* subdir = ctx.subdir_var ? ctx.subdir_var->text() : "";
    // Nothing is put between the two texts, so a subdirectory brings its own trailing backslash:
    // "\APP\" and "A.TXT" give "C:\APP\A.TXT", an empty one "C:\A.TXT".
    path += *subdir ? subdir : "\\";
    path += name;
    return path;
}

}  // namespace kaplore::install
