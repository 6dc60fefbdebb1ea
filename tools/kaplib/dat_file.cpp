/*
 * Parses the XML into a libxml2 tree, then walks the direct children of the datafile root, turning
 * game and machine elements and their rom children into plain records. A missing or malformed
 * number in a rom does not stop the read, while a document that cannot be parsed or has another
 * root element throws Failure. The tree is freed when read_dat leaves, so the records hold their
 * own copies of its strings.
 */
#include "dat_file.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>

#include "common.hpp"

namespace kaplib {

namespace {

struct DocumentFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

bool named(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// xmlGetProp hands over an allocated copy, which is freed here. An absent attribute and an empty
// one both come back as "".
std::string attribute(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return "";
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

std::string content(xmlNode* node) {
    xmlChar* value = xmlNodeGetContent(node);
    if (!value) return "";
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

std::string lower(std::string text) {
    for (auto& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

FileRecord rom_of(xmlNode* node) {
    FileRecord rom;
    rom.name = attribute(node, "name");
    // std::stoull throws on empty or non-numeric text, so a rom without a size gets 0.
    try {
        rom.digests.size = std::stoull(attribute(node, "size"));
    } catch (const std::exception&) {
        rom.digests.size = 0;
    }
    try {
        rom.digests.crc32 = uint32_t(std::stoul(attribute(node, "crc"), nullptr, 16));
    } catch (const std::exception&) {
        rom.digests.has_crc = false;
    }
    // Lower case matches what hex() in hashes.cpp writes; same_bytes compares these digests as
    // text.
    rom.digests.md5 = lower(attribute(node, "md5"));
    rom.digests.sha1 = lower(attribute(node, "sha1"));
    return rom;
}

DatGame game_of(xmlNode* node) {
    DatGame game{attribute(node, "name"), {}};
    for (xmlNode* child = node->children; child; child = child->next)
        if (named(child, "rom")) game.roms.push_back(rom_of(child));
    return game;
}

}  // namespace

DatFile read_dat(const std::string& path) {
    std::unique_ptr<xmlDoc, DocumentFree> doc(
        xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root) throw Failure(exit_usage, printable(path) + ": cannot be read as XML");
    if (!named(root, "datafile")) throw Failure(exit_usage, printable(path) + ": not a DAT file (no <datafile>)");
    DatFile dat;
    for (xmlNode* node = root->children; node; node = node->next) {
        if (named(node, "header")) {
            for (xmlNode* child = node->children; child; child = child->next)
                if (named(child, "name")) dat.name = content(child);
        } else if (named(node, "game") || named(node, "machine")) {
            DatGame game = game_of(node);
            // Must come before the push_back, while size() is still the new game's index. For a
            // repeated name emplace keeps the first index, though both games stay in the list.
            dat.by_name.emplace(game.name, dat.games.size());
            dat.games.push_back(std::move(game));
        }
    }
    return dat;
}

std::string files_game_name(const std::string& name) { return name + " (files)"; }

}  // namespace kaplib
