#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/ArchiveAccount.h"
#include "archive/SystemFile.h"

// A message whose copy was begun and never reported flushed: where it was
// being written (the archive's own locator) and its key (empty when the
// message's identity was not known yet, or the line came from an index
// written before keys named the account).
struct TUnfinishedCopy {
    std::string Locator;
    std::string Key;
};

// A copy that is flushed: its key, the locator it was begun at, and where
// the archive finds it (a Maildir file name, an mbox offset and length).
struct THeldCopy {
    std::string Key;
    std::string Locator;
    std::string Where;
};

// The messages an archive holds, in a small text file beside it, so that a
// repeated or interrupted run does not store a message twice. One line per
// event, each written in one append; fields are separated by one blank and
// written with blanks, controls and "%" as "%XX":
//   "W2 <locator> <key>"           a copy is about to be written at <locator>
//                                  (<key> "-" when not known yet)
//   "H2 <locator> <where> <key>"   the copy is flushed and found at <where>
//   "X2 <locator>"                 the copy begun there was dropped (it came
//                                  short, failed, or the archive held it)
//   "R2 <key>"                     the server has removed that message: a
//                                  later message under the same id is
//                                  another one
// A key (KeyOf) is "<server> <user> <kind> <size> <id>": the account, "U"
// with the unique id or "D" with the SHA-256 of the message as stored, and
// the size LIST gave. A line cut short by a crash is dropped when the file is
// opened.
//
// Files written before keys named the account hold "W <locator> <key>" and
// "H <key>" lines. They are still read, but their keys cannot tell whose
// mail they were, so they are never taken as held (the message is saved
// again: a duplicate is acceptable, a loss is not); their unfinished copies
// are settled as before.
//
// The file is locked (flock) for the object's life, so that two runs never
// write into the same archive at once; a second one raises EArchiveError.
class TArchiveIndex {
public:
    explicit TArchiveIndex(const std::string& path);

    // The key of a message of `account`: `kind` 'U' (unique id) or 'D'
    // (digest), its listed size and its id.
    static std::string KeyOf(const TArchiveAccount& account, char kind, int64_t size, std::string_view id);

    // Where the copy of `key` is, or null when none is held.
    const std::string* Find(const std::string& key) const;
    size_t Size() const noexcept { return Copies.size(); }
    // The copies a run before this one began and did not finish (killed or cut
    // off), oldest first; the archive settles each with Held or by removing
    // what was written.
    const std::vector<TUnfinishedCopy>& Unfinished() const noexcept { return Pending; }
    void ClearUnfinished() { Pending.clear(); }

    // Notes that a copy is about to be written (`key` empty when not known
    // yet). Not flushed: it only helps the next run find a copy that a crash
    // left behind.
    void Writing(const std::string& locator, const std::string& key);
    // Notes that the copy begun at `locator` was dropped, so that the next
    // run does not take it for one a crash left behind. Not flushed.
    void Dropped(const std::string& locator);
    // Notes that the copies are flushed, in one append and one flush.
    void Held(const std::vector<THeldCopy>& copies);
    // Notes that the server has removed these messages, and flushes the note.
    void Removed(const std::vector<std::string>& keys);

    const std::string& Path() const noexcept { return File.Path(); }

private:
    void Load();
    std::string ReadAll();
    void Append(const std::string& line);

    TSystemFile File;
    // Key -> where its copy is.
    std::unordered_map<std::string, std::string> Copies;
    std::vector<TUnfinishedCopy> Pending;
};
