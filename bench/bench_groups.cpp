// Where the space goes, for a large mailbox: the grouping of N overview rows in-process (TMailboxGroups, each of the
// four kinds, and purlox-cli's whole --by output: choice, groups, table and JSON), then purlox-cli itself against a
// local Dovecot of N messages from 10,000 addresses of 400 domains over five years: the plain "list" beside
// "list --by sender|domain|month|size", each a process of its own with its output thrown away, best of three.
//
//     build/bench/bench_groups [N]   (default 100000)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "cli/GroupListing.h"
#include "mail/MailboxGroups.h"
#include "tests/fixtures/DovecotServer.h"

#ifndef PURLOX_CLI_PATH
#error "PURLOX_CLI_PATH must name the built purlox-cli"
#endif

namespace {

constexpr int64_t Start = 1638316800;  // 2021-12-01 00:00 UTC
// Offsets of up to five 365-day years after Start, in seconds; DateOf keeps every date inside that
// span.
constexpr int64_t FiveYears = 5 * 365 * 86400;
constexpr size_t Runs = 3;

std::string Address(size_t k) {
    return "user" + std::to_string(k * 7 % 5000) + "@domain" + std::to_string(k * 13 % 400) + ".example";
}

int64_t DateOf(size_t k) {
    // k = 1 gives Start + 1000003 s; the modulo wraps larger products back into the five years.
    return Start + static_cast<int64_t>(k * 1000003 % FiveYears);
}

// Numbers run from 1, as on the server; sizes run from 300 to 300 + 19999999 bytes.
std::vector<TMailboxMessage> Rows(size_t n) {
    std::vector<TMailboxMessage> rows(n);
    for (size_t k = 0; k < n; ++k) {
        TMailboxMessage& row = rows[k];
        row.Number = static_cast<int64_t>(k + 1);
        row.Size = 300 + static_cast<int64_t>(k * 7919 % 20000000);
        row.Summary.FromName = "User " + std::to_string(k * 7 % 5000);
        row.Summary.FromAddress = Address(k);
        // One in fifty without a usable date.
        if (k % 50 != 0) {
            row.Summary.Date = TMessageSummary::TTime(std::chrono::seconds(DateOf(k)));
        }
    }
    return rows;
}

const char* KindName(TGroupKind kind) {
    switch (kind) {
        case TGroupKind::Sender:
            return "sender";
        case TGroupKind::Domain:
            return "domain";
        case TGroupKind::Month:
            return "month";
        case TGroupKind::Size:
            return "size";
    }
    // Reached only for a value outside the four enumerators, so the function never falls off its
    // end.
    return "";
}

constexpr TGroupKind Kinds[] = {TGroupKind::Sender, TGroupKind::Domain, TGroupKind::Month, TGroupKind::Size};

void InProcess(size_t n) {
    const std::vector<TMailboxMessage> rows = Rows(n);
    std::printf("in-process, %zu rows (best of %zu):\n", n, Runs);
    for (const TGroupKind kind : Kinds) {
        // Large start values so the first run's time always becomes the best so far.
        double add = 1e9;
        double listing = 1e9;
        size_t groups = 0;
        for (size_t run = 0; run < Runs; ++run) {
            auto start = std::chrono::steady_clock::now();
            // The timed span is the construction, every Add and the Groups() call; the group count
            // is the same on every run, so keeping the last is enough.
            TMailboxGroups grouped(kind);
            for (const TMailboxMessage& row : rows) {
                grouped.Add(row);
            }
            groups = grouped.Groups().size();
            add = std::min(add, Seconds(std::chrono::steady_clock::now() - start));

            start = std::chrono::steady_clock::now();
            // Times the whole --by output without a rule: building the listing, the table and the
            // JSON lines.
            const TGroupListing output(kind, rows, TSelection{}, TSelection::TTime{});
            const size_t bytes = output.Table(true).size() + output.JsonLines().size();
            listing = std::min(listing, Seconds(std::chrono::steady_clock::now() - start));
            // The sizes are used, so an empty output is reported rather than timed silently.
            if (bytes == 0) {
                std::printf("  no output\n");
            }
        }
        std::printf("  %-7s %5zu groups: Add of every row %7.2f ms (%.0f ns a row); --by table and JSON %7.2f ms\n",
                    KindName(kind), groups, add * 1000, add * 1e9 / static_cast<double>(n), listing * 1000);
    }
}

std::string MessageText(size_t k) {
    const std::time_t date = static_cast<std::time_t>(DateOf(k));
    char when[64];
    std::strftime(when, sizeof when, "%a, %d %b %Y %H:%M:%S +0000", std::gmtime(&date));
    // The same sender, date and every-fiftieth gap as Rows, written as headers; the blank CRLF
    // line ends them before the body.
    return "From: User " + std::to_string(k * 7 % 5000) + " <" + Address(k) + ">\r\n" +
           (k % 50 != 0 ? "Date: " + std::string(when) + "\r\n" : std::string()) + "Subject: message " +
           std::to_string(k) + "\r\nMessage-ID: <" + std::to_string(k) + "@bench.test>\r\n\r\nbody\r\n";
}

int EndToEnd(size_t n) {
    TDovecotServer server;
    for (size_t k = 0; k < n; ++k) {
        server.Deliver(MessageText(k));
    }
    const std::string target = "127.0.0.1:" + std::to_string(server.Port());
    std::printf("purlox-cli against Dovecot, %zu messages (best of %zu, wall time):\n", n, Runs);
    // Seven runs in all: plain list, the four --by kinds, and two JSON forms.
    std::vector<std::vector<std::string>> variants = {{"list"}};
    for (const TGroupKind kind : Kinds) {
        variants.push_back({"list", "--by", KindName(kind)});
    }
    variants.push_back({"list", "--json"});
    variants.push_back({"list", "--by", "sender", "--json"});
    for (const auto& variant : variants) {
        std::vector<std::string> args = {PURLOX_CLI_PATH};
        args.insert(args.end(), variant.begin(), variant.end());
        // The login options follow the command's own words; the password arrives on standard
        // input, newline ended, because of --password-stdin.
        args.insert(args.end(), {"-q", "--password-stdin", "-u", server.User(), target});
        double best = 1e9;
        for (size_t run = 0; run < Runs; ++run) {
            const auto seconds = TimeProcess(args, server.Password() + "\n");
            // A failed process stops the whole comparison with exit status 1.
            if (!seconds) {
                return 1;
            }
            best = std::min(best, *seconds);
        }
        std::string name;
        for (const std::string& word : variant) {
            // Joins the words with single spaces for the label, e.g. "list --by sender".
            name += (name.empty() ? "" : " ") + word;
        }
        std::printf("  %-28s %7.3f s\n", name.c_str(), best);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto n = CountArgument(argc, argv, 1, 100000, 1000000, "[N]   (N: 1 to 1000000 messages, default 100000)");
    if (!n) {
        return 2;
    }
    return ReportingFailure([&] {
        InProcess(*n);
        // The in-process figures print first; the exit status is EndToEnd's.
        return EndToEnd(*n);
    });
}
