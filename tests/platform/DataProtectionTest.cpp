// Per-user protection of the remembered password: only the user's own key
// turns the bytes back, any change to them is caught, and the key is made
// once even when two copies start together.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/protection/DataProtection.h"
#include "platform/protection/DataProtectionError.h"
#include "tests/fixtures/RegistryTestSupport.h"

using namespace registry_test;

namespace {

// Each test gets its own XDG folders through TIsolatedXdg, so a key made by one test is never seen
// by the next. Xdg.KeyFile() names the place where the key is expected, and Xdg.DataHome is the
// data home that holds the "purlox" folder.
class DataProtectionTest : public ::testing::Test {
protected:
    TIsolatedXdg Xdg;
};

// True when text occurs anywhere in bytes as one contiguous run. An empty text would always match,
// so callers pass pieces of four bytes.
bool Contains(const std::vector<std::uint8_t>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// The four texts cover the empty text, quotes, non-ASCII bytes with an embedded zero, and a long
// text. The length 9 is given explicitly so that the zero and the byte after it are kept.
TEST_F(DataProtectionTest, TextsComeBackUnchanged) {
    for (const std::string& text :
         {std::string(), std::string("s3cret pa\"ss"), std::string("M\xc3\xbcller\0x", 9), std::string(5000, 'k')}) {
        std::vector<std::uint8_t> bytes = TDataProtection::Protect(text);
        // The layout is one version byte, a 12-byte nonce, ciphertext exactly as long as the text,
        // and a 16-byte tag. For "secret" that is 1 + 12 + 6 + 16 = 35 bytes, and for the empty
        // text it is 29.
        EXPECT_EQ(bytes.size(), 1 + 12 + text.size() + 16);
        EXPECT_EQ(bytes[0], TDataProtection::Version);
        EXPECT_EQ(TDataProtection::Unprotect(bytes), text);
    }
}

TEST_F(DataProtectionTest, NothingOfTheTextIsInTheBytesAndEachProtectionDiffers) {
    const std::string password = "correct horse battery staple";
    std::vector<std::uint8_t> first = TDataProtection::Protect(password);
    std::vector<std::uint8_t> second = TDataProtection::Protect(password);
    EXPECT_NE(first, second) << "a fresh nonce every time";
    // Every four-byte window of the 28-character password is searched for, 25 windows in all
    // (starts 0 to 24). A fragment that passed through unchanged would be found.
    for (std::size_t start = 0; start + 4 <= password.size(); ++start) {
        EXPECT_FALSE(Contains(first, password.substr(start, 4))) << password.substr(start, 4);
    }
}

// The first Protect makes the key and the second must reuse it byte for byte. The folder must be
// 0700 and the key 0600, and the key holds 32 bytes.
TEST_F(DataProtectionTest, TheKeyIsPrivateAndMadeOnlyOnce) {
    TDataProtection::Protect("x");
    EXPECT_EQ(TDataProtection::KeyFilePath(), Xdg.KeyFile());
    EXPECT_EQ(ModeOf(Xdg.DataHome + "/purlox"), 0700u);
    EXPECT_EQ(ModeOf(Xdg.KeyFile()), 0600u);
    const std::string key = ReadFile(Xdg.KeyFile());
    EXPECT_EQ(key.size(), 32u);
    TDataProtection::Protect("y");
    EXPECT_EQ(ReadFile(Xdg.KeyFile()), key);
    EXPECT_EQ(NamesIn(Xdg.DataHome + "/purlox"), std::vector<std::string>{"protection.key"}) << "no temporary left";
}

// A named way to damage good protected bytes, one per instantiated case.
struct TDamageCase {
    const char* Name;
    void (*Damage)(std::vector<std::uint8_t>&);
};

class DataProtectionDamageTest : public DataProtectionTest, public ::testing::WithParamInterface<TDamageCase> {};

// Every damage must end in EDataProtectionError, and its text must mention "protected password".
// An Unprotect that returns normally fails the test.
TEST_P(DataProtectionDamageTest, IsRefusedWithAClearError) {
    std::vector<std::uint8_t> bytes = TDataProtection::Protect("secret");
    GetParam().Damage(bytes);
    try {
        TDataProtection::Unprotect(bytes);
        ADD_FAILURE() << "damaged bytes must not be turned back";
    } catch (const EDataProtectionError& error) {
        EXPECT_NE(std::string(error.what()).find("protected password"), std::string::npos) << error.what();
    }
}

// The offsets follow the layout: byte 0 is the version, 5 lies inside the nonce (bytes 1 to 12),
// 13 is the first ciphertext byte, and the last byte is in the tag. TooShort keeps 28 bytes, one
// fewer than the 29 of an empty text's protection, and Appended adds a byte after the tag.
INSTANTIATE_TEST_SUITE_P(
    Changes, DataProtectionDamageTest,
    ::testing::Values(TDamageCase{"Version", [](std::vector<std::uint8_t>& b) { b[0] = 2; }},
                      TDamageCase{"Nonce", [](std::vector<std::uint8_t>& b) { b[5] ^= 1; }},
                      TDamageCase{"Ciphertext", [](std::vector<std::uint8_t>& b) { b[13] ^= 0x80; }},
                      TDamageCase{"Tag", [](std::vector<std::uint8_t>& b) { b.back() ^= 1; }},
                      TDamageCase{"Truncated", [](std::vector<std::uint8_t>& b) { b.pop_back(); }},
                      TDamageCase{"TooShort", [](std::vector<std::uint8_t>& b) { b.resize(28); }},
                      TDamageCase{"Appended", [](std::vector<std::uint8_t>& b) { b.push_back(0); }},
                      TDamageCase{"Empty", [](std::vector<std::uint8_t>& b) { b.clear(); }}),
    [](const ::testing::TestParamInfo<TDamageCase>& info) { return std::string(info.param.Name); });

// Pointing XDG_DATA_HOME at a fresh folder gives another data home. There is first no key there at
// all, and then Protect makes a different one. Neither may turn back the bytes made with the first
// key.
TEST_F(DataProtectionTest, AnotherUsersKeyCannotTurnTheBytesBack) {
    std::vector<std::uint8_t> bytes = TDataProtection::Protect("secret");
    TTempDir otherUser{"purlox-settings-test"};
    TScopedEnv data("XDG_DATA_HOME", otherUser.Path().string());
    EXPECT_THROW(TDataProtection::Unprotect(bytes), EDataProtectionError) << "no key at all";
    TDataProtection::Protect("their own");
    EXPECT_THROW(TDataProtection::Unprotect(bytes), EDataProtectionError) << "a different key";
}

// The key file is overwritten with 5 bytes instead of 32. Protect must throw rather than make a
// new key, and the file keeps its 5 bytes.
TEST_F(DataProtectionTest, ADamagedKeyFileIsReportedAndKept) {
    TDataProtection::Protect("x");
    WriteFile(Xdg.KeyFile(), "short");
    EXPECT_THROW(TDataProtection::Protect("y"), EDataProtectionError);
    EXPECT_EQ(ReadFile(Xdg.KeyFile()), "short");
}

// ---- a key that is not safely the user's own is refused and never used or replaced ----

struct TUnsafeKeyCase {
    const char* Name;
    // Puts something in the key's place, given the path of a good key kept aside.
    std::function<void(const std::string& key, const std::string& keptKey)> Plant;
    // The part of the error message after "is not used: ", without the final full stop.
    const char* Reason;
    // Cases that set this are skipped unless the effective user is root.
    bool NeedsRoot;
};

class UnsafeKeyTest : public DataProtectionTest, public ::testing::WithParamInterface<TUnsafeKeyCase> {};

// The good key is moved aside and Plant puts something in its place. Both Protect and Unprotect
// must then refuse with the exact message. lstat before and after shows the planted entry was
// neither replaced nor had its mode changed.
TEST_P(UnsafeKeyTest, IsRefusedWithAClearErrorAndLeftInPlace) {
    const TUnsafeKeyCase& c = GetParam();
    if (c.NeedsRoot && geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    const std::vector<std::uint8_t> bytes = TDataProtection::Protect("secret");
    const std::string kept = Xdg.Temp.File("kept.key");
    // Renaming leaves the key path empty for Plant and keeps the good key for the cases that bring
    // it back with other permissions or another owner.
    ASSERT_EQ(rename(Xdg.KeyFile().c_str(), kept.c_str()), 0);
    c.Plant(Xdg.KeyFile(), kept);
    struct stat before {};
    // lstat, not stat, so a planted link is described itself rather than the key it points to.
    ASSERT_EQ(lstat(Xdg.KeyFile().c_str(), &before), 0);

    const std::string expected = "The protection key '" + Xdg.KeyFile() + "' is not used: " + c.Reason + ".";
    for (bool protect : {true, false}) {
        try {
            if (protect) {
                TDataProtection::Protect("other");
            } else {
                TDataProtection::Unprotect(bytes);
            }
            ADD_FAILURE() << "an unsafe key must not be used";
        } catch (const EDataProtectionError& error) {
            EXPECT_EQ(std::string(error.what()), expected);
        }
    }
    struct stat after {};
    ASSERT_EQ(lstat(Xdg.KeyFile().c_str(), &after), 0);
    // The same inode means the entry was not swapped for a new file. The same mode means it was
    // not narrowed, as the readable key in a later test is.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnsafeKeyTest,
                         ::testing::Values(TUnsafeKeyCase{"Link",
                                                          [](const std::string& key, const std::string& kept) {
                                                              // The link points to the good key kept aside, so
                                                              // only the kind of entry is wrong, not its content.
                                                              ASSERT_EQ(symlink(kept.c_str(), key.c_str()), 0);
                                                          },
                                                          "it is a link, not a file", false},
                                           TUnsafeKeyCase{"Folder",
                                                          [](const std::string& key, const std::string&) {
                                                              ASSERT_EQ(mkdir(key.c_str(), 0700), 0);
                                                          },
                                                          "it is not a regular file", false},
                                           TUnsafeKeyCase{"PipeWithNoWriter",
                                                          [](const std::string& key, const std::string&) {
                                                              // A plain open of a FIFO for reading waits until a
                                                              // writer opens it. This case finishes only if the
                                                              // refusal does not wait on the pipe.
                                                              ASSERT_EQ(mkfifo(key.c_str(), 0600), 0);
                                                          },
                                                          "it is not a regular file", false},
                                           TUnsafeKeyCase{"WritableByTheGroup",
                                                          [](const std::string& key, const std::string& kept) {
                                                              ASSERT_EQ(rename(kept.c_str(), key.c_str()), 0);
                                                              // 0620 adds write for the group, and the next case's
                                                              // 0602 adds write for others. Read access for others
                                                              // is narrowed rather than refused, as a later test
                                                              // shows.
                                                              ASSERT_EQ(chmod(key.c_str(), 0620), 0);
                                                          },
                                                          "other users may change it", false},
                                           TUnsafeKeyCase{"WritableByEveryone",
                                                          [](const std::string& key, const std::string& kept) {
                                                              ASSERT_EQ(rename(kept.c_str(), key.c_str()), 0);
                                                              ASSERT_EQ(chmod(key.c_str(), 0602), 0);
                                                          },
                                                          "other users may change it", false},
                                           TUnsafeKeyCase{"AnotherUsers",
                                                          [](const std::string& key, const std::string& kept) {
                                                              ASSERT_EQ(rename(kept.c_str(), key.c_str()), 0);
                                                              // Giving the file to user and group 65534 needs
                                                              // root, which is why this case sets NeedsRoot.
                                                              ASSERT_EQ(chown(key.c_str(), 65534, 65534), 0);
                                                          },
                                                          "it belongs to another user", true}),
                         [](const ::testing::TestParamInfo<TUnsafeKeyCase>& info) {
                             return std::string(info.param.Name);
                         });

// A key readable by others (0644) in a folder others may enter (0755) is still used. Afterwards
// both are narrowed back, to 0600 and 0700.
TEST_F(DataProtectionTest, AKeyAndFolderOthersMayReadAreNarrowedAndStillUsed) {
    const std::vector<std::uint8_t> bytes = TDataProtection::Protect("secret");
    ASSERT_EQ(chmod(Xdg.KeyFile().c_str(), 0644), 0);
    ASSERT_EQ(chmod((Xdg.DataHome + "/purlox").c_str(), 0755), 0);
    EXPECT_EQ(TDataProtection::Unprotect(bytes), "secret");
    EXPECT_EQ(ModeOf(Xdg.KeyFile()), 0600u);
    EXPECT_EQ(ModeOf(Xdg.DataHome + "/purlox"), 0700u);
}

// Only the folder is given away and the key inside is untouched. The folder's owner alone makes
// the key unusable, with its own message naming the folder.
TEST_F(DataProtectionTest, AKeyFolderOfAnotherUserIsNotUsed) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    const std::vector<std::uint8_t> bytes = TDataProtection::Protect("secret");
    ASSERT_EQ(chown((Xdg.DataHome + "/purlox").c_str(), 65534, 65534), 0);
    try {
        TDataProtection::Unprotect(bytes);
        ADD_FAILURE() << "a key in another user's folder must not be used";
    } catch (const EDataProtectionError& error) {
        EXPECT_EQ(
            std::string(error.what()),
            "The folder '" + Xdg.DataHome + "/purlox' for the protection key is not used: it belongs to another user.");
    }
}

// Six processes protect a text at the same moment in an empty data home. Every text must come back
// with the single key file left afterwards.
TEST_F(DataProtectionTest, CopiesStartingTogetherEndWithTheSameKey) {
    constexpr int Copies = 6;
    int pipes[Copies][2];
    // The copies wait at this gate until all of them exist, then start at once.
    int gate[2];
    // A child's read of gate[0] returns 0 only once every write end of the gate is closed. That
    // happens when the parent closes its own end after all copies are forked.
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < Copies; ++i) {
        ASSERT_EQ(pipe(pipes[i]), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Each copy protects a text; the parent checks all can be read with the one key that remains.
            close(gate[1]);
            char none = 0;
            // Any result other than end of file means the gate did not open as intended. Exit code
            // 3 tells this apart from 2 (Protect threw) and 1 (short write).
            if (read(gate[0], &none, 1) != 0) {
                _exit(3);
            }
            try {
                std::vector<std::uint8_t> bytes = TDataProtection::Protect("copy " + std::to_string(i));
                ssize_t written = write(pipes[i][1], bytes.data(), bytes.size());
                // _exit ends the child without running exit handlers or flushing stdio buffers
                // copied from the parent.
                _exit(written == static_cast<ssize_t>(bytes.size()) ? 0 : 1);
            } catch (...) {
                _exit(2);
            }
        }
        // The parent keeps only the read end of each pipe. Closing the write end at once also
        // keeps later children from inheriting it.
        close(pipes[i][1]);
        children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);
    for (int i = 0; i < Copies; ++i) {
        int status = 0;
        // Waiting before reading works because each child writes one small protection, 35 bytes
        // for "copy 0", which fits in the pipe without blocking.
        ASSERT_EQ(waitpid(children[static_cast<std::size_t>(i)], &status, 0), children[static_cast<std::size_t>(i)]);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // 256 bytes is more than any child writes, so a single read takes the whole protection,
        // and its result sets the length.
        std::vector<std::uint8_t> bytes(256);
        ssize_t got = read(pipes[i][0], bytes.data(), bytes.size());
        close(pipes[i][0]);
        ASSERT_GT(got, 0);
        bytes.resize(static_cast<std::size_t>(got));
        EXPECT_EQ(TDataProtection::Unprotect(bytes), "copy " + std::to_string(i));
    }
    // Only the one key file remains, whichever copy made it.
    EXPECT_EQ(NamesIn(Xdg.DataHome + "/purlox"), std::vector<std::string>{"protection.key"});
}

}  // namespace
