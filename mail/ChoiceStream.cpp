/*
 * Decides the choice message by message. Without keep-newest, a match is handed on at once, or
 * queued behind undecided entries. Under keep-newest, a heap of the N newest dated messages holds
 * matching ones back in Waiting until N newer arrivals push them out or Finish ends the mailbox.
 */
#include "mail/ChoiceStream.h"

#include <algorithm>
#include <utility>

// As the priority_queue's comparator it puts the oldest on top: with dates 5, 3 and 8 the top is
// 3.
bool TChoiceStream::TNewerFirst::operator()(const TRank& a, const TRank& b) const noexcept {
    // Equal dates: the higher number is the newer, as TSelection ranks them.
    return a.Date != b.Date ? a.Date > b.Date : a.Number > b.Number;
}

TChoiceStream::TChoiceStream(TSelection selection, TTime now, TOnChosen onChosen)
    : Selection(std::move(selection)), Now(now), OnChosen(std::move(onChosen)) {}

void TChoiceStream::Add(TMailboxMessage message) {
    ++Counts.Messages;
    Counts.Octets += std::max<int64_t>(message.Size, 0);
    Counts.Undated += message.Summary.Date ? 0 : 1;
    const bool matches = Selection.MatchesOwnRules(message, Now);
    if (!Selection.KeepNewest) {
        if (matches) {
            Enqueue(std::move(message), true);
        }
        return;
    }
    // Without a usable date a message is never chosen by "keep the newest":
    // its place among the newest is not known.
    if (message.Summary.Date) {
        Rank(std::move(message), matches);
    }
}

void TChoiceStream::Rank(TMailboxMessage message, bool matches) {
    TRank rank{*message.Summary.Date, message.Number, std::nullopt};
    const size_t keep = static_cast<size_t>(*Selection.KeepNewest);
    // With keep 0 no message enters the heap, so every matching dated message is chosen at once.
    if (Newest.size() < keep || (keep > 0 && TNewerFirst()(rank, Newest.top()))) {
        if (Newest.size() == keep) {
            // N newer ones have come: the oldest of the ranked is chosen after all.
            const TRank out = Newest.top();
            Newest.pop();
            if (out.Waiting) {
                // Subtracting FirstWaiting gives the deque position; the entry is still there,
                // since an unchosen entry blocks the front.
                Waiting[*out.Waiting - FirstWaiting].Chosen = true;
            }
        }
        if (matches) {
            // The sequence number the entry is about to get, because Enqueue with chosen false
            // always appends.
            rank.Waiting = FirstWaiting + Waiting.size();
            Enqueue(std::move(message), false);
        }
        Newest.push(rank);
    } else if (matches) {
        Enqueue(std::move(message), true);
    }
    HandOnDecided();
}

void TChoiceStream::Enqueue(TMailboxMessage message, bool chosen) {
    if (chosen && Waiting.empty()) {
        HandOn(message);
        return;
    }
    Waiting.push_back({std::move(message), chosen});
}

void TChoiceStream::HandOnDecided() {
    while (!Waiting.empty() && Waiting.front().Chosen) {
        HandOn(Waiting.front().Message);
        Waiting.pop_front();
        ++FirstWaiting;
    }
}

void TChoiceStream::HandOn(const TMailboxMessage& message) {
    ++Counts.Chosen;
    Counts.ChosenOctets += std::max<int64_t>(message.Size, 0);
    if (OnChosen) {
        OnChosen(message);
    }
}

void TChoiceStream::Finish() {
    // Entries still unchosen are among the newest N and are skipped; order is kept for the rest.
    for (const TWaiting& entry : Waiting) {
        if (entry.Chosen) {
            HandOn(entry.Message);
        }
    }
    FirstWaiting += Waiting.size();
    Waiting.clear();
    Newest = {};
}
