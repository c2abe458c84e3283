/*
 * Finds the current message numbers, in the deleting session, of messages chosen in an earlier
 * one. Find lets FindByUid match by unique id through one UIDL read; every chosen message it
 * cannot match that way goes to FindByContent, which reads LIST and, where number and size still
 * agree, compares the Message-ID from "TOP n 0". Both add to one TDeletionTargetsFound, counting
 * what they take, what has gone and what is kept as ambiguous, and Find then sorts the numbers and
 * drops repeats. Cancelled is checked before the UIDL read, passed to the LIST read, and checked
 * before each TOP.
 */
#include "net/DeletionTargets.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "net/MailboxOverview.h"
#include "net/MessageLists.h"
#include "net/Pop3Pipeline.h"

namespace {

const char* const NoUidReason =
    "the server gives no unique ids, and their number, size and Message-ID could not all be matched again";

void AddReason(TDeletionTargetsFound& found, const std::string& reason) {
    // Each reason is added once, with "; " between reasons.
    if (found.AmbiguousReason.find(reason) == std::string::npos) {
        found.AmbiguousReason += (found.AmbiguousReason.empty() ? "" : "; ") + reason;
    }
}

}  // namespace

TDeletionTargets::TDeletionTargets(TPop3Client& pop, int readTimeout, TMessageIdReader messageIdOf,
                                   std::function<bool()> cancelled)
    : Pop(pop), ReadTimeout(readTimeout), MessageIdOf(std::move(messageIdOf)), Cancelled(std::move(cancelled)) {}

TDeletionTargetsFound TDeletionTargets::Find(const std::vector<TChosenMessage>& chosen, int32_t count) {
    TDeletionTargetsFound found;
    // No command is sent: every chosen message is counted as gone.
    if (count <= 0) {
        // An empty mailbox holds none of them any more.
        found.Gone = static_cast<int64_t>(chosen.size());
        return found;
    }
    std::vector<const TChosenMessage*> withoutUid;
    FindByUid(chosen, count, found, withoutUid);
    FindByContent(withoutUid, count, found);
    std::sort(found.Numbers.begin(), found.Numbers.end());
    // unique leaves each number once even if both passes, or a message chosen twice, yield it.
    found.Numbers.erase(std::unique(found.Numbers.begin(), found.Numbers.end()), found.Numbers.end());
    return found;
}

void TDeletionTargets::FindByUid(const std::vector<TChosenMessage>& chosen, int32_t count, TDeletionTargetsFound& found,
                                 std::vector<const TChosenMessage*>& withoutUid) {
    const bool anyUid =
        std::any_of(chosen.begin(), chosen.end(), [](const TChosenMessage& m) { return !m.Uid.empty(); });
    // With no unique id among the chosen, or once cancelled, every message goes to the content
    // pass, which itself keeps them as ambiguous if cancelled.
    if (!anyUid || Cancelled()) {
        for (const TChosenMessage& message : chosen) {
            withoutUid.push_back(&message);
        }
        return;
    }
    // Only the chosen ids are kept from the list, so that a long list costs
    // no more than the choice. 0: listed more than once.
    std::unordered_map<std::string, int64_t> numbers;
    for (const TChosenMessage& message : chosen) {
        if (!message.Uid.empty()) {
            // -1: not listed yet; a number above 0: listed once; -2: already taken below.
            numbers.emplace(message.Uid, -1);
        }
    }
    found.ByUid = TMessageLists(Pop, ReadTimeout, false)
                      .Read(
                          [&numbers, count](int64_t number, const std::string& uid) {
                              const auto entry = numbers.find(uid);
                              // Listed numbers above `count` are ignored; a second listing of an
                              // id sets it to 0, and it stays 0 after that.
                              if (number <= count && entry != numbers.end()) {
                                  entry->second = entry->second == -1 ? number : 0;
                              }
                          },
                          nullptr, [] { return false; });
    // UIDL not read: every chosen message is matched by content instead, and ByUid stays false.
    if (!found.ByUid) {
        for (const TChosenMessage& message : chosen) {
            withoutUid.push_back(&message);
        }
        return;
    }
    for (const TChosenMessage& message : chosen) {
        if (message.Uid.empty()) {
            withoutUid.push_back(&message);
            continue;
        }
        // Cannot throw: every non-empty chosen id was put into the map above.
        const int64_t number = numbers.at(message.Uid);
        if (number > 0) {
            found.Numbers.push_back(number);
            found.Octets += std::max<int64_t>(message.Size, 0);
            // Taken once, however often it was chosen.
            numbers.at(message.Uid) = -2;
        } else if (number == -1) {
            // Still -1: the id was not listed, so the message is gone since the preview.
            ++found.Gone;
        } else if (number == 0) {
            ++found.Ambiguous;
            AddReason(found, "the server lists their unique id more than once");
        }
    }
}

void TDeletionTargets::FindByContent(const std::vector<const TChosenMessage*>& chosen, int32_t count,
                                     TDeletionTargetsFound& found) {
    if (chosen.empty()) {
        return;
    }
    // The sizes of the chosen numbers only.
    std::unordered_map<int64_t, int64_t> sizes;
    for (const TChosenMessage* message : chosen) {
        // -1 stays for a number LIST does not give; no chosen size of 0 or more equals it, so such
        // a message is kept as ambiguous.
        sizes.emplace(message->Number, -1);
    }
    TMessageLists(Pop, ReadTimeout, false)
        .Read(
            nullptr,
            [&sizes, count](int64_t number, int64_t size) {
                const auto entry = sizes.find(number);
                if (number <= count && entry != sizes.end()) {
                    entry->second = size;
                }
            },
            Cancelled);
    for (const TChosenMessage* message : chosen) {
        // One at a time: a server without unique ids is an old one, and the
        // candidates are the few chosen messages, not the mailbox.
        const bool candidate = MessageIdOf && !message->MessageId.empty() && message->Size >= 0 &&
                               sizes.at(message->Number) == message->Size && !Cancelled();
        // Any failed condition, cancellation included, keeps the message as ambiguous without
        // sending TOP.
        if (!candidate) {
            ++found.Ambiguous;
            AddReason(found, NoUidReason);
            continue;
        }
        // An empty optional from a refused TOP never equals a string, so such a message is kept as
        // ambiguous.
        if (MessageIdOfTop(message->Number) == message->MessageId) {
            found.Numbers.push_back(message->Number);
            // No clamp is needed: a candidate's size was checked to be 0 or more.
            found.Octets += message->Size;
        } else {
            ++found.Ambiguous;
            AddReason(found, NoUidReason);
        }
    }
}

std::optional<std::string> TDeletionTargets::MessageIdOfTop(int64_t number) {
    std::optional<std::string> messageId;
    const std::string top = "TOP " + std::to_string(number) + " 0";
    TPop3Pipeline pipeline(Pop, false, ReadTimeout);
    pipeline.Add({top, top, TPop3Pipeline::TReplyKind::Text,
                  [this, &messageId](bool ok) {
                      if (ok) {
                          std::string text;
                          // Read only after +OK, so the header lines are consumed only when the
                          // server sends them.
                          TMailboxOverview::ReadHeaderText(Pop, ReadTimeout, text);
                          messageId = MessageIdOf(text);
                      }
                  },
                  nullptr});
    pipeline.Send();
    // One command is sent and its one reply read; reading it runs the callback above, which fills
    // messageId.
    pipeline.ReadReply();
    return messageId;
}
