// The address space, the commands it carries and the presets, on a set-up instrument without
// a window: what each address reaches, what each command does and answers, and that a preset
// brings back every control and the whole chain in one step between frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "AddressSpace.h"
#include "support/AllocationCount.h"
#include "FramePipeline.h"
#include "LiveControl.h"
#include "MidiMap.h"
#include "OscClient.h"
#include "Process.h"
#include "Presets.h"
#include "Session.h"
#include "ofDataPath.h"
#include "support/HeadlessSession.h"

namespace {

namespace fs = std::filesystem;
using control::Command;
using control::ControlArg;
using control::Mistake;

using testsupport::CapturedLog;

// The instrument, its data folder, the captured log and the send and value helpers come from
// HeadlessSession. Tests either send a command directly and get its Mistake back, or post it to
// the queue and call update() as a frame would.
class LiveControlTest : public ::testing::Test, protected testsupport::HeadlessSession {
  protected:
    // The running test's name goes into the session's name, so that tests do not share one.
    LiveControlTest()
        : HeadlessSession(std::string("control-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
    // Starting may log lines of its own. They are dropped here because several tests count the
    // lines that their own commands cause.
    void SetUp() override {
        start();
        log.lines.clear();
    }

    // The kinds are read from the chain itself and not from the panel, so a chain that changed
    // without its panel still shows up here.
    std::vector<std::string> kinds() const {
        std::vector<std::string> names;
        for (const Effect& e : session->effectChain) names.push_back(e.name);
        return names;
    }
    // Every address with its value, the chain's kinds first.
    std::vector<std::string> wholeState() {
        // Two states compare equal only if the chain's length, order and kinds agree as well as
        // every control's value. std::to_string writes six decimals, so a smaller difference would
        // go unnoticed; the values used here are far coarser.
        std::vector<std::string> state = kinds();
        std::vector<control::AddressedControl> controls;
        control::listControls(*session, &controls);
        for (const auto& c : controls) state.push_back(c.address + "=" + std::to_string(value(c.address)));
        return state;
    }
};

// These three build an argument with its OSC type made plain. The type matters: the string "4" is
// refused by a slider that takes the integer 4.
ControlArg i(long long v) { return ControlArg::integer(v); }
ControlArg f(double v) { return ControlArg::real(v); }
ControlArg s(const char* v) { return ControlArg::string(v); }

} // namespace

// Address and label path are two names for one control, and the rows check the translation in both
// directions. An empty label marks an address that must lead nowhere.
TEST_F(LiveControlTest, AddressesNameTheSlidersOfBothPanels) {
    for (const char* kind : {"xor", "multiply", "limit"}) send("/kelvane/add", {s(kind)});
    struct Row {
        const char* address;
        const char* label; // empty: no control
    } rows[] = {
        {"/kelvane/input-mode", "Input mode"},
        {"/kelvane/distance", "Neighbourhood distance"},
        {"/kelvane/initialization", "Initialization"},
        {"/kelvane/transmission", "Transmission"},
        {"/kelvane/edge-mode", "Edge mode"},
        {"/kelvane/chain/0/channels", "Effect-chain/0 - XOR/Channels"},
        {"/kelvane/chain/0/value", "Effect-chain/0 - XOR/Value"},
        {"/kelvane/chain/1/value", "Effect-chain/1 - MULTIPLY/Value"},
        {"/kelvane/chain/2/lower", "Effect-chain/2 - LIMIT/Lower"},
        {"/kelvane/chain/2/upper", "Effect-chain/2 - LIMIT/Upper"},
        {"/kelvane/chain/2/modulate-in-range", "Effect-chain/2 - LIMIT/Modulate in range"},
        {"/kelvane/chain/0/lower", ""},  // XOR has no lower bound
        {"/kelvane/chain/3/value", ""},  // no record 3
        {"/kelvane/chain/+0/value", ""}, // positions are plain digits
        {"/kelvane/chain/00000000000000000000/value", ""},
        {"/kelvane/Input-mode", ""},
        {"/other/input-mode", ""},
    };
    // The row of twenty zeros would come to position 0 if it were simply turned into a number, and
    // record 0 does have a value; it must be refused all the same.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(control::labelPathOf(*session, row.address), row.label);
        ofxBaseGui* byAddress = control::findControl(*session, row.address);
        // With no control there is nothing to translate back, so the remaining checks are skipped
        // for such a row.
        if (*row.label == '\0') {
            EXPECT_EQ(byAddress, nullptr);
            continue;
        }
        // An assertion and not an expectation: if both lookups returned null, the comparison below
        // would pass without having found anything.
        ASSERT_NE(byAddress, nullptr);
        // The label path (what --set and the settings file use) reaches the same control.
        EXPECT_EQ(control::findControl(*session, row.label), byAddress);
        // Going back from the label must give the very address the row began with, so the mapping
        // loses nothing.
        EXPECT_EQ(control::addressOf(*session, row.label), row.address);
    }
    std::vector<control::AddressedControl> all;
    control::listControls(*session, &all);
    // Five sliders of the control panel, then channels and value for XOR and for MULTIPLY, then
    // channels, lower, upper and modulate-in-range for LIMIT: 13 in all.
    EXPECT_EQ(all.size(), 5u + 2 + 2 + 4);
}

// The rows run in order on one instrument, so a refused row expects what the row before it left.
// After 2.6 has been rounded to 3, NaN, minus infinity, a string and a pair of integers must each
// leave 3.
TEST_F(LiveControlTest, SetsClampToTheSliderAndQueriesAnswerTheValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* address;
        std::vector<ControlArg> args;
        Mistake mistake;
        double after;
    } rows[] = {
        {"/kelvane/input-mode", {i(6)}, Mistake::none, 6},
        {"/kelvane/input-mode", {i(99)}, Mistake::none, 6},
        {"/kelvane/input-mode", {i(-3)}, Mistake::none, 0},
        {"/kelvane/input-mode", {f(2.6)}, Mistake::none, 3},
        {"/kelvane/input-mode", {f(nan)}, Mistake::notFinite, 3},
        {"/kelvane/input-mode", {f(-inf)}, Mistake::notFinite, 3},
        {"/kelvane/input-mode", {s("4")}, Mistake::wrongType, 3},
        {"/kelvane/input-mode", {i(4), i(5)}, Mistake::wrongType, 3},
        {"/kelvane/distance", {f(1e300)}, Mistake::none, 32},
        {"/kelvane/transmission", {f(0.5)}, Mistake::none, 0.5},
        {"/kelvane/transmission", {i(5)}, Mistake::none, 2},
        {"/kelvane/initialization", {f(-1)}, Mistake::none, 0},
        {"/kelvane/edge-mode", {i(2)}, Mistake::none, 2},
    };
    // The value 1e300 fits no int, so it has to be clamped as a real number before it is
    // converted; it ends at the slider's top, 32.
    for (const Row& row : rows) {
        // Addresses repeat in the table, so the trace adds the row's index, found by subtracting
        // the array's start from the row's address.
        SCOPED_TRACE(std::string(row.address) + " #" + std::to_string(&row - rows));
        EXPECT_EQ(send(row.address, row.args), row.mistake);
        EXPECT_EQ(value(row.address), row.after);
        // Answer and flag are made anew for each row, so an answer left from an earlier query
        // cannot pass for this one.
        ControlArg answer;
        bool answered = false;
        // The same address with no arguments is a query: it answers the value and changes nothing.
        EXPECT_EQ(send(row.address, {}, &answer, &answered), Mistake::none);
        ASSERT_TRUE(answered);
        EXPECT_EQ(answer.number, row.after);
    }
    // Both numbers arrive in the same field of the answer, so its type is what tells a client
    // whether the control counts in whole steps.
    ControlArg answer;
    bool answered = false;
    send("/kelvane/input-mode", {}, &answer, &answered);
    EXPECT_EQ(answer.type, ControlArg::INT);
    send("/kelvane/transmission", {}, &answer, &answered);
    EXPECT_EQ(answer.type, ControlArg::FLOAT);
    EXPECT_EQ(send("/kelvane/nothing", {i(1)}), Mistake::unknownAddress);
    // Without its leading slash the text is no address at all, even though the rest of it matches.
    EXPECT_EQ(send("kelvane/input-mode", {i(1)}), Mistake::unknownAddress);
}

// One chain is carried through the whole test, and each step relies on the positions the step
// before it left. The mixed "xor" and "AND" show that a kind is read whatever its case.
TEST_F(LiveControlTest, ChainCommandsEditAsTheirKeysAndButtonsDo) {
    for (const char* kind : {"xor", "AND", "or", "roll", "modulate", "multiply", "mod", "limit"})
        EXPECT_EQ(send("/kelvane/add", {s(kind)}), Mistake::none) << kind;
    EXPECT_EQ(kinds(), (std::vector<std::string>{"XOR", "AND", "OR", "ROLL", "MODULATE",
                                                 "MULTIPLY", "MOD", "LIMIT"}));
    // A string that names no kind is out of range, while a number or no argument at all is the
    // wrong type.
    EXPECT_EQ(send("/kelvane/add", {s("blur")}), Mistake::outOfRange);
    EXPECT_EQ(send("/kelvane/add", {i(1)}), Mistake::wrongType);
    EXPECT_EQ(send("/kelvane/add"), Mistake::wrongType);

    ControlArg answer;
    bool answered = false;
    EXPECT_EQ(send("/kelvane/chain/count", {}, &answer, &answered), Mistake::none);
    EXPECT_TRUE(answered);
    EXPECT_EQ(answer.number, 8);
    EXPECT_EQ(send("/kelvane/chain/7/kind", {}, &answer, &answered), Mistake::none);
    EXPECT_EQ(answer.text, "LIMIT");
    // Positions count from 0, so with eight records 7 is the last and 8 is the first one refused.
    EXPECT_EQ(send("/kelvane/chain/8/kind", {}, &answer, &answered), Mistake::outOfRange);
    // The count can only be asked for. An argument would mean setting it, which is a mistake.
    EXPECT_EQ(send("/kelvane/chain/count", {i(3)}), Mistake::wrongType);

    // Each kind has its own bounds: XOR's value stops at 255, while MULTIPLY's, at position 5,
    // goes down to -100.
    EXPECT_EQ(send("/kelvane/chain/0/value", {i(300)}), Mistake::none);
    EXPECT_EQ(value("/kelvane/chain/0/value"), 255);
    EXPECT_EQ(send("/kelvane/chain/5/value", {f(-1000)}), Mistake::none);
    EXPECT_EQ(value("/kelvane/chain/5/value"), -100);

    // A position may come as a float if it is whole, as 7.0 is here; many control surfaces send
    // nothing else. The 1.5 further down names no record and is refused as the wrong type.
    EXPECT_EQ(send("/kelvane/swap", {i(0), f(7)}), Mistake::none);
    EXPECT_EQ(kinds().front(), "LIMIT");
    EXPECT_EQ(kinds().back(), "XOR");
    EXPECT_EQ(value("/kelvane/chain/7/value"), 255); // the record moved whole
    EXPECT_EQ(send("/kelvane/swap", {i(0), i(8)}), Mistake::outOfRange);
    EXPECT_EQ(send("/kelvane/swap", {i(0)}), Mistake::wrongType);

    // After the swap the chain begins LIMIT, AND, OR, so deleting position 1 takes out the AND.
    // Seven records remain, which makes position 7 invalid in the next check.
    EXPECT_EQ(send("/kelvane/delete", {i(1)}), Mistake::none);
    EXPECT_EQ(kinds(), (std::vector<std::string>{"LIMIT", "OR", "ROLL", "MODULATE", "MULTIPLY",
                                                 "MOD", "XOR"}));
    EXPECT_EQ(send("/kelvane/delete", {i(7)}), Mistake::outOfRange);
    EXPECT_EQ(send("/kelvane/delete", {f(1.5)}), Mistake::wrongType);
    EXPECT_EQ(send("/kelvane/delete", {f(std::nan(""))}), Mistake::notFinite);
    // The three refused deletes must have left all seven records in place.
    EXPECT_EQ(kinds().size(), 7u);
    // The chain panel shows the result.
    EXPECT_NE(session->chainPanel.find("Effect-chain/6 - XOR/Value"), nullptr);
}

// Chain edits from outside, here from a real OSC client, never move the performer's V1 and V2:
// after each one the chain is as asked and "Delete V1" still deletes the record V1 names.
TEST_F(LiveControlTest, DeleteAndSwapOverOscLeaveV1AndV2WhereTheyWere) {
    RunOptions options;
    // The system picks a free port, so the test does not depend on some fixed port being unused.
    options.oscPort = testsupport::freeUdpPort();
    start(options);
    // Stops here if the socket did not open; otherwise each edit below would run into its full
    // ten-second wait.
    ASSERT_TRUE(session->liveControl.active());
    for (const char* kind : {"xor", "and", "or", "roll", "modulate"}) send("/kelvane/add", {s(kind)});
    // V1 names position 1, not a particular record: whatever stands there when "Delete V1" is
    // pressed is what goes.
    session->v1Slider = 1;
    session->v2Slider = 2;

    testsupport::OscClient client;
    struct Edit {
        const char* address;
        int p, q; // q < 0: delete at p
        std::vector<std::string> chain;
    };
    // Each chain follows from the one before it, starting at XOR, AND, OR, ROLL, MODULATE.
    // Swapping 0 and 4 exchanges the ends, deleting 3 removes ROLL, swapping 3 and 0 exchanges the
    // ends again, and deleting 0 removes XOR.
    const Edit edits[] = {
        {"/kelvane/swap", 0, 4, {"MODULATE", "AND", "OR", "ROLL", "XOR"}},
        {"/kelvane/delete", 3, -1, {"MODULATE", "AND", "OR", "XOR"}},
        {"/kelvane/swap", 3, 0, {"XOR", "AND", "OR", "MODULATE"}},
        {"/kelvane/delete", 0, -1, {"AND", "OR", "MODULATE"}},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(std::string(edit.address) + " " + std::to_string(edit.p));
        if (edit.q < 0)
            client.sendInt(options.oscPort, edit.address, edit.p);
        else
            client.sendInts(options.oscPort, edit.address, edit.p, edit.q);
        // A datagram arrives at a time the test cannot know, and its command takes effect only
        // inside update(). The wait therefore calls update() on every try until the chain is as
        // expected.
        EXPECT_TRUE(testsupport::waitUntil(
            [&] {
                session->liveControl.update();
                return kinds() == edit.chain;
            },
            std::chrono::seconds(10)));
        // If the wait runs out, this comparison prints both chains, which the plain true or false
        // above does not.
        EXPECT_EQ(kinds(), edit.chain);
        EXPECT_EQ(session->v1Slider, 1);
        EXPECT_EQ(session->v2Slider, 2);
    }
    // The chain is now AND, OR, MODULATE and V1 is still 1, so OR goes. Had an edit moved V1,
    // another record would be missing.
    session->deleteEffect();
    EXPECT_EQ(kinds(), (std::vector<std::string>{"AND", "MODULATE"}));
}

TEST_F(LiveControlTest, ClearPanelsAndUnknownCommands) {
    // Taken down first, so that a pending reset seen later can only come from the clear command.
    session->resetPending = false;
    EXPECT_EQ(send("/kelvane/clear", {f(0)}), Mistake::none); // a button's release
    EXPECT_FALSE(session->resetPending);
    EXPECT_EQ(send("/kelvane/clear"), Mistake::none);
    EXPECT_TRUE(session->resetPending);

    // The address says whether the panels are shown while the field says whether they are hidden,
    // so 0 sets hideGui and 1 takes it back. The query answers in the address's sense.
    EXPECT_EQ(send("/kelvane/panels", {i(0)}), Mistake::none);
    EXPECT_TRUE(session->hideGui);
    ControlArg answer;
    bool answered = false;
    send("/kelvane/panels", {}, &answer, &answered);
    EXPECT_EQ(answer.number, 0);
    EXPECT_EQ(send("/kelvane/panels", {f(1)}), Mistake::none);
    EXPECT_FALSE(session->hideGui);
    // Only 0 and 1 are meaningful here, and unlike a slider this address refuses other numbers
    // instead of clamping them. Preset slots are refused in the same way: 10 is no slot.
    EXPECT_EQ(send("/kelvane/panels", {i(2)}), Mistake::outOfRange);
    EXPECT_EQ(send("/kelvane/preset/recall", {i(10)}), Mistake::outOfRange);
    EXPECT_EQ(send("/kelvane/preset/store", {s("1")}), Mistake::wrongType);
}

// A clear takes nothing, or one number (0 is a button's release); NaN, infinities and other
// arguments are mistakes that clear nothing.
TEST_F(LiveControlTest, ClearTakesNothingOrOneFiniteNumber) {
    const double inf = std::numeric_limits<double>::infinity();
    // A default-made ControlArg carries no usable type and must be refused like a string. The
    // number of arguments counts too: two integers are the wrong type though either alone would
    // clear.
    struct Row {
        std::vector<ControlArg> args;
        Mistake mistake;
        bool clears;
    } rows[] = {
        {{}, Mistake::none, true},
        {{f(1)}, Mistake::none, true},
        {{i(1)}, Mistake::none, true},
        {{f(0)}, Mistake::none, false},
        {{f(std::nan(""))}, Mistake::notFinite, false},
        {{f(inf)}, Mistake::notFinite, false},
        {{f(-inf)}, Mistake::notFinite, false},
        {{s("now")}, Mistake::wrongType, false},
        {{i(1), i(1)}, Mistake::wrongType, false},
        {{ControlArg{}}, Mistake::wrongType, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.empty() ? "no argument" : std::to_string(row.args[0].number));
        // Taken down for every row, since a clear from one row would otherwise still show in the
        // next.
        session->resetPending = false;
        EXPECT_EQ(send("/kelvane/clear", row.args), row.mistake);
        EXPECT_EQ(session->resetPending, row.clears);
    }
}

// The fractions used here, such as 7.25, 0.125 and -2.75, are exact in binary, so writing them as
// text and reading them back can be compared without a tolerance.
TEST_F(LiveControlTest, PresetBringsBackEveryControlAndTheChain) {
    for (const char* kind : {"limit", "multiply", "xor"}) send("/kelvane/add", {s(kind)});
    send("/kelvane/input-mode", {i(5)});
    send("/kelvane/distance", {i(3)});
    send("/kelvane/initialization", {f(7.25)});
    send("/kelvane/transmission", {f(0.125)});
    send("/kelvane/edge-mode", {i(1)});
    send("/kelvane/chain/0/channels", {i(5)});
    send("/kelvane/chain/0/lower", {i(-20)});
    send("/kelvane/chain/0/upper", {i(300)});
    send("/kelvane/chain/0/modulate-in-range", {i(1)});
    send("/kelvane/chain/1/value", {f(-2.75)});
    send("/kelvane/chain/2/value", {i(17)});
    // Taken before the store and compared again after each recall, so it also shows that storing
    // reads the right values.
    const std::vector<std::string> stored = wholeState();

    EXPECT_EQ(send("/kelvane/preset/store", {i(4)}), Mistake::none);
    EXPECT_TRUE(fs::exists(folder / "presets" / "4.xml"));
    // No temporary file stays beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "presets"), fs::directory_iterator()), 1);

    // Change everything: every slider and the chain's length, kinds and values.
    for (const char* address : {"/kelvane/input-mode", "/kelvane/distance", "/kelvane/initialization",
                                "/kelvane/transmission", "/kelvane/edge-mode"})
        send(address, {i(0)});
    // This removes LIMIT and leaves MULTIPLY and XOR. With the four adds there are six records, so
    // the recall has to shorten the chain as well as change its kinds.
    send("/kelvane/delete", {i(0)});
    for (const char* kind : {"roll", "mod", "and", "or"}) send("/kelvane/add", {s(kind)});
    send("/kelvane/chain/0/value", {i(9)});
    // Without a real difference at this point the recall could do nothing and still pass.
    ASSERT_NE(wholeState(), stored);

    EXPECT_EQ(send("/kelvane/preset/recall", {i(4)}), Mistake::none);
    EXPECT_EQ(wholeState(), stored);
    // The panel must be rebuilt with the chain: XOR is back at position 2, and the group of the
    // MOD that stood at position 3 is gone.
    EXPECT_NE(session->chainPanel.find("Effect-chain/2 - XOR/Value"), nullptr);
    EXPECT_EQ(session->chainPanel.find("Effect-chain/3 - MOD/Value"), nullptr);

    // The keys do the same (headless, Ctrl cannot be held: a digit recalls).
    send("/kelvane/input-mode", {i(1)});
    session->keyPressed('4');
    EXPECT_EQ(wholeState(), stored);
}

TEST_F(LiveControlTest, DamagedOrMissingPresetSaysSoOnceAndChangesNothing) {
    send("/kelvane/add", {s("xor")});
    send("/kelvane/input-mode", {i(4)});
    // Input mode 4 and a single XOR are what every refused file must leave behind. The files that
    // are partly good ask for other values, so applying any part of them would show.
    const std::vector<std::string> before = wholeState();
    // No preset has been stored in this test, so the folder has to be made before files can be
    // written into it.
    fs::create_directories(folder / "presets");
    // Slot 8 has no example to offer in place of a missing preset.
    struct Row {
        const char* what;
        const char* text; // nullptr: no file
        const char* saying;
    } rows[] = {
        {"missing", nullptr, "there is no file"},
        {"empty", "", "damaged"},
        {"cut", "<preset><control address=\"/kelvane/input-mode\" val", "not well-formed"},
        {"foreign", "<settings/>", "not a preset"},
        {"unknown kind", "<preset><chain><record kind=\"blur\"/></chain></preset>", "unknown kind"},
        {"no number", "<preset><control address=\"/kelvane/input-mode\" value=\"six\"/></preset>",
         "<control> \"/kelvane/input-mode\": \"value\" is not a number"},
        {"nan", "<preset><control address=\"/kelvane/input-mode\" value=\"nan\"/></preset>",
         "<control> \"/kelvane/input-mode\": \"value\" is not a number"},
        {"plus", "<preset><control address=\"/kelvane/input-mode\" value=\"+1\"/></preset>",
         "<control> \"/kelvane/input-mode\": \"value\" is not a number"},
        {"unknown address", "<preset><control address=\"/kelvane/volume\" value=\"1\"/></preset>",
         "unknown address"},
        {"wrong leaf", "<preset><chain><record kind=\"xor\" lower=\"1\"/></chain></preset>",
         "has no \"lower\""},
        // Good first records do not count: nothing of a damaged file is applied.
        {"late damage",
         "<preset><control address=\"/kelvane/input-mode\" value=\"1\"/><chain><record kind=\"and\"/>"
         "<record kind=\"or\" value=\"x\"/></chain></preset>",
         "not a number"},
    };
    // All rows use slot 8 in turn. A null text leaves the slot without a file, while an empty text
    // makes a file of no bytes, and the two must be told apart in the message.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(folder / "presets" / "8.xml");
        // The stream is a temporary that closes at the end of this statement, so the whole text is
        // in the file before the key is pressed.
        if (row.text) std::ofstream(folder / "presets" / "8.xml") << row.text;
        log.lines.clear();
        session->keyPressed('8');
        // One line per failed recall: an error reported both by the reader and by its caller would
        // count as two.
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find("Preset 8 not recalled"), std::string::npos) << log.lines[0];
        EXPECT_NE(log.lines[0].find(row.saying), std::string::npos) << log.lines[0];
        EXPECT_NE(log.lines[0].find("nothing was changed"), std::string::npos);
        // The "late damage" row matters most here: its mode 1 and its AND record are valid and
        // come before the bad value, so the file must be read to its end before anything is
        // applied.
        EXPECT_EQ(wholeState(), before);
    }
    // A pipe with no writer in a preset's place is refused at once, never waited on.
    fs::remove(folder / "presets" / "8.xml");
    // Opening a pipe for reading normally blocks until someone opens it for writing, which would
    // stop the frames. The kind of file has to be found out without such an open.
    ASSERT_EQ(mkfifo((folder / "presets" / "8.xml").c_str(), 0600), 0);
    log.lines.clear();
    session->keyPressed('8');
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("named pipe"), std::string::npos) << log.lines[0];
    EXPECT_EQ(wholeState(), before);
}

TEST_F(LiveControlTest, HandWrittenPresetLoadsWithDefaultsForWhatItLeavesOut) {
    fs::create_directories(folder / "presets");
    std::ofstream(folder / "presets" / "9.xml")
        << "<?xml version=\"1.0\"?>\n<preset>\n"
           "  <control address=\"/kelvane/input-mode\" value=\"6\"/>\n"
           "  <control address=\"/kelvane/transmission\" value=\"3.5\"/>\n"
           "  <chain>\n"
           "    <record kind=\"XOR\" value=\"5\"/>\n"
           "    <record kind=\"limit\" channels=\"3\" upper=\"200\" modulate-in-range=\"1\"/>\n"
           "  </chain>\n</preset>\n";
    // Set directly to a value the file does not mention, so that a recall which reset absent
    // controls to a default would show.
    session->distanceSlider = 12;
    ASSERT_TRUE(session->liveControl.recallPreset(9));
    EXPECT_EQ(value("/kelvane/input-mode"), 6);
    EXPECT_EQ(value("/kelvane/transmission"), 2); // clamped to the slider
    EXPECT_EQ(value("/kelvane/distance"), 12);    // not in the preset: left as it is
    // Kinds are accepted in either case in a file too: one record is written "XOR" and the other
    // "limit".
    EXPECT_EQ(kinds(), (std::vector<std::string>{"XOR", "LIMIT"}));
    EXPECT_EQ(value("/kelvane/chain/0/value"), 5);
    // A control left out of the file keeps its present value, but a record has no earlier value to
    // keep. What it leaves out comes from its kind's defaults, here 7 for the channels.
    EXPECT_EQ(value("/kelvane/chain/0/channels"), 7);
    EXPECT_EQ(value("/kelvane/chain/1/lower"), 64); // the catalogue's default
    EXPECT_EQ(value("/kelvane/chain/1/upper"), 200);
    EXPECT_EQ(value("/kelvane/chain/1/channels"), 3);
}

// What a preset holds beyond its format loads as before, said in one line per kind.
TEST_F(LiveControlTest, OddPresetsLoadWithOneLineEachForWhatIsOdd) {
    fs::create_directories(folder / "presets");
    struct Row {
        const char* what;
        const char* chain; // inside <preset>
        std::vector<std::string> kinds;
        double value0;     // /kelvane/chain/0/value
        const char* saying; // nullptr: no line
    } rows[] = {
        {"plain", "<chain><record kind=\"xor\" value=\"3\"/><record kind=\"and\"/></chain>", {"XOR", "AND"}, 3,
         nullptr},
        {"two chains", "<chain><record kind=\"xor\" value=\"3\"/></chain><chain><record kind=\"and\"/></chain>",
         {"XOR", "AND"}, 3, "it holds 2 <chain> elements; their records are joined in order"},
        {"unknown elements in the chain",
         "<chain><effect kind=\"or\"/><record kind=\"xor\" value=\"3\"/><blur/><record kind=\"and\"/></chain>",
         {"XOR", "AND"}, 3, "its chain holds 2 elements other than <record> (<effect> first), left out"},
        {"an attribute twice", "<chain><record kind=\"xor\" value=\"3\" value=\"9\"/><record kind=\"and\"/></chain>",
         {"XOR", "AND"}, 3, "record 0 gives \"value\" twice; the first of each is used"},
        {"a kind twice", "<chain><record kind=\"xor\" kind=\"or\" value=\"3\"/><record kind=\"and\"/></chain>",
         {"XOR", "AND"}, 3, "record 0 gives \"kind\" twice"},
        {"a control's value twice",
         "<control address=\"/kelvane/distance\" value=\"4\" value=\"8\"/><chain><record kind=\"xor\" "
         "value=\"3\"/><record kind=\"and\"/></chain>",
         {"XOR", "AND"}, 3, "a <control> gives \"value\" twice"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The slot is written over for each row. The text stands directly inside the preset
        // element, so a row may bring a control along with its chain.
        std::ofstream(folder / "presets" / "6.xml") << "<preset>" << row.chain << "</preset>";
        // Starts at 1, which is neither of the two values in the doubled attribute: 4 shows that
        // the first was used, 8 that the second was.
        session->distanceSlider = 1;
        log.lines.clear();
        ASSERT_TRUE(session->liveControl.recallPreset(6));
        EXPECT_EQ(kinds(), row.kinds);
        EXPECT_EQ(value("/kelvane/chain/0/value"), row.value0);
        if (std::strstr(row.chain, "distance")) {
            EXPECT_EQ(value("/kelvane/distance"), 4);
        }
        // The remark comes first and the usual line about the recall last. A plain file gives only
        // the latter, so front and back are then the same line.
        ASSERT_EQ(log.lines.size(), row.saying ? 2u : 1u);
        if (row.saying) {
            EXPECT_NE(log.lines[0].find(std::string("Preset 6: ") + row.saying), std::string::npos) << log.lines[0];
        }
        EXPECT_NE(log.lines.back().find("Preset 6 recalled"), std::string::npos) << log.lines.back();
    }
}

// Store and recall take the same sizes: what cannot be recalled is not stored, and the old file
// stays as it was; what is stored is recalled whole.
TEST_F(LiveControlTest, APresetTooLargeToRecallIsNotStored) {
    // Fills the chain directly, because adds over OSC stop at 1,000 records. The panels are built
    // from the chain, so they must be rebuilt after the swap.
    const auto chainOf = [this](size_t records) {
        std::vector<Effect> chain;
        for (size_t r = 0; r < records; ++r) chain.emplace_back(r % 2 ? LIMIT : MULTIPLY);
        session->effectChain.swap(chain);
        session->rebuildGui();
    };
    chainOf(1);
    ASSERT_TRUE(session->liveControl.storePreset(5));
    // Kept byte for byte, so that a refused store which touched the good file in any way is
    // noticed.
    const std::string old = testsupport::readFile((folder / "presets" / "5.xml").string());

    // The 8,000 records further down take more than 512 KB, some 65 bytes each. At that rate
    // 20,000 come to about 1.3 MB, well over the 1.0 MB limit.
    chainOf(20000);
    log.lines.clear();
    EXPECT_FALSE(session->liveControl.storePreset(5));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("Preset 5 not stored: it would hold"), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[0].find("more than a preset may (1.0 MB)"), std::string::npos) << log.lines[0];
    EXPECT_EQ(testsupport::readFile((folder / "presets" / "5.xml").string()), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "presets"), fs::directory_iterator()), 1);

    // The largest chain that stores is recalled.
    chainOf(8000);
    ASSERT_TRUE(session->liveControl.storePreset(5));
    // Shows that the accepted file is truly a large one, so the recall below is tried at more than
    // half the limit.
    EXPECT_GT(fs::file_size(folder / "presets" / "5.xml"), 512u * 1024u);
    const std::vector<std::string> stored = wholeState();
    // The chain is cut to one record first, so the recall has to bring back all 8,000 itself.
    chainOf(1);
    log.lines.clear();
    EXPECT_TRUE(session->liveControl.recallPreset(5));
    EXPECT_EQ(wholeState(), stored);
}

// Posting only queues a command. The chain stays empty until update() runs, so a frame being
// worked on never sees an edit.
TEST_F(LiveControlTest, QueuedCommandsApplyBetweenFramesInOrder) {
    session->liveControl.post({"/kelvane/add", {s("xor")}, {}});
    session->liveControl.post({"/kelvane/chain/0/value", {i(7)}, {}});
    session->liveControl.post({"/kelvane/bogus", {}, {}});
    session->liveControl.post({"/kelvane/bogus2", {}, {}});
    EXPECT_TRUE(session->effectChain.empty());
    // Order matters: the value is set on record 0, which does not exist until the add before it
    // has run.
    session->liveControl.update();
    EXPECT_EQ(kinds(), std::vector<std::string>{"XOR"});
    EXPECT_EQ(value("/kelvane/chain/0/value"), 7);
    // Two unknown addresses, one line.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("unknown address"), std::string::npos);
}

// A recall between two frames: the frame after it is exactly the frame of an instrument that
// had the new state set by hand at that point (the chain is never seen half-built).
TEST_F(LiveControlTest, RecallBetweenFramesGivesTheWholeNewStateToTheNextFrame) {
    // The second instrument's set-up lines are kept out of the captured log; the sink is put back
    // right after.
    ofSetLogSink(nullptr, nullptr);
    std::unique_ptr<ofApp> byHand = std::make_unique<ofApp>();
    byHand->setup();
    ofSetLogSink(&CapturedLog::sink, &log);
    // The preset: mode 4, three records.
    for (const char* kind : {"xor", "multiply", "limit"}) send("/kelvane/add", {s(kind)});
    send("/kelvane/input-mode", {i(4)});
    send("/kelvane/chain/0/value", {i(77)});
    send("/kelvane/chain/1/value", {f(1.5)});
    send("/kelvane/chain/2/modulate-in-range", {i(1)});
    session->liveControl.storePreset(1);
    // Captures the state in memory and applies it to the second instrument without a file, so the
    // same two steps that a recall relies on are run on their own as well.
    control::applyPreset(*byHand, control::capturePreset(*session));
    send("/kelvane/preset/recall", {i(1)});
    // Start both from the described defaults instead.
    control::Preset defaults;
    // Both instruments must enter the first frame in the same state, with an empty chain and mode
    // 0, or the frames would differ before the recall has any part in it.
    control::applyPreset(*session, defaults);
    byHand->effectChain.clear();
    byHand->rebuildGui();
    session->inputModeSlider = 0;
    byHand->inputModeSlider = 0;

    ofPixels camera;
    camera.allocate(session->camWidth, session->camHeight, OF_PIXELS_RGB);
    // Runs one frame on either instrument with the same made-up camera picture. The byte wraps at
    // 256: for k = 40 and n = 2, 280 + 62 = 342 becomes 86. A new n shifts every byte, so the
    // input changes from frame to frame.
    auto frame = [&](ofApp& app, int n) {
        for (size_t k = 0; k < camera.size(); ++k) camera[k] = static_cast<unsigned char>(k * 7 + n * 31);
        // A pending reset makes this a first frame, done in three separate steps. The flag is
        // taken down after them, so the next frame goes through processFrame.
        if (app.resetPending) {
            app.computeField(camera);
            app.applyEffectChain();
            app.commitFrame(camera);
            app.resetPending = false;
        } else {
            app.processFrame(camera);
        }
    };
    for (int n = 0; n < 6; ++n) {
        // Three frames have run by now, so both instruments carry the same history when the state
        // changes. An extra reset on either side would show in the pictures that follow.
        if (n == 3) {
            session->liveControl.post({"/kelvane/preset/recall", {i(1)}, {}});
            session->liveControl.update();
            byHand->addEffect(XOR);
            byHand->addEffect(MULTIPLY);
            byHand->addEffect(LIMIT);
            // The record's raw slots stand for the leaves of its address: intParams[0] is XOR's
            // value, floatParams[0] is MULTIPLY's value and intParams[2] is LIMIT's
            // modulate-in-range.
            byHand->effectChain[0].intParams[0] = 77;
            byHand->effectChain[1].floatParams[0] = 1.5f;
            byHand->effectChain[2].intParams[2] = 1;
            byHand->inputModeSlider = 4;
        }
        frame(*session, n);
        frame(*byHand, n);
        SCOPED_TRACE(n);
        // The field is compared as well as the picture, since a difference there might reach the
        // display only some frames later. Its pixels are ints, so the byte count is the size times
        // sizeof(int).
        ASSERT_EQ(0, std::memcmp(session->displayPixels.getData(), byHand->displayPixels.getData(),
                                 session->displayPixels.size()));
        ASSERT_EQ(0, std::memcmp(session->fieldPixels.getData(), byHand->fieldPixels.getData(),
                                 session->fieldPixels.size() * sizeof(int)));
    }
}

// Between frames with nothing arriving, live control costs no allocation, feedback on or not.
TEST_F(LiveControlTest, NothingArrivingAllocatesNothing) {
    RunOptions options;
    options.oscPort = 0;
    // Feedback goes out by UDP, which needs no listener, so the sending side can be run without a
    // receiver.
    options.oscFeedback = "127.0.0.1:9"; // the discard port: nobody listens
    start(options);
    for (const char* kind : {"xor", "limit", "multiply"}) send("/kelvane/add", {s(kind)});
    session->liveControl.update(); // the first look sends everything once
    session->liveControl.update();
    // Counting starts after two updates, so that buffers made on the first look are not held
    // against the idle frames.
    const long before = testsupport::allocationsMade();
    for (int frame = 0; frame < 100; ++frame) session->liveControl.update();
    EXPECT_EQ(testsupport::allocationsMade(), before);
    // A change is noticed (and sent) without a shape change allocating either.
    send("/kelvane/chain/0/value", {i(3)});
    // Read after the set, so the cost of handling the command itself stays out of the figure and
    // only noticing and sending the change is measured.
    const long beforeChange = testsupport::allocationsMade();
    session->liveControl.update();
    EXPECT_LE(testsupport::allocationsMade() - beforeChange, 4); // the datagram being formed
}

// A flood: the queue takes 4,096 commands and drops the rest (one line); a frame runs at most
// 256 of them, the rest wait for the next frames, in order.
TEST_F(LiveControlTest, AFloodIsBoundedPerFrameAndByTheQueue) {
    // Nothing calls update() while posting, so the queue only fills: commands 0 to 4,095 go in and
    // the other 904 are turned away.
    int accepted = 0;
    for (int k = 0; k < 5000; ++k)
        accepted += session->liveControl.post({"/kelvane/distance", {i(k % 30)}, {}}) ? 1 : 0;
    EXPECT_EQ(accepted, 4096);
    // The value 31 never occurs in the flood, whose values run from 0 to 29, so it would stand out
    // if it had been queued.
    session->liveControl.post({"/kelvane/distance", {i(31)}, {}}); // dropped as well
    int frames = 0;
    double last = -1;
    std::vector<double> seen;
    while (frames < 100) {
        session->liveControl.update();
        ++frames;
        const double now = value("/kelvane/distance");
        // An unchanged value means the queue is empty. Frame ends cannot repeat by chance: 256
        // commands move the value by 16 modulo 30, so they read 15, 1, 17, 3 and so on, and
        // neighbours always differ.
        if (now == last) break;
        seen.push_back(now);
        last = now;
    }
    // At 256 a frame, 4,096 take 16 frames; each frame ends on the value of its last command.
    EXPECT_GE(seen.size(), 16u);
    // The last command accepted is number 4,095, and 4095 % 30 is 15. Any later one would have
    // come from the part that was dropped.
    EXPECT_EQ(value("/kelvane/distance"), 4095 % 30);
    // Once drained, the queue takes commands again, so a flood does not shut control off for good.
    session->liveControl.post({"/kelvane/distance", {i(31)}, {}});
    session->liveControl.update();
    EXPECT_EQ(value("/kelvane/distance"), 31);
}

// Channels count from 1 to 16 as musicians number them, while controller and note numbers run from
// 0 to 127. The refused rows use 0 and 128, each just outside.
TEST_F(LiveControlTest, MidiMapFileReadsBindingsAndRefusesDamage) {
    control::MidiMap map;
    std::string problem;
    ASSERT_TRUE(map.fromXml("<midi-map><cc channel=\"1\" number=\"7\" address=\"/kelvane/distance\"/>"
                            "<note channel=\"16\" number=\"36\" address=\"/kelvane/add\" value=\"xor\"/>"
                            "</midi-map>",
                            &problem))
        << problem;
    ASSERT_EQ(map.bindings().size(), 2u);
    EXPECT_EQ(map.find(control::MidiBinding::note, 16, 36)->value, "xor");
    EXPECT_EQ(map.find(control::MidiBinding::cc, 2, 7), nullptr);
    // Writing the map and reading it again must give the same text, since a learned map is saved
    // this way and loaded later.
    control::MidiMap again;
    ASSERT_TRUE(again.fromXml(map.toXml(), &problem));
    EXPECT_EQ(again.toXml(), map.toXml());
    struct Row {
        const char* text;
        const char* saying;
    } rows[] = {
        {"<midi-map><cc channel=\"0\" number=\"7\" address=\"/kelvane/distance\"/></midi-map>", "channel"},
        {"<midi-map><cc channel=\"1\" number=\"128\" address=\"/kelvane/distance\"/></midi-map>", "number"},
        {"<midi-map><cc channel=\"1\" number=\"7\" address=\"distance\"/></midi-map>", "no /kelvane/"},
        {"<midi-map><pitch channel=\"1\"/></midi-map>", "unknown element"},
        {"<preset/>", "not a MIDI map"},
        {"<midi-map><cc", "not well-formed"},
    };
    for (const Row& row : rows) {
        EXPECT_FALSE(map.fromXml(row.text, &problem)) << row.text;
        EXPECT_NE(problem.find(row.saying), std::string::npos) << problem;
        // A refused text leaves the earlier two bindings in force, so a bad file does not cost the
        // performer a working map.
        EXPECT_EQ(map.bindings().size(), 2u); // untouched
    }
}

// Learning in-process (the window test does it with a real click and a real knob): the next
// touched control and the next controller message make one binding, saved in the data folder.
TEST_F(LiveControlTest, LearnBindsSlidersAddButtonsAndPresetButtons) {
    RunOptions options;
    options.midi = true; // no MIDI system here: it says so and learning still works
    start(options);
    // The first byte carries the kind in its high half and the channel, counted from 0, in its low
    // half. The other two are the number and the value.
    auto message = [](unsigned char a, unsigned char b, unsigned char c) {
        ofxMidiMessage m;
        m.bytes[0] = a;
        m.bytes[1] = b;
        m.bytes[2] = c;
        m.size = 3;
        return m;
    };
    control::LiveControl& live = session->liveControl;

    session->keyPressed(OF_KEY_F2);
    ASSERT_TRUE(live.learning());
    // 0xB2 is a control change on the third channel, so the binding is expected on channel 3 with
    // number 11.
    live.handleMidi(message(0xB2, 11, 90)); // the knob first ...
    // Set as a user's hand would set it, since learning has to tell a touched slider from one that
    // a program changed.
    session->transmissionSlider.setFromUser(1.5f);
    live.update(); // ... then the slider
    EXPECT_FALSE(live.learning());

    session->keyPressed(OF_KEY_F2);
    session->keyPressed('u'); // the MULTIPLY key, as its add button
    // The touch is picked up by update(), so it must run before the note arrives; the note then
    // completes the binding at once.
    live.update();
    live.handleMidi(message(0x90, 36, 100));
    EXPECT_FALSE(live.learning());

    live.toggleLearn();
    live.handleMidi(message(0x99, 40, 1));
    // The row is found by its name, so the test does not depend on its place in the panel.
    // Controls of other types give a null cast and are passed over.
    for (size_t i = 0; i < session->controlPanel.getNumControls(); ++i)
        if (auto* row = dynamic_cast<ofxButtonRow*>(session->controlPanel.getControl(i)))
            if (row->getName() == "Recall") row->click(3);
    live.update();
    EXPECT_FALSE(live.learning());

    // The count is checked before the first element is used, so a missing binding ends the test at
    // the assertion and not in a read past the end.
    const auto* knob = live.midiMap().bindings().size() == 3 ? &live.midiMap().bindings()[0] : nullptr;
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->kind, control::MidiBinding::cc);
    EXPECT_EQ(knob->channel, 3);
    EXPECT_EQ(knob->number, 11);
    EXPECT_EQ(knob->address, "/kelvane/transmission");
    const auto& pad = live.midiMap().bindings()[1];
    EXPECT_EQ(pad.address, "/kelvane/add");
    EXPECT_EQ(pad.value, "multiply");
    const auto& preset = live.midiMap().bindings()[2];
    // The message began with 0x99: low half 9, counted from 0, is channel 10.
    EXPECT_EQ(preset.channel, 10);
    EXPECT_EQ(preset.address, "/kelvane/preset/recall");
    EXPECT_EQ(preset.value, "3");
    // Learning saves by itself; nothing in this test asks for the file to be written.
    const std::string saved = testsupport::readFile((folder / "midi-map.xml").string());
    EXPECT_NE(saved.find("address=\"/kelvane/add\" value=\"multiply\""), std::string::npos) << saved;

    // The pad now appends a MULTIPLY; a note-off, a fragment or a foreign channel does nothing.
    const size_t before = session->effectChain.size();
    // 0x80 is the release of the same pad. If it counted as a press, each hit would add two
    // records.
    live.handleMidi(message(0x80, 36, 0));
    // Two data bytes without a status byte before them. They look like the pad's number and
    // strength but name neither kind nor channel.
    ofxMidiMessage fragment;
    fragment.bytes[0] = 36;
    fragment.bytes[1] = 100;
    fragment.size = 2;
    live.handleMidi(fragment);
    // The same note and strength on channel 2, which has no binding.
    live.handleMidi(message(0x91, 36, 100));
    EXPECT_EQ(session->effectChain.size(), before);
    live.handleMidi(message(0x90, 36, 100));
    EXPECT_EQ(session->effectChain.size(), before + 1);
    // The knob spans the slider: CC 127 is 2.0.
    live.handleMidi(message(0xB2, 11, 127));
    // The controller's top value, 127, lands exactly on the slider's maximum, so the knob's full
    // turn reaches the whole range.
    EXPECT_EQ(static_cast<float>(session->transmissionSlider), 2.0f);
}
