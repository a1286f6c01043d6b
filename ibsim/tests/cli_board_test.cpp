// The ibsim commands against a running board: shapes of their output and their refusals.
#include "testsupport/BoardProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace {

using nlohmann::json;

TEST(IbsimCli, StatusTurnSetFaultAndRefusals) {
    testsupport::BoardProcess board;
    json s = json::parse(board.ctl({"status", "--json"}));
    EXPECT_EQ(s["state"], "READY");
    EXPECT_EQ(s["encoders"].size(), 4u);
    EXPECT_GT(s["encoders"][0]["rpm"].get<double>(), 0.0);

    board.ctl({"turn", "2", "0"});
    board.ctl({"set", "2", "4711"});
    board.ctl({"fault", "peripheral", "0102"});
    board.ctl({"fault", "encoder", "3", "5"});
    s = json::parse(board.ctl({"status", "--json"}));
    EXPECT_EQ(s["encoders"][1]["position"], 4711);
    EXPECT_EQ(s["status"], 0x82);
    EXPECT_EQ(s["parameter"], 0x0102);
    EXPECT_EQ(s["encoders"][2]["fault"], 5);
    board.ctl({"fault", "clear"});
    EXPECT_EQ(json::parse(board.ctl({"status", "--json"}))["status"], 0x80);
    EXPECT_EQ(board.ctl({"writes", "1"}), "");
    EXPECT_NO_THROW(board.ctl({"fail", "send", "1", "--once"}));
    EXPECT_NO_THROW(board.ctl({"confirm", "START_DATA_TRANSFER_REQUEST", "late", "300"}));

    const std::vector<std::vector<std::string>> refused = {
        {"turn", "5", "1"},      {"turn", "x", "1"},
        {"set", "1", "-3"},      {"fault", "lightning"},
        {"fault", "bus", "XYZ"}, {"fault", "encoder", "1", "16"},
        {"fail", "jump", "1"},   {"confirm", "START_DATA_TRANSFER_REQUEST", "soon"},
        {"writes", "0"}};
    for (const auto& args : refused)
        EXPECT_THROW(board.ctl(args), std::runtime_error) << args[0] << " " << args[1];

    board.kill();
    try {
        board.ctl({"status"});
        ADD_FAILURE() << "status without a board succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("ibsim: no board at " + board.socketPath()), std::string::npos)
            << e.what();
    }
}

} // namespace
