// The command lines of account, run and history, and --account on the others: what each gives, and each mistake
// with the message that names it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/UsageError.h"

namespace {

using TArgs = std::vector<std::string>;

// The options that `empty` takes are accepted by `account add` as well. NAME is the operand right
// after "add", and SERVER is the last operand. The two selection options come back from Describe
// joined by "and", in the order they were given.
TEST(CliAccountOptionsTest, AccountAddTakesTheOptionsOfEmpty) {
    const TCliOptions add = TCliOptions::Parse({"account", "add", "work", "-u", "me", "--password-stdin",
                                                "--older-than", "30", "--from", "news@", "--archive", "/kept",
                                                "--archive-format", "mbox", "--auth", "PLAIN", "--schedule",
                                                "daily 07:30", "pop3s://mail.example.com"});
    EXPECT_EQ(add.Command, TCliCommand::Account);
    EXPECT_EQ(add.AccountAction, "add");
    EXPECT_EQ(add.Account, "work");
    EXPECT_EQ(add.Server, "pop3s://mail.example.com");
    EXPECT_EQ(add.User, "me");
    EXPECT_TRUE(add.PasswordStdin);
    EXPECT_EQ(add.Selection.Describe(), "older than 30 days and From contains \"news@\"");
    EXPECT_EQ(add.Archive, "/kept");
    EXPECT_EQ(add.ArchiveFormat, "mbox");
    EXPECT_EQ(add.Auth, "PLAIN");
    EXPECT_EQ(add.Schedule, "daily 07:30");
    EXPECT_FALSE(add.EveryMessage);

    // In this second form "all" is the account name and "h" the server. --every-message is
    // accepted here because no selection option is given beside it.
    const TCliOptions every =
        TCliOptions::Parse({"account", "add", "all", "--every-message", "-u", "me", "--token-command", "oama x", "h"});
    EXPECT_TRUE(every.EveryMessage);
    EXPECT_EQ(every.TokenCommand, "oama x");
}

// --jobs takes either a separate value or one attached to -j, and a run without it uses one job.
// On count, list and empty, --account takes the place of the server operand, so Server stays
// empty.
TEST(CliAccountOptionsTest, RunHistoryAndAccountOnTheOtherCommands) {
    const TCliOptions all = TCliOptions::Parse({"run", "--jobs", "16", "--all", "--json"});
    EXPECT_EQ(all.Command, TCliCommand::Run);
    EXPECT_TRUE(all.All);
    EXPECT_EQ(all.Jobs, 16);
    EXPECT_TRUE(all.Json);
    const TCliOptions named = TCliOptions::Parse({"run", "a", "b", "-j4"});
    // Every operand after "run" is an account name, kept in the order given.
    EXPECT_EQ(named.AccountNames, (TArgs{"a", "b"}));
    EXPECT_EQ(named.Jobs, 4);
    EXPECT_EQ(TCliOptions::Parse({"run", "a"}).Jobs, 1);
    const TCliOptions history = TCliOptions::Parse({"history", "--account", "a", "--json"});
    EXPECT_EQ(history.Command, TCliCommand::History);
    EXPECT_EQ(history.Account, "a");
    // SCOPED_TRACE names the command in any failure from this loop, since all three commands share
    // one set of expectations.
    for (const char* command : {"count", "list", "empty"}) {
        SCOPED_TRACE(command);
        const TCliOptions options = TCliOptions::Parse({command, "--account", "work"});
        EXPECT_EQ(options.Account, "work");
        EXPECT_EQ(options.Server, "");
    }
    // `show` and `remove` take the name as their operand, and `list` takes none.
    EXPECT_EQ(TCliOptions::Parse({"account", "show", "work"}).Account, "work");
    EXPECT_EQ(TCliOptions::Parse({"account", "remove", "work"}).AccountAction, "remove");
    EXPECT_EQ(TCliOptions::Parse({"account", "list"}).AccountAction, "list");
}

// Each case pairs a command line with the exact text of the EUsageError that Parse must throw for
// it, so any change of wording shows up here.
TEST(CliAccountOptionsTest, MistakesAreNamed) {
    struct TCase {
        TArgs Args;
        const char* Message;
    };
    // The messages also pin the order of the checks. In {"account","add","a","h"} the "h" is read
    // as SERVER, so the failure is the missing --user, while {"account","add","a","-u","me"} has
    // no operand left for SERVER. The --jobs values 0 and 65 sit just outside the range 1 to 64,
    // one on each side.
    const TCase cases[] = {
        {{"account"}, "missing action: account add, list, show or remove"},
        {{"account", "rename", "a"}, "unknown action 'account rename' (add, list, show or remove)"},
        {{"account", "add"}, "missing NAME: account add NAME [OPTION]... SERVER"},
        {{"account", "add", "a", "-u", "me"}, "missing SERVER: account add NAME [OPTION]... SERVER"},
        {{"account", "add", "a", "h"}, "missing --user USER (one line, not empty)"},
        {{"account", "add", "a", "-u", "me", "h", "x"}, "extra operand 'x'"},
        {{"account", "add", "a", "-u", "me", "--every-message", "--older-than", "3", "h"},
         "--every-message and the selection options exclude each other"},
        {{"account", "add", "a", "-u", "me", "-y", "h"}, "--yes does not go with 'account add'"},
        {{"account", "add", "a", "-u", "me", "--stored", "h"}, "--stored does not go with 'account add'"},
        {{"account", "add", "a", "-u", "me", "--password-stdin", "--password-file", "f", "h"},
         "--password-file, --password-stdin and --password-command exclude each other"},
        {{"account", "show"}, "missing NAME: account show NAME, account remove NAME"},
        {{"account", "list", "--json"}, "--json does not go with 'account list'"},
        {{"run"}, "missing NAME: run --all, or run NAME..."},
        {{"run", "--all", "a"}, "--all and account names exclude each other"},
        {{"run", "a", "--jobs", "0"}, "--jobs: '0' is not a number from 1 to 64"},
        {{"run", "a", "--jobs", "65"}, "--jobs: '65' is not a number from 1 to 64"},
        {{"run", "a", "--older-than", "3"}, "the selection options do not go with 'run'"},
        {{"run", "a", "-y"}, "--yes does not go with 'run'"},
        {{"history", "x"}, "extra operand 'x'"},
        {{"history", "--all"}, "--all does not go with 'history'"},
        {{"empty", "--every-message", "h"}, "--every-message and --schedule go with 'account add' only"},
        {{"list", "--schedule", "6h", "h"}, "--every-message and --schedule go with 'account add' only"},
        {{"empty", "--all", "h"}, "--all and --jobs go with 'run' only"},
        {{"count", "--account", "a", "--stored"}, "--account and --stored exclude each other"},
        {{"count"}, "missing SERVER (or --stored for the server the window keeps)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Args));
        try {
            TCliOptions::Parse(c.Args);
            // A Parse that returns counts as a failure. An exception of any type other than
            // EUsageError is not caught here and fails the test too.
            ADD_FAILURE() << "accepted";
        } catch (const EUsageError& e) {
            EXPECT_EQ(std::string(e.what()), c.Message);
        }
    }
}

}  // namespace
