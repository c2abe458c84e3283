// The wording of a run: the closing message for each way a run can end, the progress title and the plain sentences.

#include "report/RunReport.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/Amounts.h"

namespace {

// Groups digits by threes from the right with commas. 999 stays as it is and 1234 becomes "1,234".
// A negative value keeps its minus sign before the first group. The 32-bit maximum shows the full
// value is kept.
TEST(RunReportTest, NumbersGetThousandsSeparators) {
    const std::pair<int64_t, const char*> cases[] = {{0, "0"},
                                                     {999, "999"},
                                                     {1000, "1,000"},
                                                     {1234, "1,234"},
                                                     {10000, "10,000"},
                                                     {2147483647, "2,147,483,647"},
                                                     {-1234567, "-1,234,567"}};
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(GroupedNumber(value), text);
    }
}

// The title depends on the stage: connecting names the host, and deleting shows done of total with
// separators. The Done stage gives the bare program name whatever the counts.
TEST(RunReportTest, TheTitleSaysWhereTheRunIs) {
    EXPECT_EQ(RunReport::ProgressTitle(TSessionStage::Connecting, 0, 0, "mail.example.com"),
              "Purlox - connecting to mail.example.com");
    EXPECT_EQ(RunReport::ProgressTitle(TSessionStage::Deleting, 1234, 10000, "mail.example.com"),
              "Purlox - deleting 1,234 of 10,000");
    EXPECT_EQ(RunReport::ProgressTitle(TSessionStage::Done, 10000, 10000, "mail.example.com"), "Purlox");
}

TEST(RunReportTest, ATitleOfARunKeepingCopiesSaysTheBytesReceivedOnlyWhileDeleting) {
    // 3 MiB plus 512 KiB is 3,670,016 bytes, shown as "3.5 MB"; the 40 MiB total is shown as "40.0
    // MB".
    const RunReport::TReceived received{3 * 1024 * 1024 + 512 * 1024, 40 * 1024 * 1024};
    EXPECT_EQ(RunReport::ProgressTitle(TSessionStage::Deleting, 12, 100, "mail.example.com", received),
              "Purlox - deleting 12 of 100, 3.5 MB of 40.0 MB received");
    // With nothing received and no total, the title gives a plain byte count and no "of" part.
    EXPECT_EQ(RunReport::ProgressTitle(TSessionStage::Deleting, 0, 100, "mail.example.com", RunReport::TReceived{}),
              "Purlox - deleting 0 of 100, 0 bytes received")
        << "a server that lists no sizes gives no total";
    // Once quitting, the title names the host and drops both the counts and the bytes.
    EXPECT_EQ(RunReport::ProgressTitle(TSessionStage::Quitting, 100, 100, "mail.example.com", received),
              "Purlox - ending the session with mail.example.com");
}

TEST(RunReportTest, TheClosingMessageClaimsOnlyWhatTheServerConfirmed) {
    struct TCase {
        const char* Name;
        TEmptyResult Result;
        std::string Message;
    };
    // Builds a result from the fields every case sets. Cases needing `Error` or the recount fields
    // add them afterwards.
    const auto result = [](bool loggedIn, int32_t count, int64_t accepted, bool cancelled, bool confirmed,
                           TSessionFailure failure, std::string cause, std::string quitReply) {
        TEmptyResult r;
        r.LoggedIn = loggedIn;
        r.Count = count;
        r.Accepted = accepted;
        r.Cancelled = cancelled;
        r.QuitConfirmed = confirmed;
        r.Failure = failure;
        r.Cause = std::move(cause);
        r.QuitReply = std::move(quitReply);
        return r;
    };
    const TCase cases[] = {
        {"all removed", result(true, 3, 3, false, true, TSessionFailure::None, "", "+OK"),
         "3 messages have been removed from your inbox!"},
        {"connection lost",
         [&] {
             // `Cause` carries a socket error line plus text, while the message quotes only
             // "Connection reset by peer.", the same text `Error` holds. Only one of three was
             // accepted, yet the message says none were removed.
             TEmptyResult r = result(true, 3, 1, false, false, TSessionFailure::ConnectionLost,
                                     "Socket Error # 10054\r\nConnection reset by peer.", "");
             r.Error = TSessionError{true, 10054, "Connection reset by peer.", std::nullopt, {}};
             return r;
         }(),
         "No messages were removed: the connection to mail.example.com was lost (Connection reset by peer.)"},
        {"Quit refused",
         result(true, 3, 3, false, false, TSessionFailure::NotConfirmed, "-ERR not removed", "-ERR not removed"),
         "No messages were removed: mail.example.com did not confirm the end of the session (-ERR not removed)"},
        {"Quit never answered", result(true, 3, 3, false, false, TSessionFailure::TimedOut, "Read timed out.", ""),
         "No messages were removed: mail.example.com stopped answering (Read timed out.)"},
        {"cancelled and confirmed", result(true, 10000, 1234, true, true, TSessionFailure::None, "", "+OK"),
         "Cancelled: 1,234 messages have been removed from your inbox, 8,766 remain on the server."},
        {"cancelled, server silent", result(true, 5, 1, true, false, TSessionFailure::None, "", ""),
         "Cancelled: no messages were removed, because mail.example.com did not answer in time after the cancel, so "
         "the session could not be ended."},
        {"cancelled before the login", result(false, 0, 0, true, false, TSessionFailure::None, "", ""),
         "Cancelled: nothing was removed."},
        {"failed before the login",
         result(false, 0, 0, false, false, TSessionFailure::HostNotFound, "Socket Error # 11001\r\n", ""), ""},
        {"Quit lost, the second count shows all removed",
         [&] {
             // `RecheckedCount` is left at its default. The expected message reports 0 remaining,
             // so all 400 count as removed.
             TEmptyResult r =
                 result(true, 400, 400, false, false, TSessionFailure::NotConfirmed, "Read timed out.", "");
             r.QuitReplyLost = true;
             r.Recheck = TRecheck::Done;
             return r;
         }(),
         "The server did not confirm the end of the session. Checked again: 0 messages remain on the server, so all "
         "400 were removed."},
        {"Quit lost, the second session failed too",
         [&] {
             // A failed recount is quoted through `RecheckCause`, and the message leaves the
             // outcome open.
             TEmptyResult r =
                 result(true, 400, 400, false, false, TSessionFailure::NotConfirmed, "Read timed out.", "");
             r.QuitReplyLost = true;
             r.Recheck = TRecheck::Failed;
             r.RecheckCause = "Read timed out.";
             return r;
         }(),
         "The server did not confirm the end of the session. Checking again failed too (Read timed out.), so the "
         "messages may or may not have been removed."},
    };
    // `SCOPED_TRACE` labels any failed expectation with the case's name.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(RunReport::ClosingMessage(c.Result, "mail.example.com"), c.Message);
    }
}

TEST(RunReportTest, CommonFailuresGetAPlainSentenceNamingTheServer) {
    // Default settings, whose timeouts appear in the `TimedOut` sentence below as 30 s to connect
    // and 60 s for each reply.
    const TSessionSettings settings;
    const TSessionFailure named[] = {
        TSessionFailure::HostNotFound,   TSessionFailure::CannotConnect,     TSessionFailure::TimedOut,
        TSessionFailure::ConnectionLost, TSessionFailure::LoginRefused,      TSessionFailure::TryLater,
        TSessionFailure::ServerFailure,  TSessionFailure::EncryptionMissing, TSessionFailure::PlaintextRefused};
    // Each listed failure must name the server and end with a full stop. `ProtocolError` is not
    // listed because it gives an empty sentence.
    for (TSessionFailure failure : named) {
        const std::string sentence = RunReport::FailureSentence(failure, "mail.example.com", "-ERR no", settings);
        EXPECT_NE(sentence.find("mail.example.com"), std::string::npos) << sentence;
        EXPECT_EQ(sentence.back(), '.') << sentence;
    }
    EXPECT_EQ(RunReport::FailureSentence(TSessionFailure::TimedOut, "h", "", settings),
              "The mail server h gave no answer in time (30 s to connect, 60 s for each reply).");
    // A refused login quotes the server's reply in double quotes inside the sentence.
    EXPECT_NE(RunReport::FailureSentence(TSessionFailure::LoginRefused, "h", "-ERR [AUTH] failed", settings)
                  .find("\"-ERR [AUTH] failed\""),
              std::string::npos);
    // The session's own text says how the protocol was broken, or quotes the refusal.
    EXPECT_EQ(RunReport::FailureSentence(TSessionFailure::ProtocolError, "h", "-ERR busy", settings), "");
    // Response codes say what to do in plain words, as the command line's statuses do.
    EXPECT_EQ(RunReport::FailureSentence(TSessionFailure::TryLater, "h", "-ERR [IN-USE] locked", settings),
              "The mail server h asks you to try again later: the mailbox is in use or a login came too soon after "
              "the last one.");
    // A code of its own has an explanation of its own: neither a login too soon nor a passing failure reads as the
    // other.
    EXPECT_EQ(RunReport::FailureSentence(TSessionFailure::TryLater, "h", "-ERR [LOGIN-DELAY] try later", settings),
              "The mail server h asks you to wait before you log in again: the last login came too soon before this "
              "one.");
    // `[SYS/TEMP]` under `TryLater` reads as a passing server failure and says it is not about the
    // login details.
    EXPECT_EQ(RunReport::FailureSentence(TSessionFailure::TryLater, "h", "-ERR [SYS/TEMP] disk busy", settings),
              "The mail server h reports a passing failure of its own; try again later. It is not about your user id "
              "or password.");
    // `[SYS/PERM]` under `ServerFailure` drops the try-again advice but still clears the user id
    // and password.
    EXPECT_EQ(RunReport::FailureSentence(TSessionFailure::ServerFailure, "h", "-ERR [SYS/PERM] broken", settings),
              "The mail server h reports a failure of its own; it is not about your user id or password.");
    // The missing-encryption sentence says the server offered encryption before.
    EXPECT_NE(RunReport::FailureSentence(TSessionFailure::EncryptionMissing, "h", "", settings)
                  .find("offered encryption before"),
              std::string::npos);
}

}  // namespace
