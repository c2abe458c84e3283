#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <queue>
#include <vector>

#include "mail/MailboxMessage.h"
#include "mail/Selection.h"

// The counts of a mailbox read through a TChoiceStream (Chosen and
// ChosenOctets are final after Finish).
struct TChoiceTally {
    size_t Messages = 0;
    size_t Chosen = 0;
    // Without a usable date: "older than" and "keep the newest" never choose them.
    size_t Undated = 0;
    // The sizes the server lists; a size it did not list adds nothing.
    int64_t Octets = 0;
    int64_t ChosenOctets = 0;
};

// What TSelection::Choose decides for a whole mailbox, decided message by
// message as the overview reads them, so that a listing can write each chosen
// message as soon as that is known and hold nothing of the others. The chosen
// messages go to OnChosen in the order they were added, as Choose orders them.
//
// Every rule but "keep the newest N" judges a message alone: it is handed on,
// or let go, at once. Under "keep the newest N" a message is chosen only once
// N newer ones have come: until then it waits, and the chosen ones behind it
// wait with it, to keep the order. For a mailbox delivered in date order that
// is about the last N messages; when the newest comes first, every chosen
// message waits until Finish. Only messages the other rules choose wait; of
// the rest, the newest N are ranked by date and number alone.
class TChoiceStream {
public:
    using TTime = TSelection::TTime;
    using TOnChosen = std::function<void(const TMailboxMessage& message)>;

    TChoiceStream(TSelection selection, TTime now, TOnChosen onChosen);

    void Add(TMailboxMessage message);
    // The mailbox has been read to its end: the messages still waiting are
    // among the newest N and kept; the chosen ones behind them are handed on.
    void Finish();

    const TChoiceTally& Tally() const noexcept { return Counts; }

private:
    // A dated message among the newest N so far; `Waiting`: the sequence
    // number of its entry in Waiting, when the other rules chose it.
    struct TRank {
        TTime Date;
        int64_t Number = 0;
        std::optional<size_t> Waiting;
    };
    // Puts the oldest of the ranks on top of the queue.
    struct TNewerFirst {
        bool operator()(const TRank& a, const TRank& b) const noexcept;
    };
    struct TWaiting {
        TMailboxMessage Message;
        bool Chosen = false;
    };

    void Rank(TMailboxMessage message, bool matches);
    void Enqueue(TMailboxMessage message, bool chosen);
    void HandOnDecided();
    void HandOn(const TMailboxMessage& message);

    TSelection Selection;
    TTime Now;
    TOnChosen OnChosen;
    TChoiceTally Counts;
    std::priority_queue<TRank, std::vector<TRank>, TNewerFirst> Newest;
    std::deque<TWaiting> Waiting;
    // The sequence number of Waiting's first entry.
    size_t FirstWaiting = 0;
};
