#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/ArchiveAccount.h"
#include "archive/ArchiveIndex.h"
#include "archive/ContentDigest.h"

// What became of a message handed to the archive.
enum class TCopyOutcome {
    Saved,        // written and flushed now
    AlreadyHeld,  // an earlier copy of exactly this message is in the archive
};

// A folder or file of mail that keeps copies of one account's messages as
// they arrive, one line at a time, so that a message never sits whole in
// memory; with an index of the copies it holds and where (TArchiveIndex), so
// that a repeated or interrupted run does not store a message twice.
//
// A message with a unique id is keyed by the account, the id and its listed
// size: the session asks HoldsCopy before retrieving it. One without (the
// server gives none, or gives one id to several messages) is keyed by the
// account, its listed size and the SHA-256 of its whole text, known once it
// has arrived: Commit then drops the new copy when the archive holds that
// one. A copy counts as held only while it can still be found where the index
// says (a Maildir file in new/ or cur/, the mbox's range still there):
// otherwise the message is saved again.
//
// Begin, Append for every line (without its line end; stored with a Unix one),
// then Commit, which ends the copy; Flush puts every copy committed since the
// last Flush on the disk with its folder entry (and notes them in the index)
// and returns only then: a message may be deleted once the Flush after its
// Commit has returned. Flushing many copies at once costs the disk one wait
// instead of one per message. Abort drops what was written of the message
// under way. Every failure raises EArchiveError with the system's text ("No
// space left on device"); a failed Commit drops its message, a failed Flush
// leaves its copies unconfirmed (none may be deleted), and a later run
// settles them.
class TMessageArchive {
public:
    virtual ~TMessageArchive();
    TMessageArchive(const TMessageArchive&) = delete;
    TMessageArchive& operator=(const TMessageArchive&) = delete;

    // The archive holds a copy of this account's message with this unique id
    // and listed size, and the copy is still in place.
    bool HoldsCopy(std::string_view uid, int64_t size);
    // The copies the index holds.
    size_t HeldCount() const noexcept { return Index->Size(); }

    // `uid` empty: the message has no unique id to be known by.
    void Begin(std::string_view uid, int64_t size);
    void Append(std::string_view line);
    TCopyOutcome Commit();
    void Flush();
    void Abort() noexcept;
    // The server has removed the messages with these unique ids and listed
    // sizes: a later message under one of those ids is another message.
    void Removed(const std::vector<std::pair<std::string, int64_t>>& messages);
    // Ends a wait for another program's lock at once (from any thread): the
    // copy that waits raises EArchiveError.
    void Interrupt() noexcept { Interrupted = true; }

protected:
    explicit TMessageArchive(TArchiveAccount account);
    // Opens the index and settles what an earlier run left unfinished; called
    // by the derived constructor once its folder or file is ready.
    void OpenIndex(const std::string& path);
    bool WasInterrupted() const noexcept { return Interrupted; }

    // A new message: where it goes (the locator kept in the index).
    virtual std::string OpenMessage() = 0;
    // One line of it, with its Unix line end.
    virtual void WriteLine(std::string_view line) = 0;
    // Ends the message's copy (not yet flushed); returns where it will be
    // found (for CopyExists).
    virtual std::string FinishMessage() = 0;
    // Flushes every copy finished since the last call, with their folder
    // entries.
    virtual void FlushMessages() = 0;
    // Drops what was written of the message; never raises.
    virtual void DiscardMessage() noexcept = 0;
    // Which of the copies a killed run began (in the order begun) are whole
    // and in place; removes what is not.
    virtual std::vector<bool> SettleUnfinished(const std::vector<TUnfinishedCopy>& copies) = 0;
    // The copy recorded as found at `where` is still there.
    virtual bool CopyExists(const std::string& where) = 0;

private:
    bool HoldsKey(const std::string& key);

    TArchiveAccount Account;
    std::unique_ptr<TArchiveIndex> Index;
    // The message under way: its key (empty until its text is known, without
    // a unique id), its listed size, where it is being written.
    std::string Key;
    int64_t Size = 0;
    std::string Locator;
    bool Writing = false;
    // Of the text of a message without a unique id.
    std::unique_ptr<TContentDigest> Digest;
    // The copies committed and not yet flushed.
    std::vector<THeldCopy> Unflushed;
    std::atomic<bool> Interrupted{false};
};
