// The groups of a mailbox: each kind against a small mailbox whose groups are known, the edges of months and
// size bands, the order of the groups and the chosen part.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/MailboxGroups.h"

namespace {

using TTime = TMailboxGroup::TTime;

// The sizes are in binary units: the band tests further down show 10 * KiB, that is 10240 octets,
// as the first size of "10-100 KB".
constexpr int64_t KiB = 1024;
constexpr int64_t MiB = 1024 * KiB;

// 2026-11-30T23:59:59Z and the second after it, in December.
const TTime LastOfNovember{std::chrono::seconds(1796083199)};
const TTime FirstOfDecember = LastOfNovember + std::chrono::seconds(1);
const TTime MidOctober{std::chrono::seconds(1792065600)};  // 2026-10-15T12:00:00Z

// A size of -1 stands for a message the server listed no size for, and a date of nullopt for one
// without a usable date.
TMailboxMessage Message(int64_t size, std::string name, std::string address, std::optional<TTime> date) {
    TMailboxMessage message;
    message.Size = size;
    message.Summary.FromName = std::move(name);
    message.Summary.FromAddress = std::move(address);
    message.Summary.Date = date;
    return message;
}

// Two addresses of one domain in two spellings of case, a subdomain, a message without a sender and one the
// server listed no size for, one without a date.
std::vector<TMailboxMessage> SmallMailbox() {
    // The listed sizes add up to 5 MiB + 3 MiB + 200 KiB + 40 KiB + 12 MiB = 20 MiB + 240 KiB, the
    // total checked below, because the last message's -1 adds no octets.
    return {
        Message(5 * MiB, "Shop", "news@Shop.example", LastOfNovember),
        Message(3 * MiB, "", "NEWS@shop.example", FirstOfDecember),
        Message(200 * KiB, "Ann", "ann@mail.shop.example", MidOctober),
        Message(40 * KiB, "Bob", "bob@other.example", std::nullopt),
        Message(12 * MiB, "", "", MidOctober),
        Message(-1, "Ann B.", "ann@mail.shop.example", FirstOfDecember),
    };
}

// Key is nullopt for the group of messages that have no key under the kind: no sender, no domain,
// no date or no listed size.
struct TExpectedGroup {
    std::optional<std::string> Key;
    int64_t Messages;
    int64_t Bytes;
    std::optional<TTime> Oldest;
    std::optional<TTime> Newest;
};

struct TKindCase {
    const char* Name;
    TGroupKind Kind;
    // Largest first.
    std::vector<TExpectedGroup> Groups;
};

class MailboxGroupsKindTest : public testing::TestWithParam<TKindCase> {};

// Every kind sees all six messages, and its groups are compared one by one in the order ByBytes
// gives, largest first.
TEST_P(MailboxGroupsKindTest, CountsEveryGroupExactlyLargestFirst) {
    TMailboxGroups groups(GetParam().Kind);
    for (const TMailboxMessage& message : SmallMailbox()) {
        groups.Add(message);
    }
    // ByBytes gives indices into Groups(), not the groups themselves.
    const std::vector<size_t> order = groups.ByBytes();
    // An ASSERT rather than an EXPECT, so that the loop never reads past the end of the expected
    // list.
    ASSERT_EQ(order.size(), GetParam().Groups.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const TMailboxGroup& group = groups.Groups()[order[i]];
        const TExpectedGroup& expected = GetParam().Groups[i];
        SCOPED_TRACE(expected.Key.value_or("(none)"));
        EXPECT_EQ(group.Key, expected.Key);
        EXPECT_EQ(group.Messages, expected.Messages);
        EXPECT_EQ(group.Bytes, expected.Bytes);
        EXPECT_EQ(group.Oldest, expected.Oldest);
        EXPECT_EQ(group.Newest, expected.Newest);
    }
    // The message with no listed size still counts as a message, but it adds nothing to the
    // octets.
    EXPECT_EQ(groups.TotalMessages(), 6);
    EXPECT_EQ(groups.TotalBytes(), 20 * MiB + 240 * KiB);
}

// Addresses are grouped without regard to case and keyed in lower case, so both "news" messages
// make one group of 8 MiB, while mail.shop.example stays apart from shop.example. The -1 message
// joins Ann's group, adding a message and its December date but no octets. Under Size it forms the
// keyless group of 0 octets, which comes last.
const TKindCase KindCases[] = {
    {"Sender",
     TGroupKind::Sender,
     {{std::nullopt, 1, 12 * MiB, MidOctober, MidOctober},
      {"news@shop.example", 2, 8 * MiB, LastOfNovember, FirstOfDecember},
      {"ann@mail.shop.example", 2, 200 * KiB, MidOctober, FirstOfDecember},
      {"bob@other.example", 1, 40 * KiB, std::nullopt, std::nullopt}}},
    {"Domain",
     TGroupKind::Domain,
     {{std::nullopt, 1, 12 * MiB, MidOctober, MidOctober},
      {"shop.example", 2, 8 * MiB, LastOfNovember, FirstOfDecember},
      {"mail.shop.example", 2, 200 * KiB, MidOctober, FirstOfDecember},
      {"other.example", 1, 40 * KiB, std::nullopt, std::nullopt}}},
    // The last second of November and the first of December fall in their own months (UTC).
    {"Month",
     TGroupKind::Month,
     {{"2026-10", 2, 12 * MiB + 200 * KiB, MidOctober, MidOctober},
      {"2026-11", 1, 5 * MiB, LastOfNovember, LastOfNovember},
      {"2026-12", 2, 3 * MiB, FirstOfDecember, FirstOfDecember},
      {std::nullopt, 1, 40 * KiB, std::nullopt, std::nullopt}}},
    {"Size",
     TGroupKind::Size,
     {{"over 10 MB", 1, 12 * MiB, MidOctober, MidOctober},
      {"1-10 MB", 2, 8 * MiB, LastOfNovember, FirstOfDecember},
      {"100 KB-1 MB", 1, 200 * KiB, MidOctober, MidOctober},
      {"10-100 KB", 1, 40 * KiB, std::nullopt, std::nullopt},
      {std::nullopt, 1, 0, FirstOfDecember, FirstOfDecember}}},
};

// The fourth argument names each instantiated test after its case, for example "Sender", in place
// of a running number.
INSTANTIATE_TEST_SUITE_P(SmallMailbox, MailboxGroupsKindTest, testing::ValuesIn(KindCases),
                         [](const testing::TestParamInfo<TKindCase>& info) { return std::string(info.param.Name); });

// Each band runs from its lower bound up to one octet short of the next: 10 * KiB - 1 is still
// "under 10 KB", and 10 * KiB is already "10-100 KB".
TEST(MailboxGroupsTest, SizeBandsHoldTheirLowerBound) {
    const struct {
        int64_t Size;
        const char* Band;
    } cases[] = {{0, "under 10 KB"},           {10 * KiB - 1, "under 10 KB"}, {10 * KiB, "10-100 KB"},
                 {100 * KiB - 1, "10-100 KB"}, {100 * KiB, "100 KB-1 MB"},  {MiB - 1, "100 KB-1 MB"},
                 {MiB, "1-10 MB"},             {10 * MiB - 1, "1-10 MB"},     {10 * MiB, "over 10 MB"}};
    for (const auto& c : cases) {
        // The size is streamed into the failure message, so that a failing case can be told apart.
        EXPECT_EQ(TMailboxGroups::KeyOf(TGroupKind::Size, Message(c.Size, "", "", std::nullopt)), c.Band) << c.Size;
    }
}

// An address with no "@" and one with nothing after it both give no domain. With a quoted local
// part that holds an "@", the domain is still "c.example", in lower case.
TEST(MailboxGroupsTest, AnAddressWithoutADomainHasNoDomainGroup) {
    for (const char* address : {"postmaster", "odd@"}) {
        EXPECT_EQ(TMailboxGroups::KeyOf(TGroupKind::Domain, Message(1, "", address, std::nullopt)), std::nullopt)
            << address;
    }
    EXPECT_EQ(TMailboxGroups::KeyOf(TGroupKind::Domain, Message(1, "", "\"a@b\"@C.Example", std::nullopt)),
              "c.example");
}

// The label of a person's group has the form "Name <address>". The later "Ann B." does not replace
// the first name, "Ann", and the nameless second "news" message leaves "Shop" in place.
TEST(MailboxGroupsTest, KeepsTheFirstDisplayNameOfAnAddressAndNamesGroupsForPeople) {
    TMailboxGroups groups(TGroupKind::Sender);
    for (const TMailboxMessage& message : SmallMailbox()) {
        groups.Add(message);
    }
    std::vector<std::string> labels;
    for (const size_t index : groups.ByBytes()) {
        labels.push_back(TMailboxGroups::Label(TGroupKind::Sender, groups.Groups()[index]));
    }
    // The second "news" message has no name: the first one's stays.
    EXPECT_EQ(labels, (std::vector<std::string>{"no sender", "Shop <news@shop.example>", "Ann <ann@mail.shop.example>",
                                                "Bob <bob@other.example>"}));
    // A default-made group has no key, and its label then depends only on the kind.
    EXPECT_EQ(TMailboxGroups::Label(TGroupKind::Month, TMailboxGroup{}), "no date");
    EXPECT_EQ(TMailboxGroups::Label(TGroupKind::Size, TMailboxGroup{}), "size not listed");
}

// In this order the keyless group comes first, then the months from the oldest and the bands from
// the smallest. No message falls under 10 KB, so that band never appears.
TEST(MailboxGroupsTest, OwnOrderRunsFromTheOldestMonthAndTheSmallestBand) {
    const auto keysInOwnOrder = [](TGroupKind kind) {
        TMailboxGroups groups(kind);
        for (const TMailboxMessage& message : SmallMailbox()) {
            groups.Add(message);
        }
        std::vector<std::string> keys;
        for (const size_t index : groups.InOwnOrder()) {
            keys.push_back(groups.Groups()[index].Key.value_or("-"));
        }
        return keys;
    };
    EXPECT_EQ(keysInOwnOrder(TGroupKind::Month), (std::vector<std::string>{"-", "2026-10", "2026-11", "2026-12"}));
    EXPECT_EQ(keysInOwnOrder(TGroupKind::Size),
              (std::vector<std::string>{"-", "10-100 KB", "100 KB-1 MB", "1-10 MB", "over 10 MB"}));
}

// Four groups tie at 100 octets. c.example wins the tie with its two messages; the one-message
// groups follow in key order, a.example before b.example, and the keyless group comes last. The
// order does not follow the order of the Adds.
TEST(MailboxGroupsTest, TiesGoToMoreMessagesThenToTheKey) {
    TMailboxGroups groups(TGroupKind::Domain);
    groups.Add(Message(100, "", "a@b.example", std::nullopt));
    groups.Add(Message(100, "", "postmaster", std::nullopt));  // no domain
    groups.Add(Message(100, "", "a@a.example", std::nullopt));
    groups.Add(Message(60, "", "a@c.example", std::nullopt));
    groups.Add(Message(40, "", "a@c.example", std::nullopt));
    std::vector<std::string> keys;
    for (const size_t index : groups.ByBytes()) {
        keys.push_back(groups.Groups()[index].Key.value_or("-"));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"c.example", "a.example", "b.example", "-"}));
    // The largest two alone, in the same order.
    const std::vector<size_t> two = groups.ByBytes(2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(groups.Groups()[two[0]].Key, "c.example");
    EXPECT_EQ(groups.Groups()[two[1]].Key, "a.example");
    EXPECT_EQ(groups.ByBytes(9).size(), 4u);
}

TEST(MailboxGroupsTest, SharesAndTheChosenPartFollowTheIndicesAddGives) {
    TMailboxGroups groups(TGroupKind::Sender);
    // Add returns the index of the group the message went into, and the later "BIG@" message lands
    // in the same one.
    const size_t big = groups.Add(Message(300, "", "big@example.com", std::nullopt));
    const size_t small = groups.Add(Message(100, "", "small@example.com", std::nullopt));
    EXPECT_EQ(groups.Add(Message(600, "", "BIG@example.com", std::nullopt)), big);
    // Share is a group's octets over the total: 900 of 1000 is 0.9 for big, and 100 of 1000 is 0.1
    // for small.
    EXPECT_DOUBLE_EQ(groups.Share(groups.Groups()[big]), 0.9);
    EXPECT_DOUBLE_EQ(groups.Share(groups.Groups()[small]), 0.1);

    // AddChosen counts one more chosen message in the group at the given index and adds the given
    // size to its chosen octets.
    groups.AddChosen(big, 600);
    groups.AddChosen(small, -1);  // a size not listed adds nothing
    EXPECT_EQ(groups.Groups()[big].ChosenMessages, 1);
    EXPECT_EQ(groups.Groups()[big].ChosenBytes, 600);
    EXPECT_EQ(groups.Groups()[small].ChosenMessages, 1);
    EXPECT_EQ(groups.Groups()[small].ChosenBytes, 0);
    // ClearChosen sets the chosen counts back to zero, while Clear then drops every group and the
    // totals.
    groups.ClearChosen();
    EXPECT_EQ(groups.Groups()[big].ChosenMessages, 0);
    EXPECT_EQ(groups.Groups()[big].ChosenBytes, 0);

    groups.Clear();
    EXPECT_TRUE(groups.Groups().empty());
    EXPECT_EQ(groups.TotalBytes(), 0);
    const size_t empty = groups.Add(Message(0, "", "zero@example.com", std::nullopt));
    EXPECT_EQ(groups.Share(groups.Groups()[empty]), 0.0);  // no octets at all: no share, no division by zero
}

// The names are matched exactly, in lower case only, so "Sender" and the empty string name no
// kind.
TEST(MailboxGroupsTest, KnowsTheKindsByTheirCommandLineNames) {
    EXPECT_EQ(TMailboxGroups::KindNamed("sender"), TGroupKind::Sender);
    EXPECT_EQ(TMailboxGroups::KindNamed("domain"), TGroupKind::Domain);
    EXPECT_EQ(TMailboxGroups::KindNamed("month"), TGroupKind::Month);
    EXPECT_EQ(TMailboxGroups::KindNamed("size"), TGroupKind::Size);
    EXPECT_EQ(TMailboxGroups::KindNamed("Sender"), std::nullopt);
    EXPECT_EQ(TMailboxGroups::KindNamed(""), std::nullopt);
}

}  // namespace
