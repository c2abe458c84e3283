#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "archive/SystemFile.h"

// A message whose copy was begun and never reported flushed: where it was
// being written (the archive's own locator) and its key.
struct TUnfinishedCopy {
    std::string Locator;
    std::string Key;
};

// The keys of the messages an archive holds, in a small text file beside it,
// so that a repeated or interrupted run does not store a message twice. One
// line per event, each written in one append:
//   "W <locator> <key>"   a copy is about to be written at <locator>
//   "H <key>"             the copy is flushed: the archive holds it
// A key is one line of text without line breaks ("U <uid>" or
// "M <size> <Message-ID>", made by TMessageArchive). A line cut short by a
// crash is dropped when the file is opened.
//
// The file is locked (flock) for the object's life, so that two runs never
// write into the same archive at once; a second one raises EArchiveError.
class TArchiveIndex {
public:
    explicit TArchiveIndex(const std::string& path);

    bool Holds(const std::string& key) const { return Keys.contains(key); }
    size_t Size() const noexcept { return Keys.size(); }
    // The copies a run before this one began and did not finish (killed or cut
    // off), oldest first; the archive settles each with Held or by removing
    // what was written.
    const std::vector<TUnfinishedCopy>& Unfinished() const noexcept { return Pending; }
    void ClearUnfinished() { Pending.clear(); }

    // Notes that a copy is about to be written. Not flushed: it only helps the
    // next run find a copy that a crash left behind.
    void Writing(const std::string& locator, const std::string& key);
    // Notes that the copy is flushed, and flushes the note.
    void Held(const std::string& key);
    // The same for several copies, in one append and one flush.
    void Held(const std::vector<std::string>& keys);

    const std::string& Path() const noexcept { return File.Path(); }

private:
    void Load();
    void Append(const std::string& line);

    TSystemFile File;
    std::unordered_set<std::string> Keys;
    std::vector<TUnfinishedCopy> Pending;
};
