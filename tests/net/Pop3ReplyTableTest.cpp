// The exchange engine's one reading of a POP3 reply, run against each of its users: the status rule itself
// (TPop3Status, with the response code of TResponseCode), a status reply through the pipelined queue
// (TPop3Pipeline), a list through it (UIDL by TMessageLists) and CAPA (TIdPOP3::ReadCapabilities). Each reply
// arrives two octets at a time, so every one of them is also a reply split across reads; the last row is a reply
// past the line bound.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "net/IdException.h"
#include "net/MessageLists.h"
#include "net/Pop3Client.h"
#include "net/Pop3Pipeline.h"
#include "net/Pop3Status.h"
#include "net/ResponseCode.h"
#include "tests/fixtures/FakePop3Server.h"

namespace {

enum class TOutcome { Ok, Err, NotPop3, TooLong };

struct TReplyCase {
    std::string Line;
    TOutcome Outcome;
    std::string Code;  // the response code of a -ERR line
};

constexpr size_t LineBound = 100;

const std::vector<TReplyCase>& ReplyCases() {
    static const std::vector<TReplyCase> cases = {
        {"+OK", TOutcome::Ok, ""},
        {"+ok 2 320", TOutcome::Ok, ""},
        // A blank or a sign after the status ends it: a complete +OK, never the first of several lines.
        {"+OK-deleted", TOutcome::Ok, ""},
        {"+OK.", TOutcome::Ok, ""},
        // Letters or digits right after it make another word: no POP3 reply (the line layer's ReplyCode would
        // count "+OKAY" as +OK; the engine never reads replies by it).
        {"+OKAY", TOutcome::NotPop3, ""},
        {"+OK1", TOutcome::NotPop3, ""},
        {"-ERR", TOutcome::Err, ""},
        {"-err no such message", TOutcome::Err, ""},
        {"-ERR [IN-USE] mailbox locked", TOutcome::Err, "IN-USE"},
        {"-ERR [sys/temp] try later", TOutcome::Err, "SYS/TEMP"},
        {"-ERR-x", TOutcome::Err, ""},
        {"-ERROR", TOutcome::NotPop3, ""},
        {"-ER", TOutcome::NotPop3, ""},
        {"250 OK", TOutcome::NotPop3, ""},
        {"001", TOutcome::NotPop3, ""},
        {"OK", TOutcome::NotPop3, ""},
        {"+OK " + std::string(LineBound, 'x'), TOutcome::TooLong, ""},
    };
    return cases;
}

std::string Describe(const TReplyCase& c) {
    return "'" + c.Line.substr(0, 30) + "'";
}

TEST(Pop3StatusTest, ReadsEveryStatusFormByTheOneRule) {
    for (const TReplyCase& c : ReplyCases()) {
        const std::optional<bool> status = TPop3Status::Of(c.Line);
        switch (c.Outcome) {
            case TOutcome::Ok:
            case TOutcome::TooLong:
                EXPECT_EQ(status, std::optional<bool>(true)) << Describe(c);
                break;
            case TOutcome::Err:
                EXPECT_EQ(status, std::optional<bool>(false)) << Describe(c);
                break;
            case TOutcome::NotPop3:
                EXPECT_EQ(status, std::nullopt) << Describe(c);
                break;
        }
        // A response code is read from -ERR lines only, by the same rule.
        EXPECT_EQ(TResponseCode::Of(c.Line).Code, c.Code) << Describe(c);
        if (c.Outcome != TOutcome::Err) {
            EXPECT_EQ(TResponseCode::Of(c.Line).Reason, "") << Describe(c);
        }
    }
}

// One user of the engine: the command it sends, what the server sends after a +OK status line, and how it reads.
enum class TUser { PipelinedStatus, ListThroughQueue, Capabilities };

class TReplyEngineTest : public ::testing::TestWithParam<TUser> {
protected:
    // Logs in (USER/PASS) and then plays `after` for the command(s) the user sends.
    void Connect(TPop3Client& client, std::vector<TFakeStep> after) {
        std::vector<TFakeStep> steps = {TFakeStep::SendLine("+OK ready"), TFakeStep::Reply("+OK"),
                                        TFakeStep::Reply("+OK")};
        steps.insert(steps.end(), after.begin(), after.end());
        Server.Script(std::move(steps));
        TIdPOP3& pop = client.Pop3();
        pop.Host = "127.0.0.1";
        pop.Port = Server.Port();
        pop.UserId = "alice";
        pop.Password = "s3cret";
        pop.ConnectTimeout = 5000;
        pop.ReadTimeout = 5000;
        pop.MaxLineLength = LineBound;
        client.Connect();
    }

    TFakePop3Server Server;
};

TEST_P(TReplyEngineTest, ReadsEveryReplyFormAsTheRuleSays) {
    const TUser user = GetParam();
    for (const TReplyCase& c : ReplyCases()) {
        SCOPED_TRACE(Describe(c));
        TPop3Client client;
        std::vector<TFakeStep> after;
        std::string sent = c.Line + "\r\n";
        switch (user) {
            case TUser::PipelinedStatus:
                // Two commands in one write; the second reply shows whether the first was read as one line.
                after = {TFakeStep::ReadLine(), TFakeStep::ReadLine()};
                sent += "+OK second\r\n";
                break;
            case TUser::ListThroughQueue:
                after = {TFakeStep::ReadLine()};
                if (c.Outcome == TOutcome::Ok) {
                    sent += "1 abc\r\n2 def\r\n.\r\n";
                }
                break;
            case TUser::Capabilities:
                after = {TFakeStep::ReadLine()};
                if (c.Outcome == TOutcome::Ok) {
                    sent += "TOP\r\n..DOT\r\n.\r\n";
                }
                break;
        }
        after.push_back(TFakeStep::SendInPieces(sent, 2));
        ASSERT_NO_THROW(Connect(client, after));

        std::optional<bool> status;
        std::optional<bool> second;
        std::map<int64_t, std::string> uids;
        bool raisedUnexpected = false;
        bool raisedTooLong = false;
        try {
            switch (user) {
                case TUser::PipelinedStatus: {
                    TPop3Pipeline pipeline(client, true, 5000);
                    ASSERT_TRUE(pipeline.WantsMore());
                    pipeline.Add({"NOOP", "NOOP", TPop3Pipeline::TReplyKind::Status,
                                  [&status](bool ok) { status = ok; }, nullptr});
                    ASSERT_TRUE(pipeline.Fits(6));
                    pipeline.Add({"NOOP", "NOOP", TPop3Pipeline::TReplyKind::Status,
                                  [&second](bool ok) { second = ok; }, nullptr});
                    pipeline.Send();
                    pipeline.ReadReply();
                    pipeline.ReadReply();
                    break;
                }
                case TUser::ListThroughQueue:
                    status = TMessageLists(client, 5000, false)
                                 .Read([&uids](int64_t number, std::string uid) { uids[number] = uid; }, nullptr,
                                       [] { return false; });
                    break;
                case TUser::Capabilities:
                    status = client.Pop3().ReadCapabilities();
                    break;
            }
        } catch (const EIdUnexpectedReply&) {
            raisedUnexpected = true;
        } catch (const EIdMaxLineLengthExceeded&) {
            raisedTooLong = true;
        }

        switch (c.Outcome) {
            case TOutcome::Ok:
                EXPECT_EQ(status, std::optional<bool>(true));
                break;
            case TOutcome::Err:
                EXPECT_EQ(status, std::optional<bool>(false));
                break;
            case TOutcome::NotPop3:
                // CAPA takes any line that is not +OK as a refusal; the others refuse to read on.
                if (user == TUser::Capabilities) {
                    EXPECT_EQ(status, std::optional<bool>(false));
                } else {
                    EXPECT_TRUE(raisedUnexpected);
                }
                break;
            case TOutcome::TooLong:
                EXPECT_TRUE(raisedTooLong);
                EXPECT_FALSE(client.Connected());
                break;
        }
        if (c.Outcome == TOutcome::Ok || c.Outcome == TOutcome::Err) {
            switch (user) {
                case TUser::PipelinedStatus:
                    EXPECT_EQ(second, std::optional<bool>(true));
                    break;
                case TUser::ListThroughQueue:
                    EXPECT_EQ(uids, (c.Outcome == TOutcome::Ok ? std::map<int64_t, std::string>{{1, "abc"}, {2, "def"}}
                                                               : std::map<int64_t, std::string>{}));
                    break;
                case TUser::Capabilities:
                    EXPECT_EQ(client.Pop3().Capabilities(),
                              (c.Outcome == TOutcome::Ok ? std::vector<std::string>{"TOP", ".DOT"}
                                                         : std::vector<std::string>{}));
                    break;
            }
            // Nothing is left over: the reply was read to its end and no further.
            EXPECT_TRUE(client.Pop3().BufferedInput().empty());
        }
        if (client.Connected()) {
            client.Disconnect();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachUser, TReplyEngineTest,
                         ::testing::Values(TUser::PipelinedStatus, TUser::ListThroughQueue, TUser::Capabilities),
                         [](const ::testing::TestParamInfo<TUser>& info) {
                             switch (info.param) {
                                 case TUser::PipelinedStatus:
                                     return std::string("PipelinedStatus");
                                 case TUser::ListThroughQueue:
                                     return std::string("ListThroughQueue");
                                 case TUser::Capabilities:
                                     return std::string("Capabilities");
                             }
                             return std::string();
                         });

}  // namespace
