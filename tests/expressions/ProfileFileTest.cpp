/*
 * Tests how profile text is parsed into the way and node expression contexts and then evaluated.
 * Each test builds a profile through the fixture helpers (ProfileFromText, parseFailure, TempDir),
 * encodes tag sets with encodeTags, evaluates a context, and checks its outputs, variables,
 * no-start-way list, fixed outputs or error messages. The global section's values are shared by
 * both contexts, and the node section reads way outputs through the way: prefix, so each node
 * evaluation sees the latest way evaluation. Overrides replace the first global assignment of a
 * name before the sections are evaluated.
 */
#include <cmath>
#include <optional>

#include <gtest/gtest.h>

#include "testsupport/ProfileFixture.h"

namespace ferrow::expressions {
namespace {

using testing::encodeTags;
using testing::kSmallLookups;
using testing::LoadedProfile;
using testing::parseFailure;
using testing::ProfileFromText;
using testing::TempDir;

// Worked through for highway=residential: costfactor = 2 × 1.5 = 3, extra = 3 + 1 = 4, and a node
// with barrier=gate then gets initialcost 3 + 4 = 7. The two noStartWay comments follow
// check_start_way, so the global pass reads a list from them.
const char* kProfile =
    "# a test profile\n"
    "---model:ferrow.router.StdModel\n"
    "---context:global\n"
    "assign speed_factor 2   # trailing comment\n"
    "assign check_start_way 1\n"
    "# noStartWay | ways that cannot start a route | x | ways=highway,motorway;oneway,-1;colour,red;highway,track\n"
    "# noStartWay | a second list | x | ways=highway,primary\n"
    "---context:way\n"
    "assign costfactor multiply speed_factor switch highway=residential 1.5 1\n"
    "assign turncost 90\n"
    "assign extra add costfactor 1\n"
    "---context:node\n"
    "assign initialcost switch barrier=gate add way:costfactor way:extra 0\n";

// Global variables stay readable through the way context after evaluation, and an unknown name
// gives back the default passed in.
TEST(ProfileFileTest, GlobalSectionIsEvaluatedOnceAndReadOnly) {
    ProfileFromText profile(kProfile);
    BExpressionContextWay& way = profile.way();
    EXPECT_EQ(way.getModelClass(), "ferrow.router.StdModel");
    EXPECT_EQ(way.getVariableValue("speed_factor", -1.0f), 2.0f);
    EXPECT_EQ(way.getVariableValue("missing", -1.0f), -1.0f);
    EXPECT_EQ(way.getMinWriteIdx(), 2);
    EXPECT_EQ(way.getOutputSlotCount(), 21); // the node section's way:extra added a slot

    way.evaluate(false, encodeTags(way, {{"highway", "residential"}}));
    // speed_factor 2 times the residential factor 1.5.
    EXPECT_EQ(way.getCostfactor(), 3.0f);
    EXPECT_EQ(way.getTurncost(), 90.0f);
    EXPECT_EQ(way.getUphillcost(), 0.0f); // not in the profile: reads 0
    EXPECT_EQ(way.getVariableValue("speed_factor", -1.0f), 2.0f);

    // A required output name is refused both for a global and for a name the profile never
    // assigns, each with its own message.
    try {
        way.getOutputVariableIndex("speed_factor", true);
        FAIL();
    } catch (const jcompat::IllegalArgumentException& e) {
        EXPECT_EQ(e.getMessage(), "bad access to global variable: speed_factor");
    }
    try {
        way.getOutputVariableIndex("nothing", true);
        FAIL();
    } catch (const jcompat::IllegalArgumentException& e) {
        EXPECT_EQ(e.getMessage(), "unknown variable: nothing");
    }
    // further slots are appended; an unknown optional variable shares a slot
    // of a build-in variable the profile lacks, which always reads 0
    EXPECT_EQ(way.getOutputVariableIndex("extra", true), 20);
    // An optional lookup of a built-in output resolves to its fixed index.
    const int turnextra = way.getOutputVariableIndex("turncost", false);
    EXPECT_EQ(turnextra, BExpressionContextWay::TURNCOST);
    const int nothing = way.getOutputVariableIndex("nothing", false);
    EXPECT_EQ(nothing, BExpressionContextWay::UPHILLCOSTFACTOR);
    // After slot 20 was handed out for extra, this evaluation fills it: 3 + 1 = 4.
    way.evaluate(true, encodeTags(way, {{"highway", "residential"}}));
    EXPECT_EQ(way.getOutput(20), 4.0f);
    EXPECT_EQ(way.getOutput(nothing), 0.0f);
    EXPECT_EQ(way.getOutputSlotCount(), 21);
    // what the profile never names is 0 for every tag set; what it names may not be
    EXPECT_TRUE(way.isOutputAlwaysZero(nothing));
    EXPECT_TRUE(way.isOutputAlwaysZero(BExpressionContextWay::UPHILLCOST));
    EXPECT_FALSE(way.isOutputAlwaysZero(turnextra));
    EXPECT_FALSE(way.isOutputAlwaysZero(20));
    // Indexes outside the slots report false rather than failing.
    EXPECT_FALSE(way.isOutputAlwaysZero(21)); // no such slot
    EXPECT_FALSE(way.isOutputAlwaysZero(-1));
}

// Node initialcost for a gate is way costfactor plus way extra, taken from whichever way tags were
// evaluated last.
TEST(ProfileFileTest, NodeContextReadsWayOutputs) {
    ProfileFromText profile(kProfile);
    BExpressionContextWay& way = profile.way();
    BExpressionContextNode& node = profile.node();
    way.evaluate(false, encodeTags(way, {{"highway", "residential"}}));
    node.evaluate(false, encodeTags(node, {{"barrier", "gate"}}));
    EXPECT_EQ(node.getInitialcost(), 7.0f); // 3 + 4
    // Primary is not residential, so costfactor = 2 × 1 = 2 and extra = 3.
    way.evaluate(false, encodeTags(way, {{"highway", "primary"}}));
    node.evaluate(false, encodeTags(node, {{"barrier", "gate"}}));
    EXPECT_EQ(node.getInitialcost(), 5.0f); // 2 + 3
    // The switch falls to its else branch for any barrier other than gate.
    node.evaluate(false, encodeTags(node, {{"barrier", "bollard"}}));
    EXPECT_EQ(node.getInitialcost(), 0.0f);
}

TEST(ProfileFileTest, NoStartWayListFromTheFirstQualifyingComment) {
    ProfileFromText profile(kProfile);
    // Only the first noStartWay comment gives the list; highway=track after colour is dropped, and
    // the second comment's highway=primary never enters it.
    BExpressionContextWay& way = profile.way();
    // highway=motorway and oneway=-1; colour is unknown and ends the list
    EXPECT_EQ(std::vector<int>(way.noStartWays().begin(), way.noStartWays().end()), (std::vector<int>{1, 8, 2, 3}));
    EXPECT_FALSE(way.checkStartWay(encodeTags(way, {{"highway", "motorway"}})));
    // One listed pair in the tags is enough to refuse the way as a start.
    EXPECT_FALSE(way.checkStartWay(encodeTags(way, {{"highway", "track"}, {"oneway", "-1"}})));
    EXPECT_TRUE(way.checkStartWay(encodeTags(way, {{"highway", "track"}})));
    EXPECT_TRUE(way.checkStartWay(encodeTags(way, {{"highway", "primary"}})));
    // An empty tag array matches no pair, so the way may start a route.
    EXPECT_TRUE(way.checkStartWay(util::ByteArray()));
    // After freeNoWays the list is gone and every way passes.
    way.freeNoWays();
    EXPECT_TRUE(way.checkStartWay(encodeTags(way, {{"highway", "motorway"}})));
}

// Without an assignment of check_start_way the comment adds nothing.
TEST(ProfileFileTest, NoStartWayNeedsCheckStartWay) {
    ProfileFromText without(
        "---context:global\n"
        "#noStartWay|a|b|ways=highway,motorway\n"
        "---context:way\nassign costfactor 1\n---context:node\nassign initialcost 0\n");
    EXPECT_TRUE(without.way().noStartWays().empty());
    // before the assignment the comment is skipped by the global pass, but the
    // own section's pass meets it again when the variable exists
    ProfileFromText before(
        "---context:global\n"
        "#noStartWay|a|b|ways=highway,motorway\n"
        "assign check_start_way 1\n"
        "#noStartWay|a|b|ways=highway,track\n"
        "---context:way\nassign costfactor 1\n---context:node\nassign initialcost 0\n");
    EXPECT_EQ(std::vector<int>(before.way().noStartWays().begin(), before.way().noStartWays().end()),
              (std::vector<int>{1, 4}));
    // A ways list with a key but no value fails while the list is read; rfind at position 0 checks
    // that the message begins with the exception name.
    EXPECT_EQ(parseFailure<jcompat::RuntimeException>(
                  "---context:global\nassign check_start_way 1\n#noStartWay|a|b|ways=highway\n"
                  "---context:way\nassign costfactor 1\n---context:node\nassign initialcost 0\n")
                  .rfind("IndexOutOfBoundsException", 0),
              0u);
}

TEST(ProfileFileTest, OverridesReplaceTheFirstGlobalAssignment) {
    VariableOverrides overrides;
    overrides.put("speed_factor", "4");
    overrides.put("new_variable", "1.5");
    // speed_factor 4 replaces the profile's 2, and new_variable, absent from the profile, is still
    // readable.
    ProfileFromText profile(kProfile, &overrides);
    EXPECT_EQ(profile.way().getVariableValue("speed_factor", 0.0f), 4.0f);
    EXPECT_EQ(profile.way().getVariableValue("new_variable", 0.0f), 1.5f);
    // 4 × 1.5 for residential.
    EXPECT_EQ(profile.wayOutput("costfactor", {{"highway", "residential"}}), 6.0f);

    // These overrides name none of its globals, so the text is evaluated as written: b reads a =
    // 1, c reads the later a = 3.
    ProfileFromText later(
        "---context:global\nassign a 1\nassign b a\nassign a 3\nassign c a\n"
        "---context:way\nassign costfactor add b c\n---context:node\nassign initialcost 0\n",
        &overrides);
    // Only the first assignment of a takes the override, so b reads 2 while c still reads the
    // second assignment's 3.
    VariableOverrides overrideA;
    overrideA.put("a", "2");
    ProfileFromText overridden(
        "---context:global\nassign a 1\nassign b a\nassign a 3\nassign c a\n"
        "---context:way\nassign costfactor add b c\n---context:node\nassign initialcost 0\n",
        &overrideA);
    EXPECT_EQ(later.wayOutput("costfactor"), 4.0f);      // 1 + 3
    EXPECT_EQ(overridden.wayOutput("costfactor"), 5.0f); // 2 + 3
}

// An output whose last assignment folds to a number (through globals and
// their overrides) has that value for every tag set; one that reads a tag,
// or whose last assignment does, has none.
TEST(ProfileFileTest, FixedOutputsFollowTheLastAssignment) {
    // half folds to 3 / 2 = 1.5; uphillcutoff reads a tag, downhillcutoff's constant 4 is replaced
    // by a tag switch, and turncost's tag switch is replaced by 1.5 × 0.
    const char* text =
        "---context:global\nassign down 0\nassign up 15\nassign up 3\nassign half divide up 2\n"
        "---context:way\n"
        "assign costfactor switch highway=residential 1.5 1\n"
        "assign downhillcost down\n"
        "assign uphillcost up\n"
        "assign uphillcutoff switch highway=residential 2 half\n"
        "assign downhillcutoff 4\nassign downhillcutoff switch highway=primary 1 0\n"
        "assign turncost switch highway=primary 1 0\nassign turncost multiply half 0\n"
        "assign initialcost add down 0\n"
        "---context:node\nassign initialcost 0\n";
    using Way = BExpressionContextWay;
    // fixedOutput gives a value only for slots whose last assignment folds to a number, and
    // nullopt otherwise or out of range.
    const auto fixed = [](ProfileFromText& profile, int slot) { return profile.way().fixedOutput(slot); };
    ProfileFromText plain(text);
    EXPECT_EQ(fixed(plain, Way::DOWNHILLCOST), 0.0f);
    EXPECT_EQ(fixed(plain, Way::UPHILLCOST), 3.0f); // the second global assignment
    EXPECT_EQ(fixed(plain, Way::TURNCOST), 0.0f);   // 1.5 x 0, folded
    EXPECT_EQ(fixed(plain, Way::INITIALCOST), 0.0f);
    EXPECT_EQ(fixed(plain, Way::UPHILLMAXSLOPE), 0.0f); // never named
    EXPECT_EQ(fixed(plain, Way::COSTFACTOR), std::nullopt);
    EXPECT_EQ(fixed(plain, Way::UPHILLCUTOFF), std::nullopt);
    EXPECT_EQ(fixed(plain, Way::DOWNHILLCUTOFF), std::nullopt); // the last assignment reads a tag
    EXPECT_EQ(fixed(plain, -1), std::nullopt);
    EXPECT_EQ(fixed(plain, plain.way().getOutputSlotCount()), std::nullopt);
    // The values read agree, for any tags.
    for (const char* highway : {"residential", "primary", "track"}) {
        EXPECT_EQ(plain.wayOutput("downhillcost", {{"highway", highway}}), 0.0f);
        EXPECT_EQ(plain.wayOutput("uphillcost", {{"highway", highway}}), 3.0f);
        EXPECT_EQ(plain.wayOutput("turncost", {{"highway", highway}}), 0.0f);
    }

    VariableOverrides overrides;
    overrides.put("down", "30");
    // The "-0" override hits up's first assignment, 15, which the second assignment replaces with
    // 3 anyway.
    overrides.put("up", "-0");
    ProfileFromText overridden(text, &overrides);
    // down 30 folds into both downhillcost and initialcost = 30 + 0.
    EXPECT_EQ(fixed(overridden, Way::DOWNHILLCOST), 30.0f);
    EXPECT_EQ(overridden.wayOutput("downhillcost", {{"highway", "primary"}}), 30.0f);
    EXPECT_EQ(fixed(overridden, Way::INITIALCOST), 30.0f);
    // An override replaces the first assignment only: the second still wins.
    EXPECT_EQ(fixed(overridden, Way::UPHILLCOST), 3.0f);
}

TEST(ProfileFileTest, OverrideErrors) {
    VariableOverrides notANumber;
    notANumber.put("speed_factor", "fast");
    EXPECT_EQ(parseFailure(kProfile, &notANumber), "ParseException test.vpf at line 1: For input string: \"fast\"");
    VariableOverrides wayVariable;
    wayVariable.put("turncost", "5");
    EXPECT_EQ(parseFailure(kProfile, &wayVariable),
              "ParseException test.vpf at line 10: cannot assign to readonly variable turncost");
}

TEST(ProfileFileTest, FileLevelErrors) {
    TempDir dir;
    BExpressionMetaData meta;
    BExpressionContextWay way(0, meta);
    BExpressionContextNode node(0, meta);
    // The contexts are built on the shared meta data before it reads the lookups file written into
    // the temporary directory.
    meta.readMetaData(jcompat::File(dir.write("lookups.dat", kSmallLookups)));
    try {
        way.parseFile(jcompat::File(dir.path() + "/missing.vpf"), "global");
        FAIL();
    } catch (const jcompat::IllegalArgumentException& e) {
        EXPECT_EQ(e.getMessage(), "profile missing.vpf does not exist");
    }
    const std::string onlyWay = dir.write("onlyway.vpf", "---context:way\nassign costfactor 1\n");
    // A file without a global section parses for the way context.
    way.parseFile(jcompat::File(onlyWay), "global"); // no global section is fine
    try {
        // The same file fails for the node context, which has no section of its own there.
        node.parseFile(jcompat::File(onlyWay), "global");
        FAIL();
    } catch (const jcompat::IllegalArgumentException& e) {
        EXPECT_EQ(e.getMessage(), "onlyway.vpf does not contain expressions for context node (old version?)");
    }
    EXPECT_EQ(parseFailure("---context:global\nassign a 1\n---context:way\nassign x node:initialcost\n"),
              "ParseException test.vpf at line 5: unknown foreign context: node");
    EXPECT_EQ(parseFailure("---context:global\nassign a 1\n---context:way\nassign costfactor 1\n"
                           "---context:node\nassign initialcost way:nothing\n"),
              "ParseException test.vpf at line 7: unknown variable: nothing");
}

// Tabs, the ideographic space and a carriage return before the line feed all separate tokens here.
TEST(ProfileFileTest, TokenizerRules) {
    // a "#" inside a token stays; "---model:" with a blank leaves an empty model
    // class and makes the class name an ordinary token; no-break spaces are
    // part of tokens, other Unicode spaces separate them.
    ProfileFromText profile(
        "---context:way\n"
        "---model: assign\u3000costfactor\tswitch highway=residential 7 1\r\n"
        "assign x#y 2\n"
        "---context:node\nassign initialcost 0\n");
    EXPECT_EQ(profile.way().getModelClass(), "");
    EXPECT_EQ(profile.wayOutput("x#y"), 2.0f);
    // The blank after "---model:" leaves assign as a plain token, yet costfactor is still
    // assigned: primary gives the else value 1.
    EXPECT_EQ(profile.wayOutput("costfactor", {{"highway", "primary"}}), 1.0f);
    ProfileFromText noBreakSpace("---context:way\nassign x\u00A0y 1\n---context:node\nassign initialcost 0\n");
    EXPECT_EQ(noBreakSpace.wayOutput("x\u00A0y"), 1.0f); // one name
    EXPECT_EQ(parseFailure("---context:way\nassign x 7#x\n"),
              "ParseException test.vpf at line 3: unknown expression: 7#x");
}

TEST(ProfileFileTest, LineNumberCountsTheLineFeedThatEndsAToken) {
    // the failing token is the last of line 2, so line 3 is reported
    EXPECT_EQ(parseFailure("---context:way\nassign x nothing\nassign y 1\n"),
              "ParseException test.vpf at line 3: unknown expression: nothing");
    // a failing token in the middle of line 2 reports line 2
    EXPECT_EQ(parseFailure("---context:way\nassign x nothing assign y 1\n"),
              "ParseException test.vpf at line 2: unknown expression: nothing");
}

// The node section comes first here, showing that section order does not matter.
TEST(ProfileFileTest, SectionsOfOtherContextsAreSkipped) {
    // the way context never sees the node section's statements and vice versa
    ProfileFromText profile("---context:node\nassign initialcost 3\n---context:way\nassign costfactor 2\n");
    EXPECT_EQ(profile.wayOutput("costfactor"), 2.0f);
    profile.node().evaluate(false, encodeTags(profile.node(), {}));
    EXPECT_EQ(profile.node().getInitialcost(), 3.0f);
}

} // namespace
} // namespace ferrow::expressions
