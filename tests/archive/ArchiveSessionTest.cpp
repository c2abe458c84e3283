// Keeping copies from a server without unique ids, against the scripted fake server and a real archive: messages
// without a Message-ID either, saved by a run whose deletions the server did not apply, are known again by the next
// run and not stored twice.

#include <gtest/gtest.h>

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

struct TFormatCase {
    const char* Name;
    TArchiveFormat Format;
};

// Neither a unique id nor a Message-ID; the first two have equal headers.
const std::vector<std::string> Messages{"Subject: same\n\nfirst\n", "Subject: same\n\nother\n",
                                        "Subject: third\n\nbody\n"};

// A session that lists the messages without ids, retrieves and deletes each, and gets `quitReply` to "Quit".
std::vector<TFakeStep> SessionSteps(const std::string& quitReply) {
    std::string list = "+OK\r\n";
    int64_t total = 0;
    for (size_t i = 0; i < Messages.size(); ++i) {
        const size_t size = WithCrLf(Messages[i]).size();
        list += std::to_string(i + 1) + " " + std::to_string(size) + "\r\n";
        total += static_cast<int64_t>(size);
    }
    list += ".\r\n";
    std::vector<TFakeStep> steps{TFakeStep::Reply("+OK\r\nUSER\r\n."), TFakeStep::Reply("-ERR UIDL not supported"),
                                 TFakeStep::ReadLine(), TFakeStep::Send(list)};
    for (size_t i = 0; i < Messages.size(); ++i) {
        steps.push_back(TFakeStep::Reply("+OK\r\n" + WithCrLf(Messages[i]) + "."));
        steps.push_back(TFakeStep::Reply("+OK Marked to be deleted."));
    }
    steps.push_back(TFakeStep::Reply(quitReply));
    steps.push_back(TFakeStep::Close());
    return LoggedInSteps("+OK " + std::to_string(Messages.size()) + " " + std::to_string(total), steps);
}

class ArchiveWithoutIdsTest : public ::testing::TestWithParam<TFormatCase> {
protected:
    std::string Path() const { return Dir.File(GetParam().Format == TArchiveFormat::Mbox ? "saved.mbox" : "Saved"); }

    TEmptyResult RunOnce(TFakePop3Server& server) {
        const auto sink = TArchiveSink::Open(GetParam().Format, Path(), {"127.0.0.1:110", "alice"});
        TMailboxSession session(FakeServerSettings(server));
        const TEmptyResult result = session.EmptyKeepingCopies(*sink, nullptr, {});
        EXPECT_TRUE(server.WaitUntilClientClosed());
        return result;
    }

    TTempDir Dir{"purlox-archive-ids"};
};

TEST_P(ArchiveWithoutIdsTest, ARunAfterOneWhoseDeletionsWereNotAppliedStoresNothingTwice) {
    TFakePop3Server first;
    first.Script(SessionSteps("-ERR [SYS/TEMP] Cannot remove the messages now"));
    const TEmptyResult saved = RunOnce(first);
    ASSERT_EQ(saved.Copies.Saved, 3) << saved.Cause;
    ASSERT_EQ(saved.Removed(), 0);

    TFakePop3Server again;
    again.Script(SessionSteps("+OK Logging out, messages deleted."));
    const TEmptyResult result = RunOnce(again);

    ASSERT_TRUE(result.QuitConfirmed) << result.Cause;
    EXPECT_EQ(result.Copies.Saved, 0);
    EXPECT_EQ(result.Copies.AlreadyHeld, 3);
    EXPECT_EQ(result.Removed(), 3);
    EXPECT_EQ(ReadWithPython(GetParam().Format, Path()), Sorted(Messages));
}

INSTANTIATE_TEST_SUITE_P(Formats, ArchiveWithoutIdsTest,
                         ::testing::Values(TFormatCase{"Maildir", TArchiveFormat::Maildir},
                                           TFormatCase{"Mbox", TArchiveFormat::Mbox}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
