#pragma once
// The small XML files live control keeps in the data folder (presets, the MIDI map): read
// without blocking and within a size, checked for their root element, written whole.
#include <string>

#include <pugixml.hpp>

namespace control {

// Far beyond any preset or map a performer makes; a larger file is refused unread.
constexpr unsigned long long maxControlFileBytes = 1024 * 1024;

// `what` names the kind of file in messages ("a preset", "a MIDI map"). Each returns false
// with one reason in *problem.
bool readControlFile(const std::string& path, const std::string& what, std::string* text, std::string* problem);
bool parseControlXml(const std::string& text, const char* rootName, const std::string& what,
                     pugi::xml_document* document, std::string* problem);
std::string controlXmlText(const pugi::xml_document& document);
// Creates the folder when needed; the old file stays whole until the new one is. Text larger
// than a read takes is refused before anything is touched.
bool writeControlFile(const std::string& path, const std::string& what, const std::string& text,
                      std::string* problem);

} // namespace control
