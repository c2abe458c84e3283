// purlox-cli list: the listing's two forms, and the command in-process against Dovecot holding the corpus of
// awkward headers, with selection options.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/CliProgram.h"
#include "cli/MailboxListing.h"
#include "tests/cli/FakeConsole.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/FakePop3Server.h"
#include "tests/fixtures/MailCorpus.h"
#include "tests/fixtures/RegistryTestSupport.h"

namespace {

using TArgs = std::vector<std::string>;

// Splits at each '\n' and drops the line end. Text after the last '\n' is left out, so empty text
// gives no lines and a missing final newline loses the last line.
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
    // Bytes from 0x80 up pass, so UTF-8 text counts as plain here. C1 controls and bidirectional
    // marks encoded in UTF-8 pass too, which is why HoldsRawControls looks for them separately.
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

// A header that was read but is not made of header lines becomes one visible row. The CRLFs turn
// into spaces and ESC is written as \x1B, so no raw escape reaches the output. The sink gets the
// heading and this row; the row's first 34 columns hold the number, no date and 2048 octets shown
// as 2K.
TEST(MailboxListingTest, ATableRowShowsAnUnreadableHeaderVisiblyOnOneLine) {
    std::string output;
    TMailboxListing listing(TSelection{}, TMailboxListing::TForm::Table, TMailboxListing::TTime{},
                            [&output](std::string_view text) { output += text; });
    TOverviewMessage message;
    message.Number = 7;
    message.Size = 2048;
    message.HeaderText = std::string("junk\r\n\x1b[2Jmore junk\r\n");
    message.HeaderRead = true;
    listing.Add(message);
    listing.Finish();
    const std::vector<std::string> lines = LinesOf(output);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(0, 34), "     7  no date               2K  ");
    EXPECT_NE(lines[1].find("(unreadable header) junk \\x1B[2Jmore junk"), std::string::npos) << lines[1];
}

// Each test starts with every MailCorpus message delivered to the shared Dovecot server. List runs
// on the fixture's Console, and ListOn on a console the test supplies, for a second run with fresh
// output.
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

// The heading, one row per corpus message and the closing line make size + 2 lines. The rows show
// decoded subjects, a KOI8-R one among them, and a 6.0M size. The unreadable message appears with
// its bytes \x01 and \x02 escaped. Listing must leave the server's message count unchanged.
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

// --from matches regardless of case, here the two messages from example.jp. They may come in
// either order, so the jis@ one is found by its address. Its size must equal the length of
// MailCorpus()[3] as delivered, and raw_header is null because the header was readable.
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

// --larger-than 30k keeps exactly two messages; each JSON line is one message, so line counts are
// message counts.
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

TEST_F(CliListTest, KeepingTheNewestListsTheRestInNumberOrderThoughTheDatesAreNot) {
    ASSERT_EQ(List({"--json", "--keep-newest", "3"}), 0) << Console.Stderr();
    // Of the 14, 3 have no usable date, and the newest 3 (numbers 4, 5 and 10) come before older ones: the other 8
    // are listed, in number order.
    std::vector<int64_t> numbers;
    for (const std::string& line : LinesOf(Console.Stdout())) {
        // std::stoll reads the digits right after {"number": and stops at the comma.
        numbers.push_back(std::stoll(line.substr(std::string("{\"number\":").size())));
    }
    EXPECT_EQ(numbers, (std::vector<int64_t>{1, 2, 3, 6, 9, 11, 13, 14})) << Console.Stdout();
    EXPECT_NE(Console.Stderr().find("8 of 14 messages listed: not among the newest 3. 3 have no usable date."),
              std::string::npos)
        << Console.Stderr();
}

TEST_F(CliListTest, HeadersFarPastTheBoundCostOnlyTheirOwnFieldsAndAreMarked) {
    // Beside the corpus: a Subject line of 300 KB, and a header of 2 MB in ordinary lines.
    Server.Deliver("From: long@hostile.test\r\nSubject: " + std::string(300 * 1024, 'L') +
                   "\r\nMessage-ID: <long@hostile.test>\r\n\r\nbody\r\n");
    std::string big = "From: big@hostile.test\r\nSubject: big header\r\n";
    // Numbered filler lines of 70 f's each are added until the header reaches 2 MiB, so each line
    // is ordinary and only the total is large.
    for (int i = 0; big.size() < 2 * 1024 * 1024; ++i) {
        big += "X-Filler-" + std::to_string(i) + ": " + std::string(70, 'f') + "\r\n";
    }
    Server.Deliver(big + "\r\nbody\r\n");

    ASSERT_EQ(List({}), 0) << Console.Stderr();
    const std::vector<std::string> lines = LinesOf(Console.Stdout());
    ASSERT_EQ(lines.size(), MailCorpus().size() + 4) << Console.Stderr();
    EXPECT_EQ(lines.back(), "16 of 16 messages listed: every message. 5 have no usable date.");
    EXPECT_NE(Console.Stdout().find("  long@hostile.test" + std::string(13, ' ') + "(truncated header) LLLLLLLL"),
              std::string::npos);
    EXPECT_NE(Console.Stdout().find("  big@hostile.test" + std::string(14, ' ') + "(truncated header) big header\n"),
              std::string::npos);

    TFakeConsole json;
    ASSERT_EQ(ListOn(json, {"--json", "--from", "hostile.test"}), 0) << json.Stderr();
    const std::vector<std::string> objects = LinesOf(json.Stdout());
    ASSERT_EQ(objects.size(), 2u) << json.Stdout();
    for (const std::string& object : objects) {
        EXPECT_TRUE(object.ends_with(",\"readable\":true,\"raw_header\":null,\"truncated\":true}"))
            << object.substr(0, 200);
    }
}

// The scripted server: hostile bytes, and a server that refuses TOP.
class CliListFakeServerTest : public ::testing::Test {
protected:
    int Run(TArgs args) { return RunOn(Console, std::move(args)); }

    int RunOn(TFakeConsole& console, TArgs args) {
        TCliProgram program(console);
        program.AdjustSettings = [](TSessionSettings& s) {
            s.ConnectTimeout = 5000;
            s.ReadTimeout = 10000;
            s.QuitTimeout = 2000;
        };
        console.Input = {"s3cret"};
        args.insert(args.end(),
                    {"--password-stdin", "-u", "alice", "pop3://127.0.0.1:" + std::to_string(Server.Port())});
        return program.Run(args);
    }

    // Logged in with `messages` messages of 100 octets each, CAPA without pipelining, UIDL and LIST, then `tops`,
    // the answers to the TOPs one at a time, then "Quit" answered.
    void Script(int messages, const std::vector<std::string>& tops, std::vector<TFakeStep> more = {}) {
        std::string uids = "+OK\r\n";
        std::string sizes = "+OK\r\n";
        for (int i = 1; i <= messages; ++i) {
            uids += std::to_string(i) + " uid-" + std::to_string(i) + "\r\n";
            sizes += std::to_string(i) + " 100\r\n";
        }
        // The first three replies answer CAPA, UIDL and LIST in that order, each multi-line reply
        // ending in a lone dot.
        std::vector<TFakeStep> steps{TFakeStep::Reply("+OK\r\nUSER\r\nTOP\r\nUIDL\r\n."), TFakeStep::Reply(uids + "."),
                                     TFakeStep::Reply(sizes + ".")};
        for (const std::string& top : tops) {
            steps.push_back(TFakeStep::Reply(top));
        }
        steps.insert(steps.end(), more.begin(), more.end());
        // The first reply given to LoggedInSteps carries the message count and the total at 100
        // octets per message; for 3 messages it is "+OK 3 300".
        Server.Script(LoggedInSteps("+OK " + std::to_string(messages) + " " + std::to_string(100 * messages), steps));
    }

    static size_t Occurrences(const std::string& text, const std::string& part) {
        size_t count = 0;
        // Searching again from at + 1 also counts occurrences that overlap.
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }

    registry_test::TIsolatedXdg Xdg;
    TFakePop3Server Server;
    TFakeConsole Console;
};

// C1 (U+009B, a terminal's CSI), a right-to-left override (U+202E) and a zero byte in From and Subject.
const std::string HostileTop = std::string(
    "+OK\r\nFrom: \"Ann\xc2\x9b\xe2\x80\xae\0Bee\" <ann@x.test>\r\n"
    "Subject: invoice \xe2\x80\xae"
    "fdp.exe \xc2\x9b"
    "2J pay\0now\r\n\r\n.",
    85);

// Plain cannot see U+009B or U+202E, because all their UTF-8 bytes are at or above 0x80, so these
// are searched for directly, along with the zero byte.
bool HoldsRawControls(const std::string& text) {
    return !Plain(text) || text.find("\xc2\x9b") != std::string::npos ||
           text.find("\xe2\x80\xae") != std::string::npos || text.find('\0') != std::string::npos;
}

TEST_F(CliListFakeServerTest, ControlsBidiAndZeroBytesAreWrittenOutInTheTableTheTraceAndTheJson) {
    Script(1, {HostileTop}, {TFakeStep::Reply("+OK bye")});
    ASSERT_EQ(Run({"list", "-v"}), 0) << Console.Stderr();
    EXPECT_FALSE(HoldsRawControls(Console.Stdout() + Console.Stderr()));
    EXPECT_NE(Console.Stdout().find("  Ann\\x9B\\u202E\\0Bee" + std::string(12, ' ') +
                                    "invoice \\u202Efdp.exe \\x9B2J pay\\0now\n"),
              std::string::npos)
        << Console.Stdout();
    EXPECT_NE(Console.Stderr().find("S: Subject: invoice \\u202Efdp.exe \\x9B2J pay\\0now\n"), std::string::npos)
        << Console.Stderr();
    EXPECT_NE(Console.Stderr().find("S: From: \"Ann\\x9B\\u202E\\0Bee\" <ann@x.test>\n"), std::string::npos);

    Script(1, {HostileTop}, {TFakeStep::Reply("+OK bye")});
    TFakeConsole json;
    ASSERT_EQ(RunOn(json, {"list", "--json"}), 0) << json.Stderr();
    EXPECT_FALSE(HoldsRawControls(json.Stdout() + json.Stderr()));
    EXPECT_NE(json.Stdout().find(R"("from_name":"Ann\u009b\u202e\\0Bee","from_address":"ann@x.test",)"
                                 R"("subject":"invoice \u202efdp.exe \u009b2J pay\\0now")"),
              std::string::npos)
        << json.Stdout();
}

// The reply to the first TOP is neither +OK nor -ERR. The run fails with status 76, and the error
// quotes that reply with its bidirectional mark and C1 control escaped. No reply to QUIT is
// scripted here.
TEST_F(CliListFakeServerTest, AnErrorQuotingTheServerWritesItsControlsOutAlike) {
    Script(1, {"?? \xe2\x80\xae\xc2\x9b[2J junk"});
    EXPECT_EQ(Run({"list"}), 76) << Console.Stderr();
    EXPECT_FALSE(HoldsRawControls(Console.Stdout() + Console.Stderr()));
    EXPECT_NE(Console.Stderr().find("?? \\u202E\\x9B[2J junk"), std::string::npos) << Console.Stderr();
}

// All three TOPs are refused. The warning appears once rather than once per message, and each row
// keeps its size from LIST, 100, with no date and the sender and subject columns left blank and
// padded.
TEST_F(CliListFakeServerTest, ARefusedTopIsSaidOnceAndTheRowsKeepTheirSizes) {
    Script(3, {"-ERR TOP not supported", "-ERR TOP not supported", "-ERR TOP not supported"},
           {TFakeStep::Reply("+OK bye")});
    ASSERT_EQ(Run({"list"}), 0) << Console.Stderr();
    EXPECT_EQ(Occurrences(Console.Stderr(), "purlox-cli: The server refused TOP: headers could not be read.\n"), 1u)
        << Console.Stderr();
    const std::vector<std::string> lines = LinesOf(Console.Stdout());
    // The heading, three rows and the closing line.
    ASSERT_EQ(lines.size(), 5u) << Console.Stdout();
    for (size_t row = 1; row <= 3; ++row) {
        EXPECT_EQ(lines[row], "     " + std::to_string(row) + "  no date              100" + std::string(32, ' '));
    }
}

// A rule on Subject cannot be decided without headers, so empty stops with status 69 before any
// DELE. The server's received lines are checked only once it has seen the client close. Nothing
// goes to standard output, and the error says that nothing was removed.
TEST_F(CliListFakeServerTest, ARuleByHeaderStopsBeforeAnyDeletionWhenTopIsRefused) {
    Script(2, {"-ERR no TOP", "-ERR no TOP"}, {TFakeStep::Reply("+OK bye"), TFakeStep::Close()});
    EXPECT_EQ(Run({"empty", "-y", "--subject", "invoice"}), 69) << Console.Stderr();
    ASSERT_TRUE(Server.WaitUntilClientClosed());
    const std::vector<std::string> sent = Server.ReceivedLines();
    for (const std::string& line : sent) {
        EXPECT_FALSE(line.starts_with("DELE")) << line;
    }
    EXPECT_EQ(Occurrences(Console.Stderr(), "The server refused TOP: headers could not be read."), 1u)
        << Console.Stderr();
    EXPECT_NE(Console.Stderr().find("nothing was removed from alice at pop3://127.0.0.1:"), std::string::npos)
        << Console.Stderr();
    EXPECT_EQ(Console.Stdout(), "");
}

// Streaming: the first row is on standard output while the server still holds back the second message's header,
// in each command that lists, and the whole output is the usual one once the server goes on.
TEST_F(CliListFakeServerTest, EachRowIsWrittenAsItsHeaderArrivesNotAtTheEndOfTheOverview) {
    // The second TOP answer waits on release, so until then only the first header can have been
    // written. The test polls standard output up to 3000 times, 10 ms apart, then releases the
    // server whatever it saw, so the program thread can end; status is read only after join.
    const std::vector<TArgs> commands = {{"list"}, {"list", "--json"}, {"empty", "--dry-run", "--from", "x.test"}};
    for (const TArgs& command : commands) {
        // Failures name the iteration by the command's last argument.
        SCOPED_TRACE(command.back());
        const auto release = std::make_shared<std::atomic<bool>>(false);
        Script(2, {"+OK\r\nFrom: first@x.test\r\nSubject: one\r\n\r\n."},
               {TFakeStep::WaitFor(release), TFakeStep::Reply("+OK\r\nFrom: second@x.test\r\nSubject: two\r\n\r\n."),
                TFakeStep::Reply("+OK bye")});
        TFakeConsole console;
        int status = -1;
        std::thread program([&] { status = RunOn(console, command); });
        bool firstAlone = false;
        for (int i = 0; i < 3000 && !firstAlone; ++i) {
            const std::string out = console.Stdout();
            firstAlone =
                out.find("first@x.test") != std::string::npos && out.find("second@x.test") == std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        release->store(true);
        program.join();
        EXPECT_TRUE(firstAlone) << console.Stdout();
        EXPECT_EQ(status, 0) << console.Stderr();
        const std::string out = console.Stdout();
        // Once released, both rows appear with the first ahead of the second. The dry run's --from
        // x.test chooses both messages, so it lists them too.
        EXPECT_LT(out.find("first@x.test"), out.find("second@x.test")) << out;
        EXPECT_NE(out.find("second@x.test"), std::string::npos) << out;
    }
}

}  // namespace
