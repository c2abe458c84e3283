#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archive/MessageArchive.h"
#include "archive/SystemFile.h"
#include "platform/core/Translation.h"

// An mbox file in the mboxrd form: each message after a "From " line of its
// own, every line that starts with ">"s and "From " given one more ">", a
// blank line after it. Each message is appended (and, at Flush, flushed with
// those before it) under both locks that mail
// readers honour: a dot-lock file ("<file>.lock", made with O_EXCL, holding
// this process's id; one whose process is gone, or older than ten minutes,
// is taken for stale and removed) and an fcntl lock on the whole file, both
// waited for at most LockWaitMs together (Interrupt ends the wait); it is
// flushed before the locks go. The index records each copy's offset and
// length. The file is made when missing; the index is
// "<file>.purlox-index" beside it.
//
// The copies a killed run left unconfirmed at the end of the file are cut off
// again when nothing but them was appended after the first (they are saved
// anew: their deletions were never sent); with other messages after them,
// they are left where they are.
class TMboxArchive : public TMessageArchive {
public:
    static constexpr int LockWaitMs = 30000;
    static constexpr const char* InterruptedText = TrNoop("Stopped while another program held the mailbox's lock");
    static constexpr size_t BlockOctets = 64 * 1024;

    explicit TMboxArchive(std::string file, TArchiveAccount account = {});
    ~TMboxArchive() override;

    const std::string& Path() const noexcept { return FilePath; }

    // The "From " line that opens a message saved at `unixTime`.
    static std::string SeparatorLine(long long unixTime);
    // The line as mboxrd stores it: ">" added before ">...>From ".
    static bool NeedsQuoting(std::string_view line);

protected:
    std::string OpenMessage() override;
    void WriteLine(std::string_view line) override;
    std::string FinishMessage() override;
    void FlushMessages() override;
    void DiscardMessage() noexcept override;
    std::vector<bool> SettleUnfinished(const std::vector<TUnfinishedCopy>& copies) override;
    // "<offset>+<length>": the range is still inside the file, begins with
    // its "From " line and ends where the file does or another "From " line
    // begins.
    bool CopyExists(const std::string& where) override;

private:
    void Lock();
    void Unlock() noexcept;
    void Flush();
    // The "From " lines after `offset` (the first one at it).
    size_t SeparatorsFrom(long long offset);

    std::string FilePath;
    TSystemFile File;
    bool DotLocked = false;
    long long Start = -1;
    // Where the message's "From " line is (Start, after the blank line that
    // must come before it).
    long long FromLine = -1;
    std::string Block;
};
