#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <time.h>

#include "archive/MessageArchive.h"
#include "archive/SystemFile.h"

// A Maildir as the common mail readers write it: each message in a file of its
// own with a unique name ("<seconds>.M<microseconds>P<pid>Q<n>.<host>"),
// written in tmp/, flushed, moved into new/, and new/ flushed (at Flush, for
// every copy finished since: each file's data is on the disk before its name
// is in new/, so a name in new/ always stands for a whole copy); the index
// records that name, and a copy still counts as held when a mail reader has
// moved it into cur/ (adding its flags after ":"); the folder and
// its cur/, new/ and tmp/ are made when missing. The index is
// ".purlox-index" in the folder (mail readers look only into the three).
// Lines are gathered and written in blocks of BlockOctets.
class TMaildirArchive : public TMessageArchive {
public:
    static constexpr size_t BlockOctets = 64 * 1024;

    explicit TMaildirArchive(std::string folder, TArchiveAccount account = {});
    ~TMaildirArchive() override;

    const std::string& Folder() const noexcept { return Root; }

protected:
    std::string OpenMessage() override;
    void WriteLine(std::string_view line) override;
    std::string FinishMessage() override;
    void FlushMessages() override;
    void DiscardMessage() noexcept override;
    std::vector<bool> SettleUnfinished(const std::vector<TUnfinishedCopy>& copies) override;
    // The file is in new/, or in cur/ under its name with a reader's flags
    // (":2,S") after it.
    bool CopyExists(const std::string& where) override;

private:
    // The names in cur/ by their name without flags, read again when cur/
    // has changed since.
    const std::unordered_map<std::string, std::string>& CurrentNames();

    std::string UniqueName();
    void Flush();

    std::string Root;
    std::string Host;
    uint64_t Deliveries = 0;
    std::string Name;
    TSystemFile File;
    std::string Block;
    // Finished in tmp/, to be flushed and moved into new/.
    std::vector<std::string> Finished;
    std::unordered_map<std::string, std::string> CurNames;
    struct timespec CurChanged {};
    bool CurRead = false;
};
