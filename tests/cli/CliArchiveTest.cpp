// purlox-cli empty --archive, in-process against Dovecot: every message saved and then removed, with the copies'
// sentence in the report; the trace (-v) without the messages' text; with a selection only the chosen ones are saved
// and removed; --dry-run saves nothing; a folder that cannot be made stops the run before anything is sent.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "cli/CliProgram.h"
#include "tests/cli/FakeConsole.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/TempDir.h"

namespace {

using TArgs = std::vector<std::string>;

class CliArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 6; ++i) {
            Server.Deliver("Subject: " + std::string(i % 2 == 0 ? "even" : "odd") + " " + std::to_string(i) +
                           "\r\nMessage-ID: <n" + std::to_string(i) + "@example.org>\r\n\r\nFrom here\r\n.\r\n");
        }
    }

    int Run(TFakeConsole& console, TArgs more) {
        TCliProgram program(console);
        program.AdjustSettings = [](TSessionSettings& s) {
            s.ConnectTimeout = 5000;
            s.ReadTimeout = 30000;
        };
        console.Input.push_front(Server.Password());
        TArgs args = {"empty", "--password-stdin", "-u", Server.User(), "--yes"};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back("127.0.0.1:" + std::to_string(Server.Port()));
        return program.Run(args);
    }

    size_t FilesIn(const std::string& folder) const {
        size_t n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
            ++n;
        }
        return n;
    }

    TDovecotServer Server;
    TTempDir Dir{"purlox-cli-archive"};
};

TEST_F(CliArchiveTest, EveryMessageIsSavedThenRemovedAndTheReportSaysSo) {
    TFakeConsole console;
    ASSERT_EQ(Run(console, {"--archive", Dir.File("Mail")}), 0) << console.Stderr();
    EXPECT_NE(console.Stdout().find(" 6 saved and removed.\n"), std::string::npos) << console.Stdout();
    EXPECT_EQ(FilesIn(Dir.File("Mail/new")), 6u);
    EXPECT_TRUE(Server.WaitForMessageCount(0, 30000));
}

TEST_F(CliArchiveTest, TheTraceShowsEachRetrievalButNotTheMailItCarries) {
    TFakeConsole console;
    ASSERT_EQ(Run(console, {"-v", "--archive", Dir.File("Mail")}), 0) << console.Stderr();
    const std::string trace = console.Stderr();
    for (int n = 1; n <= 6; ++n) {
        EXPECT_NE(trace.find("C: RETR " + std::to_string(n) + "\n"), std::string::npos) << trace;
    }
    const std::regex counted("S: \\(\\d+ lines of message text\\)\nS: \\.\n");
    EXPECT_EQ(std::distance(std::sregex_iterator(trace.begin(), trace.end(), counted), std::sregex_iterator()), 6)
        << trace;
    EXPECT_EQ(trace.find("Subject:"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("From here"), std::string::npos) << trace;
    EXPECT_EQ(FilesIn(Dir.File("Mail/new")), 6u);
}

TEST_F(CliArchiveTest, WithASelectionOnlyTheChosenAreSavedAndRemoved) {
    TFakeConsole console;
    ASSERT_EQ(Run(console, {"--subject", "odd", "--archive", Dir.File("saved.mbox"), "--archive-format", "mbox"}), 0)
        << console.Stderr();
    EXPECT_NE(console.Stdout().find("; 3 kept. 3 saved and removed.\n"), std::string::npos) << console.Stdout();
    EXPECT_TRUE(Server.WaitForMessageCount(3, 30000));
    const std::string mbox = [&] {
        std::ifstream in(Dir.File("saved.mbox"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    EXPECT_NE(mbox.find("Subject: odd 1\n"), std::string::npos);
    EXPECT_EQ(mbox.find("Subject: even"), std::string::npos);
    EXPECT_NE(mbox.find("\n>From here\n"), std::string::npos) << "a body line beginning \"From \" is quoted";
}

TEST_F(CliArchiveTest, ADryRunSavesNothing) {
    TFakeConsole console;
    ASSERT_EQ(Run(console, {"--dry-run", "--archive", Dir.File("Mail")}), 0) << console.Stderr();
    EXPECT_NE(console.Stdout().find("A copy of each would be kept in " + Dir.File("Mail") + " first."),
              std::string::npos)
        << console.Stdout();
    EXPECT_FALSE(std::filesystem::exists(Dir.File("Mail")));
    EXPECT_EQ(Server.MessageCount(), 6u);
}

TEST_F(CliArchiveTest, AFolderThatCannotBeMadeStopsTheRunBeforeAnythingIsSent) {
    std::ofstream(Dir.File("file")) << "not a folder";
    TFakeConsole console;
    EXPECT_EQ(Run(console, {"--archive", Dir.File("file/Mail")}), 73);
    EXPECT_EQ(console.Stderr(), "purlox-cli: cannot keep copies in " + Dir.File("file/Mail") +
                                    ": Not a directory; nothing was removed\n");
    EXPECT_EQ(Server.MessageCount(), 6u);
    EXPECT_FALSE(Server.WaitForLog("Login:", 1, 500)) << "a session was started";
}

}  // namespace
