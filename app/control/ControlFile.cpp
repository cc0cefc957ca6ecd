/*
 * Takes control files from disk to a parsed document and back. Loading is readControlFile() and
 * then parseControlXml() on its text; saving is controlXmlText() and then writeControlFile(). The
 * steps share no state, and a failed one leaves its reason in *problem for the caller to report.
 */
#include "ControlFile.h"

#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "ofFileRead.h"
#include "ofFileReplace.h"

namespace control {

bool readControlFile(const std::string& path, const std::string& what, std::string* text, std::string* problem) {
    // Any status but ok is a failure, and *text is then left untouched.
    ofFileRead file = ofReadSmallFile(path, maxControlFileBytes, what);
    if (file.status != ofFileReadStatus::ok) {
        *problem = file.problem;
        return false;
    }
    *text = std::move(file.bytes);
    return true;
}

bool parseControlXml(const std::string& text, const char* rootName, const std::string& what,
                     pugi::xml_document* document, std::string* problem) {
    // load_buffer parses its own copy, so the text need not outlive the document.
    const pugi::xml_parse_result parsed = document->load_buffer(text.data(), text.size());
    if (!parsed) {
        *problem = std::string("not well-formed XML (") + parsed.description() + " at byte " +
                   std::to_string(parsed.offset) + ")";
        return false;
    }
    const pugi::xml_node root = document->document_element();
    // A null node's name is an empty string in pugixml, so the comparison also holds for a
    // document without a root.
    if (std::strcmp(root.name(), rootName) != 0) {
        *problem = root ? "not " + what + " (its root element is <" + root.name() + ">)" : std::string("empty");
        return false;
    }
    return true;
}

std::string controlXmlText(const pugi::xml_document& document) {
    std::ostringstream text;
    document.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
    return text.str();
}

bool writeControlFile(const std::string& path, const std::string& what, const std::string& text,
                      std::string* problem) {
    // What is written can always be read back.
    if (text.size() > maxControlFileBytes) {
        *problem = "it would hold " + ofMegabytes(text.size()) + ", more than " + what + " may (" +
                   ofMegabytes(maxControlFileBytes) + "); " + path + " was left as it was";
        return false;
    }
    std::error_code ignored; // a folder that cannot be made shows in the write's own message
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    // The folder must exist by now, as the replacement is made at this path.
    return ofReplaceFile(path, text, problem);
}

} // namespace control
