// Plans: what a plan file turns into, and every plan that must be refused before anything is
// sent, with the key named in the message.
#include "commission/Apply.h"
#include "commission/Plan.h"
#include "encoder/Commands.h"
#include "encoder/Sequences.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using commission::ParsePlan;
using commission::PlanError;

std::string Refusal(const std::string& text) {
    try {
        ParsePlan(text, "p.toml");
    } catch (const PlanError& e) {
        return e.what();
    }
    return "accepted";
}

TEST(PlanTest, RangesBecomeOneTargetPerEncoderWithTheWordsAndWaitsOfTheSequence) {
    const auto plan = ParsePlan("title = \"line 3\"\n"
                                "[[range]]\nfirst = 2\nlast = 3\nsteps = 4096\nrevolutions = 1024\n"
                                "direction = \"left\"\nzero_shift = 5\nserials = [3011002, 3011003]\n"
                                "[[range]]\nfirst = 7\npreset = 100\n",
                                "p.toml");
    EXPECT_EQ(plan.title, "line 3");
    ASSERT_EQ(plan.targets.size(), 3u);
    EXPECT_EQ(plan.targets[0].position, 2);
    EXPECT_EQ(plan.targets[1].serial, 3011003u);
    EXPECT_EQ(plan.targets[2].position, 7);
    EXPECT_FALSE(plan.targets[2].steps);

    const auto steps = commission::StepsFor(plan.targets[0]);
    ASSERT_EQ(steps.size(), 5u);
    const uint32_t words[] = {0x02001000u, 0x04000400u, 0x06000004u, 0x0A000005u, 0x80000000u};
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].word, words[i]) << i;
        EXPECT_EQ(steps[i].waitMs, i + 1 < steps.size() ? 200 : 4000) << i;
    }
    const auto preset = commission::StepsFor(plan.targets[2]);
    ASSERT_EQ(preset.size(), 2u);
    EXPECT_EQ(preset[0].word, 0x08000064u);

    // A preset of the main window by its caption: exactly its steps, and what it sets is judged.
    const auto named = ParsePlan("[[range]]\nfirst = 1\nresolution = \"18 Bit\"\n", "p.toml");
    const auto presetSteps = encoder::PresetSteps(encoder::cmd::Steps18Bit);
    const auto namedSteps = commission::StepsFor(named.targets[0]);
    ASSERT_EQ(namedSteps.size(), presetSteps.size());
    for (size_t i = 0; i < presetSteps.size(); ++i)
        EXPECT_EQ(namedSteps[i], encoder::Resolve(presetSteps[i])) << i;
    EXPECT_EQ(named.targets[0].steps, 63u);
    EXPECT_EQ(named.targets[0].revolutions, 1u);
    EXPECT_EQ(named.targets[0].zeroShift, 0u);

    // A range that only names serial numbers sends nothing: it verifies.
    const auto verify = ParsePlan("[[range]]\nfirst = 1\nserials = [3011001]\n", "p.toml");
    EXPECT_TRUE(commission::StepsFor(verify.targets[0]).empty());
}

TEST(PlanTest, RefusesWhatDoesNotFitAndNamesTheKey) {
    const std::string head = "[[range]]\nfirst = 1\nlast = 4\n";
    const struct {
        std::string text, expected;
    } cases[] = {
        {"colour = 1\n" + head, "p.toml: unknown key 'colour'"},
        {head + "stpes = 8192\n", "p.toml: range 1: unknown key 'stpes'"},
        {head + "steps = 0\n", "'steps' = 0 is outside 1..33554431"},
        {head + "steps = 33554432\n", "'steps' = 33554432 is outside"},
        {head + "steps = \"8192\"\n", "'steps' must be a whole number"},
        {head + "steps = 8192.0\n", "'steps' must be a whole number"},
        {head + "steps = 65536\nrevolutions = 1024\n", "'steps' x 'revolutions' = 67108864 is beyond 2^25"},
        {head + "direction = \"up\"\n", "'direction' must be \"right\" or \"left\""},
        {head + "steps = 16\nrevolutions = 2\npreset = 32\n",
         "'preset' = 32 is not below the position count 32"},
        {head + "zero_shift = -1\n", "'zero_shift' = -1 is outside"},
        {head + "serials = [1, 2]\n", "'serials' has 2 entries for 4 encoders"},
        {"[[range]]\nfirst = 0\n", "'first' = 0 is outside 1..64"},
        {"[[range]]\nfirst = 5\nlast = 65\n", "'last' = 65 is outside 1..64"},
        {"[[range]]\nfirst = 5\nlast = 4\n", "'last' (4) is below 'first' (5)"},
        {"[[range]]\nlast = 4\n", "'first' is missing"},
        {head + "[[range]]\nfirst = 4\nlast = 6\n", "range 2: encoder 4 is in an earlier range too"},
        {"title = \"x\"\n", "no [[range]] entries"},
        {head + "resolution = \"19 Bit\"\n", "'resolution' must be one of \"16 Bit\""},
        {head + "resolution = \"L25\"\nsteps = 8192\n", "'steps' cannot stand beside 'resolution'"},
        {"[[range]\n", "p.toml:1:"},
    };
    for (const auto& c : cases) {
        const std::string message = Refusal(c.text);
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.text << "\n -> " << message;
    }
}

TEST(PlanTest, DryRunListsEveryWordAndWaitInSendingOrder) {
    const auto plan = ParsePlan("[[range]]\nfirst = 1\nlast = 2\nsteps = 63\nrevolutions = 1\n", "p.toml");
    const auto lines = commission::DryRun(plan.targets);
    const std::vector<std::string> expected = {
        "encoder 1: send $0200003F",
        "encoder 2: send $0200003F",
        "wait 200 ms",
        "encoder 1: send $04000001",
        "encoder 2: send $04000001",
        "wait 200 ms",
        "encoder 1: send $80000000 (release)",
        "encoder 2: send $80000000 (release)",
        "wait 4000 ms (take-over)",
        "encoder 1: read back and verify",
        "encoder 2: read back and verify",
    };
    EXPECT_EQ(lines, expected);
}

} // namespace
