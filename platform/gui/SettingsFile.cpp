/*
 * Reads an XML settings file into path and value pairs, and merges a caller's pairs back into such
 * a file while leaving foreign content alone. Reading and updating share one route: the bytes are
 * fetched, parsed and checked for the expected root element, and each failure becomes a status
 * with a one-line problem. An update then edits the parsed tree in memory, serialises it whole and
 * hands the text over for a single file replacement, so a failure before that step leaves the disk
 * untouched. No state is kept between calls.
 */
#include "SettingsFile.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <sstream>
#include <unordered_map>

#include <pugixml.hpp>

#include "ofFileRead.h"
#include "ofFileReplace.h"

namespace {

// Both names are used for reading and writing. With another root name, existing files would count
// as foreign and updates would refuse them; with another entry name, their saved values would be
// passed over.
constexpr const char* rootName = "settings";
constexpr const char* entryName = "value";

// True for zero bytes as well, so a zero-length file counts as empty. The cast is needed because
// std::isspace is undefined for negative values, which bytes above 127 are where char is signed.
bool onlyBlanks(const std::string& bytes) {
    for (const char c : bytes)
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

// The whole file, if it is a regular file within the limit.
bool readBytes(const std::string& path, std::string& bytes, SettingsRead& read) {
    ofFileRead file = ofReadSmallFile(path, maxSettingsFileBytes, "a settings file");
    switch (file.status) {
    case ofFileReadStatus::ok: bytes = std::move(file.bytes); return true;
    case ofFileReadStatus::missing: read.status = SettingsStatus::missing; break;
    case ofFileReadStatus::unreadable: read.status = SettingsStatus::unreadable; break;
    case ofFileReadStatus::notAFile: read.status = SettingsStatus::notAFile; break;
    case ofFileReadStatus::tooLarge: read.status = SettingsStatus::tooLarge; break;
    }
    read.problem = std::move(file.problem);
    return false;
}

// The file as a settings document; false with the status and problem set otherwise.
bool parseSettings(const std::string& path, unsigned flags, pugi::xml_document& document,
                   SettingsRead& read) {
    std::string bytes;
    if (!readBytes(path, bytes, read)) return false;
    // load_buffer parses its own copy, so the document stays valid after `bytes` goes out of
    // scope.
    const pugi::xml_parse_result parsed =
        document.load_buffer(bytes.data(), bytes.size(), flags, pugi::encoding_auto);
    switch (parsed.status) {
    case pugi::status_ok: break;
    case pugi::status_out_of_memory:
        read.status = SettingsStatus::unreadable;
        read.problem = "could not read " + path + " (out of memory)";
        return false;
    case pugi::status_no_document_element:
        // A file holding only a comment also lands here, but it is not blank. Calling it malformed
        // keeps updateSettingsFile from replacing it as if it were empty.
        if (onlyBlanks(bytes)) {
            read.status = SettingsStatus::empty;
            read.problem = path + " is empty";
        } else {
            read.status = SettingsStatus::malformed;
            read.problem = path + " is not well-formed XML (it holds no element)";
        }
        return false;
    default:
        read.status = SettingsStatus::malformed;
        read.problem = path + " is not well-formed XML (" + parsed.description() +
                       " at byte " + std::to_string(parsed.offset) + ")";
        return false;
    }
    const pugi::xml_node root = document.document_element();
    if (std::strcmp(root.name(), rootName) != 0) {
        read.status = SettingsStatus::foreign;
        read.problem = path + " is not a settings file (its root element is <" + root.name() +
                       ">, not <" + rootName + ">)";
        return false;
    }
    return true;
}

// Sets the owned entries of `root` to `own`, in place where they exist.
void updateEntries(pugi::xml_node root, const SettingsEntries& own,
                   const std::function<bool(const std::string&)>& owns) {
    // Maps each path to its index in `own`, so one pass over the file can match entries. For
    // example, with A=1, B=2 and an unowned X=9 in the file, and A=5, C=7 in `own`: A becomes 5, B
    // is removed if owned, X stays, and C is added after X.
    std::unordered_map<std::string, size_t> wanted;
    for (size_t i = 0; i < own.size(); ++i) wanted.emplace(own[i].path, i);
    std::vector<bool> written(own.size(), false);
    pugi::xml_node lastEntry;
    for (pugi::xml_node node = root.child(entryName); node;) {
        // Taken before the node may be removed, since a removed node can no longer lead to its
        // sibling.
        const pugi::xml_node next = node.next_sibling(entryName);
        const std::string path = node.attribute("path").value();
        if (!owns(path)) {
            lastEntry = node;
        } else if (const auto found = wanted.find(path);
                   found != wanted.end() && !written[found->second]) {
            node.text().set(own[found->second].value.c_str());
            written[found->second] = true;
            lastEntry = node;
        } else {
            // A control that is gone, or a second entry of one path: what was saved before
            // must not come back on a later load.
            root.remove_child(node);
        }
        node = next;
    }
    // Moving `lastEntry` along keeps the added entries in the order of `own`, directly after the
    // last entry that was kept.
    for (size_t i = 0; i < own.size(); ++i) {
        if (written[i]) continue;
        pugi::xml_node node = lastEntry ? root.insert_child_after(entryName, lastEntry)
                                        : root.append_child(entryName);
        node.append_attribute("path").set_value(own[i].path.c_str());
        node.text().set(own[i].value.c_str());
        lastEntry = node;
    }
}

} // namespace

SettingsRead readSettingsFile(const std::string& path) {
    SettingsRead read;
    pugi::xml_document document;
    if (!parseSettings(path, pugi::parse_default, document, read)) return read;
    // Entries come back in file order, duplicates included; a missing path attribute or value
    // reads as an empty string.
    for (const pugi::xml_node node : document.document_element().children(entryName))
        read.entries.push_back({node.attribute("path").value(), node.text().get()});
    return read;
}

bool updateSettingsFile(const std::string& path, const SettingsEntries& own,
                        const std::function<bool(const std::string& path)>& owns,
                        std::string& problem) {
    // Resolved first, so that reading and replacing both act on the file a link points to and the
    // link itself survives.
    const std::string target = ofFollowLinks(path);
    pugi::xml_document document;
    SettingsRead read;
    // Everything the file holds is kept: comments, declarations, processing instructions.
    if (!parseSettings(target, pugi::parse_full, document, read)) {
        // What is there and cannot be merged with is somebody's: never write over it.
        if (read.status != SettingsStatus::missing && read.status != SettingsStatus::empty) {
            problem = read.problem + "; the file was left as it is";
            return false;
        }
        // A missing or blank file starts from a bare root element, which updateEntries then fills.
        document.reset();
        document.append_child(rootName);
    }
    updateEntries(document.document_element(), own, owns);
    std::ostringstream text;
    // Whitespace between elements was dropped in parsing, so the layout is made afresh with
    // two-space indents, and the output is UTF-8 whatever encoding the file had.
    document.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
    if (ofReplaceFile(target, text.str(), &problem)) return true;
    problem += "; the old file is unchanged";
    return false;
}
