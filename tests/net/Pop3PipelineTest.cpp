// The command queue (TPop3Pipeline) with both kinds of commands in one write: those sharing one handling, as the
// deletions of a run are added, and those bringing their own. Each reply must reach the handling of its own
// command, in order, and the wire must hold the lines as they were added.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/IdException.h"
#include "net/Pop3Client.h"
#include "net/Pop3Pipeline.h"
#include "tests/fixtures/FakePop3Server.h"

namespace {

// Scripts the greeting and one +OK each for USER and PASS ahead of the test's own steps, which is
// why every ReceivedLines list below starts with the two login lines.
void Connect(TPop3Client& client, TFakePop3Server& server, std::vector<TFakeStep> after) {
    std::vector<TFakeStep> steps = {TFakeStep::SendLine("+OK ready"), TFakeStep::Reply("+OK"),
                                    TFakeStep::Reply("+OK")};
    steps.insert(steps.end(), after.begin(), after.end());
    server.Script(std::move(steps));
    TIdPOP3& pop = client.Pop3();
    pop.Host = "127.0.0.1";
    pop.Port = server.Port();
    pop.UserId = "alice";
    pop.Password = "s3cret";
    pop.ConnectTimeout = 5000;
    pop.ReadTimeout = 5000;
    client.Connect();
}

TEST(Pop3PipelineTest, HandsEachReplyToItsOwnCommandWhenSharedAndOwnHandlingsMix) {
    TFakePop3Server server;
    TPop3Client client;
    // The four ReadLine steps make the server take in all four commands before it writes anything,
    // so every reply arrives in one write: "+OK marked" for DELE 1, "+OK", "1 abc" and "." for
    // UIDL, "-ERR no such message" for DELE 2, and "+OK" for NOOP.
    Connect(client, server,
            {TFakeStep::ReadLine(), TFakeStep::ReadLine(), TFakeStep::ReadLine(), TFakeStep::ReadLine(),
             TFakeStep::Send("+OK marked\r\n+OK\r\n1 abc\r\n.\r\n-ERR no such message\r\n+OK\r\n")});

    std::vector<bool> deletions;
    std::vector<std::string> uids;
    std::vector<bool> noop;
    // Both DELE lines share this one handling, so its callback runs once per deletion in queue
    // order, which gives {true, false} for the +OK and -ERR above.
    const TPop3Pipeline::THandling deletion{"DELE", TPop3Pipeline::TReplyKind::Status,
                                            [&deletions](bool ok) { deletions.push_back(ok); }, nullptr};
    TPop3Pipeline pipeline(client, true, 5000);
    ASSERT_TRUE(pipeline.WantsMore());
    pipeline.Add("DELE 1", deletion);
    pipeline.Add({"UIDL", "UIDL", TPop3Pipeline::TReplyKind::Lines, nullptr,
                  [&uids](std::string_view line) { uids.emplace_back(line); }});
    pipeline.Add("DELE 2", deletion);
    pipeline.Add({"NOOP", "NOOP", TPop3Pipeline::TReplyKind::Status, [&noop](bool ok) { noop.push_back(ok); },
                  nullptr});
    // Send writes all queued lines together; each ReadReply then takes the reply for the oldest
    // pending command until Idle reports the queue empty.
    pipeline.Send();
    while (!pipeline.Idle()) {
        pipeline.ReadReply();
    }

    EXPECT_EQ(deletions, (std::vector<bool>{true, false}));
    EXPECT_EQ(uids, std::vector<std::string>{"1 abc"});
    EXPECT_EQ(noop, std::vector<bool>{true});
    // An empty buffer shows the reads took exactly the scripted bytes, with nothing of a later
    // reply read ahead.
    EXPECT_TRUE(client.Pop3().BufferedInput().empty());
    // The server read every line before it answered.
    EXPECT_EQ(server.ReceivedLines(),
              (std::vector<std::string>{"USER alice", "PASS s3cret", "DELE 1", "UIDL", "DELE 2", "NOOP"}));
    client.Disconnect();
}

TEST(Pop3PipelineTest, RefusesALineWithALineBreakAndKeepsNothingOfIt) {
    TFakePop3Server server;
    TPop3Client client;
    // Only one Reply step follows the login, because only the single accepted NOOP should reach
    // the server.
    Connect(client, server, {TFakeStep::Reply("+OK")});

    bool answered = false;
    bool refusedAnswered = false;
    const TPop3Pipeline::THandling deletion{"DELE", TPop3Pipeline::TReplyKind::Status, nullptr, nullptr};
    TPop3Pipeline pipeline(client, true, 5000);
    ASSERT_TRUE(pipeline.WantsMore());
    // A CR LF inside the text would put a second line (QUIT) on the wire, so Add throws
    // EIdInvalidCommandText instead of queueing it.
    EXPECT_THROW(pipeline.Add("DELE 1\r\nQUIT", deletion), EIdInvalidCommandText);
    // The explicit length 5 keeps the NUL byte that a plain C string would cut off; this line is
    // refused too, and its callback must never run.
    EXPECT_THROW(pipeline.Add({std::string_view("NOOP\0", 5), "NOOP", TPop3Pipeline::TReplyKind::Status,
                               [&refusedAnswered](bool) { refusedAnswered = true; }, nullptr}),
                 EIdInvalidCommandText);
    // Idle after both refusals shows that neither one left an entry in the queue.
    EXPECT_TRUE(pipeline.Idle());
    pipeline.Add({"NOOP", "NOOP", TPop3Pipeline::TReplyKind::Status, [&answered](bool ok) { answered = ok; },
                  nullptr});
    pipeline.Send();
    pipeline.ReadReply();

    EXPECT_TRUE(answered);
    EXPECT_FALSE(refusedAnswered);
    // After the login lines only the accepted NOOP is on the wire, so nothing of either refused
    // line was written.
    EXPECT_EQ(server.ReceivedLines(), (std::vector<std::string>{"USER alice", "PASS s3cret", "NOOP"}));
    client.Disconnect();
}

}  // namespace
