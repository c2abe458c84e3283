#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TPop3Client;

// A message chosen for deletion, as an earlier session (the overview) saw it:
// its unique id (empty when that server gave none), and for a server without
// unique ids its number, size and Message-ID in that session.
struct TChosenMessage {
    int64_t Number = 0;
    std::string Uid;
    int64_t Size = -1;
    std::string MessageId;
};

// The Message-ID of a header text ("TOP n 0"), as the caller's mail reader
// reads it; the overview's caller gives the same reading of both sides.
using TMessageIdReader = std::function<std::string(std::string_view headerText)>;

// What the deleting session found of the chosen messages.
struct TDeletionTargetsFound {
    // The numbers to delete in this session, ascending, each once, and the
    // sum of their sizes as the preview saw them.
    std::vector<int64_t> Numbers;
    int64_t Octets = 0;
    // Chosen by unique id and no longer listed (or the mailbox is empty now):
    // gone since the preview.
    int64_t Gone = 0;
    // Kept because they could not be told for sure to be the chosen ones
    // (no unique ids, and number, size or Message-ID no longer match).
    int64_t Ambiguous = 0;
    // Why the ambiguous ones were kept, in words; empty when none were.
    std::string AmbiguousReason;
    // The server answered UIDL in this session.
    bool ByUid = false;
};

// Finds, in a logged-in deleting session, which message numbers hold the
// chosen messages now; mail that arrived after the preview is never among
// them.
//
// With unique ids: UIDL is read again and only the chosen ids still listed
// are taken (an id the server lists twice is ambiguous and kept). Without
// (UIDL refused, or a choice made without ids): LIST is read, and for each
// message whose number is still listed with the same size, "TOP n 0" is read
// and its Message-ID compared; only a message whose number, size and
// Message-ID all match is taken. No Message-ID on either side, a refused TOP,
// or anything else that differs: kept, and counted as ambiguous.
//
// Every reply is read as a POP3 status line (TPop3Client's rule); the
// lists are bounded as the overview's. Raises what the connection raises.
// `cancelled` is looked at before each command; once it is true the search
// stops and nothing more is taken.
class TDeletionTargets {
public:
    TDeletionTargets(TPop3Client& pop, int readTimeout, TMessageIdReader messageIdOf,
                     std::function<bool()> cancelled);

    TDeletionTargetsFound Find(const std::vector<TChosenMessage>& chosen, int32_t count);

private:
    void FindByUid(const std::vector<TChosenMessage>& chosen, int32_t count, TDeletionTargetsFound& found,
                   std::vector<const TChosenMessage*>& withoutUid);
    void FindByContent(const std::vector<const TChosenMessage*>& chosen, int32_t count, TDeletionTargetsFound& found);
    // "TOP n 0" and the Message-ID of its header; none when it was refused.
    std::optional<std::string> MessageIdOfTop(int64_t number);

    TPop3Client& Pop;
    int ReadTimeout;
    TMessageIdReader MessageIdOf;
    std::function<bool()> Cancelled;
};
