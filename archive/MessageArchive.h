#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/ArchiveIndex.h"

// What became of a message handed to the archive.
enum class TCopyOutcome {
    Saved,        // written and flushed now
    AlreadyHeld,  // an earlier run saved it (same unique id, or Message-ID and size)
};

// A folder or file of mail that keeps copies of messages as they arrive, one
// line at a time, so that a message never sits whole in memory; with an index
// of the keys it holds (TArchiveIndex), so that a repeated or interrupted run
// does not store a message twice.
//
// A message is keyed by its unique id ("U <uid>"); without one by its size on
// the server and its Message-ID ("M <size> <id>"), read from its header as it
// arrives (the header is held back until its end, at most MaxHeaderHeld
// octets). A message with neither cannot be recognised and is saved every
// time (Recognisable() says so after Commit).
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
    static constexpr size_t MaxHeaderHeld = 64 * 1024;

    virtual ~TMessageArchive();
    TMessageArchive(const TMessageArchive&) = delete;
    TMessageArchive& operator=(const TMessageArchive&) = delete;

    // An earlier run saved the message with this unique id.
    bool HoldsUid(std::string_view uid) const;
    // The keys the index holds.
    size_t HeldCount() const noexcept { return Index->Size(); }

    void Begin(std::string_view uid, int64_t size);
    void Append(std::string_view line);
    TCopyOutcome Commit();
    void Flush();
    void Abort() noexcept;
    // The message just committed had a key (a unique id, or a Message-ID).
    bool Recognisable() const noexcept { return !Key.empty(); }

protected:
    TMessageArchive() = default;
    // Opens the index and settles what an earlier run left unfinished; called
    // by the derived constructor once its folder or file is ready.
    void OpenIndex(const std::string& path);

    // A new message: where it goes (the locator kept in the index).
    virtual std::string OpenMessage() = 0;
    // One line of it, with its Unix line end.
    virtual void WriteLine(std::string_view line) = 0;
    // Ends the message's copy (not yet flushed).
    virtual void FinishMessage() = 0;
    // Flushes every copy finished since the last call, with their folder
    // entries.
    virtual void FlushMessages() = 0;
    // Drops what was written of the message; never raises.
    virtual void DiscardMessage() noexcept = 0;
    // Which of the copies a killed run began (in the order begun) are whole
    // and in place; removes what is not.
    virtual std::vector<bool> SettleUnfinished(const std::vector<TUnfinishedCopy>& copies) = 0;

private:
    void StartCopy();
    void LeaveHeader();

    std::unique_ptr<TArchiveIndex> Index;
    std::string Key;
    int64_t Size = 0;
    // Waiting for the Message-ID: the header lines held back so far.
    bool HoldingHeader = false;
    std::string Held;
    // Writing (false: the message is known already and is only read).
    bool Writing = false;
    bool Known = false;
    // The keys of the copies committed and not yet flushed.
    std::vector<std::string> Unflushed;
};
