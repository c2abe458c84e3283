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
    };
    for (const TCase& c : cases) {
        const TServerAddress address = TServerAddress::Parse(c.Typed);
        EXPECT_EQ(address.Host, c.Host) << c.Typed;
        EXPECT_EQ(address.Port, c.Port) << c.Typed;
        EXPECT_EQ(address.TlsMode, c.Mode) << c.Typed;
    }
    EXPECT_EQ(TServerAddress::Parse("pop3s://mail.example.com").Key(), "mail.example.com:995");
}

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
        {"::1", "The server address \"::1\" is an IPv6 address; only IPv4 addresses and names can be used."},
        {"[::1]:110",
         "The server address \"[::1]:110\" is an IPv6 address; only IPv4 addresses and names can be used."},
        {"mail example.com", "The server address \"mail example.com\" holds characters no server name has."},
        {"pop3://mail.example.com/inbox",
         "The server address \"pop3://mail.example.com/inbox\" holds characters no server name has."},
        {"user@mail.example.com", "The server address \"user@mail.example.com\" holds characters no server name has."},
        {std::string("mail.example.com\0.evil", 22),
         std::string("The server address \"mail.example.com\0.evil\" holds characters no server name has.", 80)},
        {"mail.example.com\r\nX", "The server address \"mail.example.com\r\nX\" holds characters no server name has."},
        {"pop3://mail\x7f.example.com",
         "The server address \"pop3://mail\x7f.example.com\" holds characters no server name has."},
    };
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
