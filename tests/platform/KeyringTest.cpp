// The keyring against a real GNOME Keyring on a private session bus
// (scripts/with-keyring.sh): what is stored is found again for the same
// server and user only, replaced and removed; a service that does not answer
// is given up at the bound. Without a session bus (the KeyringWithoutBus
// cases, run in a process of their own, since the bus connection, once made,
// lasts for the process) every call fails at once.

#include "platform/keyring/Keyring.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/keyring/KeyringUnavailable.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempDir.h"

namespace {

using namespace std::chrono_literals;

// The message of the EKeyringUnavailable the call raises, or "no error".
template <typename TCall>
std::string FailureOf(TCall call) {
    try {
        call();
    } catch (const EKeyringUnavailable& error) {
        return error.what();
    }
    return "no error";
}

class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* pid = std::getenv("PURLOX_TEST_KEYRING_PID");
        ASSERT_NE(pid, nullptr) << "run under scripts/with-keyring.sh";
        DaemonPid = static_cast<pid_t>(std::atoi(pid));
    }

    void TearDown() override {
        if (DaemonPid > 0) {
            kill(DaemonPid, SIGCONT);
        }
        for (const auto& [server, user] : Stored) {
            try {
                Keyring.Clear(server, user);
            } catch (const EKeyringUnavailable&) {
            }
        }
    }

    void Store(const std::string& server, const std::string& user, const std::string& password) {
        Keyring.Store(server, user, password);
        Stored.emplace_back(server, user);
    }

    TKeyring Keyring;
    pid_t DaemonPid = 0;
    std::vector<std::pair<std::string, std::string>> Stored;
};

struct TItem {
    std::string Server, User, Password;
};

TEST_F(KeyringTest, EachPasswordIsFoundForItsOwnServerAndUserOnly) {
    const std::vector<TItem> items = {
        {"pop.example.com", "ann", "first"},
        {"pop.example.com", "bob", "second, same server"},
        {"pop3s://mail.example.org:995", "ann", "third, same user"},
        {"[2001:db8::1]:110", "\xc3\xa9milie", "p\xc3\xa4ss w\xc3\xb6rd \"\\ %s"},
        {"pop.example.com", "ann@example.com", std::string("nul\0inside", 10)},
        {"empty.example.com", "cid", ""},
    };
    for (const TItem& item : items) {
        Store(item.Server, item.User, item.Password);
    }
    for (const TItem& item : items) {
        SCOPED_TRACE(item.Server + " " + item.User);
        EXPECT_EQ(Keyring.Lookup(item.Server, item.User), std::optional<std::string>(item.Password));
    }
    EXPECT_EQ(Keyring.Lookup("pop.example.com", "nobody"), std::nullopt);
    EXPECT_EQ(Keyring.Lookup("pop.example.co", "ann"), std::nullopt) << "no partial match";
    EXPECT_EQ(Keyring.Lookup("", ""), std::nullopt);
}

TEST_F(KeyringTest, AStoreReplacesAndAClearRemovesOnlyItsOwnItem) {
    Store("pop.example.com", "ann", "old");
    Store("pop.example.com", "bob", "bob's");
    Store("pop.example.com", "ann", "new");
    EXPECT_EQ(Keyring.Lookup("pop.example.com", "ann"), std::optional<std::string>("new"));

    EXPECT_TRUE(Keyring.Clear("pop.example.com", "ann"));
    EXPECT_EQ(Keyring.Lookup("pop.example.com", "ann"), std::nullopt) << "no older copy left behind";
    EXPECT_FALSE(Keyring.Clear("pop.example.com", "ann"));
    EXPECT_EQ(Keyring.Lookup("pop.example.com", "bob"), std::optional<std::string>("bob's"));
}

// A stopped daemon keeps its name on the bus but never answers: every call
// must end at its bound with the reason, and the keyring works again after.
TEST_F(KeyringTest, AServiceThatDoesNotAnswerIsGivenUpAtTheBound) {
    Store("pop.example.com", "ann", "kept");
    ASSERT_EQ(kill(DaemonPid, SIGSTOP), 0);
    const TKeyring impatient(1s);
    const std::string expected = "The keyring did not answer within 1 second";
    EXPECT_EQ(FailureOf([&] { impatient.Lookup("pop.example.com", "ann"); }), expected);
    EXPECT_EQ(FailureOf([&] { impatient.Store("pop.example.com", "ann", "late"); }), expected);
    EXPECT_EQ(FailureOf([&] { impatient.Clear("pop.example.com", "ann"); }), expected);
    ASSERT_EQ(kill(DaemonPid, SIGCONT), 0);
    // The stopped daemon may still carry out what was sent to it (the store of
    // "late", the removal): the keyring answers again, whatever it holds now.
    EXPECT_NO_THROW(Keyring.Lookup("pop.example.com", "ann"));
}

TEST(KeyringWithoutBus, EveryCallFailsAtOnceWithTheReason) {
    TTempDir empty("purlox-keyring-test");
    struct TCase {
        const char* Name;
        std::optional<std::string> Address;
    };
    const TCase cases[] = {
        {"AddressOfNothing", "unix:path=" + empty.File("no-bus")},
        {"NoAddressAndNoDisplay", std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.Address);
        TScopedEnv runtime("XDG_RUNTIME_DIR", empty.Path().string());
        TScopedEnv display("DISPLAY", std::nullopt);
        const TKeyring keyring;
        for (const std::string& failure :
             {FailureOf([&] { keyring.Store("s", "u", "p"); }), FailureOf([&] { keyring.Lookup("s", "u"); }),
              FailureOf([&] { keyring.Clear("s", "u"); })}) {
            EXPECT_EQ(failure.rfind("No session bus, so no keyring: ", 0), 0u) << failure;
        }
    }
}

}  // namespace
