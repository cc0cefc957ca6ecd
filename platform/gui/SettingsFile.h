#pragma once
// The settings file: readable, hand-editable XML keyed by the controls' label paths.
//
//   <settings>
//     <value path="Input mode">3</value>
//     <value path="Effect-chain/0 - XOR/Value">5</value>
//   </settings>
#include <string>
#include <vector>

struct SettingsEntry {
    std::string path;
    std::string value;
};
using SettingsEntries = std::vector<SettingsEntry>;

enum class SettingsStatus { ok, missing, empty, malformed, foreign, unreadable };

struct SettingsRead {
    SettingsStatus status = SettingsStatus::ok;
    // Why it is not ok, as one line for the log.
    std::string problem;
    SettingsEntries entries;
};

SettingsRead readSettingsFile(const std::string& path);

// Replaces the entries of `existing` that `own` also has (in place) and appends the rest.
void mergeSettings(SettingsEntries& existing, const SettingsEntries& own);

// Writes a temporary file beside `path` and renames it over `path`, so the old file stays
// whole until the new one is complete. On failure returns false with the reason in `problem`.
bool writeSettingsFile(const std::string& path, const SettingsEntries& entries,
                       std::string& problem);
