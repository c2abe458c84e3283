// purlox-cli list: the listing's two forms, and the command in-process against Dovecot holding the corpus of
// awkward headers, with selection options.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CliProgram.h"
#include "cli/MailboxListing.h"
#include "tests/cli/FakeConsole.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/MailCorpus.h"
#include "tests/fixtures/RegistryTestSupport.h"

namespace {

using TArgs = std::vector<std::string>;

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// Only printable text and line ends: what a terminal, a log file or a pipe may get.
bool Plain(const std::string& text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n') || u == 0x7f) {
            return false;
        }
    }
    return true;
}

TEST(MailboxListingTest, WritesJsonStringsAndDatesAsScriptsReadThem) {
    EXPECT_EQ(TMailboxListing::JsonString("a\"b\\c\r\n\x01\x7f", true), R"("a\"b\\c\u000d\u000a\u0001\u007f")");
    EXPECT_EQ(TMailboxListing::JsonString("Grüße", true), "\"Grüße\"");
    // A unique id is whatever the server sent; JSON must stay valid UTF-8.
    EXPECT_EQ(TMailboxListing::JsonString("id\xff", false), R"("id\u00ff")");
    EXPECT_EQ(TMailboxListing::IsoDate(TMailboxListing::TTime(std::chrono::seconds(880127706))),
              "1997-11-21T15:55:06Z");
    EXPECT_EQ(TMailboxListing::IsoDate(TMailboxListing::TTime(std::chrono::seconds(-27723480))),
              "1969-02-14T03:02:00Z");
}

TEST(MailboxListingTest, ATableRowShowsAnUnreadableHeaderVisiblyOnOneLine) {
    TMailboxListing listing(TSelection{}, false);
    TOverviewMessage message;
    message.Number = 7;
    message.Size = 2048;
    message.HeaderText = std::string("junk\r\n\x1b[2Jmore junk\r\n");
    message.HeaderRead = true;
    listing.Add(message);
    const std::vector<std::string> lines = LinesOf(listing.Output(TMailboxListing::TTime{}));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(0, 34), "     7  no date               2K  ");
    EXPECT_NE(lines[1].find("(unreadable header) junk \\x1B[2Jmore junk"), std::string::npos) << lines[1];
}

class CliListTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& message : MailCorpus()) {
            Server.Deliver(message.Text);
        }
    }

    int List(TArgs more) { return ListOn(Console, std::move(more)); }

    int ListOn(TFakeConsole& console, TArgs more) {
        TCliProgram program(console);
        program.AdjustSettings = [](TSessionSettings& s) {
            s.ConnectTimeout = 5000;
            s.ReadTimeout = 30000;
        };
        console.Input = {Server.Password()};
        TArgs args = {"list", "--password-stdin", "-u", Server.User()};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back("127.0.0.1:" + std::to_string(Server.Port()));
        return program.Run(args);
    }

    registry_test::TIsolatedXdg Xdg;
    TDovecotServer& Server = TDovecotServer::Shared();
    TFakeConsole Console;
};

TEST_F(CliListTest, WithoutRulesTheTableListsEveryMessagePrintably) {
    ASSERT_EQ(List({}), 0) << Console.Stdout() << Console.Stderr();
    const std::vector<std::string> lines = LinesOf(Console.Stdout());
    ASSERT_EQ(lines.size(), MailCorpus().size() + 2) << Console.Stdout();
    EXPECT_EQ(lines.front().substr(0, 20), "     #  date (UTC)  ");
    EXPECT_EQ(lines.back(), "14 of 14 messages listed: every message. 3 have no usable date.");
    EXPECT_NE(Console.Stdout().find("  1998-02-03 15:00     238  Привет                        Счёт за май\n"),
              std::string::npos)
        << Console.Stdout();
    EXPECT_NE(Console.Stdout().find("  2026-11-24 10:00    6.0M  newsletter@shop.example       “Quoted” offer €100\n"),
              std::string::npos);
    EXPECT_NE(Console.Stdout().find("  no date              133                                (unreadable header) "
                                    "this is not a header .starts with a dot \\x01\\x02 binary"),
              std::string::npos);
    EXPECT_TRUE(Plain(Console.Stdout() + Console.Stderr()));
    EXPECT_EQ(Server.MessageCount(), MailCorpus().size());
}

TEST_F(CliListTest, JsonListsExactlyTheChosenMessagesWithTheStableFields) {
    ASSERT_EQ(List({"--json", "--from", "EXAMPLE.JP"}), 0) << Console.Stdout() << Console.Stderr();
    const std::vector<std::string> lines = LinesOf(Console.Stdout());
    ASSERT_EQ(lines.size(), 2u) << Console.Stdout();
    // The uid is Dovecot's own: everything around it is checked exactly.
    const std::string& jis = lines[0].find("jis@") != std::string::npos ? lines[0] : lines[1];
    const size_t uidEnd = jis.find("\",\"size\":");
    ASSERT_NE(uidEnd, std::string::npos) << jis;
    EXPECT_EQ(jis.substr(0, 20).rfind("{\"number\":", 0), 0u) << jis;
    EXPECT_EQ(
        jis.substr(uidEnd),
        "\",\"size\":" + std::to_string(MailCorpus()[3].Text.size()) +
            ",\"date\":\"2026-11-29T03:00:00Z\",\"from_name\":\"田中\",\"from_address\":\"tanaka@example.jp\","
            "\"subject\":\"こんにちは\",\"message_id\":\"jis@corpus.test\",\"readable\":true,\"raw_header\":null}");
    EXPECT_NE(Console.Stderr().find("2 of 14 messages listed: From contains \"EXAMPLE.JP\". 3 have no usable date."),
              std::string::npos)
        << Console.Stderr();
}

TEST_F(CliListTest, SizeAndAgeRulesCombine) {
    ASSERT_EQ(List({"--json", "--larger-than", "30k"}), 0) << Console.Stderr();
    EXPECT_EQ(LinesOf(Console.Stdout()).size(), 2u) << Console.Stdout();  // the 6 MiB one and the huge header
    // Ten years back from any day before 2029 holds the messages of 1997, 1998 and 2010; of those only the
    // KOI8-R "Счёт за май" has "ЗА" in its subject, in any case.
    TFakeConsole second;
    ASSERT_EQ(ListOn(second, {"--json", "--older-than", "3650d", "--subject", "ЗА"}), 0) << second.Stderr();
    const std::vector<std::string> lines = LinesOf(second.Stdout());
    ASSERT_EQ(lines.size(), 1u) << second.Stdout();
    EXPECT_NE(lines[0].find("\"message_id\":\"koi8@corpus.test\""), std::string::npos) << lines[0];
}

}  // namespace
