// Runs whose deletions the server did not apply, then a second run, against the scripted fake server and a real
// archive: messages without a unique id or a Message-ID are known again by their text and not stored twice; a
// message whose copy was removed by hand in between is saved again before it is deleted.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/ArchiveSink.h"
#include "net/KeptCopies.h"
#include "net/MailboxSession.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/fixtures/FakePop3Server.h"
#include "tests/fixtures/TempDir.h"
#include "tests/net/Pop3TestSupport.h"

namespace {

// Name becomes the suffix of the instantiated test's name; Format picks the kind of archive.
struct TFormatCase {
    const char* Name;
    TArchiveFormat Format;
};

// Neither a unique id nor a Message-ID; the first two have equal headers.
const std::vector<std::string> Messages{"Subject: same\n\nfirst\n", "Subject: same\n\nother\n",
                                        "Subject: third\n\nbody\n"};

// A session that lists the messages (with the UIDL reply given), answers `commands` in that order (RETR with the
// message, DELE with +OK) and gets `quitReply` to "Quit".
std::vector<TFakeStep> SessionSteps(const std::string& uidlReply, const std::vector<std::string>& commands,
                                    const std::string& quitReply) {
    // LIST numbers the messages from 1, with their CR LF sizes. For example, "Subject:
    // same\n\nfirst\n" is 21 bytes with three LFs, so its line reads "1 24".
    std::string list = "+OK\r\n";
    // The sum goes into the STAT reply that LoggedInSteps gets, "+OK 3 <total>".
    int64_t total = 0;
    for (size_t i = 0; i < Messages.size(); ++i) {
        const size_t size = WithCrLf(Messages[i]).size();
        list += std::to_string(i + 1) + " " + std::to_string(size) + "\r\n";
        total += static_cast<int64_t>(size);
    }
    list += ".\r\n";
    // These steps answer the client's CAPA, UIDL and LIST in that order, as the lines the second
    // test expects show; the CAPA reply offers USER.
    std::vector<TFakeStep> steps{TFakeStep::Reply("+OK\r\nUSER\r\n."), TFakeStep::ReadLine(),
                                 TFakeStep::Send(uidlReply), TFakeStep::ReadLine(), TFakeStep::Send(list)};
    for (const std::string& command : commands) {
        if (command.starts_with("RETR ")) {
            // The number after "RETR " counts from 1, so it indexes Messages one lower.
            const size_t number = std::stoul(command.substr(5));
            steps.push_back(TFakeStep::Reply("+OK\r\n" + WithCrLf(Messages[number - 1]) + "."));
        } else {
            // Any command that is not RETR gets the answer to a DELE.
            steps.push_back(TFakeStep::Reply("+OK Marked to be deleted."));
        }
    }
    // The quit reply decides whether the server applies the deletions: with a -ERR, the first run
    // removes nothing.
    steps.push_back(TFakeStep::Reply(quitReply));
    steps.push_back(TFakeStep::Close());
    return LoggedInSteps("+OK " + std::to_string(Messages.size()) + " " + std::to_string(total), steps);
}

// With UIDL refused, the session has no unique ids, so it can only know a message again by its
// content and size.
const char* const NoUidl = "-ERR UIDL not supported\r\n";
const std::vector<std::string> EachRetrievedAndDeleted{"RETR 1", "DELE 1", "RETR 2", "DELE 2", "RETR 3", "DELE 3"};

// The sink is destroyed on return, which releases the archive before the next run opens the same
// path. Waiting for the close makes sure the server's script has finished.
TEmptyResult RunOnce(TFakePop3Server& server, TArchiveFormat format, const std::string& path) {
    const auto sink = TArchiveSink::Open(format, path, {"127.0.0.1:110", "alice"});
    TMailboxSession session(FakeServerSettings(server));
    const TEmptyResult result = session.EmptyKeepingCopies(*sink, nullptr, {});
    EXPECT_TRUE(server.WaitUntilClientClosed());
    return result;
}

class ArchiveWithoutIdsTest : public ::testing::TestWithParam<TFormatCase> {
protected:
    // An mbox is a single file, while a Maildir is a directory.
    std::string Path() const { return Dir.File(GetParam().Format == TArchiveFormat::Mbox ? "saved.mbox" : "Saved"); }

    TTempDir Dir{"purlox-archive-ids"};
};

// The first run saves all three, but its QUIT is refused, so the second run retrieves the same
// three texts again. Each must be recognised by content and size; the two messages with equal
// headers differ in their bodies and stay distinct.
TEST_P(ArchiveWithoutIdsTest, ARunAfterOneWhoseDeletionsWereNotAppliedStoresNothingTwice) {
    TFakePop3Server first;
    first.Script(SessionSteps(NoUidl, EachRetrievedAndDeleted, "-ERR [SYS/TEMP] Cannot remove the messages now"));
    const TEmptyResult saved = RunOnce(first, GetParam().Format, Path());
    ASSERT_EQ(saved.Copies.Saved, 3) << saved.Cause;
    ASSERT_EQ(saved.Removed(), 0);

    TFakePop3Server again;
    again.Script(SessionSteps(NoUidl, EachRetrievedAndDeleted, "+OK Logging out, messages deleted."));
    const TEmptyResult result = RunOnce(again, GetParam().Format, Path());

    ASSERT_TRUE(result.QuitConfirmed) << result.Cause;
    EXPECT_EQ(result.Copies.Saved, 0);
    EXPECT_EQ(result.Copies.AlreadyHeld, 3);
    EXPECT_EQ(result.Removed(), 3);
    // Every message is found exactly once in the archive.
    EXPECT_EQ(ReadWithPython(GetParam().Format, Path()), Sorted(Messages));
}

INSTANTIATE_TEST_SUITE_P(Formats, ArchiveWithoutIdsTest,
                         ::testing::Values(TFormatCase{"Maildir", TArchiveFormat::Maildir},
                                           TFormatCase{"Mbox", TArchiveFormat::Mbox}),
                         [](const auto& info) { return std::string(info.param.Name); });

// With UIDL ids a, b and c, the first run saves three copies but its deletions are not applied.
// The test then deletes message 2's file, so the next run has to retrieve message 2 again.
TEST(ArchiveCopyRemovedByHandTest, AMessageWhoseCopyWasRemovedIsSavedAgainBeforeItIsDeleted) {
    TTempDir dir("purlox-archive-ids");
    const std::string folder = dir.File("Saved");
    const char* const uidl = "+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n";
    TFakePop3Server first;
    first.Script(SessionSteps(uidl, EachRetrievedAndDeleted, "-ERR [SYS/TEMP] Cannot remove the messages now"));
    ASSERT_EQ(RunOnce(first, TArchiveFormat::Maildir, folder).Copies.Saved, 3);
    size_t removed = 0;
    // Files in new/ hold the LF text exactly, so a byte comparison finds message 2's file.
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/new")) {
        std::ifstream in(entry.path());
        const std::string text(std::istreambuf_iterator<char>(in), {});
        if (text == Messages[1]) {
            std::filesystem::remove(entry.path());
            ++removed;
        }
    }
    ASSERT_EQ(removed, 1u);

    TFakePop3Server again;
    // Messages 1 and 3 are still held under their id and size, so they are deleted without being
    // retrieved.
    again.Script(SessionSteps(uidl, {"DELE 1", "RETR 2", "DELE 2", "DELE 3"}, "+OK Logging out, messages deleted."));
    const TEmptyResult result = RunOnce(again, TArchiveFormat::Maildir, folder);

    ASSERT_TRUE(result.QuitConfirmed) << result.Cause;
    // The received lines prove the order: message 2 is retrieved before its DELE is sent.
    EXPECT_EQ(again.ReceivedLines(), (std::vector<std::string>{"USER alice", "PASS s3cret", "STAT", "CAPA", "UIDL",
                                                               "LIST", "DELE 1", "RETR 2", "DELE 2", "DELE 3",
                                                               "Quit"}));
    EXPECT_EQ(result.Copies.Saved, 1);
    EXPECT_EQ(result.Copies.AlreadyHeld, 2);
    EXPECT_EQ(ReadWithPython(TArchiveFormat::Maildir, folder), Sorted(Messages));
}

}  // namespace
