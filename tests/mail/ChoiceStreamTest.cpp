// The choice made message by message: the same messages, in the same order, as TSelection::Choose makes of the
// whole mailbox, and each handed on as soon as it can be known.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mail/ChoiceStream.h"

namespace {

using TTime = TSelection::TTime;

const TTime Now = TTime(std::chrono::seconds(1800000000));

// A message numbered `number`, dated `day` days before Now (none: no usable date), of `size` octets.
TMailboxMessage Message(int64_t number, std::optional<int> day, int64_t size = 100, const char* from = "a@x.test") {
    TMailboxMessage message;
    message.Number = number;
    message.Size = size;
    message.Summary.FromAddress = from;
    if (day) {
        message.Summary.Date = Now - std::chrono::days(*day);
    }
    return message;
}

// Numbered from 1 in the order of `days`.
std::vector<TMailboxMessage> Mailbox(const std::vector<std::optional<int>>& days) {
    std::vector<TMailboxMessage> messages;
    for (const auto& day : days) {
        messages.push_back(Message(static_cast<int64_t>(messages.size()) + 1, day,
                                   100 * static_cast<int64_t>(messages.size() + 1),
                                   messages.size() % 3 == 0 ? "boss@work.test" : "news@shop.test"));
    }
    return messages;
}

TSelection Keep(int64_t newest) {
    TSelection selection;
    selection.KeepNewest = newest;
    return selection;
}

struct TMailboxCase {
    const char* Name;
    std::vector<std::optional<int>> Days;
};

const std::vector<TMailboxCase> Mailboxes = {
    {"oldest first", {90, 80, 70, 60, 50, 40, 30, 20, 10, 0}},
    {"newest first", {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
    {"shuffled, with equal dates and undated", {40, std::nullopt, 5, 40, 90, 5, std::nullopt, 60, 0, 40, 70, 5}},
    {"one message", {3}},
    {"none", {}},
};

std::vector<TSelection> Selections() {
    TSelection larger;
    larger.LargerThan = 400;
    TSelection older;
    older.OlderThanDays = 30;
    TSelection fromBossKeepTwo = Keep(2);
    fromBossKeepTwo.FromContains = "BOSS";
    TSelection largerKeepThree = Keep(3);
    largerKeepThree.LargerThan = 250;
    return {TSelection{}, larger, older, Keep(0), Keep(1), Keep(3), Keep(100), fromBossKeepTwo, largerKeepThree};
}

TEST(ChoiceStreamTest, ChoosesWhatChooseChoosesInTheSameOrderWithTheSameCounts) {
    for (const TMailboxCase& mailbox : Mailboxes) {
        const std::vector<TMailboxMessage> messages = Mailbox(mailbox.Days);
        for (const TSelection& selection : Selections()) {
            SCOPED_TRACE(std::string(mailbox.Name) + ": " + selection.Describe());
            const std::vector<bool> chosen = selection.Choose(messages, Now);
            std::vector<int64_t> expected;
            int64_t expectedOctets = 0;
            for (size_t i = 0; i < messages.size(); ++i) {
                if (chosen[i]) {
                    expected.push_back(messages[i].Number);
                    expectedOctets += messages[i].Size;
                }
            }
            std::vector<int64_t> handedOn;
            TChoiceStream stream(selection, Now,
                                 [&handedOn](const TMailboxMessage& message) { handedOn.push_back(message.Number); });
            for (const TMailboxMessage& message : messages) {
                stream.Add(message);
            }
            stream.Finish();
            EXPECT_EQ(handedOn, expected);
            EXPECT_EQ(stream.Tally().Chosen, expected.size());
            EXPECT_EQ(stream.Tally().ChosenOctets, expectedOctets);
            EXPECT_EQ(stream.Tally().Messages, messages.size());
            EXPECT_EQ(stream.Tally().Undated, TSelection::CountWithoutDate(messages));
        }
    }
}

// How many messages had been handed on when each was added: what a listing has written by then.
std::vector<size_t> HandedOnAfterEachAdd(const TSelection& selection, const std::vector<TMailboxMessage>& messages) {
    size_t handedOn = 0;
    TChoiceStream stream(selection, Now, [&handedOn](const TMailboxMessage&) { ++handedOn; });
    std::vector<size_t> counts;
    for (const TMailboxMessage& message : messages) {
        stream.Add(message);
        counts.push_back(handedOn);
    }
    return counts;
}

TEST(ChoiceStreamTest, HandsEachMessageOnAsSoonAsItsChoiceIsKnown) {
    const std::vector<TMailboxMessage> oldestFirst = Mailbox(Mailboxes[0].Days);
    // A rule that judges each message alone: every message at its own Add.
    EXPECT_EQ(HandedOnAfterEachAdd(TSelection{}, oldestFirst), (std::vector<size_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // Keep the newest 3 of a mailbox in date order: a message is known to be chosen once 3 newer ones have come,
    // so no more than 3 wait at any time.
    EXPECT_EQ(HandedOnAfterEachAdd(Keep(3), oldestFirst), (std::vector<size_t>{0, 0, 0, 1, 2, 3, 4, 5, 6, 7}));
    // A message that waits holds back the chosen ones behind it (the order is kept), until a newer one comes.
    const std::vector<TMailboxMessage> lateNewer = Mailbox({50, 60, 70, 10, 80, 90});
    EXPECT_EQ(HandedOnAfterEachAdd(Keep(1), lateNewer), (std::vector<size_t>{0, 0, 0, 3, 3, 3}));
}

}  // namespace
