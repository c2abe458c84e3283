// Keeping a copy before deleting, against the test Dovecot: every message saved byte for byte and readable by
// Python's mailbox module before it is removed; a disk that fills mid-run stops the deletions at the copy that
// failed, and the report says so exactly; a run killed with SIGKILL and then run again loses nothing and stores
// nothing twice; Cancel mid-run leaves on the server everything that was not both saved and removed; an id the
// server gives again after its message was removed names a new message.

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/ArchiveSink.h"
#include "net/MailboxSession.h"
#include "report/KeptCopiesReport.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/PrivateMounts.h"
#include "tests/fixtures/TempDir.h"
#include "tests/net/Pop3TestSupport.h"

namespace fs = std::filesystem;

namespace {

// A sink that hands everything on and calls `onEnd` after each copy is flushed.
class THookedSink : public TMessageSink {
public:
    THookedSink(TMessageSink& inner, std::function<void()> onEnd) : Inner(inner), OnEnd(std::move(onEnd)) {}
    void Starting(int64_t messages, int64_t octets) override { Inner.Starting(messages, octets); }
    bool Holds(const TRetrievedMessage& message) override { return Inner.Holds(message); }
    void Begin(const TRetrievedMessage& message) override { Inner.Begin(message); }
    void Line(std::string_view line) override { Inner.Line(line); }
    bool End() override {
        const bool saved = Inner.End();
        OnEnd();
        return saved;
    }
    void Flush() override { Inner.Flush(); }
    void Abort() noexcept override { Inner.Abort(); }
    void Removed(const std::vector<TRetrievedMessage>& messages) override { Inner.Removed(messages); }

private:
    TMessageSink& Inner;
    std::function<void()> OnEnd;
};

std::vector<std::string> NumberedMessages(size_t count, size_t bodyOctets) {
    std::vector<std::string> messages;
    for (size_t i = 0; i < count; ++i) {
        messages.push_back("Subject: message " + std::to_string(i) + "\nMessage-ID: <m" + std::to_string(i) +
                           "@example.org>\n\n" + std::string(bodyOctets, static_cast<char>('a' + i % 26)) + "\n");
    }
    return messages;
}

// The messages as the server sends them: POP3 ends every message with a line end, so one that has none (the
// empty message) gets one.
std::vector<std::string> AsServed(std::vector<std::string> messages) {
    for (std::string& message : messages) {
        if (!message.ends_with('\n')) {
            message += '\n';
        }
    }
    return Sorted(std::move(messages));
}

void DeliverAll(TDovecotServer& server, const std::vector<std::string>& messages) {
    for (const std::string& message : messages) {
        server.Deliver(message);
    }
}

TArchiveAccount AccountOf(const TDovecotServer& server) {
    return {"127.0.0.1:" + std::to_string(server.Port()), server.User()};
}

std::string PathFor(const TTempDir& dir, TArchiveFormat format) {
    return dir.File(format == TArchiveFormat::Mbox ? "saved.mbox" : "Saved");
}

struct TFormatCase {
    const char* Name;
    TArchiveFormat Format;
};

class ArchiveSessionDovecotTest : public ::testing::TestWithParam<TFormatCase> {
protected:
    TArchiveFormat Format() const { return GetParam().Format; }
    std::string Path() const { return PathFor(Dir, Format()); }
    TEmptyResult RunOnce(TDovecotServer& server, const std::function<void(TMailboxSession&)>& prepare = {},
                         const std::function<void(TMailboxSession&)>& onEnd = {}) {
        const auto sink = TArchiveSink::Open(Format(), Path(), AccountOf(server));
        TMailboxSession session(DovecotSessionSettings(server, 60000));
        THookedSink hooked(*sink, [&] {
            if (onEnd) {
                onEnd(session);
            }
        });
        if (prepare) {
            prepare(session);
        }
        return session.EmptyKeepingCopies(hooked, nullptr, {});
    }

    TTempDir Dir{"purlox-archive-session"};
};

TEST_P(ArchiveSessionDovecotTest, EveryMessageIsSavedByteForByteAndOnlyThenRemoved) {
    // Dot-stuffed lines, "From " lines, 8-bit and binary bytes, a long line, an empty message and 50 MB.
    const std::vector<std::string> messages = AwkwardMessages(50 * 1024 * 1024);
    TDovecotServer server;
    DeliverAll(server, messages);
    const TEmptyResult result = RunOnce(server);

    ASSERT_TRUE(result.QuitConfirmed) << result.Cause << "\n" << server.Log();
    EXPECT_TRUE(result.Pipelined);
    EXPECT_EQ(result.Copies.Saved, static_cast<int64_t>(messages.size()));
    EXPECT_EQ(result.Copies.FailedAt, 0);
    EXPECT_EQ(result.Removed(), static_cast<int64_t>(messages.size()));
    // The empty message comes as one line end, two octets more than its listed size.
    EXPECT_EQ(KeptCopiesSentence(result), std::to_string(messages.size()) +
                                              " saved and removed. 1 message was longer than the server announced and "
                                              "was saved as it came.");
    EXPECT_TRUE(server.WaitForMessageCount(0, 60000)) << server.MessageCount() << " left";
    EXPECT_EQ(MismatchOf(ReadWithPython(Format(), Path()), AsServed(messages)), "");
}

TEST_P(ArchiveSessionDovecotTest, ARunKilledMidwayAndRunAgainLosesNothingAndStoresNothingTwice) {
    const std::vector<std::string> messages = NumberedMessages(300, 2000);
    TDovecotServer server;
    DeliverAll(server, messages);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RunOnce(server, {}, [](TMailboxSession&) { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
        ::_exit(0);
    }
    // Killed once the index shows some copies held, with more on their way.
    const std::string index = Path() + (Format() == TArchiveFormat::Mbox ? ".purlox-index" : "/.purlox-index");
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    size_t held = 0;
    while (held < 40 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ifstream in(index);
        held = 0;
        for (std::string line; std::getline(in, line);) {
            held += line.starts_with("H2 ");
        }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the first run ended before it was killed";
    ASSERT_GE(held, 40u);

    const TEmptyResult again = RunOnce(server);
    ASSERT_TRUE(again.QuitConfirmed) << again.Cause << "\n" << server.Log();
    EXPECT_EQ(again.Copies.Saved + again.Copies.AlreadyHeld, again.ToRemove()) << KeptCopiesSentence(again);
    EXPECT_TRUE(server.WaitForMessageCount(0, 60000)) << server.MessageCount() << " left";
    EXPECT_EQ(MismatchOf(ReadWithPython(Format(), Path()), Sorted(messages)), "");
}

TEST_P(ArchiveSessionDovecotTest, CancelMidRunLeavesOnTheServerWhatWasNotSavedAndRemoved) {
    // Far more than the session asks for ahead of what it has read (TMailboxArchiver::RetrieveOctets).
    const std::vector<std::string> messages = NumberedMessages(300, 30000);
    TDovecotServer server;
    DeliverAll(server, messages);
    int ended = 0;
    const TEmptyResult cancelled = RunOnce(server, {}, [&ended](TMailboxSession& session) {
        if (++ended == 20) {
            session.Cancel();
        }
    });
    EXPECT_TRUE(cancelled.Cancelled);
    ASSERT_TRUE(cancelled.QuitConfirmed) << cancelled.Cause;
    EXPECT_GE(cancelled.Copies.Saved, 20);
    EXPECT_LE(cancelled.Removed(), cancelled.Copies.Saved);
    EXPECT_LT(cancelled.Copies.Saved, static_cast<int64_t>(messages.size())) << "Cancel did not stop the run";
    const size_t left = messages.size() - static_cast<size_t>(cancelled.Removed());
    EXPECT_TRUE(server.WaitForMessageCount(left, 60000)) << server.MessageCount() << " left, " << left << " expected";

    const TEmptyResult finished = RunOnce(server);
    ASSERT_TRUE(finished.QuitConfirmed) << finished.Cause;
    EXPECT_EQ(finished.Copies.AlreadyHeld, cancelled.Copies.Saved - cancelled.Removed());
    EXPECT_TRUE(server.WaitForMessageCount(0, 60000));
    EXPECT_EQ(MismatchOf(ReadWithPython(Format(), Path()), Sorted(messages)), "");
}

TEST_P(ArchiveSessionDovecotTest, AFullDiskStopsTheDeletionsAtTheCopyThatFailedAndTheReportSaysSo) {
    constexpr size_t Count = 40;
    const std::vector<std::string> messages = NumberedMessages(Count, 30000);
    TDovecotServer server;
    DeliverAll(server, messages);
    const std::string disk = Dir.File("disk");
    fs::create_directory(disk);
    const std::string outcome = Dir.File("outcome");
    const TArchiveFormat format = Format();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::ofstream out(outcome);
        if (!EnterPrivateMounts() || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=512k,mode=0700") != 0) {
            out << "no namespace\n";
            ::_exit(0);
        }
        const std::string path = PathFor(Dir, format).replace(0, Dir.Path().string().size(), disk);
        TEmptyResult result;
        {
            const auto sink = TArchiveSink::Open(format, path, AccountOf(server));
            TMailboxSession session(DovecotSessionSettings(server, 60000));
            result = session.EmptyKeepingCopies(*sink, nullptr, {});
        }
        // Python reads what the disk holds before the namespace goes with this process.
        const std::vector<std::string> saved = ReadWithPython(format, path);
        const size_t removed = static_cast<size_t>(result.Removed());
        const std::vector<std::string> first(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(removed));
        const std::vector<std::string> firstAndOne(
            messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(std::min(removed + 1, Count)));
        out << KeptCopiesSentence(result) << "\n"
            << result.Copies.FailedAt << "\n"
            << removed
            << "\n"
            // The copy whose note in the index did not fit may be whole on the disk, not removed.
            << (saved == Sorted(first) || saved == Sorted(firstAndOne) ? "copies whole" : "copies wrong") << "\n";
        out.close();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::ifstream in(outcome);
    std::string sentence, failedAt, removedText, copies;
    std::getline(in, sentence);
    if (sentence == "no namespace") {
        GTEST_SKIP() << "no private mount namespace here";
    }
    std::getline(in, failedAt);
    std::getline(in, removedText);
    std::getline(in, copies);
    ASSERT_FALSE(removedText.empty()) << "the run ended early: " << sentence;
    const size_t removed = std::stoul(removedText);
    ASSERT_GT(removed, 0u);
    ASSERT_LT(removed, Count);
    EXPECT_EQ(failedAt, std::to_string(removed + 1));
    EXPECT_EQ(sentence, std::to_string(removed) + " saved and removed; saving failed at message " +
                            std::to_string(removed + 1) + " (No space left on device); " +
                            std::to_string(Count - removed) + " stay on the server.");
    EXPECT_EQ(copies, "copies whole");
    EXPECT_TRUE(server.WaitForMessageCount(Count - removed, 60000))
        << server.MessageCount() << " left, " << Count - removed << " expected";
}

TEST_P(ArchiveSessionDovecotTest, AnIdTheServerGivesAgainAfterItsMessageWasRemovedIsSavedAgain) {
    // Ids made of the message's number alone, so that a mailbox whose index is rebuilt gives the old ones again.
    TDovecotServer server(0, {}, "pop3_uidl_format = %08Xu\n");
    const std::vector<std::string> first = NumberedMessages(3, 100);
    DeliverAll(server, first);
    const TEmptyResult removed = RunOnce(server);
    ASSERT_TRUE(removed.QuitConfirmed) << removed.Cause << "\n" << server.Log();
    ASSERT_EQ(removed.Copies.Saved, 3);
    ASSERT_TRUE(server.WaitForMessageCount(0, 60000));

    // The mailbox and its index made afresh, with new mail of the same sizes under the same ids.
    server.Reset();
    std::vector<std::string> next = first;
    for (std::string& message : next) {
        const size_t body = message.rfind("\n\n") + 2;
        message.replace(body, 100, std::string(100, 'z'));
    }
    DeliverAll(server, next);
    const TEmptyResult again = RunOnce(server);

    ASSERT_TRUE(again.QuitConfirmed) << again.Cause << "\n" << server.Log();
    EXPECT_EQ(again.Copies.AlreadyHeld, 0);
    EXPECT_EQ(again.Copies.Saved, 3);
    std::vector<std::string> all = first;
    all.insert(all.end(), next.begin(), next.end());
    EXPECT_EQ(MismatchOf(ReadWithPython(Format(), Path()), Sorted(all)), "");
}

INSTANTIATE_TEST_SUITE_P(Formats, ArchiveSessionDovecotTest,
                         ::testing::Values(TFormatCase{"Maildir", TArchiveFormat::Maildir},
                                           TFormatCase{"Mbox", TArchiveFormat::Mbox}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
