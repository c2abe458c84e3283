/*
 * Drives each message's copy through the derived storage's hooks and keeps the index in step with
 * it. Begin opens the copy and notes it in the index as being written, Append feeds every line to
 * the digest (when the message has no unique id) and to the storage, and Commit finishes it into
 * the unflushed list. Flush puts those copies on the disk and only then records them as held. Any
 * failure while a copy is under way goes through Abort, which discards the partial copy and drops
 * its note. OpenIndex settles the notes an earlier run left open.
 */
#include "archive/MessageArchive.h"

#include <utility>

#include "archive/ArchiveError.h"
#include "platform/core/Translation.h"

TMessageArchive::TMessageArchive(TArchiveAccount account) : Account(std::move(account)) {}

TMessageArchive::~TMessageArchive() = default;

void TMessageArchive::OpenIndex(const std::string& path) {
    Index = std::make_unique<TArchiveIndex>(path);
    const std::vector<TUnfinishedCopy>& unfinished = Index->Unfinished();
    if (!unfinished.empty()) {
        // The storage says which begun copies are whole: with three open notes and the answer
        // {true, false, true}, only the first and third become held, and only if they have a key.
        const std::vector<bool> whole = SettleUnfinished(unfinished);
        std::vector<THeldCopy> held;
        for (size_t i = 0; i < unfinished.size() && i < whole.size(); ++i) {
            // A copy whose identity was not noted cannot be known again: it
            // stays, and its message is saved once more.
            if (whole[i] && !unfinished[i].Key.empty()) {
                // The locator noted at Begin is recorded as both the copy's locator and where it
                // is found.
                held.push_back({unfinished[i].Key, unfinished[i].Locator, unfinished[i].Locator});
            }
        }
        Index->Held(held);
    }
    // Cleared even when nothing was held, so the same notes are not settled twice.
    Index->ClearUnfinished();
}

bool TMessageArchive::HoldsKey(const std::string& key) {
    const std::string* where = Index->Find(key);
    return where != nullptr && CopyExists(*where);
}

bool TMessageArchive::HoldsCopy(std::string_view uid, int64_t size) {
    return !uid.empty() && HoldsKey(TArchiveIndex::KeyOf(Account, 'U', size, uid));
}

void TMessageArchive::Begin(std::string_view uid, int64_t size) {
    // A message still under way is discarded first, so a Begin without Commit leaves no partial
    // copy.
    Abort();
    Size = size;
    Key = uid.empty() ? std::string() : TArchiveIndex::KeyOf(Account, 'U', size, uid);
    if (Key.empty()) {
        // Made on first need: setting up libcrypto costs megabytes that a
        // server with unique ids never needs.
        if (!Digest) {
            Digest = std::make_unique<TContentDigest>();
        }
        Digest->Restart();
    }
    // If OpenMessage throws, Writing is still false, so nothing is discarded and the index is
    // untouched.
    Locator = OpenMessage();
    Writing = true;
    try {
        Index->Writing(Locator, Key);
    } catch (...) {
        Abort();
        throw;
    }
}

void TMessageArchive::Append(std::string_view line) {
    // After a failure has aborted the copy, further lines are ignored.
    if (!Writing) {
        return;
    }
    try {
        if (Key.empty()) {
            Digest->Add(line);
            Digest->Add("\n");
        }
        WriteLine(line);
    } catch (...) {
        Abort();
        throw;
    }
}

TCopyOutcome TMessageArchive::Commit() {
    if (!Writing) {
        throw EArchiveError(Tr("No message is being saved"), Index->Path());
    }
    try {
        if (Key.empty()) {
            // The content key is known only now that every line has passed through the digest; a
            // match means the new copy is discarded and its note dropped.
            Key = TArchiveIndex::KeyOf(Account, 'D', Size, Digest->Hex());
            if (HoldsKey(Key)) {
                Abort();
                return TCopyOutcome::AlreadyHeld;
            }
        }
        std::string where = FinishMessage();
        // Cleared only once FinishMessage succeeds, so a failing FinishMessage still has its copy
        // discarded by Abort.
        Writing = false;
        Unflushed.push_back({Key, Locator, std::move(where)});
    } catch (...) {
        Abort();
        throw;
    }
    return TCopyOutcome::Saved;
}

void TMessageArchive::Flush() {
    // Taken out first: if FlushMessages or the index write throws, these copies are not tried
    // again at the next Flush and stay open notes for a later run to settle.
    std::vector<THeldCopy> copies = std::move(Unflushed);
    Unflushed.clear();
    FlushMessages();
    Index->Held(copies);
}

void TMessageArchive::Abort() noexcept {
    if (!Writing) {
        return;
    }
    DiscardMessage();
    Writing = false;
    try {
        Index->Dropped(Locator);
    } catch (const EArchiveError&) {
        // A failure here (a full disk) leaves the note open, as a kill
        // would, and the next run settles it the same way.
    }
}

// Messages without a unique id have no 'U' key and are skipped.
void TMessageArchive::Removed(const std::vector<std::pair<std::string, int64_t>>& messages) {
    std::vector<std::string> keys;
    for (const auto& [uid, size] : messages) {
        if (!uid.empty()) {
            keys.push_back(TArchiveIndex::KeyOf(Account, 'U', size, uid));
        }
    }
    Index->Removed(keys);
}
