// The emptying session against a real Dovecot: what it reports as removed is really gone.

#include <gtest/gtest.h>

#include <string_view>

#include "net/MailboxSession.h"
#include "tests/fixtures/DovecotServer.h"

namespace {

TSessionSettings SettingsFor(const TDovecotServer& server) {
    TSessionSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = server.Port();
    settings.UserId = server.User();
    settings.Password = server.Password();
    settings.ConnectTimeout = 5000;
    settings.ReadTimeout = 30000;
    settings.QuitTimeout = 60000;
    return settings;
}

TEST(MailboxSessionDovecotTest, TenThousandMessagesAreReallyGoneAfterAPipelinedRun) {
    constexpr size_t Messages = 10000;
    TDovecotServer server;
    server.FillMailbox(Messages);
    TMailboxSession counting(SettingsFor(server));
    const TCountResult before = counting.Count();
    ASSERT_TRUE(before.Ok()) << before.Cause << "\n" << server.Log();
    EXPECT_EQ(before.Count, static_cast<int32_t>(Messages));
    EXPECT_GT(before.Size, 0);

    TMailboxSession session(SettingsFor(server));
    const TEmptyResult result = session.Empty();

    EXPECT_TRUE(result.Pipelined) << "Dovecot lists PIPELINING";
    EXPECT_TRUE(result.QuitConfirmed) << result.Cause << "\n" << server.Log();
    EXPECT_EQ(result.Accepted, static_cast<int64_t>(Messages));
    EXPECT_EQ(result.Refused, 0);
    EXPECT_EQ(result.Removed(), static_cast<int64_t>(Messages));
    EXPECT_TRUE(server.WaitForMessageCount(0, 60000)) << server.MessageCount() << " left";
    TMailboxSession after(SettingsFor(server));
    EXPECT_EQ(after.Count().Count, 0);
}

TEST(MailboxSessionDovecotTest, ACancelledRunRemovesWhatWasMarkedAndNothingElse) {
    constexpr size_t Messages = 3000;
    TDovecotServer server;
    server.FillMailbox(Messages);
    TSessionSettings settings = SettingsFor(server);
    settings.PipelineWindow = 16;
    TMailboxSession session(settings);
    session.OnTrace = [&](bool sent, std::string_view line) {
        if (sent && line == "DELE 100") {
            session.Cancel();
        }
    };
    const TEmptyResult result = session.Empty();

    EXPECT_TRUE(result.Cancelled);
    EXPECT_TRUE(result.QuitConfirmed) << result.Cause;
    // The batch holding DELE 100 was the last one sent.
    EXPECT_GE(result.Accepted, 100);
    EXPECT_LT(result.Accepted, 100 + 16);
    EXPECT_TRUE(server.WaitForMessageCount(Messages - static_cast<size_t>(result.Accepted), 30000))
        << server.MessageCount() << " left, " << result.Accepted << " reported removed";
    EXPECT_EQ(result.Remaining(), static_cast<int64_t>(server.MessageCount()));
}

}  // namespace
