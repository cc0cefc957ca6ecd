#pragma once
// The settings file: readable, hand-editable XML keyed by the controls' label paths.
//
//   <settings>
//     <value path="Input mode">3</value>
//     <value path="Effect-chain/0 - XOR/Value">5</value>
//   </settings>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct SettingsEntry {
    std::string path;
    std::string value;
};
using SettingsEntries = std::vector<SettingsEntry>;

// Above this a file is refused before it is parsed: a hand-made file of every control of a
// long chain stays far below it, and parsing stays short enough not to stall a performance.
constexpr size_t maxSettingsFileBytes = 8 * 1024 * 1024;

enum class SettingsStatus { ok, missing, empty, malformed, foreign, unreadable, notAFile, tooLarge };

struct SettingsRead {
    SettingsStatus status = SettingsStatus::ok;
    // Why it is not ok, as one line for the log.
    std::string problem;
    SettingsEntries entries;
};

// Never blocks: a named pipe, a device or a folder is refused, as is a file over the limit.
SettingsRead readSettingsFile(const std::string& path);

// Writes `own` into the file at `path`: each of its entries replaces the value of the file's
// entry with that path, in place; the file's other entries that `owns` claims are removed;
// the rest of `own` is added. Comments, attributes, unknown elements and entries `owns` does
// not claim stay. A symbolic link is followed; its target is replaced by a temporary file
// renamed over it, keeping its mode. A file that cannot be read as settings is never written
// over. On failure returns false with one line saying why in `problem`.
bool updateSettingsFile(const std::string& path, const SettingsEntries& own,
                        const std::function<bool(const std::string& path)>& owns,
                        std::string& problem);
