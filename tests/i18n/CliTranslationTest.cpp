// purlox-cli run as a program under LANGUAGE, LC_ALL, LC_MESSAGES and LANG: its help, a failure and the count's
// summary with each language's plural forms, and the English texts unchanged under C and English locales. The
// catalogues are the build's (PURLOX_LOCALEDIR), the locales the ones the build made (LOCPATH, see CMakeLists.txt).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/cli/CliProcess.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/FakePop3Server.h"
#include "tests/fixtures/Loopback.h"
#include "tests/fixtures/ScopedEnv.h"

using namespace std::chrono_literals;

namespace {

using TMode = TCliProcess::TMode;
// The value of each locale variable for a run; a variable not named is unset.
using TEnvironment = std::map<std::string, std::string>;

struct TRun {
    int Status = -1;
    std::string Stdout;
    std::string Stderr;
};

TRun RunCli(const std::vector<std::string>& args, const TEnvironment& environment, const std::string& input = "") {
    std::vector<std::unique_ptr<TScopedEnv>> scoped;
    scoped.push_back(std::make_unique<TScopedEnv>("PURLOX_LOCALEDIR", PURLOX_BUILD_LOCALEDIR));
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const auto value = environment.find(name);
        scoped.push_back(std::make_unique<TScopedEnv>(
            name, value == environment.end() ? std::nullopt : std::optional<std::string>(value->second)));
    }
    TCliProcess cli(args, TMode::Pipes);
    cli.Type(input);
    cli.CloseInput();
    const std::optional<int> status = cli.Wait(30s);
    TRun run;
    if (status && WIFEXITED(*status)) {
        run.Status = WEXITSTATUS(*status);
    }
    run.Stdout = cli.Stdout();
    run.Stderr = cli.Stderr();
    return run;
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

const TEnvironment German{{"LANGUAGE", "de"}, {"LANG", "C.UTF-8"}};
const TEnvironment French{{"LANGUAGE", "fr"}, {"LANG", "C.UTF-8"}};
const TEnvironment CLocale{{"LANG", "C"}};

TEST(CliTranslationTest, HelpIsInTheUsersLanguageAndEnglishUnderCAndEnglishLocales) {
    const TRun english = RunCli({"--help"}, CLocale);
    ASSERT_EQ(english.Status, 0) << english.Stderr;
    ASSERT_TRUE(StartsWith(english.Stdout, "Usage: purlox-cli empty [OPTION]... [SELECTION]... SERVER\n"));
    EXPECT_NE(english.Stdout.find("\nOptions:\n  -u, --user=USER            log in as USER\n"), std::string::npos);

    struct TCase {
        const char* Name;
        TEnvironment Environment;
        std::vector<std::string> Expected;  // the help holds each
    };
    const TCase cases[] = {
        {"de", German, {"Aufruf: purlox-cli empty [OPTION]", "\nOptionen:\n", "\nRückgabewert (sysexits.h):\n"}},
        {"fr", French, {"Usage\u00A0: purlox-cli empty [OPTION]", "\nOptions\u00A0:\n", "boîte aux lettres POP3"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = RunCli({"--help"}, c.Environment);
        EXPECT_EQ(run.Status, 0) << run.Stderr;
        for (const std::string& text : c.Expected) {
            EXPECT_NE(run.Stdout.find(text), std::string::npos) << text << "\n" << run.Stdout;
        }
        // Every option of the English help is named in the translation too.
        for (const char* option : {"--password-command=CMD", "--trust-fingerprint=SHA256", "--archive-format=FORMAT",
                                   "--keep-newest=N", "--jobs=N", "--every-message", "EX_CONFIG"}) {
            EXPECT_NE(run.Stdout.find(option), std::string::npos) << option;
        }
    }
}

// gettext's order: LANGUAGE (a list, the first language with a catalogue), then LC_ALL, LC_MESSAGES, LANG; under
// the C locale the English texts whatever LANGUAGE says, so that a script's LC_ALL=C always reads the same words.
TEST(CliTranslationTest, TheLanguageFollowsTheEnvironmentInGettextsOrder) {
    const std::string english = "purlox-cli: unrecognized option '--bogus'\n";
    const std::string german = "purlox-cli: unbekannte Option „--bogus“\n";
    const std::string french = "purlox-cli: option non reconnue «\u00A0--bogus\u00A0»\n";
    struct TCase {
        const char* Name;
        TEnvironment Environment;
        const std::string& Expected;
    };
    const TCase cases[] = {
        {"no locale at all", {}, english},
        {"LANGUAGE without a locale", {{"LANGUAGE", "de"}}, english},
        {"LANGUAGE under LANG=C", {{"LANGUAGE", "de"}, {"LANG", "C"}}, english},
        {"LANGUAGE under LC_ALL=C", {{"LANGUAGE", "de"}, {"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, english},
        {"LANGUAGE under C.UTF-8", {{"LANGUAGE", "de"}, {"LANG", "C.UTF-8"}}, german},
        {"LANGUAGE under an English locale", {{"LANGUAGE", "de"}, {"LANG", "en_US.UTF-8"}}, german},
        {"an English locale", {{"LANG", "en_US.UTF-8"}}, english},
        {"LANG", {{"LANG", "de_DE.UTF-8"}}, german},
        {"LC_MESSAGES before LANG", {{"LC_MESSAGES", "fr_FR.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, french},
        {"LC_ALL before LC_MESSAGES", {{"LC_ALL", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, german},
        {"LANGUAGE before LC_ALL", {{"LANGUAGE", "fr"}, {"LC_ALL", "de_DE.UTF-8"}}, french},
        {"the first language of LANGUAGE with a catalogue", {{"LANGUAGE", "it:fr:de"}, {"LANG", "C.UTF-8"}}, french},
        {"a language without a catalogue", {{"LANGUAGE", "it"}, {"LANG", "C.UTF-8"}}, english},
        {"a locale the system does not have", {{"LANG", "xx_YY.UTF-8"}}, english},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = RunCli({"count", "--bogus"}, c.Environment);
        EXPECT_EQ(run.Status, 64);
        EXPECT_TRUE(StartsWith(run.Stderr, c.Expected)) << run.Stderr;
    }
}

TEST(CliTranslationTest, AMissingCatalogueFolderGivesTheEnglishTexts) {
    TScopedEnv nowhere("PURLOX_LOCALEDIR", "/nonexistent/purlox-locale");
    std::vector<std::string> args{"count", "--bogus"};
    TCliProcess cli(args, TMode::Pipes);
    cli.CloseInput();
    const std::optional<int> status = cli.Wait(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(WEXITSTATUS(*status), 64);
    EXPECT_TRUE(StartsWith(cli.Stderr(), "purlox-cli: unrecognized option '--bogus'\n")) << cli.Stderr();
}

// A failure before anything is sent: the password file cannot be read (the system's reason follows, in the
// system's words).
TEST(CliTranslationTest, AFailureIsSaidInTheUsersLanguage) {
    const std::vector<std::string> args{
        "count", "-u", "ann", "--password-file", "/nonexistent/pw", "pop3://127.0.0.1:1"};
    struct TCase {
        const char* Name;
        TEnvironment Environment;
        const char* Expected;
    };
    const TCase cases[] = {
        {"C", CLocale, "purlox-cli: Cannot read the password file /nonexistent/pw: "},
        {"de", German, "purlox-cli: Die Passwortdatei /nonexistent/pw ist nicht lesbar: "},
        {"fr", French, "purlox-cli: Impossible de lire le fichier de mot de passe /nonexistent/pw\u00A0: "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = RunCli(args, c.Environment);
        EXPECT_EQ(run.Status, 66);
        EXPECT_TRUE(StartsWith(run.Stderr, c.Expected)) << run.Stderr;
    }
}

// A connection refused on loopback: the explanation and the protocol classes' own socket error, both in the
// user's language; the error's number stays as it is.
TEST(CliTranslationTest, ARefusedConnectionIsSaidInTheUsersLanguage) {
    const std::string port = std::to_string(UnusedLoopbackPort());
    struct TCase {
        const char* Name;
        TEnvironment Environment;
        std::string Expected;
    };
    const TCase cases[] = {
        {"C", CLocale,
         "purlox-cli: could not connect to 127.0.0.1 (port " + port +
             "): the connection was refused\n"
             "purlox-cli: Socket Error # 10061 Connection refused.\n"},
        {"de", German,
         "purlox-cli: keine Verbindung zu 127.0.0.1 (Port " + port +
             "): die Verbindung wurde abgelehnt\n"
             "purlox-cli: Socket-Fehler Nr. 10061 Verbindung abgelehnt.\n"},
        {"fr", French,
         "purlox-cli: connexion impossible \u00E0 127.0.0.1 (port " + port +
             ")\u00A0: la connexion a \u00E9t\u00E9 refus\u00E9e\n"
             "purlox-cli: Erreur de socket n\u00B0\u00A010061 Connexion refus\u00E9e.\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run =
            RunCli({"count", "--password-stdin", "-u", "ann", "pop3://127.0.0.1:" + port}, c.Environment, "secret\n");
        EXPECT_EQ(run.Status, 69);
        EXPECT_EQ(run.Stdout, "");
        EXPECT_EQ(run.Stderr, c.Expected);
    }
}

// The whole emptying's summary for 0, 1, 2 and 1234 messages from a fake server: the plural form follows the
// count read (French takes the singular for 0), and the user and server keep their place in each language.
TEST(CliTranslationTest, TheEmptyingsSummaryTakesEachLanguagesPluralForm) {
    struct TCase {
        const char* Language;
        TEnvironment Environment;
        int Messages;
        const char* Pattern;  // {N} the count, {A} the server's address
    };
    const TCase cases[] = {
        {"C", CLocale, 0, "Removed 0 of 0 messages from ann at {A}."},
        {"C", CLocale, 1, "Removed 1 of 1 message from ann at {A}."},
        {"C", CLocale, 2, "Removed 2 of 2 messages from ann at {A}."},
        {"C", CLocale, 1234, "Removed 1234 of 1234 messages from ann at {A}."},
        {"de", German, 0, "0 von 0 Nachrichten entfernt (ann bei {A})."},
        {"de", German, 1, "1 von 1 Nachricht entfernt (ann bei {A})."},
        {"de", German, 2, "2 von 2 Nachrichten entfernt (ann bei {A})."},
        {"de", German, 1234, "1234 von 1234 Nachrichten entfernt (ann bei {A})."},
        {"fr", French, 0, "0 sur 0 message supprim\u00E9 pour ann sur {A}."},
        {"fr", French, 1, "1 sur 1 message supprim\u00E9 pour ann sur {A}."},
        {"fr", French, 2, "2 sur 2 messages supprim\u00E9s pour ann sur {A}."},
        {"fr", French, 1234, "1234 sur 1234 messages supprim\u00E9s pour ann sur {A}."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Language) + " " + std::to_string(c.Messages));
        TFakePop3Server server;
        const std::string address = "pop3://127.0.0.1:" + std::to_string(server.Port());
        // An empty mailbox goes straight to "Quit"; otherwise CAPA (refused: one deletion at a time) comes first.
        std::vector<TFakeStep> rest;
        if (c.Messages > 0) {
            rest.push_back(TFakeStep::Reply("-ERR no CAPA"));
        }
        rest.insert(rest.end(), static_cast<size_t>(c.Messages), TFakeStep::Reply("+OK"));
        rest.push_back(TFakeStep::Reply("+OK bye"));
        server.Script(LoggedInSteps("+OK " + std::to_string(c.Messages) + " " + std::to_string(c.Messages * 77), rest));
        const TRun run = RunCli({"empty", "-y", "--password-stdin", "-u", "ann", address}, c.Environment, "secret\n");
        EXPECT_EQ(run.Status, 0) << run.Stderr;
        std::string expected = c.Pattern;
        expected.replace(expected.find("{A}"), 3, address);
        EXPECT_EQ(run.Stdout, expected + "\n");
    }
}

// An emptying by a rule against Dovecot: "Removed N of M messages (size) rule from user at server; K kept." with
// the plural form of M in each language. The size between the brackets is the size formatter's, not checked here;
// the counts are grouped as GroupedNumber groups them today.
TEST(CliTranslationTest, TheSummaryOfAnEmptyingByARuleTakesEachLanguagesPluralForm) {
    struct TCase {
        const char* Language;
        TEnvironment Environment;
        int Dropped;  // messages the rule chooses; one more is kept when Kept
        bool Kept;
        const char* Before;  // the summary up to the size's bracket
        const char* After;   // from the size's bracket on; {A} the server, {K} the count kept
    };
    const TCase cases[] = {
        {"C", CLocale, 1, false, "Removed 1 of 1 message (", ") Subject contains \"drop\" from purlox at {A}; 0 kept."},
        {"C", CLocale, 1, true, "Removed 1 of 2 messages (", ") Subject contains \"drop\" from purlox at {A}; 1 kept."},
        {"C", CLocale, 1233, true, "Removed 1,233 of 1,234 messages (",
         ") Subject contains \"drop\" from purlox at {A}; 1 kept."},
        {"de", German, 1, false, "1 von 1 Nachricht (",
         ") Betreff enth\u00E4lt \"drop\" entfernt (purlox bei {A}); 0 behalten."},
        {"de", German, 1, true, "1 von 2 Nachrichten (",
         ") Betreff enth\u00E4lt \"drop\" entfernt (purlox bei {A}); 1 behalten."},
        {"de", German, 1233, true, "1,233 von 1,234 Nachrichten (",
         ") Betreff enth\u00E4lt \"drop\" entfernt (purlox bei {A}); 1 behalten."},
        {"fr", French, 1, false, "1 sur 1 message (",
         ") Objet contient \"drop\" supprim\u00E9 pour purlox sur {A}\u202F; 0 conserv\u00E9(s)."},
        {"fr", French, 1, true, "1 sur 2 messages (",
         ") Objet contient \"drop\" supprim\u00E9s pour purlox sur {A}\u202F; 1 conserv\u00E9(s)."},
        {"fr", French, 1233, true, "1,233 sur 1,234 messages (",
         ") Objet contient \"drop\" supprim\u00E9s pour purlox sur {A}\u202F; 1 conserv\u00E9(s)."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Language) + " " + std::to_string(c.Dropped) + (c.Kept ? " and one kept" : ""));
        TDovecotServer& server = TDovecotServer::Shared();
        for (int i = 0; i < c.Dropped; ++i) {
            server.Deliver("From: a@example.org\r\nSubject: drop " + std::to_string(i) + "\r\n\r\nbody\r\n");
        }
        if (c.Kept) {
            server.Deliver("From: a@example.org\r\nSubject: keep\r\n\r\nbody\r\n");
        }
        const std::string address = "pop3://127.0.0.1:" + std::to_string(server.Port());
        const TRun run = RunCli({"empty", "-y", "--password-stdin", "-u", server.User(), "--subject", "drop", address},
                                c.Environment, server.Password() + "\n");
        EXPECT_EQ(run.Status, 0) << run.Stderr;
        std::string after = c.After;
        after.replace(after.find("{A}"), 3, address);
        EXPECT_TRUE(StartsWith(run.Stdout, c.Before)) << run.Stdout;
        const size_t bracket = run.Stdout.find(") ");
        ASSERT_NE(bracket, std::string::npos) << run.Stdout;
        EXPECT_EQ(run.Stdout.substr(bracket), after + "\n");
    }
}

// The count's summary for 0, 1, 2 and 1234 messages from a fake server: German "Nachricht" for one only, French
// "message" for zero and one, English "message" for one only, as before.
TEST(CliTranslationTest, TheCountsSummaryTakesEachLanguagesPluralForm) {
    struct TCase {
        const char* Language;
        TEnvironment Environment;
        int64_t Messages;
        const char* Expected;  // up to the user, which follows
    };
    const TCase cases[] = {
        {"C", CLocale, 0, "0 messages (0 bytes) for "},
        {"C", CLocale, 1, "1 message (77 bytes) for "},
        {"C", CLocale, 2, "2 messages (154 bytes) for "},
        {"C", CLocale, 1234, "1234 messages (95018 bytes) for "},
        {"de", German, 0, "0 Nachrichten (0 Bytes) für "},
        {"de", German, 1, "1 Nachricht (77 Bytes) für "},
        {"de", German, 2, "2 Nachrichten (154 Bytes) für "},
        {"de", German, 1234, "1234 Nachrichten (95018 Bytes) für "},
        {"fr", French, 0, "0 message (0 octets) pour "},
        {"fr", French, 1, "1 message (77 octets) pour "},
        {"fr", French, 2, "2 messages (154 octets) pour "},
        {"fr", French, 1234, "1234 messages (95018 octets) pour "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Language) + " " + std::to_string(c.Messages));
        TFakePop3Server server;
        const std::string address = "pop3://127.0.0.1:" + std::to_string(server.Port());
        server.Script({TFakeStep::SendLine("+OK ready"), TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK"),
                       TFakeStep::Reply("+OK " + std::to_string(c.Messages) + " " + std::to_string(c.Messages * 77)),
                       TFakeStep::Reply("+OK bye")});
        const TRun run = RunCli({"count", "--password-stdin", "-u", "ann", address}, c.Environment, "secret\n");
        EXPECT_EQ(run.Status, 0) << run.Stderr;
        const std::string at = c.Language == std::string("de")   ? " bei "
                               : c.Language == std::string("fr") ? " sur "
                                                                 : " at ";
        EXPECT_EQ(run.Stdout, c.Expected + std::string("ann") + at + address + ".\n");
    }
}

// What purlox-cli writes for programs (the listing's JSON, by message and by group) is the same bytes under every
// locale; what it writes for people (the groups' table) writes its numbers as the locale does. Messages from a fake
// server (two of 1,234,567 octets, or a thousand), read under C and under German and French locales.
TEST(CliTranslationTest, JsonIsTheSameUnderEveryLocaleAndTheTableFollowsIt) {
    const auto listed = [](const std::vector<std::string>& options, const TEnvironment& environment,
                           int messages = 2, int64_t octets = 1234567) {
        TFakePop3Server server;
        const std::string address = "pop3://127.0.0.1:" + std::to_string(server.Port());
        const std::string top = "+OK\r\nFrom: ann@x.test\r\nDate: Fri, 18 Dec 2026 10:00:00 +0000\r\n\r\n.";
        std::string uids = "+OK\r\n";
        std::string sizes = "+OK\r\n";
        for (int i = 1; i <= messages; ++i) {
            uids += std::to_string(i) + " uid-" + std::to_string(i) + "\r\n";
            sizes += std::to_string(i) + " " + std::to_string(octets) + "\r\n";
        }
        std::vector<TFakeStep> steps{TFakeStep::Reply("+OK\r\nUSER\r\nTOP\r\nUIDL\r\n."),
                                     TFakeStep::Reply(uids + "."), TFakeStep::Reply(sizes + ".")};
        steps.insert(steps.end(), static_cast<size_t>(messages), TFakeStep::Reply(top));
        steps.push_back(TFakeStep::Reply("+OK bye"));
        server.Script(LoggedInSteps(
            "+OK " + std::to_string(messages) + " " + std::to_string(messages * octets), steps));
        std::vector<std::string> args{"list", "--password-stdin", "-u", "ann"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(address);
        const TRun run = RunCli(args, environment, "secret\n");
        EXPECT_EQ(run.Status, 0) << run.Stderr;
        return run.Stdout;
    };
    const TEnvironment german{{"LC_ALL", "de_DE.UTF-8"}};
    const TEnvironment french{{"LC_ALL", "fr_FR.UTF-8"}};
    struct TJsonCase {
        std::vector<std::string> Options;
        const char* Octets;  // a message's size or the group's, as JSON writes it
    };
    const TJsonCase cases[] = {{{"--json"}, "1234567"}, {{"--json", "--by", "domain"}, "2469134"}};
    for (const TJsonCase& c : cases) {
        SCOPED_TRACE(c.Options.back());
        const std::string inC = listed(c.Options, CLocale);
        EXPECT_NE(inC.find(c.Octets), std::string::npos) << inC;
        EXPECT_EQ(listed(c.Options, german), inC);
        EXPECT_EQ(listed(c.Options, french), inC);
    }
    const std::vector<std::string> table{"--by", "domain"};
    EXPECT_NE(listed(table, CLocale).find("    2.4 MB  100.0 %"), std::string::npos);
    EXPECT_NE(listed(table, german).find("    2,4 MB  100,0 %"), std::string::npos);
    EXPECT_NE(listed(table, french).find("    2,4 Mo  100,0 %"), std::string::npos);
    // The count's column keeps its width with French's three-octet separator.
    EXPECT_NE(listed(table, french, 1000, 100).find(" 100,0 %     1\u202F000  2026-12-18"), std::string::npos);
}

}  // namespace
