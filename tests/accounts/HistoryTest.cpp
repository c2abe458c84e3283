// The history of runs: the line each run adds, read back newest first and by
// account, the bound on its size, and lines that cannot be read.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "accounts/History.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempDir.h"

namespace {

// Builds a run whose fields are fixed except the account, the time and the outcome. The time is a
// base second count plus secondsAfter, so records appended with rising offsets are in time order.
// A success gets 312 removed and an empty failure; any other outcome gets 0 removed and the login
// message.
TRunRecord Record(const std::string& account, int64_t secondsAfter, TRunRecord::TOutcome outcome) {
    TRunRecord record;
    record.When = std::chrono::sys_seconds(std::chrono::seconds(1797465600 + secondsAfter));
    record.Account = account;
    record.Rule = "older than 30 days";
    record.Total = 1516;
    record.Chosen = 312;
    record.Removed = outcome == TRunRecord::TOutcome::Succeeded ? 312 : 0;
    record.Kept = 1204;
    record.Bytes = 42991616;
    record.Copies = 12;
    record.Outcome = outcome;
    record.Failure = outcome == TRunRecord::TOutcome::Succeeded ? "" : "The login was refused.";
    record.User = "you@example.com";
    record.Scheduled = true;
    return record;
}

// Joins the account names, each followed by one space, so three records give "Work home work "
// with a trailing space and an empty list gives "".
std::string Accounts(const std::vector<TRunRecord>& records) {
    std::string names;
    for (const TRunRecord& record : records) {
        names += record.Account + " ";
    }
    return names;
}

// Each test points XDG_STATE_HOME at its own new temporary folder, so a THistory built without a
// path lands there and no test sees another's lines.
class HistoryTest : public ::testing::Test {
protected:
    TTempDir Temp{"purlox-history-test"};
    TScopedEnv State{"XDG_STATE_HOME", Temp.File("state")};
};

TEST_F(HistoryTest, EachRunIsOneLineInAFixedOrder) {
    // The expected text pins the key order, the ISO time at the base second count and the
    // lowercase outcome name.
    EXPECT_EQ(THistory::LineOf(Record("work", 0, TRunRecord::TOutcome::Failed)),
              R"({"when":"2026-12-17T00:00:00Z","account":"work","rule":"older than 30 days","total":1516,)"
              R"("chosen":312,"removed":0,"kept":1204,"bytes":42991616,"copies":12,"outcome":"failed",)"
              R"("failure":"The login was refused.","user":"you@example.com","scheduled":true})");
    const std::string success = THistory::LineOf(Record("work", 0, TRunRecord::TOutcome::Succeeded));
    // An empty failure on a success is written as JSON null, not as "".
    EXPECT_NE(success.find(R"("outcome":"succeeded","failure":null,)"), std::string::npos) << success;
    for (auto outcome : {TRunRecord::TOutcome::Succeeded, TRunRecord::TOutcome::Cancelled,
                         TRunRecord::TOutcome::Failed, TRunRecord::TOutcome::Refused}) {
        // The account holds a quote, a backslash and a control byte, so the round trip through
        // LineOf and RecordOf checks escaping, once for each of the four outcomes.
        const TRunRecord record = Record("a\"b\\c\x01", 5, outcome);
        EXPECT_EQ(THistory::RecordOf(THistory::LineOf(record)), record);
    }
}

TEST_F(HistoryTest, ReadsNewestFirstAndByAccount) {
    const THistory history;
    EXPECT_EQ(history.Path(), Temp.File("state") + "/purlox/history.jsonl");
    // Before the first Append there is no file, and Read gives an empty list.
    EXPECT_TRUE(history.Read().empty());
    history.Append(Record("work", 0, TRunRecord::TOutcome::Succeeded));
    history.Append(Record("home", 60, TRunRecord::TOutcome::Failed));
    history.Append(Record("Work", 120, TRunRecord::TOutcome::Cancelled));
    // Newest first: work, home and Work were appended at offsets 0, 60 and 120, so they read back
    // as Work, home, work.
    EXPECT_EQ(Accounts(history.Read()), "Work home work ");
    // The account filter ignores case: "WORK" matches both "Work" and "work" but not "home".
    EXPECT_EQ(Accounts(history.Read("WORK")), "Work work ");
    // The count limit applies after ordering, so 2 keeps the two newest runs.
    EXPECT_EQ(Accounts(history.Read(std::nullopt, 2)), "Work home ");
    EXPECT_EQ(history.Read("home").front(), Record("home", 60, TRunRecord::TOutcome::Failed));
}

TEST_F(HistoryTest, UnreadableLinesAreSkipped) {
    const THistory history(Temp.File("h.jsonl"));
    history.Append(Record("a", 0, TRunRecord::TOutcome::Succeeded));
    {
        std::ofstream out(history.Path(), std::ios::app | std::ios::binary);
        // Each piece is unreadable in its own way: not JSON, no time, a time that is not a
        // timestamp, a blank line, an array, and a last line cut off without its newline.
        out << "not json\n{\"account\":\"x\"}\n{\"when\":\"yesterday\",\"account\":\"y\"}\n\n[1,2]\n{\"when\":";
    }
    history.Append(Record("b", 10, TRunRecord::TOutcome::Succeeded));
    // The torn last line swallowed the start of b's: only the whole lines count.
    EXPECT_EQ(Accounts(history.Read()), "a ");
}

TEST_F(HistoryTest, FileIsRotatedPastItsBound) {
    const THistory history(Temp.File("h.jsonl"));
    // The line size includes the newline. "old" and "new" have the same length and the time text
    // is fixed-width, so every line appended here is this long.
    const size_t lineSize = THistory::LineOf(Record("old", 0, TRunRecord::TOutcome::Succeeded)).size() + 1;
    // The number of lines needed to pass the bound, rounded up: for example, a bound of 1000 and a
    // 300-byte line give (1000+299)/300 = 4.
    const size_t perFile = (THistory::RotateSize + lineSize - 1) / lineSize;
    // Three files' worth: the oldest goes.
    for (size_t i = 0; i < 3 * perFile; ++i) {
        history.Append(Record(i < perFile ? "old" : "new", static_cast<int64_t>(i), TRunRecord::TOutcome::Succeeded));
    }
    std::ifstream current(history.Path(), std::ios::ate | std::ios::binary);
    std::ifstream previous(history.Path() + ".1", std::ios::ate | std::ios::binary);
    // A file may pass the bound by at most the one line that crossed it.
    EXPECT_LE(static_cast<size_t>(current.tellg()), THistory::RotateSize + lineSize);
    EXPECT_LE(static_cast<size_t>(previous.tellg()), THistory::RotateSize + lineSize);
    const std::vector<TRunRecord> records = history.Read();
    // Only the current file and ".1" remain, holding two files' worth of runs. Every "old" run was
    // in the first third, and that third is gone.
    EXPECT_EQ(records.size(), 2 * perFile);
    EXPECT_TRUE(history.Read("old").empty());
    // The newest run is the last one appended, at offset 3*perFile-1. Only When is compared, so
    // the default outcome passed as {} does not matter.
    EXPECT_EQ(records.front().When, Record("new", static_cast<int64_t>(3 * perFile - 1), {}).When);
}

}  // namespace
