#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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
// then Commit, which returns only when the copy and its folder entry are on
// the disk. Abort drops what was written of the message. Every failure raises
// EArchiveError with the system's text ("No space left on device"); after a
// failure the message is dropped and the archive takes the next one.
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
    // Flushes the message and its folder entry.
    virtual void FinishMessage() = 0;
    // Drops what was written of the message; never raises.
    virtual void DiscardMessage() noexcept = 0;
    // Whether the copy a killed run began at `locator` is whole and in place;
    // removes what is not.
    virtual bool SettleUnfinished(const std::string& locator) = 0;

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
};
