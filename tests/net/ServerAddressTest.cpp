/*
 * Checks how TServerAddress reads the server address a user types. Parse turns each accepted form
 * into host, port and TLS mode, and Key gives them back as one host:port text. IsAddress and
 * IsLoopbackHost classify a host string that is already split off. Every unusable form makes Parse
 * throw EInvalidServerAddress, whose Message quotes the input and names what is wrong.
 */
#include "net/ServerAddress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ServerAddressTest, EachUsableFormGivesItsHostPortAndTlsMode) {
    struct TCase {
        const char* Typed;
        const char* Host;
        int Port;
        TIdTlsMode Mode;
    };
    const TCase cases[] = {
        {"mail.example.com", "mail.example.com", 110, TIdTlsMode::ExplicitIfOffered},
        {"mail.example.com:110", "mail.example.com", 110, TIdTlsMode::ExplicitIfOffered},
        {"mail.example.com:2110", "mail.example.com", 2110, TIdTlsMode::ExplicitIfOffered},
        {"mail.example.com:995", "mail.example.com", 995, TIdTlsMode::Implicit},
        {"pop3s://mail.example.com", "mail.example.com", 995, TIdTlsMode::Implicit},
        {"pop3s://mail.example.com:1995", "mail.example.com", 1995, TIdTlsMode::Implicit},
        {"POP3S://mail.example.com/", "mail.example.com", 995, TIdTlsMode::Implicit},
        {"pop3://mail.example.com", "mail.example.com", 110, TIdTlsMode::None},
        {"pop3://mail.example.com:995", "mail.example.com", 995, TIdTlsMode::None},
        {"Pop3://10.0.0.1:1", "10.0.0.1", 1, TIdTlsMode::None},
        {"  192.0.2.7:65535 ", "192.0.2.7", 65535, TIdTlsMode::ExplicitIfOffered},
        {"localhost", "localhost", 110, TIdTlsMode::ExplicitIfOffered},
        {"[::1]", "::1", 110, TIdTlsMode::ExplicitIfOffered},
        {"::1", "::1", 110, TIdTlsMode::ExplicitIfOffered},
        {"[::1]:1110", "::1", 1110, TIdTlsMode::ExplicitIfOffered},
        {"[2001:db8::1]:995", "2001:db8::1", 995, TIdTlsMode::Implicit},
        {"pop3s://[2001:db8::1]:995", "2001:db8::1", 995, TIdTlsMode::Implicit},
        {"pop3s://[2001:DB8::1]/", "2001:DB8::1", 995, TIdTlsMode::Implicit},
        {"pop3://[::ffff:192.0.2.7]", "::ffff:192.0.2.7", 110, TIdTlsMode::None},
        {"2001:db8::1", "2001:db8::1", 110, TIdTlsMode::ExplicitIfOffered},
    };
    // Each expectation streams the typed text, so a failure names its case.
    for (const TCase& c : cases) {
        const TServerAddress address = TServerAddress::Parse(c.Typed);
        EXPECT_EQ(address.Host, c.Host) << c.Typed;
        EXPECT_EQ(address.Port, c.Port) << c.Typed;
        EXPECT_EQ(address.TlsMode, c.Mode) << c.Typed;
    }
    // Key joins host and port with a colon.
    EXPECT_EQ(TServerAddress::Parse("pop3s://mail.example.com").Key(), "mail.example.com:995");
    // The brackets come back in the key, so that its port stays apart.
    EXPECT_EQ(TServerAddress::Parse("pop3s://[2001:db8::1]").Key(), "[2001:db8::1]:995");
    // An IPv6 host typed without brackets still gets them in its key.
    EXPECT_EQ(TServerAddress::Parse("::1").Key(), "[::1]:110");
}

TEST(ServerAddressTest, AHostIsAnAddressOnlyAsTheSystemReadsOne) {
    struct TCase {
        const char* Host;
        bool Address;
        bool Loopback;
    };
    const TCase cases[] = {
        {"10.0.0.1", true, false},
        {"127.0.0.1", true, true},
        {"127.200.0.9", true, true},
        {"::1", true, true},
        {"2001:db8::1", true, false},
        {"::ffff:127.0.0.1", true, false},
        {"localhost", false, true},
        {"LocalHost", false, true},
        {"mail.example.com", false, false},
        // What the connection classes' own rule would take for 127.0.0.1 or
        // 10.0.0.1 is a name here, for the connect and the certificate alike.
        {"$7F.0.0.1", false, false},
        {"0x7F.0.0.1", false, false},
        {"010.000.000.001", false, false},
        {"1.2.3", false, false},
        {" 10.0.0.1", false, false},
        {"[::1]", false, false},
        {"", false, false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TServerAddress::IsAddress(c.Host), c.Address) << c.Host;
        EXPECT_EQ(TServerAddress::IsLoopbackHost(c.Host), c.Loopback) << c.Host;
    }
}

// Messages quote the trimmed input ("   " reports ""). A port is quoted exactly as typed, sign and
// leading space included, and 99999999999 is refused rather than wrapped. An unbracketed host with
// several colons that is not IPv6 is told to use brackets. The NUL case gives explicit lengths so
// the NUL stays in: 22 for the input, and 20 + 22 + 38 = 80 for the message.
TEST(ServerAddressTest, UnusableFormsAreRefusedNamingWhatIsWrong) {
    struct TCase {
        std::string Typed;
        std::string Message;
    };
    const TCase cases[] = {
        {"imap://mail.example.com",
         "The server address \"imap://mail.example.com\" begins with the unknown scheme \"imap\"; use pop3:// or "
         "pop3s://."},
        {"://mail.example.com",
         "The server address \"://mail.example.com\" begins with the unknown scheme \"\"; use pop3:// or pop3s://."},
        {"pop3s://", "The server address \"pop3s://\" names no server."},
        {"pop3://:110", "The server address \"pop3://:110\" names no server."},
        {"", "The server address \"\" names no server."},
        {"   ", "The server address \"\" names no server."},
        {"mail.example.com:",
         "The port \"\" in the server address \"mail.example.com:\" is not a number from 1 to "
         "65535."},
        {"mail.example.com:pop",
         "The port \"pop\" in the server address \"mail.example.com:pop\" is not a number "
         "from 1 to 65535."},
        {"mail.example.com:0",
         "The port \"0\" in the server address \"mail.example.com:0\" is not a number from 1 "
         "to 65535."},
        {"mail.example.com:65536",
         "The port \"65536\" in the server address \"mail.example.com:65536\" is not a "
         "number from 1 to 65535."},
        {"mail.example.com:-1",
         "The port \"-1\" in the server address \"mail.example.com:-1\" is not a number "
         "from 1 to 65535."},
        {"pop3s://mail.example.com:99999999999",
         "The port \"99999999999\" in the server address "
         "\"pop3s://mail.example.com:99999999999\" is not a number from 1 "
         "to 65535."},
        {"mail.example.com: 110",
         "The port \" 110\" in the server address \"mail.example.com: 110\" is not a number "
         "from 1 to 65535."},
        {"1::2::3",
         "The server address \"1::2::3\" is not an IPv6 address; write one in brackets, as "
         "[2001:db8::1]:995."},
        {"mail.example.com:110:1",
         "The server address \"mail.example.com:110:1\" is not an IPv6 address; write one in brackets, as "
         "[2001:db8::1]:995."},
        {"[::1", "The server address \"[::1\" opens a bracket that does not close around an IPv6 address."},
        {"[::1]110", "The server address \"[::1]110\" opens a bracket that does not close around an IPv6 address."},
        {"[mail.example.com]:110",
         "The server address \"[mail.example.com]:110\" holds \"mail.example.com\" in brackets, which is not an "
         "IPv6 address."},
        {"[10.0.0.1]",
         "The server address \"[10.0.0.1]\" holds \"10.0.0.1\" in brackets, which is not an IPv6 "
         "address."},
        {"[]:110", "The server address \"[]:110\" names no server."},
        {"[::1]:0", "The port \"0\" in the server address \"[::1]:0\" is not a number from 1 to 65535."},
        {"mail example.com", "The server address \"mail example.com\" holds characters no server name has."},
        {"pop3://mail.example.com/inbox",
         "The server address \"pop3://mail.example.com/inbox\" holds characters no server name has."},
        {"user@mail.example.com", "The server address \"user@mail.example.com\" holds characters no server name has."},
        {"mail]example.com", "The server address \"mail]example.com\" holds characters no server name has."},
        {std::string("mail.example.com\0.evil", 22),
         std::string("The server address \"mail.example.com\0.evil\" holds characters no server name has.", 80)},
        {"mail.example.com\r\nX", "The server address \"mail.example.com\r\nX\" holds characters no server name has."},
        {"pop3://mail\x7f.example.com",
         "The server address \"pop3://mail\x7f.example.com\" holds characters no server name has."},
    };
    // Parse must throw; returning at all is a failure. Only EInvalidServerAddress is caught, so
    // any other exception leaves the loop and fails the test.
    for (const TCase& c : cases) {
        try {
            TServerAddress::Parse(c.Typed);
            ADD_FAILURE() << "accepted: '" << c.Typed << "'";
        } catch (const EInvalidServerAddress& e) {
            EXPECT_EQ(e.Message, c.Message);
        }
    }
}

}  // namespace
