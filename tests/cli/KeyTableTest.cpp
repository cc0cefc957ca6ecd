// The keys a run adds to the instrument's letter keys are one table (Session::keys()): the
// program's --help lists exactly its rows, in its order, and so does the README's second key
// table, so the three cannot drift apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "Process.h"
#include "Session.h"

namespace {

std::vector<std::string> tableNames() {
    std::vector<std::string> names;
    for (const SessionKey& row : Session::keys()) names.push_back(row.name);
    return names;
}

// The names in the first column of --help's "Keys" section.
std::vector<std::string> helpKeyNames(const std::string& help) {
    std::vector<std::string> names;
    std::istringstream lines(help);
    bool inKeys = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Keys (", 0) == 0) {
            inKeys = true;
        } else if (inKeys && line.empty()) {
            break;
        } else if (inKeys && line.rfind("  ", 0) == 0 && line[2] != ' ') {
            const size_t end = line.find("  ", 2);
            names.push_back(line.substr(2, end == std::string::npos ? std::string::npos : end - 2));
        }
    }
    return names;
}

// The first column of each table in the README's "## Keys" section, one list a table.
std::vector<std::vector<std::string>> readmeKeyTables(const std::string& readme) {
    std::vector<std::vector<std::string>> tables;
    const size_t start = readme.find("\n## Keys\n");
    if (start == std::string::npos) return tables;
    const size_t end = readme.find("\n## ", start + 1);
    std::istringstream lines(readme.substr(start, end - start));
    bool inTable = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("| key |", 0) == 0) {
            tables.emplace_back();
            inTable = true;
        } else if (inTable && line.rfind("|---", 0) == 0) {
            continue;
        } else if (inTable && line.rfind("| ", 0) == 0) {
            tables.back().push_back(line.substr(2, line.find(" |", 2) - 2));
        } else {
            inTable = false;
        }
    }
    return tables;
}

TEST(SessionKeys, EveryRowIsInHelpAndInTheReadmeAndNothingElse) {
    const std::vector<std::string> names = tableNames();
    ASSERT_GE(names.size(), 12u);
    for (const SessionKey& row : Session::keys()) {
        SCOPED_TRACE(row.name);
        EXPECT_LE(row.first, row.last);
        EXPECT_NE(row.action, nullptr);
        EXPECT_NE(std::string(row.help), "");
    }

    const testsupport::CommandResult help = testsupport::runCommand({KELVANE_BINARY, "--help"}, "");
    ASSERT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(helpKeyNames(help.out), names) << help.out;
    // Before the exit status, after the options and the stage's paragraph.
    EXPECT_LT(help.out.find("Keys on stage:"), help.out.find("Keys ("));
    EXPECT_LT(help.out.find("Keys ("), help.out.find("Exit status:"));

    const std::vector<std::vector<std::string>> tables = readmeKeyTables(testsupport::readFile(KELVANE_README));
    ASSERT_EQ(tables.size(), 2u) << "the instrument's keys, then the run's";
    EXPECT_EQ(tables[1], names);
    for (const std::string& name : tables[0])
        EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end()) << name << " is in both tables";
}

} // namespace
