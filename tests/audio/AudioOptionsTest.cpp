// --audio on the command line: its source read as a kind (the default input, JACK, a file),
// live control opened with it, and the one mistake it can have.
#include <gtest/gtest.h>

#include "RunOptions.h"
#include "cli/ParsedOptions.h"

namespace {

TEST(AudioOptions, TheSourceIsTheDefaultInputJackOrAFileAndLiveControlOpens) {
    // A picture source alone must leave audio off, so the rows below can credit --audio for what
    // they find.
    EXPECT_FALSE(parseOptions({"--source", "test"}).options.audio);
    // The value is optional: in the second row the next argument is another option, so --audio
    // keeps the default input and --source still gets "test". Only the exact word jack selects
    // JACK; "./jack" reaches a file of that name. The path stays empty unless the kind is FILE.
    struct Row {
        std::vector<const char*> args;
        ofSoundSource::Kind kind;
        const char* path;
    } rows[] = {
        {{"--audio"}, ofSoundSource::Kind::DEVICE, ""},
        {{"--audio", "--source", "test"}, ofSoundSource::Kind::DEVICE, ""},
        {{"--audio", "default"}, ofSoundSource::Kind::DEVICE, ""},
        {{"--audio", "jack"}, ofSoundSource::Kind::JACK, ""},
        {{"--audio=jack"}, ofSoundSource::Kind::JACK, ""},
        {{"--audio", "song.wav"}, ofSoundSource::Kind::FILE, "song.wav"},
        {{"--audio", "./jack"}, ofSoundSource::Kind::FILE, "./jack"},
    };
    for (const Row& row : rows) {
        const ParsedOptions p = parseOptions(row.args);
        // A refused row ends the whole test here, since its options would mean nothing to the
        // checks below.
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_TRUE(p.options.audio);
        EXPECT_TRUE(wantsLiveControl(p.options));
        const ofSoundSource source = soundSourceOf(p.options);
        EXPECT_EQ(source.kind, row.kind) << row.args[row.args.size() - 1];
        EXPECT_EQ(source.path, row.path);
    }
}

TEST(AudioOptions, GivenTwiceIsNamed) {
    // The second --audio has no value, so repeating the option is itself the mistake, even without
    // two competing sources.
    const ParsedOptions p = parseOptions({"--audio", "jack", "--audio"});
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, "--audio given twice");
}

} // namespace

namespace {

TEST(AudioOptions, TheTempoSourceIsFreeAudioOrLinkEachNeedingItsSource) {
    // Each refused row holds a single mistake: "song" comes with --audio, so the unknown word is
    // reported and not a missing sound input.
    struct Row {
        std::vector<const char*> args;
        const char* error; // "" when taken
    } rows[] = {
        {{"--audio", "jack", "--tempo-source", "audio"}, ""},
        {{"--tempo-source=free"}, ""},
        {{"--tempo-source", "audio"}, "--tempo-source audio follows the sound's tempo; give --audio [SOURCE] too"},
        {{"--audio", "--tempo-source", "song"}, "--tempo-source \"song\": expected free, audio or link"},
        {{"--tempo-source", "link"}, "--tempo-source link follows a Link session; give --link too"},
        {{"--link", "--tempo-source", "link"}, ""},
        {{"--link", "--link"}, "--link given twice"},
        {{"--audio", "--tempo-source", "audio", "--tempo-source", "audio"}, "--tempo-source given twice"},
    };
    for (const Row& row : rows) {
        const ParsedOptions p = parseOptions(row.args);
        EXPECT_EQ(p.ok, std::string(row.error).empty()) << row.args[row.args.size() - 1];
        // An accepted row must also leave the error text empty.
        EXPECT_EQ(p.error, row.error);
    }
    // The rows check acceptance only; this checks that the chosen word is stored.
    EXPECT_EQ(parseOptions({"--audio", "--tempo-source", "audio"}).options.tempoSource, "audio");
    EXPECT_TRUE(wantsLiveControl(parseOptions({"--link"}).options)) << "the tempo lives in live control";
}

} // namespace
