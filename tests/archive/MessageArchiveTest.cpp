// The archive's two formats as a mail reader sees them: every awkward message back byte for byte through Python's
// mailbox module and counted by NeoMutt, what a repeated or killed run leaves recognised and nothing stored twice, a
// full disk raising the system's text and leaving no half copy, and the locks mail readers honour.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "archive/ArchiveError.h"
#include "archive/MaildirArchive.h"
#include "archive/MboxArchive.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/fixtures/PrivateMounts.h"
#include "tests/fixtures/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Name becomes the suffix of the instantiated test's name; Format picks the archive class.
struct TFormatCase {
    const char* Name;
    TArchiveFormat Format;
};

class MessageArchiveTest : public ::testing::TestWithParam<TFormatCase> {
protected:
    std::string Path() const { return Dir.File(GetParam().Format == TArchiveFormat::Mbox ? "saved.mbox" : "Saved"); }
    // Builds the concrete archive class directly, not through the sink; the account is the one the
    // copies are recorded under.
    std::unique_ptr<TMessageArchive> Open(const TArchiveAccount& account = {"pop.example.org:110", "alice"}) const {
        if (GetParam().Format == TArchiveFormat::Mbox) {
            return std::make_unique<TMboxArchive>(Path(), account);
        }
        return std::make_unique<TMaildirArchive>(Path(), account);
    }
    std::vector<std::string> Read() const { return ReadWithPython(GetParam().Format, Path()); }
    // Counts the entries of one Maildir subdirectory; only the Maildir cases call it.
    size_t FilesIn(const std::string& sub) const {
        size_t n = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Path() + "/" + sub)) {
            ++n;
        }
        return n;
    }

    TTempDir Dir{"purlox-archive-test"};
};

// The size LIST gives for `text` (LF line ends): with CR LF.
int64_t Listed(const std::string& text) {
    // For example, "Subject: one\n\n1\n" is 16 bytes with three LFs, so LIST gives 19.
    return static_cast<int64_t>(WithCrLf(text).size());
}

// Hands `text` (LF line ends) to the archive line by line, as a session does.
TCopyOutcome Save(TMessageArchive& archive, const std::string& uid, const std::string& text) {
    // The listed size, together with the uid, is what a later HoldsCopy matches.
    archive.Begin(uid, Listed(text));
    size_t start = 0;
    // The text must be empty or end with a LF. Lines are handed over without their LF, and an
    // empty text gets no Append at all, only Begin and Commit.
    while (start < text.size()) {
        const size_t stop = text.find('\n', start);
        archive.Append(std::string_view(text).substr(start, stop - start));
        start = stop + 1;
    }
    const TCopyOutcome outcome = archive.Commit();
    archive.Flush();
    return outcome;
}

void AppendLine(const std::string& file, const std::string& line) {
    // Writes exactly `line`; callers supply their own LFs.
    std::ofstream(file, std::ios::app) << line;
}

std::string ReadFileText(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_P(MessageArchiveTest, EveryMessageReadsBackByteForByteInAMailReader) {
    const std::vector<std::string> messages = AwkwardMessages();
    {
        // The archive is closed at the end of this scope, before Python and NeoMutt read it.
        const auto archive = Open();
        for (size_t i = 0; i < messages.size(); ++i) {
            EXPECT_EQ(Save(*archive, "uid-" + std::to_string(i), messages[i]), TCopyOutcome::Saved);
        }
    }
    // MismatchOf reports the first difference in a few bytes instead of printing whole messages.
    EXPECT_EQ(MismatchOf(Read(), Sorted(messages)), "");
    // NeoMutt passes over a Maildir file of no bytes, which is what the empty message is stored as (exactly as the
    // server sent it); in an mbox its "From " line makes it a message.
    const size_t shown = GetParam().Format == TArchiveFormat::Mbox
                             ? messages.size()
                             : static_cast<size_t>(std::count_if(messages.begin(), messages.end(),
                                                                 [](const std::string& m) { return !m.empty(); }));
    EXPECT_EQ(CountWithNeoMutt(Path()), shown);
    if (GetParam().Format == TArchiveFormat::Maildir) {
        // Each committed message is one file in new/; a copy still left in tmp/ would mean it was
        // not moved into place.
        EXPECT_EQ(FilesIn("new"), messages.size());
        EXPECT_EQ(FilesIn("tmp"), 0u);
        EXPECT_EQ(FilesIn("cur"), 0u);
    }
}

TEST_P(MessageArchiveTest, ARepeatedRunRecognisesByUidAndSizeOrWithoutUidByContentAndSize) {
    const std::string one = "Subject: one\n\n1\n";
    // A folded Message-ID header whose value sits on the continuation line; on the second save it
    // must still be recognised by id and size.
    const std::string withId = "Message-ID:\n <folded-id@example.org>\nSubject: x\n\nbody\n";
    const std::string withoutId = "Subject: nothing to know it by\n\nbody\n";
    {
        const auto archive = Open();
        Save(*archive, "u-1", one);
        // An empty uid is how a session without UIDL hands over a message.
        Save(*archive, "", withId);
        Save(*archive, "", withoutId);
    }
    // A fresh archive has only what it reads from disk to recognise copies by.
    const auto again = Open();
    EXPECT_TRUE(again->HoldsCopy("u-1", Listed(one)));
    // The same id with another size is another message; so is another id.
    EXPECT_FALSE(again->HoldsCopy("u-1", Listed(one) + 1));
    EXPECT_FALSE(again->HoldsCopy("u-2", Listed(one)));
    // A copy saved under a uid is not found by an empty uid, even at the same size.
    EXPECT_FALSE(again->HoldsCopy("", Listed(one)));
    EXPECT_EQ(Save(*again, "", withId), TCopyOutcome::AlreadyHeld);
    EXPECT_EQ(Save(*again, "", withoutId), TCopyOutcome::AlreadyHeld);
    // The same Message-ID with another size is another message, and so are equal headers over another body of
    // the same size.
    EXPECT_EQ(Save(*again, "", withId + "more\n"), TCopyOutcome::Saved);
    const std::string otherBody = "Subject: nothing to know it by\n\nBODY\n";
    // "BODY" against "body" keeps the size the same, so only the content tells the two apart.
    EXPECT_EQ(Save(*again, "", otherBody), TCopyOutcome::Saved);
    EXPECT_EQ(Read(), Sorted({one, withId, withId + "more\n", withoutId, otherBody}));
}

// The copy is held by alice at one server. bob at the same server, and alice at another server,
// must not see it, even under the same uid at the same size.
TEST_P(MessageArchiveTest, EachAccountHasItsOwnCopiesUnderTheSameUid) {
    const std::string first = "Subject: first\n\nsame size\n";
    const std::string second = "Subject: other\n\nsame size\n";
    ASSERT_EQ(Listed(first), Listed(second));
    const TArchiveAccount alice{"mail.example.org:110", "alice"};
    const TArchiveAccount bob{"mail.example.org:110", "bob"};
    const TArchiveAccount aliceElsewhere{"[2001:db8::1]:110", "alice"};
    {
        const auto archive = Open(alice);
        Save(*archive, "000000016b244a6e", first);
    }
    for (const TArchiveAccount& other : {bob, aliceElsewhere}) {
        const auto archive = Open(other);
        EXPECT_FALSE(archive->HoldsCopy("000000016b244a6e", Listed(second))) << other.User << " at " << other.Server;
    }
    EXPECT_TRUE(Open(alice)->HoldsCopy("000000016b244a6e", Listed(first)));
}

TEST_P(MessageArchiveTest, ACopyRemovedByHandIsNotHeldAnyMore) {
    const std::string text = "Subject: kept\n\nkept\n";
    {
        const auto archive = Open();
        Save(*archive, "u-1", text);
        Save(*archive, "u-2", "Subject: other\n\nother\n");
    }
    if (GetParam().Format == TArchiveFormat::Maildir) {
        // Finds the copy by its bytes, since nothing else names it.
        for (const auto& entry : fs::directory_iterator(Path() + "/new")) {
            if (ReadFileText(entry.path().string()) == text) {
                fs::remove(entry.path());
            }
        }
    } else {
        // A mail reader that deleted the first message rewrote the file without it.
        std::string mbox = ReadFileText(Path());
        // Cuts from the start of the file through the blank line that ends the first message, so
        // the file then begins at the second message's "From " line.
        mbox.erase(0, mbox.find("\n\nFrom ") + 2);
        std::ofstream(Path(), std::ios::trunc) << mbox;
    }
    const auto again = Open();
    EXPECT_FALSE(again->HoldsCopy("u-1", Listed(text)));
    // Only the Maildir case checks that u-2 is still held.
    if (GetParam().Format == TArchiveFormat::Maildir) {
        EXPECT_TRUE(again->HoldsCopy("u-2", Listed("Subject: other\n\nother\n")));
    }
}

TEST_P(MessageArchiveTest, AnIdTheServerRemovedIsNotHeldForTheNextMessageUnderIt) {
    const std::string text = "Subject: first\n\nfirst\n";
    {
        const auto archive = Open();
        Save(*archive, "reused", text);
        // Removed takes the uid and size pairs the server deleted. From then on that pair is not
        // held, neither in this object nor after reopening.
        archive->Removed({{"reused", Listed(text)}});
        EXPECT_FALSE(archive->HoldsCopy("reused", Listed(text)));
    }
    EXPECT_FALSE(Open()->HoldsCopy("reused", Listed(text)));
}

TEST_P(MessageArchiveTest, AnAbortedMessageLeavesNothingBehind) {
    const auto archive = Open();
    Save(*archive, "kept", "Subject: kept\n\nkept\n");
    // The 100 passed to Begin does not limit what is appended; Abort must discard all of it.
    archive->Begin("dropped", 100);
    archive->Append("Subject: dropped");
    archive->Append(std::string(100 * 1024, 'd'));
    archive->Abort();
    EXPECT_FALSE(archive->HoldsCopy("dropped", 100));
    EXPECT_EQ(Read(), std::vector<std::string>{"Subject: kept\n\nkept\n"});
    if (GetParam().Format == TArchiveFormat::Maildir) {
        // The partial file must not stay in tmp/.
        EXPECT_EQ(FilesIn("tmp"), 0u);
    }
}

TEST_P(MessageArchiveTest, ACopyAKilledRunLeftHalfWrittenIsDroppedAndNotCountedAsHeld) {
    // The child writes one whole copy and half of another, then leaves through _exit, which skips
    // destructors and any cleanup, as a kill does.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto archive = Open();
        Save(*archive, "whole", "Subject: whole\n\nwhole\n");
        archive->Begin("half", 1000);
        archive->Append("Subject: half");
        archive->Append(std::string(200 * 1024, 'h'));
        // Gone without a word, as a kill leaves it.
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto archive = Open();
    EXPECT_TRUE(archive->HoldsCopy("whole", Listed("Subject: whole\n\nwhole\n")));
    EXPECT_FALSE(archive->HoldsCopy("half", 1000));
    EXPECT_EQ(Read(), std::vector<std::string>{"Subject: whole\n\nwhole\n"});
    if (GetParam().Format == TArchiveFormat::Maildir) {
        EXPECT_EQ(FilesIn("tmp"), 0u);
    } else {
        // All that remains is the separator line, its LF, the 22 bytes of "Subject:
        // whole\n\nwhole\n" and the LF of the blank line; the half copy is cut off.
        EXPECT_EQ(fs::file_size(Path()), TMboxArchive::SeparatorLine(0).size() + 1 + 22 + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, MessageArchiveTest,
                         ::testing::Values(TFormatCase{"Maildir", TArchiveFormat::Maildir},
                                           TFormatCase{"Mbox", TArchiveFormat::Mbox}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Notes written on an index line starting "W2" name a file and a KeyOf key. One file reached cur/,
// carrying a reader's ":2,S" flags; the other stayed in tmp/.
TEST(MaildirArchiveTest, ACopyMovedIntoPlaceBeforeItsNoteIsHeldByTheNextRun) {
    TTempDir dir("purlox-archive-test");
    const std::string root = dir.File("Saved");
    const TArchiveAccount account{"pop.example.org:110", "alice"};
    { TMaildirArchive made(root, account); }
    // Killed between the move into new/ (and a reader's move into cur/) and the note that it is held.
    std::ofstream(root + "/cur/1.M1P1Q1.host:2,S") << "Subject: moved\n\n";
    // 18 is the listed size of "Subject: moved\n\n": 16 bytes plus 2 CRs.
    AppendLine(root + "/.purlox-index", "W2 1.M1P1Q1.host " + TArchiveIndex::KeyOf(account, 'U', 18, "moved") +
                                            "\nW2 1.M1P1Q2.host " + TArchiveIndex::KeyOf(account, 'U', 18, "never-moved") +
                                            "\n");
    std::ofstream(root + "/tmp/1.M1P1Q2.host") << "Subject: half\n";
    TMaildirArchive archive(root, account);
    EXPECT_TRUE(archive.HoldsCopy("moved", 18));
    EXPECT_FALSE(archive.HoldsCopy("never-moved", 18));
    // On open, the leftover of a copy that never moved is deleted.
    EXPECT_FALSE(fs::exists(root + "/tmp/1.M1P1Q2.host"));
}

// These notes carry no account key. Their copies are not held, so "old" (listed size 16) is saved
// again, while a whole file in new/ is still kept.
TEST(MaildirArchiveTest, AnIndexWrittenBeforeItNamedTheAccountIsReadButNotTrusted) {
    TTempDir dir("purlox-archive-test");
    const std::string root = dir.File("Saved");
    const TArchiveAccount account{"pop.example.org:110", "alice"};
    { TMaildirArchive made(root, account); }
    // Held, and one whose note a killed run left unfinished although the file reached new/.
    std::ofstream(root + "/new/1.M1P1Q1.host") << "Subject: old\n\n";
    std::ofstream(root + "/new/1.M1P1Q2.host") << "Subject: unfinished\n\n";
    AppendLine(root + "/.purlox-index", "W 1.M1P1Q1.host U old\nH U old\nW 1.M1P1Q2.host U unfinished\n");
    TMaildirArchive archive(root, account);
    EXPECT_FALSE(archive.HoldsCopy("old", 16));
    EXPECT_FALSE(archive.HoldsCopy("unfinished", 23));
    EXPECT_TRUE(fs::exists(root + "/new/1.M1P1Q2.host")) << "a whole copy was removed";
    // Saving again records the copy with the account, and after that it is held.
    Save(archive, "old", "Subject: old\n\n");
    EXPECT_TRUE(archive.HoldsCopy("old", 16));
}

// The file holds an unfinished copy with another program's message after it. Opening must not cut
// the file, and the unfinished copy must not count as held.
TEST(MboxArchiveTest, ACopyAfterWhichOthersAppendedIsLeftInPlace) {
    TTempDir dir("purlox-archive-test");
    const std::string file = dir.File("saved.mbox");
    { TMboxArchive made(file); }
    const std::string text =
        "From a Thu Jan  1 00:00:00 1970\nSubject: unfinished\n\nx\n\n"
        "From b Thu Jan  1 00:00:00 1970\nSubject: someone else's\n\ny\n\n";
    AppendLine(file, text);
    AppendLine(file + ".purlox-index", "W 0 U unfinished\n");
    TMboxArchive archive(file);
    EXPECT_FALSE(archive.HoldsCopy("unfinished", 20));
    EXPECT_EQ(fs::file_size(file), text.size());
}

// After a copy has been dropped, another program appends. Reopening must leave that appended
// message at the end of the file.
TEST(MboxArchiveTest, WhatAnotherProgramAppendsAfterADroppedCopyIsKept) {
    TTempDir dir("purlox-archive-test");
    const std::string file = dir.File("saved.mbox");
    const std::string theirs = "From b Thu Jan  1 00:00:00 1970\nSubject: someone else's\n\ny\n\n";
    {
        TMboxArchive archive(file);
        Save(archive, "kept", "Subject: kept\n\nkept\n");
        archive.Begin("dropped", 100);
        archive.Append("Subject: dropped");
        archive.Abort();
        AppendLine(file, theirs);
    }
    TMboxArchive again(file);
    EXPECT_TRUE(ReadFileText(file).ends_with("\n" + theirs)) << ReadFileText(file);
}

TEST(MboxArchiveTest, AMessageIsWrittenUnderTheDotLockAndTheFcntlLock) {
    TTempDir dir("purlox-archive-test");
    const std::string file = dir.File("saved.mbox");
    TMboxArchive archive(file);
    archive.Begin("u", 10);
    archive.Append("Subject: locked");
    // The dot lock is there during the write and is gone after Commit.
    EXPECT_TRUE(fs::exists(file + ".lock"));
    // fcntl locks are per process: another one must see it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(file.c_str(), O_RDONLY);
        // Zero-initialised, so l_start and l_len are 0, which asks about the whole file. F_GETLK
        // reports a conflicting lock's type in l_type, or F_UNLCK if there is none.
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        ::_exit(fd >= 0 && ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type == F_WRLCK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no write lock seen by another process";
    archive.Commit();
    EXPECT_FALSE(fs::exists(file + ".lock"));
}

// The lock file holds this process's pid, so it is never taken for stale. Because Interrupt was
// called, Begin throws InterruptedText instead of waiting, and the other program's lock is left in
// place.
TEST(MboxArchiveTest, AnInterruptEndsTheWaitForAnotherProgramsLock) {
    TTempDir dir("purlox-archive-test");
    const std::string file = dir.File("saved.mbox");
    TMboxArchive archive(file);
    // A lock of a process that is alive (this one), so that it is never taken for stale.
    std::ofstream(file + ".lock") << ::getpid() << "\n";
    archive.Interrupt();
    try {
        archive.Begin("u", 10);
        FAIL() << "the copy was begun under another program's lock";
    } catch (const EArchiveError& e) {
        EXPECT_STREQ(e.what(), TMboxArchive::InterruptedText);
    }
    EXPECT_TRUE(fs::exists(file + ".lock")) << "another program's lock was removed";
}

TEST(MboxArchiveTest, QuotingFollowsMboxrd) {
    // Any number of '>' before "From " means the line needs quoting; "From" with no space, a
    // leading blank, or lowercase "from" does not.
    EXPECT_TRUE(TMboxArchive::NeedsQuoting("From x"));
    EXPECT_TRUE(TMboxArchive::NeedsQuoting(">>From x"));
    EXPECT_FALSE(TMboxArchive::NeedsQuoting("From"));
    EXPECT_FALSE(TMboxArchive::NeedsQuoting(" From x"));
    EXPECT_FALSE(TMboxArchive::NeedsQuoting(">from x"));
    EXPECT_EQ(TMboxArchive::SeparatorLine(0), "From MAILER-DAEMON Thu Jan  1 00:00:00 1970");
}

TEST(MessageArchiveLockTest, ASecondRunIntoTheSameArchiveIsRefused) {
    TTempDir dir("purlox-archive-test");
    // While the first archive is alive, opening a second one on the same path throws.
    TMaildirArchive first(dir.File("Saved"));
    try {
        TMaildirArchive second(dir.File("Saved"));
        FAIL() << "a second run opened the archive";
    } catch (const EArchiveError& e) {
        EXPECT_STREQ(e.what(), "Another run is saving into this archive");
    }
}

// The child reports its result through its exit code; the failure codes follow 10 as 11 to 14.
enum TDiskOutcome {
    DiskAsExpected = 0,
    DiskNoNamespace = 10,
    DiskNeverFull,
    DiskWrongText,
    DiskHalfCopyLeft,
    DiskUnreadable
};

class FullDiskTest : public ::testing::TestWithParam<TFormatCase> {};

// Each message is about 30 KB, so the 256 KiB mount holds at most eight and the ninth save cannot
// complete. The disk must fail with the system's ENOSPC text, keep every earlier copy readable and
// leave no partial copy in tmp/.
TEST_P(FullDiskTest, AFullDiskRaisesTheSystemsTextAndLeavesEveryEarlierCopyWhole) {
    TTempDir dir("purlox-archive-disk");
    const std::string disk = dir.File("disk");
    fs::create_directory(disk);
    const TArchiveFormat format = GetParam().Format;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The mount exists only in the child's private namespace; if that cannot be set up, the
        // test is skipped.
        if (!EnterPrivateMounts() || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0) {
            ::_exit(DiskNoNamespace);
        }
        const std::string path = disk + (format == TArchiveFormat::Mbox ? "/saved.mbox" : "/Saved");
        std::vector<std::string> saved;
        std::unique_ptr<TMessageArchive> archive;
        if (format == TArchiveFormat::Mbox) {
            archive = std::make_unique<TMboxArchive>(path);
        } else {
            archive = std::make_unique<TMaildirArchive>(path);
        }
        for (int i = 0; i < 100; ++i) {
            const std::string text = "Subject: " + std::to_string(i) + "\n\n" + std::string(30000, 'f') + "\n";
            try {
                Save(*archive, "u" + std::to_string(i), text);
                saved.push_back(text);
            } catch (const EArchiveError& e) {
                if (std::string(e.what()) != "No space left on device") {
                    ::_exit(DiskWrongText);
                }
                // Destroying the archive first lets it finish its cleanup before tmp/ is checked
                // and the archive is read.
                archive.reset();
                if (format == TArchiveFormat::Maildir && !fs::is_empty(path + "/tmp")) {
                    ::_exit(DiskHalfCopyLeft);
                }
                try {
                    ::_exit(ReadWithPython(format, path) == Sorted(saved) && !saved.empty() ? DiskAsExpected
                                                                                            : DiskUnreadable);
                } catch (const std::exception&) {
                    ::_exit(DiskUnreadable);
                }
            }
        }
        ::_exit(DiskNeverFull);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal fails here, before its code is read.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == DiskNoNamespace) {
        GTEST_SKIP() << "no private mount namespace here";
    }
    EXPECT_EQ(WEXITSTATUS(status), DiskAsExpected);
}

INSTANTIATE_TEST_SUITE_P(Formats, FullDiskTest,
                         ::testing::Values(TFormatCase{"Maildir", TArchiveFormat::Maildir},
                                           TFormatCase{"Mbox", TArchiveFormat::Mbox}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
