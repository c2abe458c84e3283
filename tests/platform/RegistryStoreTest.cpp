// The per-user registry store: typed values kept exactly, the read rules of
// each type, the text form a person can edit, and a store that is never torn,
// never silently replaced when damaged, and shared safely by two copies.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/files/FileLock.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryBatch.h"
#include "platform/registry/RegistryFileDamaged.h"
#include "tests/fixtures/RegistryTestSupport.h"

using namespace registry_test;

namespace {

// Exercises the per-user registry store through TRegistry and TRegistryBatch, inside folders set
// up by the fixture's TIsolatedXdg member. Most tests write through one handle and then open a
// fresh TRegistry to check the result, because an opened key answers reads from the file as it was
// parsed at open. Parameterised suites list, for each case, the expected text line, read outcome,
// damaged line or error message. Standalone tests cover hand-edited files, links, permissions,
// size limits, locking and two forked writers. Most checks end by comparing the file on disk, to
// show it was either kept byte for byte or replaced whole. The key path starts with a backslash,
// so it is resolved from the root rather than from any open key.
constexpr const char* SettingsKey = "\\Software\\Quorvel\\Vexmar\\Setup";

// Copies the characters as bytes with no terminating zero, so callers append '\0' themselves
// wherever a string value's stored form includes it.
std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Fixture shared by every suite here; each derived parameterised class only adds the case type.
class RegistryStoreTest : public ::testing::Test {
protected:
    // Opens (creating) the test key in a fresh handle, as each run of the program would.
    static void WithKey(const std::function<void(TRegistry&)>& use) {
        // The HKEY_CURRENT_USER root is what the tests expect to find as HKEY_CURRENT_USER.reg in
        // the settings folder.
        TRegistry registry(HKEY_CURRENT_USER);
        // ASSERT_TRUE here returns only from WithKey, so when the open fails the callback is
        // skipped but the calling test keeps running with the failure recorded.
        ASSERT_TRUE(registry.OpenKey(SettingsKey, true));
        use(registry);
    }

    // Lays down any text as the settings file, including empty or damaged text; mkdir errors are
    // ignored so the folders may already exist, and mode 0700 matches what the store itself
    // requires of its folder.
    void Store(const std::string& text) const {
        mkdir(Xdg.ConfigHome.c_str(), 0700);
        mkdir(Xdg.SettingsFolder().c_str(), 0700);
        WriteFile(Xdg.SettingsFile(), text);
    }

    // Supplies ConfigHome, the settings folder and file paths, and a Temp area for files outside
    // the store.
    TIsolatedXdg Xdg;
};

// ---- every type written, stored in its text form, and read back unchanged ----

struct TRoundTripCase {
    // Used as the gtest case name, so it must be a valid identifier.
    const char* Name;
    std::function<void(TRegistry&)> Write;
    // The exact type and bytes ReadData must return from a freshly opened handle.
    TRegistryValue Expected;
    // The full line the file must contain; the test frames it with newlines so a longer line with
    // this as a prefix does not match.
    const char* StoredLine;
};

// Each case writes one value named "v" and checks both its text line and its read-back.
class RegistryRoundTripTest : public RegistryStoreTest, public ::testing::WithParamInterface<TRoundTripCase> {};

TEST_P(RegistryRoundTripTest, IsStoredInItsTextFormAndReadBackExactly) {
    const TRoundTripCase& c = GetParam();
    // Write runs on a key opened with create, so the file and every key on the path exist before
    // the text is checked.
    WithKey(c.Write);
    // Streaming the whole file on failure shows what was written instead.
    EXPECT_NE(ReadFile(Xdg.SettingsFile()).find(std::string("\n") + c.StoredLine + "\n"), std::string::npos)
        << ReadFile(Xdg.SettingsFile());

    // A new handle parses the file again, so a match proves the text form alone carries type and
    // bytes.
    TRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(SettingsKey, false));
    ASSERT_TRUE(registry.ValueExists("v"));
    EXPECT_EQ(registry.ReadData("v"), c.Expected);
}

// Worked cases: -1280 is 0xfffffb00, stored little-endian as 00 fb ff ff and written as
// dword:fffffb00; a string holding a newline cannot sit inside one quoted line, so it falls back
// to hex(1) including its zero; REG_QWORD has no text form of its own and is written as hex(b); a
// two-byte dword keeps its size by being written as hex(4) rather than as dword.
INSTANTIATE_TEST_SUITE_P(
    EveryType, RegistryRoundTripTest,
    ::testing::Values(
        TRoundTripCase{"Integer",
                       [](TRegistry& r) { r.WriteInteger("v", 42); },
                       {REG_DWORD, {42, 0, 0, 0}},
                       "\"v\"=dword:0000002a"},
        TRoundTripCase{"NegativeInteger",
                       [](TRegistry& r) { r.WriteInteger("v", -1280); },
                       {REG_DWORD, {0x00, 0xfb, 0xff, 0xff}},
                       "\"v\"=dword:fffffb00"},
        TRoundTripCase{"LowestInteger",
                       [](TRegistry& r) { r.WriteInteger("v", INT32_MIN); },
                       {REG_DWORD, {0, 0, 0, 0x80}},
                       "\"v\"=dword:80000000"},
        TRoundTripCase{"FlagTrue",
                       [](TRegistry& r) { r.WriteBool("v", true); },
                       {REG_DWORD, {1, 0, 0, 0}},
                       "\"v\"=dword:00000001"},
        TRoundTripCase{"Text",
                       [](TRegistry& r) { r.WriteString("v", "pop.example.com"); },
                       {REG_SZ, Bytes(std::string("pop.example.com") + '\0')},
                       "\"v\"=\"pop.example.com\""},
        TRoundTripCase{"TextWithEscapes",
                       [](TRegistry& r) { r.WriteString("v", "a\\b\"c"); },
                       {REG_SZ, Bytes(std::string("a\\b\"c") + '\0')},
                       "\"v\"=\"a\\\\b\\\"c\""},
        TRoundTripCase{"EmptyText", [](TRegistry& r) { r.WriteString("v", ""); }, {REG_SZ, {0}}, "\"v\"=\"\""},
        TRoundTripCase{"Utf8Text",
                       [](TRegistry& r) { r.WriteString("v", "M\xc3\xbcller"); },
                       {REG_SZ, Bytes(std::string("M\xc3\xbcller") + '\0')},
                       "\"v\"=\"M\xc3\xbcller\""},
        TRoundTripCase{"TextWithLineBreak",
                       [](TRegistry& r) { r.WriteString("v", "a\nb"); },
                       {REG_SZ, {'a', '\n', 'b', 0}},
                       "\"v\"=hex(1):61,0a,62,00"},
        TRoundTripCase{"ExpandText",
                       [](TRegistry& r) {
                           // The seven bytes 25,48,4f,4d,45,25,00 are the six characters plus the
                           // terminating zero, and no expansion happens on write.
                           r.WriteData("v", {REG_EXPAND_SZ, Bytes(std::string("%HOME%") + '\0')});
                       },
                       {REG_EXPAND_SZ, Bytes(std::string("%HOME%") + '\0')},
                       "\"v\"=hex(2):25,48,4f,4d,45,25,00"},
        TRoundTripCase{"Bytes",
                       [](TRegistry& r) {
                           // Bytes with no string type are written in the plain hex: form with
                           // lowercase digits.
                           r.WriteBinaryData("v", {0x00, 0x01, 0xff});
                       },
                       {REG_BINARY, {0x00, 0x01, 0xff}},
                       "\"v\"=hex:00,01,ff"},
        TRoundTripCase{"NoBytes", [](TRegistry& r) { r.WriteBinaryData("v", {}); }, {REG_BINARY, {}}, "\"v\"=hex:"},
        TRoundTripCase{"OtherType",
                       [](TRegistry& r) {
                           // WriteData takes any type code unchanged, so the type survives as the
                           // number inside hex(...).
                           r.WriteData("v", {REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}});
                       },
                       {REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
                       "\"v\"=hex(b):01,02,03,04,05,06,07,08"},
        TRoundTripCase{"ShortDword",
                       [](TRegistry& r) {
                           // Two bytes rather than four: the store keeps the size as given and
                           // does not pad.
                           r.WriteData("v", {REG_DWORD, {7, 0}});
                       },
                       {REG_DWORD, {7, 0}},
                       "\"v\"=hex(4):07,00"}),
    [](const ::testing::TestParamInfo<TRoundTripCase>& info) { return std::string(info.param.Name); });

// The stored bits are fffffb00, so ReadInteger must reinterpret them as a signed 32-bit number to
// return -1280.
TEST_F(RegistryStoreTest, NegativeIntegerReadsBackAsTheSameNumber) {
    WithKey([](TRegistry& r) { r.WriteInteger("left", -1280); });
    TRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(SettingsKey, false));
    EXPECT_EQ(registry.ReadInteger("left"), -1280);
}

// ---- what each read accepts, by the stored type and size ----

struct TReadCase {
    const char* Name;
    // Written raw through WriteData, so any pairing of type and size can be set up, including ones
    // the typed writers never produce.
    TRegistryValue Stored;
    std::string IntegerOutcome;  // the number, or the exception's message
    std::string TextOutcome;     // "=" + the text, or the exception's message
};

// Each case stores "v" once and then checks both ReadInteger and ReadString against it.
class RegistryReadRulesTest : public RegistryStoreTest, public ::testing::WithParamInterface<TReadCase> {};

// Turns the read into a comparable string: the number, or the ERegistryException message; any
// other exception escapes and fails the test.
std::string IntegerOutcome(TRegistry& registry) {
    try {
        return std::to_string(registry.ReadInteger("v"));
    } catch (const ERegistryException& error) {
        return error.what();
    }
}

// The "=" prefix separates a successful empty text, which gives "=", from an error message.
std::string TextOutcome(TRegistry& registry) {
    try {
        return "=" + registry.ReadString("v");
    } catch (const ERegistryException& error) {
        return error.what();
    }
}

TEST_P(RegistryReadRulesTest, FollowTheTypeAndSize) {
    const TReadCase& c = GetParam();
    // WithKey opens with create, so the key exists for the read-only open that follows.
    WithKey([&](TRegistry& r) { r.WriteData("v", c.Stored); });
    TRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(SettingsKey, false));
    EXPECT_EQ(IntegerOutcome(registry), c.IntegerOutcome);
    EXPECT_EQ(TextOutcome(registry), c.TextOutcome);
}

// Compared with the exact what() text of the exceptions.
const std::string FailedToGet = "Failed to get data for 'v'";
const std::string InvalidType = "Invalid data type for 'v'";

// The table shows ReadInteger's rule: more than four bytes fails with FailedToGet whatever the
// type (the six bytes of "12345\0", the eight of a qword), while four or fewer bytes of a type
// other than dword give InvalidType ("12\0" is three bytes). A one-byte dword {5} is zero-extended
// to 5. ReadString accepts only the two string types, stops at the first zero ("ab\0c\0" gives
// "ab") and does no expansion, but an empty binary value reads as empty text.
INSTANTIATE_TEST_SUITE_P(
    ByTypeAndSize, RegistryReadRulesTest,
    ::testing::Values(
        TReadCase{"Dword", {REG_DWORD, {0xfe, 0xff, 0xff, 0xff}}, "-2", InvalidType},
        TReadCase{"ShortDwordIsZeroExtended", {REG_DWORD, {5}}, "5", InvalidType},
        TReadCase{"LongTextIsNoInteger", {REG_SZ, Bytes(std::string("12345") + '\0')}, FailedToGet, "=12345"},
        TReadCase{"ShortTextHasTheWrongType", {REG_SZ, Bytes(std::string("12") + '\0')}, InvalidType, "=12"},
        TReadCase{
            "ExpandTextIsNotExpanded", {REG_EXPAND_SZ, Bytes(std::string("%PATH%") + '\0')}, FailedToGet, "=%PATH%"},
        TReadCase{"TextEndsAtTheFirstZero", {REG_SZ, {'a', 'b', 0, 'c', 0}}, FailedToGet, "=ab"},
        TReadCase{"FourBinaryBytes", {REG_BINARY, {1, 0, 0, 0}}, InvalidType, InvalidType},
        TReadCase{"EmptyBinaryIsAnEmptyText", {REG_BINARY, {}}, InvalidType, "="},
        TReadCase{"EightByteNumber", {REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}}, FailedToGet, InvalidType}),
    [](const ::testing::TestParamInfo<TReadCase>& info) { return std::string(info.param.Name); });

TEST_F(RegistryStoreTest, AMissingValueIsNoIntegerAndAnEmptyText) {
    // Writing another value makes sure the key exists, so only "v" is missing.
    WithKey([](TRegistry& r) { r.WriteInteger("other", 1); });
    TRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(SettingsKey, false));
    EXPECT_FALSE(registry.ValueExists("v"));
    EXPECT_EQ(IntegerOutcome(registry), FailedToGet);
    // A missing value reads as empty text without an error, unlike ReadInteger and ReadData.
    EXPECT_EQ(TextOutcome(registry), "=");
    EXPECT_THROW(registry.ReadData("v"), ERegistryException);
}

// ---- keys and handles ----

TEST_F(RegistryStoreTest, OpeningWithoutCreatingAMissingKeyFailsAndCreatesNothing) {
    // No key is open after the failed open, so every later call must behave as if it has nothing
    // to act on.
    TRegistry registry(HKEY_CURRENT_USER);
    EXPECT_FALSE(registry.OpenKey(SettingsKey, false));
    EXPECT_FALSE(registry.ValueExists("top"));
    EXPECT_EQ(IntegerOutcome(registry), FailedToGet);
    try {
        // The write must throw rather than create the key or the file.
        registry.WriteInteger("top", 1);
        ADD_FAILURE() << "a write without an open key must fail";
    } catch (const ERegistryException& error) {
        EXPECT_STREQ(error.what(), "Failed to set data for 'top'");
    }
    // Neither the failed open nor the refused write may leave a settings file behind.
    EXPECT_FALSE(Exists(Xdg.SettingsFile()));
}

TEST_F(RegistryStoreTest, CreatingAKeyCreatesEveryKeyAlongThePath) {
    // An empty callback: only the open with create runs.
    WithKey([](TRegistry&) {});
    // The header is followed by one section for each key on the path, each parent before its
    // child, with a blank line between sections.
    EXPECT_EQ(ReadFile(Xdg.SettingsFile()),
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\n[HKEY_CURRENT_USER\\Software\\Quorvel]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Quorvel\\Vexmar]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Quorvel\\Vexmar\\Setup]\n");
    TRegistry registry(HKEY_CURRENT_USER);
    // A leading backslash resolves from the root.
    EXPECT_TRUE(registry.OpenKey("\\Software\\Quorvel", false));
    EXPECT_TRUE(registry.OpenKey("Vexmar", false)) << "a path without a backslash is taken from the open key";
    // Resolved from the key opened just before, which was itself opened by a relative name.
    EXPECT_TRUE(registry.OpenKey("Setup", false));
}

// Value names match without regard to case.
TEST_F(RegistryStoreTest, AValueIsReplacedByOneOfAnotherTypeUnderAnyCaseOfItsName) {
    WithKey([](TRegistry& r) {
        r.WriteString("Top", "123456789");
        r.WriteInteger("other", 3);
        // Replaces "Top" in its place: the line keeps the first spelling and its position before
        // "other", and the type changes from string to dword.
        r.WriteInteger("top", 7);
    });
    std::string text = ReadFile(Xdg.SettingsFile());
    // The old string is gone from the file entirely rather than being kept alongside.
    EXPECT_EQ(text.find("123456789"), std::string::npos);
    EXPECT_NE(text.find("\"Top\"=dword:00000007\n\"other\"=dword:00000003\n"), std::string::npos) << text;
    TRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(SettingsKey, false));
    // A third spelling still finds the same value.
    EXPECT_EQ(registry.ReadInteger("TOP"), 7);
}

// DeleteValue returns true only when it removed something.
TEST_F(RegistryStoreTest, DeletingAValueKeepsTheOthersAndTheKey) {
    WithKey([](TRegistry& r) {
        r.WriteInteger("a", 1);
        r.WriteBinaryData("P", {1, 2});
    });
    {
        // Scoped so the deleting handle is gone before the check reopens the key.
        TRegistry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(SettingsKey, false));
        EXPECT_TRUE(registry.DeleteValue("P"));
        // A second delete finds nothing and returns false without throwing.
        EXPECT_FALSE(registry.DeleteValue("P"));
    }
    TRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(SettingsKey, false));
    EXPECT_FALSE(registry.ValueExists("P"));
    // Only "P" is removed; the key and "a" stay.
    EXPECT_EQ(registry.ReadInteger("a"), 1);
}

// The file is read and parsed once per opened key, not once per value: the
// reads after the open are answered even when the file has gone meanwhile.
TEST_F(RegistryStoreTest, ReadsAfterTheOpenAreAnsweredFromTheFileAsItWasRead) {
    WithKey([](TRegistry& r) {
        r.WriteInteger("top", 5);
        r.WriteString("H", "pop.example.com");
    });
    TRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(SettingsKey, false));
    // Removes the file after the open; the handle must still answer from what it parsed.
    ASSERT_EQ(unlink(Xdg.SettingsFile().c_str()), 0);
    EXPECT_TRUE(registry.ValueExists("top"));
    EXPECT_EQ(registry.ReadInteger("top"), 5);
    EXPECT_EQ(registry.ReadString("H"), "pop.example.com");
    // A name absent at open stays absent; nothing is reread.
    EXPECT_FALSE(registry.ValueExists("left"));

    TRegistry reopened(HKEY_CURRENT_USER);
    // With the file gone, the key no longer exists for a new handle, and opening without create
    // makes nothing.
    EXPECT_FALSE(reopened.OpenKey(SettingsKey, false)) << "a new open reads the file again";
}

// ---- a file a person edited by hand ----

TEST_F(RegistryStoreTest, AHandEditedFileIsRead) {
    // The text mixes what a person might produce: a UTF-8 byte order mark and a comment before the
    // header, blank and whitespace-only lines, CRLF endings, spaces around '=', uppercase DWORD
    // and digits, short dwords such as 2a and 1, spaces around hex bytes, a backslash
    // continuation, a single-digit byte "2", the @ default value, and a second header differing
    // only in case, which names the same key.
    Store(
        "\xEF\xBB\xBF; my backup of the mail tool's settings\r\n"
        "\r\n"
        "REGEDIT4\r\n"
        "   \r\n"
        "[HKEY_CURRENT_USER\\Software\\Quorvel\\Vexmar\\Setup]\r\n"
        "; position\r\n"
        "\"top\" = DWORD:FFFFFFFE\r\n"
        "  \"left\"=dword:2a  \r\n"
        "\"H\"=\"C:\\\\mail \\\"main\\\" server\"\r\n"
        "\"P\"=hex:DE,ad, 0B , \\\r\n"
        "  01,2\r\n"
        "\"X\"=hex(2):25,00\r\n"
        "@=\"default\"\r\n"
        "[hkey_current_user\\software\\quorvel\\vexmar\\setup]\r\n"
        "\"S\"=dword:1\r\n");
    TRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(SettingsKey, false));
    // FFFFFFFE read as a signed 32-bit number is -2.
    EXPECT_EQ(registry.ReadInteger("top"), -2);
    EXPECT_EQ(registry.ReadInteger("left"), 42);
    EXPECT_EQ(registry.ReadString("H"), "C:\\mail \"main\" server");
    // The continuation joins both lines into one byte list, and the lone digit "2" reads as 0x02.
    EXPECT_EQ(registry.ReadData("P"), (TRegistryValue{REG_BINARY, {0xde, 0xad, 0x0b, 0x01, 0x02}}));
    EXPECT_EQ(registry.ReadData("X"), (TRegistryValue{REG_EXPAND_SZ, {'%', 0}}));
    // @ stands for the value whose name is empty.
    EXPECT_EQ(registry.ReadString(""), "default");
    // Found although it sits under the lowercase header, because headers compare without regard to
    // case.
    EXPECT_TRUE(registry.ReadBool("S"));

    // A change keeps everything else and writes the file in its plain form.
    registry.WriteInteger("left", 1);
    // After one change the section is written in the plain form: eight-digit lowercase dwords,
    // lowercase hex, no extra spaces, LF endings, and "S" from the second header placed after the
    // other values.
    std::string text = ReadFile(Xdg.SettingsFile());
    EXPECT_NE(text.find("\"top\"=dword:fffffffe\n\"left\"=dword:00000001\n\"H\"=\"C:\\\\mail \\\"main\\\" server\"\n"
                        "\"P\"=hex:de,ad,0b,01,02\n\"X\"=hex(2):25,00\n@=\"default\"\n\"S\"=dword:00000001\n"),
              std::string::npos)
        << text;
}

// ---- a damaged file is reported, kept, and never replaced ----

struct TDamagedCase {
    const char* Name;
    const char* Text;
    // The line number the message must name, counting from 1.
    int Line;
};

// Each case stores broken text and checks it is reported and kept.
class RegistryDamagedFileTest : public RegistryStoreTest, public ::testing::WithParamInterface<TDamagedCase> {};

TEST_P(RegistryDamagedFileTest, IsReportedByNameAndLineAndKeptByteForByte) {
    const TDamagedCase& c = GetParam();
    Store(c.Text);
    try {
        // Built inside the try so the error may come from the constructor or from OpenKey.
        TRegistry registry(HKEY_CURRENT_USER);
        registry.OpenKey(SettingsKey, false);
        ADD_FAILURE() << "a damaged file must be reported";
    } catch (const ERegistryFileDamaged& error) {
        std::string message = error.what();
        // The message must name the file in quotes and the line as "line N:".
        EXPECT_NE(message.find("'" + Xdg.SettingsFile() + "'"), std::string::npos) << message;
        EXPECT_NE(message.find("line " + std::to_string(c.Line) + ":"), std::string::npos) << message;
    }
    TRegistry writer(HKEY_CURRENT_USER);
    // Opening with create must also refuse rather than start a new file over the damaged one, and
    // the write that follows fails because no key was opened.
    EXPECT_THROW(writer.OpenKey(SettingsKey, true), ERegistryFileDamaged);
    EXPECT_THROW(writer.WriteInteger("top", 1), ERegistryException);
    // The damaged text must still be there, byte for byte.
    EXPECT_EQ(ReadFile(Xdg.SettingsFile()), c.Text);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, RegistryDamagedFileTest,
    ::testing::Values(TDamagedCase{"Empty", "", 1}, TDamagedCase{"NoHeader", "[HKEY_CURRENT_USER\\Software]\n", 1},
                      TDamagedCase{"WrongHeader", "\n; note\nREGEDIT5\n", 3},
                      TDamagedCase{"ValueBeforeKey", "REGEDIT4\n\"top\"=dword:00000001\n", 2},
                      TDamagedCase{"OtherRoot", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n", 3},
                      TDamagedCase{"UnclosedKey", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\n", 2},
                      TDamagedCase{"TornLine", "REGEDIT4\r\n[HKEY_CURRENT_USER\\S]\r\n\"a\"=dword:1\r\n\"H\"=\"pop.ex",
                                   4},
                      TDamagedCase{"DwordTooLong", "REGEDIT4\n[HKEY_CURRENT_USER\\S]\n\n\"a\"=dword:123456789\n", 4},
                      TDamagedCase{"BadHexByte", "REGEDIT4\n[HKEY_CURRENT_USER\\S]\n\"a\"=hex:01,0g\n", 3},
                      TDamagedCase{"BadContinuation", "REGEDIT4\n[HKEY_CURRENT_USER\\S]\n\"a\"=hex:01,\\\n  zz\n", 4},
                      TDamagedCase{"UnknownEscape", "REGEDIT4\n[HKEY_CURRENT_USER\\S]\n\"a\"=\"x\\n\"\n", 3},
                      TDamagedCase{"NoEquals", "REGEDIT4\n[HKEY_CURRENT_USER\\S]\n\"a\" dword:1\n", 3}),
    [](const ::testing::TestParamInfo<TDamagedCase>& info) { return std::string(info.param.Name); });

// The damage happens after the open, so it tests what a write does when the file has changed under
// the handle.
TEST_F(RegistryStoreTest, AFileDamagedWhileTheKeyIsOpenIsNotReplaced) {
    TRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(SettingsKey, true));
    registry.WriteInteger("top", 1);
    // Appends a line that is no valid entry to the file the handle already parsed.
    const std::string damaged = ReadFile(Xdg.SettingsFile()) + "garbage\n";
    WriteFile(Xdg.SettingsFile(), damaged);
    // Each write rereads the file and refuses, rather than saving the handle's earlier copy over
    // the damage.
    EXPECT_THROW(registry.WriteInteger("left", 2), ERegistryFileDamaged);
    EXPECT_THROW(registry.DeleteValue("top"), ERegistryFileDamaged);
    // Neither refused change touched the damaged file.
    EXPECT_EQ(ReadFile(Xdg.SettingsFile()), damaged);
}

// ---- comments and blank lines survive a save; a program-written file is kept byte for byte ----

TEST_F(RegistryStoreTest, CommentsAndBlankLinesAreKeptWhereTheyWere) {
    // Covers a comment before the header, a comment over a section, trailing comments on value
    // lines, and a continued hex value with a comment on its last line.
    const std::string before =
        "; my settings\n"
        "REGEDIT4\n"
        "\n"
        "; the mail tool\n"
        "[HKEY_CURRENT_USER\\Software\\Quorvel\\Vexmar\\Setup]\n"
        "\"top\"=dword:00000001 ; from the big screen\n"
        "\n"
        "; which server\n"
        "\"H\"=\"pop.example.com\";  the old one\n"
        "\"P\"=hex:01,\\\n"
        "  02 ; two bytes\n"
        "\"I\"=\"bob\"\n"
        "; the end\n";
    // Stored before the handle opens, so the handle parses this exact text.
    Store(before);
    {
        TRegistry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(SettingsKey, false));
        EXPECT_EQ(registry.ReadInteger("top"), 1);
        EXPECT_EQ(registry.ReadString("H"), "pop.example.com");
        EXPECT_EQ(registry.ReadData("P"), (TRegistryValue{REG_BINARY, {1, 2}}));
        registry.WriteString("H", "pop.example.net");
        // Removes the whole "I" line, while the "; the end" comment after it remains.
        registry.DeleteValue("I");
    }
    // The missing parent keys are inserted after the header's blank line and before "; the mail
    // tool", which stays above its own section. H gets its new value with its trailing comment
    // kept, and the continued hex value is rejoined into one line that keeps its comment.
    EXPECT_EQ(ReadFile(Xdg.SettingsFile()),
              "; my settings\n"
              "REGEDIT4\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software]\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Quorvel]\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Quorvel\\Vexmar]\n"
              "\n"
              "; the mail tool\n"
              "[HKEY_CURRENT_USER\\Software\\Quorvel\\Vexmar\\Setup]\n"
              "\"top\"=dword:00000001 ; from the big screen\n"
              "\n"
              "; which server\n"
              "\"H\"=\"pop.example.net\";  the old one\n"
              "\"P\"=hex:01,02 ; two bytes\n"
              "; the end\n");
}

// The text is exactly the plain form this store writes, so a save must reproduce it byte for byte.
TEST_F(RegistryStoreTest, AFileThisProgramWroteIsRewrittenByteForByte) {
    const std::string before =
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\n[HKEY_CURRENT_USER\\Software\\Quorvel]\n\n"
        "[HKEY_CURRENT_USER\\Software\\Quorvel\\Vexmar]\n\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Vexmar\\Setup]\n"
        "\"top\"=dword:0000000a\n\"left\"=dword:fffffb00\n\"Run\"=dword:00000001\n\"H\"=\"pop.example.com\"\n"
        "\"I\"=\"bob\"\n\"S\"=dword:00000001\n\"P\"=hex:01,0c,ff\n";
    Store(before);
    // 10 is what "top" already holds (0000000a), so the rewrite must come out identical.
    WithKey([](TRegistry& r) { r.WriteInteger("top", 10); });
    EXPECT_EQ(ReadFile(Xdg.SettingsFile()), before);
}

// ---- only a regular file of a bounded size is read, and none other is replaced ----

struct TOddFileCase {
    const char* Name;
    // Creates the odd kind of file at the given path; it may use ASSERT macros, which return only
    // from this function.
    std::function<void(const std::string& path)> Make;
    // The text expected after "cannot be read: " in the message.
    const char* Reason;
};

class RegistryOddFileTest : public RegistryStoreTest, public ::testing::WithParamInterface<TOddFileCase> {};

TEST_P(RegistryOddFileTest, IsReportedWithoutWaitingAndLeftInPlace) {
    const TOddFileCase& c = GetParam();
    // Store creates the folders; the unlink then frees the path so Make can put its own kind of
    // file there.
    Store("");
    unlink(Xdg.SettingsFile().c_str());
    c.Make(Xdg.SettingsFile());
    // lstat describes the path itself rather than a link's target, so the comparison afterwards
    // covers links too.
    struct stat before {};
    ASSERT_EQ(lstat(Xdg.SettingsFile().c_str(), &before), 0);

    const std::string expected = "The registry file '" + Xdg.SettingsFile() + "' cannot be read: " + c.Reason +
                                 ". The file has been left unchanged.";
    // With create true as well, the store must report the file rather than replace it.
    for (bool create : {false, true}) {
        TRegistry registry(HKEY_CURRENT_USER);
        try {
            registry.OpenKey(SettingsKey, create);
            ADD_FAILURE() << "must be reported";
        } catch (const ERegistryFileDamaged& error) {
            EXPECT_EQ(std::string(error.what()), expected);
        }
    }
    struct stat after {};
    ASSERT_EQ(lstat(Xdg.SettingsFile().c_str(), &after), 0);
    // An unchanged inode shows the path was not replaced, for example by a rename over it.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
}

// A FIFO with no writer would block a plain open for reading, and a link to /dev/zero leads to a
// device that never ends, so both must be refused by kind. The size case is the header plus 1 MiB
// of ';' plus a newline, just over 1024 KiB. A link to itself gets the system's own error text for
// a symbolic link loop.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RegistryOddFileTest,
    ::testing::Values(
        TOddFileCase{"Folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); },
                     "it is a folder, not a file"},
        TOddFileCase{"PipeWithNoWriter", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
                     "it is not a regular file (it is a pipe, a device or a socket)"},
        TOddFileCase{"LinkToAnEndlessDevice",
                     [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
                     "it is not a regular file (it is a pipe, a device or a socket)"},
        TOddFileCase{"LargerThanTheLimit",
                     [](const std::string& p) { WriteFile(p, "REGEDIT4\n" + std::string(1024 * 1024, ';') + "\n"); },
                     "it is larger than 1024 KiB"},
        TOddFileCase{"LinkLoop", [](const std::string& p) { ASSERT_EQ(symlink(p.c_str(), p.c_str()), 0); },
                     "Too many levels of symbolic links"}),
    [](const ::testing::TestParamInfo<TOddFileCase>& info) { return std::string(info.param.Name); });

// Root reads any file, so as root the reading is done by a child that has
// become another user, to whom the test's private folder is closed.
TEST_F(RegistryStoreTest, AFileWithoutReadPermissionIsReportedAndLeftInPlace) {
    Store("REGEDIT4\n");
    const std::string expected = "The registry file '" + Xdg.SettingsFile() +
                                 "' cannot be read: Purlox has no permission to read it. The file has been left "
                                 "unchanged.";
    // A successful open returns "no error", so it shows up as a mismatch rather than as a crash.
    auto readAsUnprivileged = [&]() -> std::string {
        try {
            TRegistry registry(HKEY_CURRENT_USER);
            registry.OpenKey(SettingsKey, true);
            return "no error";
        } catch (const ERegistryFileDamaged& error) {
            return error.what();
        }
    };
    // Without root privileges, mode 0 alone is enough to deny reading.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(Xdg.SettingsFile().c_str(), 0), 0);
        EXPECT_EQ(readAsUnprivileged(), expected);
    } else {
        int results[2];
        // The pipe carries the child's message to the parent, since the child's gtest failures
        // would not reach the parent.
        ASSERT_EQ(pipe(results), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(results[0]);
            // The group is dropped before the user, because after setuid the process can no longer
            // change its group; if either fails, the parent receives a message that cannot match.
            std::string message = setgid(65534) == 0 && setuid(65534) == 0 ? readAsUnprivileged() : "setuid failed";
            ssize_t written = write(results[1], message.data(), message.size());
            // _exit skips the child's copy of gtest teardown and atexit handlers.
            _exit(written == static_cast<ssize_t>(message.size()) ? 0 : 1);
        }
        // Closing the parent's write end lets read see end of file once the child exits.
        close(results[1]);
        std::string message;
        char buffer[512];
        // Collects the message in pieces until read returns 0 at end of file, or an error.
        for (ssize_t got; (got = read(results[0], buffer, sizeof buffer)) > 0;) {
            message.append(buffer, static_cast<std::size_t>(got));
        }
        close(results[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_EQ(message, expected);
    }
    // Neither branch may alter the file.
    EXPECT_EQ(ReadFile(Xdg.SettingsFile()), "REGEDIT4\n");
}

// A hex value takes about three characters per byte, so 400 KiB of bytes would make a file of
// about 1200 KiB, over the 1024 KiB limit, while 300 KiB makes about 900 KiB and fits.
TEST_F(RegistryStoreTest, AChangeThatWouldPassTheSizeLimitIsRefusedAndTheFileKept) {
    WithKey([](TRegistry& r) { r.WriteInteger("top", 1); });
    const std::string before = ReadFile(Xdg.SettingsFile());
    TRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(SettingsKey, false));
    // The refused change throws and leaves the file as it was.
    EXPECT_THROW(registry.WriteBinaryData("big", std::vector<std::uint8_t>(400 * 1024, 1)), ERegistryException);
    EXPECT_EQ(ReadFile(Xdg.SettingsFile()), before);
    // The same handle still works after the refusal.
    registry.WriteBinaryData("big", std::vector<std::uint8_t>(300 * 1024, 1));
    TRegistry reader(HKEY_CURRENT_USER);
    ASSERT_TRUE(reader.OpenKey(SettingsKey, false));
    EXPECT_EQ(reader.ReadData("big").Data.size(), 300u * 1024);
}

// A settings file kept with a user's other dotfiles stays a link; the file it
// points to is replaced in its own folder, and nothing is left in either.
TEST_F(RegistryStoreTest, ALinkIsFollowedAndItsTargetReplaced) {
    const std::string dotfiles = Xdg.Temp.File("dotfiles");
    ASSERT_EQ(mkdir(dotfiles.c_str(), 0700), 0);
    // The target sits outside the settings folder and holds a comment that must survive.
    WriteFile(dotfiles + "/purlox.reg", "REGEDIT4\n; kept\n[HKEY_CURRENT_USER\\S]\n\"a\"=dword:00000001\n");
    Store("");
    unlink(Xdg.SettingsFile().c_str());
    // A relative target resolves from the link's own folder, so the store must follow it the way
    // the system does.
    ASSERT_EQ(symlink("../../dotfiles/purlox.reg", Xdg.SettingsFile().c_str()), 0);

    {
        TRegistry registry(HKEY_CURRENT_USER);
        // The key named in the target file, opened from the root.
        ASSERT_TRUE(registry.OpenKey("\\S", false));
        EXPECT_EQ(registry.ReadInteger("a"), 1);
        // The save goes through the link to the target file.
        registry.WriteInteger("b", 2);
    }
    struct stat info {};
    ASSERT_EQ(lstat(Xdg.SettingsFile().c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link must stay a link";
    EXPECT_EQ(ReadFile(dotfiles + "/purlox.reg"),
              "REGEDIT4\n; kept\n[HKEY_CURRENT_USER\\S]\n\"a\"=dword:00000001\n\"b\"=dword:00000002\n");
    // The target's folder holds only the target, with no temporary file left behind.
    EXPECT_EQ(NamesIn(dotfiles), std::vector<std::string>{"purlox.reg"});
    std::vector<std::string> names = NamesIn(Xdg.SettingsFolder());
    std::sort(names.begin(), names.end());
    // The lock file sits beside the link, not beside the target.
    EXPECT_EQ(names, (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
}

// What a writer killed between making its temporary file and renaming it left
// behind goes at the next save; files that only look alike stay.
TEST_F(RegistryStoreTest, TheNextSaveRemovesWhatAKilledWriterLeftBehind) {
    WithKey([](TRegistry& r) { r.WriteInteger("top", 1); });
    const std::string folder = Xdg.SettingsFolder();
    // Only the two names with a leading dot and a six-character alphanumeric suffix are expected
    // to go; the three-letter suffix, the one with a hyphen and the name without a leading dot
    // stay.
    for (const char* name :
         {".HKEY_CURRENT_USER.reg.a1B2c3", ".HKEY_CURRENT_USER.reg.ZZZZZZ", ".HKEY_CURRENT_USER.reg.abc",
          ".HKEY_CURRENT_USER.reg.abc-12", "HKEY_CURRENT_USER.reg.a1B2c3"}) {
        WriteFile(folder + "/" + name, "REGEDIT4\n");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The next save is what removes the leftovers.
    WithKey([](TRegistry& r) { r.WriteInteger("top", 2); });
    std::vector<std::string> names = NamesIn(folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".HKEY_CURRENT_USER.reg.abc", ".HKEY_CURRENT_USER.reg.abc-12",
                                               "HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.a1B2c3",
                                               "HKEY_CURRENT_USER.reg.lock"}));
}

// A settings folder readable by others.
TEST_F(RegistryStoreTest, AFolderOpenToOthersIsNarrowedToTheUser) {
    Store("REGEDIT4\n");
    ASSERT_EQ(chmod(Xdg.SettingsFolder().c_str(), 0755), 0);
    {
        TRegistry registry(HKEY_CURRENT_USER);
        // The result is ignored; only the effect on the folder's mode is checked, and this happens
        // even without create or any write.
        registry.OpenKey(SettingsKey, false);
    }
    EXPECT_EQ(ModeOf(Xdg.SettingsFolder()), 0700u);
}

// ---- a batch: every change in one replacement, or none ----

struct TBatchCase {
    const char* Name;
    // When empty, the folders exist but no settings file does.
    std::optional<std::string> Before;  // no file at all when empty
    // Records the changes; nothing is written until Commit.
    std::function<void(TRegistryBatch&)> Collect;
    // The key the batch applies to, resolved from the root.
    const char* Key;
    // The exact file expected after Commit.
    std::string After;
};

class RegistryBatchTest : public RegistryStoreTest, public ::testing::WithParamInterface<TBatchCase> {};

TEST_P(RegistryBatchTest, IsStoredInOneReplacementKeepingEverythingElse) {
    const TBatchCase& c = GetParam();
    if (c.Before) {
        Store(*c.Before);
    } else {
        ASSERT_EQ(mkdir(Xdg.ConfigHome.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(Xdg.SettingsFolder().c_str(), 0700), 0);
    }
    // Counts replacements of files in the folder, so the check can require exactly one for the
    // whole batch.
    TReplacementCount replacements(Xdg.SettingsFolder());
    TRegistryBatch batch(c.Key);
    c.Collect(batch);
    TRegistry registry(HKEY_CURRENT_USER);
    // No OpenKey is needed, because the batch carries its own key path and Commit creates it.
    registry.Commit(batch);
    EXPECT_EQ(replacements.Of("HKEY_CURRENT_USER.reg"), 1);
    EXPECT_EQ(ReadFile(Xdg.SettingsFile()), c.After);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryBatchTest,
    ::testing::Values(
        TBatchCase{"NoFileYet", std::nullopt,
                   [](TRegistryBatch& b) {
                       // -1 is stored as dword:ffffffff.
                       b.WriteInteger("top", -1);
                       b.WriteBool("Run", true);
                       b.WriteString("H", "pop.example.com");
                       b.WriteBinaryData("P", {1, 0xff});
                       // Deleting a value that is not there is no error, and no line is written
                       // for it.
                       b.DeleteValue("gone");
                   },
                   SettingsKey,
                   "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\n[HKEY_CURRENT_USER\\Software\\Quorvel]\n\n"
                   "[HKEY_CURRENT_USER\\Software\\Quorvel\\Vexmar]\n\n"
                   "[HKEY_CURRENT_USER\\Software\\Quorvel\\Vexmar\\Setup]\n"
                   "\"top\"=dword:ffffffff\n\"Run\"=dword:00000001\n\"H\"=\"pop.example.com\"\n\"P\"=hex:01,ff\n"},
        TBatchCase{"HandEditedFile",
                   "; my settings\nREGEDIT4\n\n[HKEY_CURRENT_USER\\Other]\n\"x\"=\"kept\" ; not ours\n\n"
                   "; the mail tool\n[HKEY_CURRENT_USER\\Setup]\n\"top\"=dword:00000001 ; big screen\n"
                   "\"H\"=\"old\"\n\"P\"=hex:01\n; the end\n",
                   [](TRegistryBatch& b) {
                       // Matches "top" without regard to case, so the line keeps its lowercase
                       // name and its trailing comment and only the number changes.
                       b.WriteInteger("TOP", 2);
                       b.WriteString("left", "new");
                       // The whole P line goes, while the "; the end" comment stays.
                       b.DeleteValue("P");
                       b.WriteString("H", "first");
                       // The last of two writes to one name wins, and H is written once.
                       b.WriteString("H", "last");
                   },
                   "\\Setup",
                   "; my settings\nREGEDIT4\n\n[HKEY_CURRENT_USER\\Other]\n\"x\"=\"kept\" ; not ours\n\n"
                   "; the mail tool\n[HKEY_CURRENT_USER\\Setup]\n\"top\"=dword:00000002 ; big screen\n"
                   "\"H\"=\"last\"\n\"left\"=\"new\"\n; the end\n"},
        TBatchCase{"OnlyAKeyToMake", "REGEDIT4\n", [](TRegistryBatch&) {}, "\\A\\B",
                   "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\n[HKEY_CURRENT_USER\\A\\B]\n"}),
    [](const ::testing::TestParamInfo<TBatchCase>& info) { return std::string(info.param.Name); });

struct TRefusedBatchCase {
    const char* Name;
    std::function<void(TRegistryBatch&)> Collect;
    // Maximum file size in bytes, applied through TFileSizeLimit while the batch is committed.
    rlim_t FileSizeLimit;  // RLIM_INFINITY: none
    // Exact what() text; it names every value in the batch, in the order they were collected.
    std::string Error;
};

class RegistryRefusedBatchTest : public RegistryStoreTest, public ::testing::WithParamInterface<TRefusedBatchCase> {};

TEST_P(RegistryRefusedBatchTest, LeavesThePreviousFileWholeAndNamesWhatFailed) {
    const TRefusedBatchCase& c = GetParam();
    // A known starting file that the refused batch must leave whole.
    WithKey([](TRegistry& r) {
        r.WriteInteger("top", 5);
        r.WriteString("H", "old.example.com");
    });
    const std::string before = ReadFile(Xdg.SettingsFile());
    TRegistryBatch batch(SettingsKey);
    c.Collect(batch);
    TRegistry registry(HKEY_CURRENT_USER);
    try {
        // Set inside the try, so the limit covers the Commit.
        TFileSizeLimit limit(c.FileSizeLimit);
        registry.Commit(batch);
        ADD_FAILURE() << "the batch must be refused";
    } catch (const ERegistryException& error) {
        EXPECT_EQ(std::string(error.what()), c.Error);
    }
    // The previous file is unchanged, and the next check shows no temporary file was left in the
    // folder.
    EXPECT_EQ(ReadFile(Xdg.SettingsFile()), before);
    std::vector<std::string> names = NamesIn(Xdg.SettingsFolder());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistryRefusedBatchTest,
                         ::testing::Values(
                             // The first change alone would fit; the second makes the file too large to write.
                             TRefusedBatchCase{"FileTooLargeHalfWay",
                                               [](TRegistryBatch& b) {
                                                   b.WriteInteger("top", 6);
                                                   b.WriteBinaryData("big", std::vector<std::uint8_t>(3000, 0xcd));
                                                   b.DeleteValue("H");
                                               },
                                               1024, "Failed to set data for 'top', 'big', 'H'"},
                             TRefusedBatchCase{"NameWithALineBreak",
                                               [](TRegistryBatch& b) {
                                                   b.WriteInteger("top", 6);
                                                   // A name with a line break cannot appear in a line
                                                   // of the file, so the batch is refused before any
                                                   // write, and only that name is reported.
                                                   b.WriteString("bad\nname", "x");
                                               },
                                               RLIM_INFINITY, "Failed to set data for 'bad\nname'"}),
                         [](const ::testing::TestParamInfo<TRefusedBatchCase>& info) {
                             return std::string(info.param.Name);
                         });

// ---- never torn, modes, two writers ----

TEST_F(RegistryStoreTest, ASaveThatFailsHalfWayLeavesThePreviousFileWhole) {
    // Makes a file several KB long, so a cap at its current size is easy to exceed.
    WithKey([](TRegistry& r) {
        r.WriteInteger("top", 5);
        r.WriteBinaryData("big", std::vector<std::uint8_t>(3000, 0xab));
    });
    const std::string before = ReadFile(Xdg.SettingsFile());
    {
        // Caps the file size at the present length; the 6000-byte value makes the new file longer,
        // so writing it fails partway through.
        TFileSizeLimit limit(before.size());
        TRegistry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(SettingsKey, false));
        // The failure must surface as an exception, with the old file still whole.
        EXPECT_THROW(registry.WriteBinaryData("big", std::vector<std::uint8_t>(6000, 0xcd)), ERegistryException);
    }
    EXPECT_EQ(ReadFile(Xdg.SettingsFile()), before);
    std::vector<std::string> names = NamesIn(Xdg.SettingsFolder());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}))
        << "no temporary file may be left behind";
}

TEST_F(RegistryStoreTest, TheFileIsPrivateToTheUserWhateverTheUmask) {
    // With umask 0, a store that relied on default modes would create world-accessible files.
    mode_t old = umask(0);
    WithKey([](TRegistry& r) { r.WriteString("H", "x"); });
    // Restores the mask so later tests are not affected.
    umask(old);
    EXPECT_EQ(ModeOf(Xdg.SettingsFolder()), 0700u);
    EXPECT_EQ(ModeOf(Xdg.SettingsFile()), 0600u);
    // The lock file beside the store must also be private to the user.
    EXPECT_EQ(ModeOf(Xdg.SettingsFile() + ".lock"), 0600u);
}

// flock locks belong to one open file, so a second TFileLock in the same
// process waits for the first just as another copy of the program would.
TEST_F(RegistryStoreTest, TheStoreLockWaitsForItsHolderButNotForever) {
    using namespace std::chrono_literals;
    // A lock file in Temp, separate from the store's own lock.
    const std::string path = Xdg.Temp.File("store.lock");
    // Held in an optional so another thread can release it through reset.
    std::optional<TFileLock> holder(std::in_place, path);

    auto start = std::chrono::steady_clock::now();
    try {
        // Waits at most 200 ms and then throws std::system_error with timed_out.
        TFileLock waiter(path, 200ms);
        ADD_FAILURE() << "a held lock must not be taken";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::timed_out) << error.what();
    }
    // Shows the waiter waited out the full timeout rather than failing at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);

    // Releases the holder after 100 ms, while the main thread is waiting with a 10 s timeout.
    std::thread release([&] {
        std::this_thread::sleep_for(100ms);
        holder.reset();
    });
    // The temporary lock is taken and released within this statement.
    EXPECT_NO_THROW(TFileLock(path, 10s)) << "taken once the holder lets go";
    release.join();
}

// A link planted where the lock belongs would make the program create or
// lock a file of the planter's choice: it is never followed, and the store
// is not written.
TEST_F(RegistryStoreTest, ALinkInTheLocksPlaceIsNotFollowed) {
    WithKey([](TRegistry& r) { r.WriteInteger("top", 1); });
    const std::string before = ReadFile(Xdg.SettingsFile());
    const std::string elsewhere = Xdg.Temp.File("elsewhere");
    // Removes the real lock file and plants a link to a path that does not exist.
    unlink((Xdg.SettingsFile() + ".lock").c_str());
    ASSERT_EQ(symlink(elsewhere.c_str(), (Xdg.SettingsFile() + ".lock").c_str()), 0);
    TRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(SettingsKey, false));
    // Taking the lock refuses the link, so the write fails.
    EXPECT_THROW(registry.WriteInteger("top", 2), ERegistryException);
    // The link was not followed: its target was neither created nor locked.
    EXPECT_FALSE(Exists(elsewhere));
    EXPECT_EQ(ReadFile(Xdg.SettingsFile()), before);
}

TEST_F(RegistryStoreTest, TwoCopiesWritingAtOnceLoseNothingAndNeverTearTheFile) {
    constexpr int Writes = 30;
    // Creates the key before forking, so both children open it without create.
    WithKey([](TRegistry&) {});
    std::vector<pid_t> children;
    for (char copy : {'a', 'b'}) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int status = 0;
            try {
                TRegistry registry(HKEY_CURRENT_USER);
                // Exit code 2 marks a failed open, separate from a write or read failure (1).
                if (!registry.OpenKey(SettingsKey, false)) {
                    _exit(2);
                }
                for (int i = 0; i < Writes; ++i) {
                    // The names a0 to a29 and b0 to b29 are all distinct, so any lost write shows
                    // up as a missing name.
                    registry.WriteInteger(std::string(1, copy) + std::to_string(i), i);
                    // A full parse after every write, while the other copy may be saving at the
                    // same moment.
                    TRegistry reader(HKEY_CURRENT_USER);
                    reader.OpenKey(SettingsKey, false);  // throws on a torn file
                }
            } catch (...) {
                status = 1;
            }
            // _exit keeps the child from running the rest of the test program.
            _exit(status);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    // All 60 values must be present, which requires each save to start from the file as it is at
    // that moment, not from the copy read at open.
    TRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(SettingsKey, false));
    for (char copy : {'a', 'b'}) {
        for (int i = 0; i < Writes; ++i) {
            std::string name = std::string(1, copy) + std::to_string(i);
            ASSERT_TRUE(registry.ValueExists(name)) << name << " was lost";
            EXPECT_EQ(registry.ReadInteger(name), i);
        }
    }
}

}  // namespace
