// Deleting chosen messages by identity against the scripted fake server: DELE only for the chosen ids the deleting
// session still finds, whatever the numbers say; without unique ids only what number, size and Message-ID all
// match again; and the same truthful ending as emptying everything.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "net/MailboxSession.h"
#include "tests/fixtures/FakePop3Server.h"
#include "tests/net/Pop3TestSupport.h"

namespace {

// Builds a choice that carries only a unique id; number, size and Message-ID keep TChosenMessage's
// defaults, so only the id can find it again.
TChosenMessage ByUid(std::string uid) {
    TChosenMessage message;
    message.Uid = std::move(uid);
    return message;
}

// Fills all four identity fields in the aggregate's order (number, uid, size, Message-ID), for a
// deleting session that gets no unique ids and must match number, size and Message-ID again.
TChosenMessage ByContent(int64_t number, std::string uid, int64_t size, std::string messageId) {
    return {number, std::move(uid), size, std::move(messageId)};
}

// One case: the CAPA and UIDL lines the deleting session receives, what the preview chose, the
// DELE commands expected in order, and how many chosen messages should count as gone (not listed)
// or kept as ambiguous (listed more than once).
struct TIdentityCase {
    const char* Name;
    const char* Capabilities;  // the CAPA reply's lines
    const char* UidList;       // the UIDL reply's lines
    std::vector<TChosenMessage> Chosen;
    std::vector<std::string> Deletions;
    int64_t Gone;
    int64_t Ambiguous;
};

class MailboxDeletionByIdentityTest : public ::testing::TestWithParam<TIdentityCase> {
protected:
    TSessionSettings Settings() const { return FakeServerSettings(server); }

    TFakePop3Server server;
};

TEST_P(MailboxDeletionByIdentityTest, DeletesOnlyTheChosenIdsTheServerStillLists) {
    const TIdentityCase& c = GetParam();
    // After login and STAT, the script reads CAPA and UIDL one at a time and answers each with the
    // case's lines; the number of DELE replies then follows the case, so the script ends exactly
    // where the expected commands do.
    std::vector<TFakeStep> steps{TFakeStep::ReadLine(),
                                 TFakeStep::Send(std::string("+OK\r\n") + c.Capabilities + ".\r\n"),
                                 TFakeStep::ReadLine(), TFakeStep::Send(std::string("+OK\r\n") + c.UidList + ".\r\n")};
    // One "+OK" per expected DELE keeps the scripted replies in step with the commands the case
    // says the session sends.
    for (size_t k = 0; k < c.Deletions.size(); ++k) {
        steps.push_back(TFakeStep::Reply("+OK Marked to be deleted."));
    }
    steps.push_back(TFakeStep::Reply("+OK Logging out, messages deleted."));
    steps.push_back(TFakeStep::Close());
    server.Script(LoggedInSteps("+OK 3 300", steps));

    TMailboxSession session(Settings());
    // DeleteChosen runs a session of its own, so the message numbers it deletes come from this
    // UIDL reply and not from the preview.
    const TEmptyResult result = session.DeleteChosen(c.Chosen, MessageIdLine);

    // Waiting for the close makes ReceivedLines hold the whole conversation, including the closing
    // "Quit".
    ASSERT_TRUE(server.WaitUntilClientClosed());
    std::vector<std::string> expected{"USER alice", "PASS s3cret", "STAT", "CAPA", "UIDL"};
    // Example from the renumbered case: UIDL now lists c as 1 and b as 2, so the chosen b and c
    // become DELE 1 and DELE 2, although the preview saw them as 2 and 3.
    expected.insert(expected.end(), c.Deletions.begin(), c.Deletions.end());
    expected.push_back("Quit");
    EXPECT_EQ(server.ReceivedLines(), expected);
    EXPECT_EQ(result.Failure, TSessionFailure::None) << result.Cause;
    EXPECT_TRUE(result.QuitConfirmed);
    // Chosen counts every choice, while Targets and Removed count only those found again; in the
    // first case 2 are chosen, 1 is targeted and 1 is gone.
    EXPECT_EQ(result.Chosen, static_cast<int64_t>(c.Chosen.size()));
    EXPECT_EQ(result.Targets, static_cast<int64_t>(c.Deletions.size()));
    EXPECT_EQ(result.Removed(), static_cast<int64_t>(c.Deletions.size()));
    EXPECT_EQ(result.Gone, c.Gone);
    EXPECT_EQ(result.KeptAmbiguous, c.Ambiguous);
    // A kept reason is expected exactly when at least one chosen message was kept as ambiguous.
    EXPECT_EQ(result.KeptReason.empty(), c.Ambiguous == 0) << result.KeptReason;
}

// The preview saw 1 a, 2 b, 3 c in each case.
INSTANTIATE_TEST_SUITE_P(
    Cases, MailboxDeletionByIdentityTest,
    ::testing::Values(
        // b was removed by another client and d delivered since the preview: d now holds number 3.
        TIdentityCase{"AnIdGoneSinceThePreviewAndNewMailAreLeftAlone",
                      "UIDL\r\n",
                      "1 a\r\n2 c\r\n3 d\r\n",
                      {ByUid("a"), ByUid("b")},
                      {"DELE 1"},
                      1,
                      0},
        TIdentityCase{"RenumberedMessagesAreFoundByTheirIdsInOneWrite",
                      "PIPELINING\r\nUIDL\r\n",
                      "1 c\r\n2 b\r\n3 new\r\n",
                      {ByUid("b"), ByUid("c")},
                      {"DELE 1", "DELE 2"},
                      0,
                      0},
        TIdentityCase{
            "AnIdListedTwiceIsKept", "UIDL\r\n", "1 a\r\n2 a\r\n3 c\r\n", {ByUid("a"), ByUid("c")}, {"DELE 3"}, 0, 1},
        TIdentityCase{"NothingChosenIsStillThere", "UIDL\r\n", "1 x\r\n2 y\r\n3 z\r\n", {ByUid("a")}, {}, 1, 0}),
    [](const ::testing::TestParamInfo<TIdentityCase>& info) { return std::string(info.param.Name); });

// Reuses the fixture's server and settings for single cases that need no parameter.
class MailboxDeletionWithoutUidsTest : public MailboxDeletionByIdentityTest {};

// Traced: CAPA names UIDL but UIDL is refused, so LIST is read: 1 100, 2 250, 3 300, 4 200.
// Message 1 has the chosen size, TOP 1 0 shows <m1@x>, so DELE 1. Message 2's size differs, so no
// TOP. Message 3's size matches, but TOP shows <other@x>, so it is kept. Message 4 has no
// Message-ID to compare, so no TOP. Result: one removed, three kept.
TEST_F(MailboxDeletionWithoutUidsTest, OnlyMessagesWhoseNumberSizeAndMessageIdAllMatchAreDeleted) {
    // UIDL refused now: 1 still matches; 2 changed size; 3 is another message of the same size; 4 had no Message-ID.
    server.Script(LoggedInSteps(
        "+OK 4 850", {TFakeStep::Reply("+OK\r\nUIDL\r\n."), TFakeStep::Reply("-ERR UIDL not supported"),
                      TFakeStep::ReadLine(), TFakeStep::Send("+OK\r\n1 100\r\n2 250\r\n3 300\r\n4 200\r\n.\r\n"),
                      TFakeStep::Reply("+OK\r\nSubject: one\r\nMessage-ID: <m1@x>\r\n\r\n."),
                      TFakeStep::Reply("+OK\r\nSubject: other\r\nMessage-ID: <other@x>\r\n\r\n."),
                      TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK bye"), TFakeStep::Close()}));

    TMailboxSession session(Settings());
    const TEmptyResult result =
        session.DeleteChosen({ByContent(1, "a", 100, "<m1@x>"), ByContent(2, "b", 200, "<m2@x>"),
                              ByContent(3, "c", 300, "<m3@x>"), ByContent(4, "d", 200, "")},
                             MessageIdLine);

    ASSERT_TRUE(server.WaitUntilClientClosed());
    const std::vector<std::string> expected{"USER alice", "PASS s3cret", "STAT",    "CAPA",   "UIDL",
                                            "LIST",       "TOP 1 0",     "TOP 3 0", "DELE 1", "Quit"};
    EXPECT_EQ(server.ReceivedLines(), expected);
    EXPECT_TRUE(result.QuitConfirmed);
    EXPECT_EQ(result.Removed(), 1);
    // TargetOctets is the size of the single deleted message, 100.
    EXPECT_EQ(result.TargetOctets, 100);
    EXPECT_EQ(result.KeptAmbiguous, 3);
    EXPECT_EQ(result.KeptReason,
              "the server gives no unique ids, and their number, size and Message-ID could not all be matched again");
}

// The UIDL reply is neither +OK nor -ERR, so the session gives up with a protocol error, sends
// only "Quit" and marks nothing, which leaves nothing to recheck.
TEST_F(MailboxDeletionWithoutUidsTest, ALineThatIsNotPop3InTheUidListIsAProtocolErrorAndNothingIsDeleted) {
    // The ReadLine after the bad reply takes in the "Quit" before the server closes.
    server.Script(LoggedInSteps("+OK 2 200", {TFakeStep::Reply("+OK\r\nUIDL\r\n."), TFakeStep::Reply("HTTP/1.1 200 OK"),
                                              TFakeStep::ReadLine(), TFakeStep::Close()}));

    TMailboxSession session(Settings());
    const TEmptyResult result = session.DeleteChosen({ByUid("a")}, MessageIdLine);

    ASSERT_TRUE(server.WaitUntilClientClosed());
    const std::vector<std::string> expected{"USER alice", "PASS s3cret", "STAT", "CAPA", "UIDL", "Quit"};
    EXPECT_EQ(server.ReceivedLines(), expected);
    EXPECT_EQ(result.Failure, TSessionFailure::ProtocolError);
    EXPECT_EQ(result.Accepted, 0);
    EXPECT_EQ(result.Removed(), 0);
    EXPECT_EQ(result.Recheck, TRecheck::None);
}

}  // namespace
