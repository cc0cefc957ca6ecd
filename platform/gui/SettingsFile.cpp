#include "SettingsFile.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include <pugixml.hpp>

namespace {

constexpr const char* rootName = "settings";
constexpr const char* entryName = "value";

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string systemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

bool holdsOnlyBlanks(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char c;
    while (in.get(c))
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string serialise(const SettingsEntries& entries) {
    pugi::xml_document document;
    pugi::xml_node root = document.append_child(rootName);
    for (const SettingsEntry& entry : entries) {
        pugi::xml_node node = root.append_child(entryName);
        node.append_attribute("path").set_value(entry.path.c_str());
        node.text().set(entry.value.c_str());
    }
    std::ostringstream text;
    document.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
    return text.str();
}

} // namespace

SettingsRead readSettingsFile(const std::string& path) {
    SettingsRead read;
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_file(path.c_str());
    switch (parsed.status) {
    case pugi::status_ok: break;
    case pugi::status_file_not_found:
        // The parser says this for any failure to open.
        if (::access(path.c_str(), F_OK) == 0) {
            read.status = SettingsStatus::unreadable;
            read.problem = systemError("could not open " + path, EACCES);
            return read;
        }
        read.status = SettingsStatus::missing;
        read.problem = "there is no file " + path;
        return read;
    case pugi::status_io_error:
    case pugi::status_out_of_memory:
        read.status = SettingsStatus::unreadable;
        read.problem = "could not read " + path;
        return read;
    case pugi::status_no_document_element:
        if (holdsOnlyBlanks(path)) {
            read.status = SettingsStatus::empty;
            read.problem = path + " is empty";
        } else {
            read.status = SettingsStatus::malformed;
            read.problem = path + " is not well-formed XML (it holds no element)";
        }
        return read;
    default:
        read.status = SettingsStatus::malformed;
        read.problem = path + " is not well-formed XML (" + parsed.description() +
                       " at byte " + std::to_string(parsed.offset) + ")";
        return read;
    }
    const pugi::xml_node root = document.document_element();
    if (std::strcmp(root.name(), rootName) != 0) {
        read.status = SettingsStatus::foreign;
        read.problem = path + " is not a settings file (its root element is <" +
                       root.name() + ">, not <" + rootName + ">)";
        return read;
    }
    for (const pugi::xml_node node : root.children(entryName))
        read.entries.push_back({node.attribute("path").value(), node.text().get()});
    return read;
}

void mergeSettings(SettingsEntries& existing, const SettingsEntries& own) {
    for (const SettingsEntry& entry : own) {
        bool replaced = false;
        for (SettingsEntry& old : existing) {
            if (old.path != entry.path) continue;
            old.value = entry.value;
            replaced = true;
        }
        if (!replaced) existing.push_back(entry);
    }
}

bool writeSettingsFile(const std::string& path, const SettingsEntries& entries,
                       std::string& problem) {
    const std::string bytes = serialise(entries);
    // A fixed name: a temporary left by a crash is simply written over next time.
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          0644);
    if (fd < 0) {
        problem = systemError("could not create " + temporary, errno);
        return false;
    }
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        problem = systemError("could not write " + temporary, written ? errno : writeError);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        problem = systemError("could not replace " + path, errno);
        ::unlink(temporary.c_str());
        return false;
    }
    // Make the rename itself durable; the file is complete whatever happens here.
    const int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}
