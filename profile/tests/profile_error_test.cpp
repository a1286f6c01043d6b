// Bad profile files: each error names the file, the line and the key, and says what is wrong.
#include "profile/Profile.h"

#include <gtest/gtest.h>

#include <string>

using namespace profile;

namespace {

struct Bad {
    const char* what;
    const char* text;
    int line;
    const char* key;
    const char* message; // part of the error text
};

const Bad kBad[] = {
    {"syntax error", "name = \"X\"\n[[mode]\nname = \"position\"\n", 2, "", ""},
    {"unknown mode", "name = \"X\"\n[[mode]]\nname = \"turbo\"\n", 3, "mode[0].name",
     "unknown mode \"turbo\""},
    {"unknown mode in a command",
     "name = \"X\"\n[[mode]]\nname = \"position\"\n[[command]]\nname = \"c\"\nvalue = 1\nmode = \"turbo\"\n",
     7, "command[0].mode", "unknown mode"},
    {"overlapping fields",
     "name = \"X\"\n[[mode]]\nname = \"position\"\n[[mode.field]]\nname = \"a\"\nbits = \"15-0\"\n"
     "[[mode.field]]\nname = \"b\"\nbits = \"16-15\"\n",
     7, "mode[0].field[1].bits", "overlaps another field"},
    {"field over the fault number",
     "name = \"X\"\n[fault]\nbits = \"28-25\"\n[[mode]]\nname = \"position\"\n[[mode.field]]\nname = \"a\"\n"
     "bits = \"25-0\"\n",
     6, "mode[0].field[0].bits", "overlaps the fault number"},
    {"bit range beyond 31",
     "name = \"X\"\n[[mode]]\nname = \"position\"\n[[mode.field]]\nname = \"a\"\nbits = \"32-0\"\n", 6,
     "mode[0].field[0].bits", "beyond bit 31"},
    {"status bit beyond 31", "name = \"X\"\n[[status]]\nbit = 40\nname = \"s\"\n", 3, "status[0].bit",
     "beyond 31"},
    {"unknown key", "name = \"X\"\n[[mode]]\nname = \"position\"\nsett = [31]\n", 4, "mode[0].sett",
     "unknown key"},
    {"unknown parameter",
     "name = \"X\"\n[[mode]]\nname = \"position\"\n[[mode.field]]\nname = \"a\"\nbits = \"3-0\"\n"
     "divide_by = \"steps\"\n",
     7, "mode[0].field[0].divide_by", "unknown parameter"},
    {"no modes", "name = \"X\"\n", 0, "mode", "no [[mode]]"},
};

class BadProfile : public ::testing::TestWithParam<Bad> {};

TEST_P(BadProfile, NamesFileLineAndKey) {
    const Bad& b = GetParam();
    try {
        Profile::Parse(b.text, "bad.toml");
        FAIL() << b.what << ": accepted";
    } catch (const ProfileError& e) {
        const std::string text = e.what();
        EXPECT_EQ(e.file(), "bad.toml");
        if (b.line > 0) {
            EXPECT_EQ(e.line(), b.line) << text;
        }
        EXPECT_EQ(e.key(), b.key) << text;
        EXPECT_NE(text.find(b.message), std::string::npos) << text;
        EXPECT_EQ(text.rfind("bad.toml", 0), 0u) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, BadProfile, ::testing::ValuesIn(kBad),
                         [](const ::testing::TestParamInfo<Bad>& p) { return std::to_string(p.index); });

TEST(BadProfile, MissingFileIsNamed) {
    EXPECT_THROW(
        {
            try {
                Profile::Load("/nonexistent/x.toml");
            } catch (const ProfileError& e) {
                EXPECT_STREQ(e.what(), "/nonexistent/x.toml: cannot be opened");
                throw;
            }
        },
        ProfileError);
}

} // namespace
