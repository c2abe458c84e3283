// purlox-cli list --by: the bar, the option, and the groups of a mailbox of known senders, dates and sizes read
// from Dovecot, as a table and as JSON, narrowed by the selection; empty with the same selection removes exactly
// what the table showed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/CliProgram.h"
#include "cli/GroupListing.h"
#include "cli/UsageError.h"
#include "tests/cli/FakeConsole.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/RegistryTestSupport.h"
#include "tests/fixtures/SpaceCorpus.h"

namespace {

using TArgs = std::vector<std::string>;

// Each share becomes eighths of the width, rounded to the nearest. At 10 cells, 1/80 is 1 eighth
// (▏); 0.33 is 26.4 eighths, rounded to 26, so three full cells and ▎; and 0.004 is 0.32 eighths,
// rounded to none. Shares above 1 are held to the full bar, and every result is padded with spaces
// to exactly 10 cells.
TEST(GroupListingTest, DrawsASharePerEighthOfACellAlwaysAtFullWidth) {
    const struct {
        double Share;
        const char* Bar;
    } cases[] = {
        {0.0, "          "},
        {1.0, "██████████"},
        {0.5, "█████     "},
        {1.0 / 80, "▏         "},
        {0.33, "███▎      "},  // 26.4 eighths: 3 cells and 2 eighths
        {0.004, "          "},  // less than half an eighth shows nothing
        {1.7, "██████████"},   // never wider than the bar
    };
    // The share is streamed on failure, so a failing case names itself.
    for (const auto& c : cases) {
        EXPECT_EQ(TGroupListing::Bar(c.Share, 10), c.Bar) << c.Share;
    }
}

// Only list accepts --by, in both the spaced and the = form, and only the four lowercase names.
// The match is exact, so 'Sender' is refused like an unknown word. Without the option GroupBy
// stays empty, and count and empty refuse it whatever else they carry, --dry-run included.
TEST(GroupListingTest, ByTakesTheFourKindsWithListOnly) {
    EXPECT_EQ(TCliOptions::Parse({"list", "--by", "domain", "h"}).GroupBy, TGroupKind::Domain);
    EXPECT_EQ(TCliOptions::Parse({"list", "--by=size", "--json", "h"}).GroupBy, TGroupKind::Size);
    EXPECT_EQ(TCliOptions::Parse({"list", "h"}).GroupBy, std::nullopt);
    const struct {
        TArgs Args;
        const char* Message;
    } refused[] = {
        {{"list", "--by", "year", "h"}, "--by: 'year' is none of sender, domain, month and size"},
        {{"list", "--by", "Sender", "h"}, "--by: 'Sender' is none of sender, domain, month and size"},
        {{"count", "--by", "sender", "h"}, "--by goes with 'list' only"},
        {{"empty", "--by", "sender", "--dry-run", "h"}, "--by goes with 'list' only"},
    };
    // Each argument list must make Parse throw EUsageError with exactly the expected text; one
    // that parses is a failure naming the option and value it was given.
    for (const auto& c : refused) {
        try {
            TCliOptions::Parse(c.Args);
            ADD_FAILURE() << "accepted " << c.Args[1] << " " << c.Args[2];
        } catch (const EUsageError& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
}

// Each test starts after SetUp has delivered every SpaceCorpus message to the shared Dovecot
// server.
class CliGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::string& message : SpaceCorpus()) {
            Server.Deliver(message);
        }
    }

    // Input is replaced by the password alone, so --password-stdin takes it as the first line
    // read. Options go between the login and the address, which is always last, as host:port of
    // the local server.
    int Run(TFakeConsole& console, const std::string& command, TArgs more) {
        TCliProgram program(console);
        program.AdjustSettings = [](TSessionSettings& s) {
            s.ConnectTimeout = 5000;
            s.ReadTimeout = 30000;
        };
        console.Input = {Server.Password()};
        TArgs args = {command, "--password-stdin", "-u", Server.User()};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back("127.0.0.1:" + std::to_string(Server.Port()));
        return program.Run(args);
    }

    // The exit status is checked without stopping the test, so a failing run still returns
    // whatever it printed for the caller's assertions.
    std::string Json(TArgs more) {
        TFakeConsole console;
        more.push_back("--json");
        EXPECT_EQ(Run(console, "list", more), 0) << console.Stderr();
        return console.Stdout();
    }

    registry_test::TIsolatedXdg Xdg;
    TDovecotServer& Server = TDovecotServer::Shared();
};

// Name labels the instantiated test and Args are the options placed before --json. Lines is the
// whole standard output, one JSON object per group, and Closing is a part of the summary, which
// this test looks for on standard error.
struct TJsonCase {
    const char* Name;
    TArgs Args;
    std::string Lines;
    std::string Closing;
};

class CliGroupJsonTest : public CliGroupTest, public testing::WithParamInterface<TJsonCase> {};

// Standard output must match the case byte for byte, while the summary only has to contain the
// Closing text.
TEST_P(CliGroupJsonTest, EveryGroupsCountBytesShareAndDatesAreExact) {
    TFakeConsole console;
    TArgs args = GetParam().Args;
    args.push_back("--json");
    ASSERT_EQ(Run(console, "list", args), 0) << console.Stderr();
    EXPECT_EQ(console.Stdout(), GetParam().Lines);
    EXPECT_NE(console.Stderr().find(GetParam().Closing), std::string::npos) << console.Stderr();
}

// Groups come largest in bytes first, and share is bytes over the mailbox's 14,857,000: 11,000,000
// / 14,857,000 is 0.7404. Oldest and newest come from dated messages only, so Ann's group shows
// 2026-10-05 though one of its two messages is undated. By month that undated 50,000-byte message
// forms the null group with null dates, and it sorts above 2026-01 by size. The narrowed case
// keeps only Shop's 2,000,000-byte message, and its share, 0.1346, is still taken over 14,857,000.
const TJsonCase JsonCases[] = {
    {"Sender",
     {"--by", "sender"},
     R"({"group":"big@files.example","name":"Big","messages":1,"bytes":11000000,"share":0.7404,"oldest":"2026-11-29T18:00:00Z","newest":"2026-11-29T18:00:00Z"}
{"group":"news@shop.example","name":"Shop","messages":2,"bytes":3500000,"share":0.2356,"oldest":"2026-11-03T10:00:00Z","newest":"2026-11-20T08:00:00Z"}
{"group":"ann@mail.example.org","name":"Ann","messages":2,"bytes":350000,"share":0.0236,"oldest":"2026-10-05T12:00:00Z","newest":"2026-10-05T12:00:00Z"}
{"group":"bob@example.org","name":"Bob","messages":1,"bytes":5000,"share":0.0003,"oldest":"2026-01-01T01:30:00Z","newest":"2026-01-01T01:30:00Z"}
{"group":null,"name":"","messages":1,"bytes":2000,"share":0.0001,"oldest":"2026-10-20T09:00:00Z","newest":"2026-10-20T09:00:00Z"}
)",
     "7 of 7 messages in 5 groups by sender: every message. 1 has no usable date."},
    {"Domain",
     {"--by", "domain"},
     R"({"group":"files.example","messages":1,"bytes":11000000,"share":0.7404,"oldest":"2026-11-29T18:00:00Z","newest":"2026-11-29T18:00:00Z"}
{"group":"shop.example","messages":2,"bytes":3500000,"share":0.2356,"oldest":"2026-11-03T10:00:00Z","newest":"2026-11-20T08:00:00Z"}
{"group":"mail.example.org","messages":2,"bytes":350000,"share":0.0236,"oldest":"2026-10-05T12:00:00Z","newest":"2026-10-05T12:00:00Z"}
{"group":"example.org","messages":1,"bytes":5000,"share":0.0003,"oldest":"2026-01-01T01:30:00Z","newest":"2026-01-01T01:30:00Z"}
{"group":null,"messages":1,"bytes":2000,"share":0.0001,"oldest":"2026-10-20T09:00:00Z","newest":"2026-10-20T09:00:00Z"}
)",
     "7 of 7 messages in 5 groups by domain: every message. 1 has no usable date."},
    // The message dated 23:30 on New Year's Eve at -0200 belongs to January in UTC; the undated one is a group.
    {"Month",
     {"--by", "month"},
     R"({"group":"2026-11","messages":3,"bytes":14500000,"share":0.9760,"oldest":"2026-11-03T10:00:00Z","newest":"2026-11-29T18:00:00Z"}
{"group":"2026-10","messages":2,"bytes":302000,"share":0.0203,"oldest":"2026-10-05T12:00:00Z","newest":"2026-10-20T09:00:00Z"}
{"group":null,"messages":1,"bytes":50000,"share":0.0034,"oldest":null,"newest":null}
{"group":"2026-01","messages":1,"bytes":5000,"share":0.0003,"oldest":"2026-01-01T01:30:00Z","newest":"2026-01-01T01:30:00Z"}
)",
     "7 of 7 messages in 4 groups by month: every message. 1 has no usable date."},
    {"Size",
     {"--by", "size"},
     R"({"group":"over 10 MB","messages":1,"bytes":11000000,"share":0.7404,"oldest":"2026-11-29T18:00:00Z","newest":"2026-11-29T18:00:00Z"}
{"group":"1-10 MB","messages":2,"bytes":3500000,"share":0.2356,"oldest":"2026-11-03T10:00:00Z","newest":"2026-11-20T08:00:00Z"}
{"group":"100 KB-1 MB","messages":1,"bytes":300000,"share":0.0202,"oldest":"2026-10-05T12:00:00Z","newest":"2026-10-05T12:00:00Z"}
{"group":"10-100 KB","messages":1,"bytes":50000,"share":0.0034,"oldest":null,"newest":null}
{"group":"under 10 KB","messages":2,"bytes":7000,"share":0.0005,"oldest":"2026-01-01T01:30:00Z","newest":"2026-10-20T09:00:00Z"}
)",
     "7 of 7 messages in 5 groups by size band: every message. 1 has no usable date."},
    // The selection narrows what is grouped; the share stays of the whole mailbox.
    {"NarrowedBySelection",
     {"--by", "domain", "--from", "SHOP", "--larger-than", "1600k"},
     R"({"group":"shop.example","messages":1,"bytes":2000000,"share":0.1346,"oldest":"2026-11-03T10:00:00Z","newest":"2026-11-03T10:00:00Z"}
)",
     "1 of 7 messages in 1 group by domain: larger than 1600 KB and From contains \"SHOP\". 1 has no usable date."},
};

// Each instance is named by its case's Name field.
INSTANTIATE_TEST_SUITE_P(SpaceCorpus, CliGroupJsonTest, testing::ValuesIn(JsonCases),
                         [](const testing::TestParamInfo<TJsonCase>& info) { return std::string(info.param.Name); });

// Without a terminal the table has no bar column. Sizes use binary units: 11,000,000 / 1,048,576
// is 10.5 MB and 350,000 / 1,024 is 341.8 KB. Shares round to one decimal, and the group without a
// sender is shown as no sender.
TEST_F(CliGroupTest, TheTableShowsTheGroupsLargestFirstWithBarsOnlyOnATerminal) {
    TFakeConsole pipe;
    ASSERT_EQ(Run(pipe, "list", {"--by", "domain"}), 0) << pipe.Stderr();
    EXPECT_EQ(pipe.Stdout(),
              "      size    share  messages  oldest      newest      domain\n"
              "   10.5 MB   74.0 %         1  2026-11-29  2026-11-29  files.example\n"
              "    3.3 MB   23.6 %         2  2026-11-03  2026-11-20  shop.example\n"
              "  341.8 KB    2.4 %         2  2026-10-05  2026-10-05  mail.example.org\n"
              "    4.9 KB    0.0 %         1  2026-01-01  2026-01-01  example.org\n"
              "    2.0 KB    0.0 %         1  2026-10-20  2026-10-20  no sender\n"
              "7 of 7 messages in 5 groups by domain: every message. 1 has no usable date.\n");

    // On a terminal a bar column appears, and both rows fit a 20-cell bar. 0.7404 × 160 eighths is
    // 118.46, drawn as 14 full cells and ▊; 0.2356 × 160 is 37.7, rounded to 38, which is four
    // cells and ▊. Grouped by sender, each row shows name and address.
    TFakeConsole terminal;
    terminal.OutputTerminal = true;
    ASSERT_EQ(Run(terminal, "list", {"--by", "sender"}), 0) << terminal.Stderr();
    const std::string& out = terminal.Stdout();
    EXPECT_NE(out.find("   10.5 MB   74.0 %  ██████████████▊       " "       1  2026-11-29  2026-11-29  "
                       "Big <big@files.example>\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("    3.3 MB   23.6 %  ████▊                 " "       2  2026-11-03  2026-11-20  "
                       "Shop <news@shop.example>\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  2026-01-01  2026-01-01  Bob <bob@example.org>\n"), std::string::npos) << out;
}

// The grouped preview shows the 2 shop.example messages. Empty with the same --from removes them
// without asking (-y), and the count falling to 5 confirms both are gone before listing again.
TEST_F(CliGroupTest, EmptyWithTheSameSelectionRemovesExactlyWhatTheGroupShowed) {
    ASSERT_NE(Json({"--by", "domain", "--from", "shop.example"}).find("\"group\":\"shop.example\",\"messages\":2,"),
              std::string::npos);
    TFakeConsole console;
    ASSERT_EQ(Run(console, "empty", {"--from", "shop.example", "-y"}), 0) << console.Stdout() << console.Stderr();
    ASSERT_TRUE(Server.WaitForMessageCount(SpaceCorpus().size() - 2));
    const std::string after = Json({"--by", "domain"});
    EXPECT_EQ(after.find("shop.example\""), std::string::npos) << after;
    // Shares are recomputed over what is left: 11,000,000 / 11,357,000 is 0.9686.
    EXPECT_NE(after.find("{\"group\":\"files.example\",\"messages\":1,\"bytes\":11000000,\"share\":0.9686,"),
              std::string::npos)
        << after;
}

}  // namespace
