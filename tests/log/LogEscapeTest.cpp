// What reaches the log from outside cannot forge a line or steer the terminal, and is cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ofLog.h"

// The first two tests call ofLogEscape directly, while the last installs a sink and checks that
// messages streamed to the loggers arrive there already escaped, cut and prefixed with their
// level.
TEST(LogEscape, ControlCharactersAndBrokenTextAreShownAsEscapes) {
    struct Row {
        std::string in;
        std::string out;
    } rows[] = {
        {"plain text, UTF-8: Grüße ✓", "plain text, UTF-8: Grüße ✓"},
        {"a\n[error] camera 0 failed", "a\\n[error] camera 0 failed"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {"tab\tcr\rdel\x7f", "tab\\tcr\\rdel\\x7f"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\xc2\x9b" "31m", "\\u009b31m"},            // CSI as a C1 character
        {"\xff\xfe", "\\xff\\xfe"},                  // no UTF-8 at all
        {"\xc3", "\\xc3"},                           // cut short
        {"\xc0\xaf", "\\xc0\\xaf"},                  // overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},         // a surrogate
    };
    for (const Row& row : rows) EXPECT_EQ(ofLogEscape(row.in), row.out) << row.out;
}

TEST(LogEscape, LongTextIsCutOnACharactersEdge) {
    EXPECT_EQ(ofLogEscape(std::string(2000, 'a'), 10), "aaaaaaaaaa... (1990 bytes more)");
    // The check mark takes three bytes, so a limit of 4 falls inside it and the whole character is
    // dropped.
    EXPECT_EQ(ofLogEscape("ab✓", 4), "ab... (3 bytes more)");
    // The limit and the count apply to escaped text: the newline becomes two bytes, which no
    // longer fit after "a".
    EXPECT_EQ(ofLogEscape("a\nb", 2), "a... (2 bytes more)");
    EXPECT_LE(ofLogEscape(std::string(100000, '\n')).size(), ofLogMaxMessage + 40);
}

TEST(LogEscape, EveryLineGoesThroughIt) {
    std::vector<std::string> lines;
    // The lambda captures nothing; the vector reaches it through the user pointer.
    ofSetLogSink([](ofLogLevel, const std::string& line, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(line);
    }, &lines);
    ofLogWarning() << "unknown address \"/x\n[error] camera 0 failed\"";
    ofLogNotice() << std::string(5000, 'x');
    // The sink holds a pointer to the local vector, so it must be removed before the test returns.
    ofSetLogSink(nullptr, nullptr);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[warning] unknown address \"/x\\n[error] camera 0 failed\"");
    // 5000 - 3976 leaves 1024 bytes kept, the level prefix not counted.
    EXPECT_EQ(lines[1], "[notice] " + std::string(ofLogMaxMessage, 'x') + "... (3976 bytes more)");
}
