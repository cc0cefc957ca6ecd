#pragma once
// The command line as the option tests read it: parseRunOptions over argv with the program
// name put in front.
#include <string>
#include <vector>

#include "RunOptions.h"

struct ParsedOptions {
    bool ok = false;
    RunOptions options;
    std::string error;
};

inline ParsedOptions parseOptions(std::vector<const char*> args) {
    args.insert(args.begin(), "kelvane");
    ParsedOptions parsed;
    parsed.ok = parseRunOptions(static_cast<int>(args.size()), args.data(), &parsed.options, &parsed.error);
    return parsed;
}
