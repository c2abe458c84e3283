// purlox-cli empty --archive, in-process against Dovecot: every message saved and then removed, with the copies'
// sentence in the report; the trace (-v) without the messages' text; with a selection only the chosen ones are saved
// and removed; --dry-run saves nothing; a folder that cannot be made, or a path that is no regular file or folder,
// stops the run before anything is sent; two accounts whose ids are equal share one archive without losing mail.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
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

// Every test has its own Dovecot server holding six messages, "even 0", "odd 1" and so on up to
// "odd 5", plus a temporary folder for the archives.
class CliArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 6; ++i) {
            // Each body is a line beginning "From ", which the mbox test expects to find quoted in
            // the archive.
            Server.Deliver("Subject: " + std::string(i % 2 == 0 ? "even" : "odd") + " " + std::to_string(i) +
                           "\r\nMessage-ID: <n" + std::to_string(i) + "@example.org>\r\n\r\nFrom here\r\n.\r\n");
        }
    }

    // Run empties the fixture's own user, while RunAs works with any server and user.
    int Run(TFakeConsole& console, TArgs more) { return RunAs(console, Server, Server.User(), std::move(more)); }

    // `answers` are read from standard input before the password.
    static int RunAs(TFakeConsole& console, const TDovecotServer& server, const std::string& user, TArgs more,
                     const std::vector<std::string>& answers = {}) {
        TCliProgram program(console);
        program.AdjustSettings = [](TSessionSettings& s) {
            s.ConnectTimeout = 5000;
            s.ReadTimeout = 30000;
        };
        // The password goes in first and the answers are inserted in front of it, so the program
        // reads every answer before the password.
        console.Input.push_front(server.Password());
        console.Input.insert(console.Input.begin(), answers.begin(), answers.end());
        // --yes is always given. The mbox question in the last test is asked anyway, so it is a
        // separate question from the one --yes answers. The server address goes last, after the
        // caller's options.
        TArgs args = {"empty", "--password-stdin", "-u", user, "--yes"};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back("127.0.0.1:" + std::to_string(server.Port()));
        return program.Run(args);
    }

    // Counts only the entries directly inside folder, not those in its subfolders.
    // directory_iterator throws if the folder is missing.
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
    // Without --archive-format the copies go into a folder whose "new" subfolder then holds one
    // file per message, six here.
    ASSERT_EQ(Run(console, {"--archive", Dir.File("Mail")}), 0) << console.Stderr();
    EXPECT_NE(console.Stdout().find(" 6 saved and removed.\n"), std::string::npos) << console.Stdout();
    EXPECT_EQ(FilesIn(Dir.File("Mail/new")), 6u);
    // The server drops the messages only once it has handled Quit, so the count is awaited rather
    // than read once.
    EXPECT_TRUE(Server.WaitForMessageCount(0, 30000));
}

TEST_F(CliArchiveTest, TheTraceShowsEachRetrievalButNotTheMailItCarries) {
    TFakeConsole console;
    // -v writes the protocol trace to standard error.
    ASSERT_EQ(Run(console, {"-v", "--archive", Dir.File("Mail")}), 0) << console.Stderr();
    const std::string trace = console.Stderr();
    for (int n = 1; n <= 6; ++n) {
        EXPECT_NE(trace.find("C: RETR " + std::to_string(n) + "\n"), std::string::npos) << trace;
    }
    // Each RETR answer appears only as a line count followed by the closing dot, once per message,
    // so there are six matches. No header and no body text may appear in the trace.
    const std::regex counted("S: \\(\\d+ lines of message text\\)\nS: \\.\n");
    EXPECT_EQ(std::distance(std::sregex_iterator(trace.begin(), trace.end(), counted), std::sregex_iterator()), 6)
        << trace;
    EXPECT_EQ(trace.find("Subject:"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("From here"), std::string::npos) << trace;
    EXPECT_EQ(FilesIn(Dir.File("Mail/new")), 6u);
}

TEST_F(CliArchiveTest, WithASelectionOnlyTheChosenAreSavedAndRemoved) {
    TFakeConsole console;
    // --subject odd chooses messages 1, 3 and 5, so three are saved and removed and three are
    // kept.
    ASSERT_EQ(Run(console, {"--subject", "odd", "--archive", Dir.File("saved.mbox"), "--archive-format", "mbox"}), 0)
        << console.Stderr();
    EXPECT_NE(console.Stdout().find("; 3 kept. 3 saved and removed.\n"), std::string::npos) << console.Stdout();
    EXPECT_TRUE(Server.WaitForMessageCount(3, 30000));
    // Reads the whole mbox file into one string.
    const std::string mbox = [&] {
        std::ifstream in(Dir.File("saved.mbox"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // In the mbox the lines end in "\n", and the body line "From here" is written as ">From here"
    // so that no reader takes it for the start of a new message.
    EXPECT_NE(mbox.find("Subject: odd 1\n"), std::string::npos);
    EXPECT_EQ(mbox.find("Subject: even"), std::string::npos);
    EXPECT_NE(mbox.find("\n>From here\n"), std::string::npos) << "a body line beginning \"From \" is quoted";
}

TEST_F(CliArchiveTest, ADryRunSavesNothing) {
    TFakeConsole console;
    ASSERT_EQ(Run(console, {"--dry-run", "--archive", Dir.File("Mail")}), 0) << console.Stderr();
    // The report names where the copies would go, yet the folder is never made and all six
    // messages stay.
    EXPECT_NE(console.Stdout().find("A copy of each would be kept in " + Dir.File("Mail") + " first."),
              std::string::npos)
        << console.Stdout();
    EXPECT_FALSE(std::filesystem::exists(Dir.File("Mail")));
    EXPECT_EQ(Server.MessageCount(), 6u);
}

TEST_F(CliArchiveTest, AFolderThatCannotBeMadeStopsTheRunBeforeAnythingIsSent) {
    // "file" is a regular file, so "file/Mail" cannot be made and the reason given is "Not a
    // directory". The run stops with 73.
    std::ofstream(Dir.File("file")) << "not a folder";
    TFakeConsole console;
    EXPECT_EQ(Run(console, {"--archive", Dir.File("file/Mail")}), 73);
    EXPECT_EQ(console.Stderr(), "purlox-cli: cannot keep copies in " + Dir.File("file/Mail") +
                                    ": Not a directory; nothing was removed\n");
    EXPECT_EQ(Server.MessageCount(), 6u);
    // No "Login:" appears in the log within 500 of waiting, which shows that no session was opened
    // at all.
    EXPECT_FALSE(Server.WaitForLog("Login:", 1, 500)) << "a session was started";
}

TEST_F(CliArchiveTest, TwoAccountsWithEqualIdsKeepEveryMessageInOneArchive) {
    // Ids made of the message's number alone: both mailboxes give the same ones, as Dovecot does for mailboxes made
    // in the same second.
    TDovecotServer server(0, {}, "pop3_uidl_format = %08Xu\n");
    // The second user gets five messages of its own beside the first user's five. Because their
    // ids repeat, the ten files in Mail/new show that the second run's copies did not replace the
    // first run's.
    const std::string second = server.AddUsers(1).front();
    for (int i = 0; i < 5; ++i) {
        server.Deliver("Subject: first " + std::to_string(i) + "\r\n\r\nbody\r\n");
        server.DeliverTo(second, "Subject: other " + std::to_string(i) + "\r\n\r\nbody\r\n");
    }
    for (const std::string& user : {server.User(), second}) {
        TFakeConsole console;
        ASSERT_EQ(RunAs(console, server, user, {"--archive", Dir.File("Mail")}), 0) << console.Stderr();
        EXPECT_NE(console.Stdout().find("Removed 5 of 5 messages"), std::string::npos) << console.Stdout();
        EXPECT_NE(console.Stdout().find(" 5 saved and removed.\n"), std::string::npos) << console.Stdout();
    }
    EXPECT_EQ(FilesIn(Dir.File("Mail/new")), 10u);
}

// What is made at the archive's path, in `dir`.
struct TPathCase {
    // Name names the test instance, Make builds what lies at the archive's path, Format adds
    // archive options, and Reason gives the expected reason text.
    const char* Name;
    std::function<void(const std::string& path, const TTempDir& dir)> Make;
    TArgs Format;
    std::function<std::string(const std::string& path, const TTempDir& dir)> Reason;
};

// This reason is shared by the two FIFO cases and the socket case.
std::string NotRegular(const std::string&, const TTempDir&) {
    return "it is not a regular file or folder";
}

class CliArchivePathTest : public CliArchiveTest, public ::testing::WithParamInterface<TPathCase> {};

TEST_P(CliArchivePathTest, APathThatCannotHoldCopiesIsRefusedBeforeAnythingIsSent) {
    const std::string path = Dir.File("archive");
    // Make runs first because the FIFO reader below needs the path to exist.
    GetParam().Make(path, Dir);
    // A reader on the FIFO, so that a write end opened there could never wait: what is checked is the refusal.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    TFakeConsole console;
    TArgs args = {"--archive", path};
    args.insert(args.end(), GetParam().Format.begin(), GetParam().Format.end());
    // Every case is refused with 73, and the test checks the reason and that nothing was sent.
    EXPECT_EQ(Run(console, args), 73) << console.Stdout();
    if (reader >= 0) {
        ::close(reader);
    }
    EXPECT_EQ(console.Stderr(), "purlox-cli: cannot keep copies in " + path + ": " + GetParam().Reason(path, Dir) +
                                    "; nothing was removed\n");
    EXPECT_EQ(Server.MessageCount(), 6u);
    EXPECT_FALSE(Server.WaitForLog("Login:", 1, 500)) << "a session was started";
}

// The last lambda turns each case's Name into the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(
    Paths, CliArchivePathTest,
    ::testing::Values(
        TPathCase{"FifoAsMbox", [](const std::string& path, const TTempDir&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
                  {"--archive-format", "mbox"}, NotRegular},
        TPathCase{"FifoAsMaildir", [](const std::string& path, const TTempDir&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
                  {}, NotRegular},
        TPathCase{"Socket",
                  [](const std::string& path, const TTempDir&) {
                      // sun_path starts zeroed because address is value-initialised, so copying
                      // only the path's bytes still leaves a terminating zero, for which the size
                      // check keeps room. bind makes the socket file at path, and the file stays
                      // after close.
                      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                      sockaddr_un address{};
                      address.sun_family = AF_UNIX;
                      ASSERT_LT(path.size(), sizeof address.sun_path);
                      std::memcpy(address.sun_path, path.c_str(), path.size());
                      ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                      ::close(fd);
                  },
                  {"--archive-format", "mbox"}, NotRegular},
        TPathCase{"DanglingLink",
                  [](const std::string& path, const TTempDir& dir) {
                      // The link points into a folder "gone" that is never made, so its target
                      // does not exist.
                      std::filesystem::create_symlink(dir.File("gone/Mail"), path);
                  },
                  {},
                  [](const std::string&, const TTempDir& dir) {
                      return "it is a link to \"" + dir.File("gone/Mail") + "\", which does not exist";
                  }},
        TPathCase{"FileAsMaildir",
                  [](const std::string& path, const TTempDir&) { std::ofstream(path) << "From me\n\nhello\n"; },
                  {},
                  [](const std::string&, const TTempDir&) { return std::string("it is a file, not a folder"); }},
        TPathCase{"NotAnMbox",
                  [](const std::string& path, const TTempDir&) { std::ofstream(path) << "my notes\n"; },
                  {"--archive-format", "mbox"},
                  [](const std::string&, const TTempDir&) {
                      // A file whose text does not begin with "From " is refused here because the
                      // console is not a terminal, so no question can be asked.
                      return std::string(
                          "it is a file that does not look like an mbox file (it does not start with \"From \")");
                  }}),
    [](const auto& info) { return std::string(info.param.Name); });

// With InputTerminal set, the program asks about the file instead of refusing it as NotAnMbox
// does. The answer "y" or "n" is read before the password.
TEST_F(CliArchiveTest, AFileThatIsNoMboxTakesTheCopiesOnlyWhenThePersonAgrees) {
    for (const bool agree : {false, true}) {
        const std::string path = Dir.File(agree ? "agreed" : "declined");
        std::ofstream(path) << "my notes\n";
        TFakeConsole console;
        console.InputTerminal = true;
        const int code = RunAs(console, Server, Server.User(), {"--archive", path, "--archive-format", "mbox"},
                               {agree ? "y" : "n"});
        // The file is read back after the run in both cases.
        std::ifstream in(path);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        EXPECT_NE(console.Stderr().find(path + " does not look like an mbox file (it does not start with \"From \"). "
                                        "Add the copies to its end anyway? [y/N] "),
                  std::string::npos)
            << console.Stderr();
        if (agree) {
            EXPECT_EQ(code, 0) << console.Stderr();
            // When the person agrees, the copies are appended after a blank line that follows the
            // existing text, and they begin with "From ".
            EXPECT_TRUE(text.starts_with("my notes\n\nFrom ")) << text;
            EXPECT_TRUE(Server.WaitForMessageCount(0, 30000));
        } else {
            // When the person declines, the run ends with 73, the file is unchanged and all six
            // messages stay.
            EXPECT_EQ(code, 73);
            EXPECT_EQ(text, "my notes\n");
            EXPECT_EQ(Server.MessageCount(), 6u);
        }
    }
}

}  // namespace
