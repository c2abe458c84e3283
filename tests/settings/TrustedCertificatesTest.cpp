// The trusted certificates kept in the settings store, each test in a settings folder of its own.

#include "settings/TrustedCertificates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/registry/Registry.h"
#include "tests/fixtures/RegistryTestSupport.h"

using namespace registry_test;

namespace {

// Tests the settings-store functions that keep three things per server key: a trusted certificate
// fingerprint, whether the server has done TLS, and the user's plain-text answer. Each test first
// creates a TIsolatedXdg, so every read and write lands in a settings file of its own. The keys
// are whole "host:port" strings, with IPv6 addresses in brackets, and the tests check that the
// three stores stay apart by host and port. They also check where the values land in the settings
// file, and that a damaged file fails safe: reads trust nothing and report TLS, while writes throw
// ERegistryException.
const std::string Fingerprint =
    "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:"
    "01:23:45:67:89";
// This second value differs from Fingerprint, so a later read shows whether the second write
// replaced the first.
const std::string OtherFingerprint =
    "01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:"
    "23:45:67:89:AB:CD:EF";

TEST(TrustedCertificatesTest, AFingerprintIsKeptPerServerAndPortAndReplacedByANewerOne) {
    // This object must outlive every call below, since they all reach the settings file through
    // it.
    TIsolatedXdg xdg;
    EXPECT_EQ(TrustedFingerprint("mail.example.com:995"), "") << "nothing is trusted at first";
    TrustCertificate("mail.example.com:995", Fingerprint);
    EXPECT_EQ(TrustedFingerprint("mail.example.com:995"), Fingerprint);
    // The whole "host:port" string is the key, so port 110 finds nothing stored under port 995.
    EXPECT_EQ(TrustedFingerprint("mail.example.com:110"), "") << "another port is another server";
    EXPECT_EQ(TrustedFingerprint("other.example.com:995"), "");
    // A second trust for the same key overwrites the first value.
    TrustCertificate("mail.example.com:995", OtherFingerprint);
    EXPECT_EQ(TrustedFingerprint("mail.example.com:995"), OtherFingerprint);

    // In the program's settings key, beside the window's values, which stay untouched.
    TRegistry registry;
    // The value name is the server key and its data is the fingerprint.
    ASSERT_TRUE(registry.OpenKey("\\Software\\Quorvel\\Vexmar\\Setup\\TrustedCertificates", false));
    EXPECT_EQ(registry.ReadString("mail.example.com:995"), OtherFingerprint);
    // The file is read back as text to confirm that the section header appears in it.
    const std::string file = ReadFile(xdg.SettingsFile());
    EXPECT_NE(file.find("[HKEY_CURRENT_USER\\Software\\Quorvel\\Vexmar\\Setup\\TrustedCertificates]"),
              std::string::npos)
        << file;
}

TEST(TrustedCertificatesTest, IPv6ServersAreKeptUnderTheirBracketedKeysApartFromEachOther) {
    TIsolatedXdg xdg;
    // The keys TServerAddress::Key makes: the brackets keep the port apart from the address.
    const char* const keys[] = {"[2001:db8::1]:995", "[2001:db8::1]:110", "[::1]:995", "[2001:db8::1:995]:110"};
    for (const char* key : keys) {
        EXPECT_EQ(TrustedFingerprint(key), "") << key;
        EXPECT_FALSE(ServerDoesTls(key)) << key;
    }
    TrustCertificate("[2001:db8::1]:995", Fingerprint);
    RecordServerDoesTls("[2001:db8::1]:995");
    // A plain-text answer for a different server checks that none of the three stores leaks into
    // another key.
    RememberPlaintextChoice("[::1]:995", false);
    for (const char* key : keys) {
        const bool first = std::string(key) == "[2001:db8::1]:995";
        EXPECT_EQ(TrustedFingerprint(key), first ? Fingerprint : "") << key;
        EXPECT_EQ(ServerDoesTls(key), first) << key;
        // nullopt means the user was never asked, which is kept apart from a remembered false.
        EXPECT_EQ(PlaintextChoiceFor(key), std::string(key) == "[::1]:995" ? std::optional<bool>(false) : std::nullopt)
            << key;
    }
}

TEST(TrustedCertificatesTest, ADamagedStoreTrustsNothingAndRefusesToStore) {
    TIsolatedXdg xdg;
    std::filesystem::create_directories(xdg.SettingsFolder());
    WriteFile(xdg.SettingsFile(), "this is not a registry file\n");
    // An unreadable store reads as empty, so no certificate counts as trusted.
    EXPECT_EQ(TrustedFingerprint("mail.example.com:995"), "");
    EXPECT_THROW(TrustCertificate("mail.example.com:995", Fingerprint), ERegistryException);
}

TEST(TrustedCertificatesTest, ServersThatDidTlsAndPlainTextAnswersAreKeptPerServerAndPort) {
    TIsolatedXdg xdg;
    EXPECT_FALSE(ServerDoesTls("mail.example.com:110"));
    RecordServerDoesTls("mail.example.com:110");
    // Recording the same server twice leaves it recorded, with no error.
    RecordServerDoesTls("mail.example.com:110");
    EXPECT_TRUE(ServerDoesTls("mail.example.com:110"));
    EXPECT_FALSE(ServerDoesTls("mail.example.com:2110")) << "another port is another server";

    EXPECT_EQ(PlaintextChoiceFor("old.example.com:110"), std::nullopt) << "not asked yet";
    RememberPlaintextChoice("old.example.com:110", true);
    RememberPlaintextChoice("other.example.com:110", false);
    EXPECT_EQ(PlaintextChoiceFor("old.example.com:110"), std::optional<bool>(true));
    EXPECT_EQ(PlaintextChoiceFor("other.example.com:110"), std::optional<bool>(false));

    // Beside the trusted certificates, in the program's settings key.
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\Quorvel\\Vexmar\\Setup\\TlsServers", false));
    // Only the presence of the value is checked here, not its data.
    EXPECT_TRUE(registry.ValueExists("mail.example.com:110"));
}

TEST(TrustedCertificatesTest, ADamagedStoreCountsEveryServerAsOneThatDidTlsAndAsksAgain) {
    TIsolatedXdg xdg;
    std::filesystem::create_directories(xdg.SettingsFolder());
    WriteFile(xdg.SettingsFile(), "this is not a registry file\n");
    // Failing towards true makes the caller insist on TLS rather than fall back to plain text.
    EXPECT_TRUE(ServerDoesTls("mail.example.com:110")) << "no password may go out in plain text on a guess";
    EXPECT_EQ(PlaintextChoiceFor("mail.example.com:110"), std::nullopt);
    // Writes to the damaged store throw instead of overwriting the file.
    EXPECT_THROW(RecordServerDoesTls("mail.example.com:110"), ERegistryException);
}

}  // namespace
