#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Translation.h"

// An open file descriptor with the few calls the archive needs, each raising
// EArchiveError with the system's text when it fails. Closed with the object.
// Only a regular file or a folder is opened: anything else (a FIFO, a
// socket, a device) is refused with NotRegularText, without waiting.
class TSystemFile {
public:
    static constexpr const char* NotRegularText = TrNoop("it is not a regular file or folder");

    TSystemFile() = default;
    // open(2) with `flags` (O_CLOEXEC is added) and `mode`.
    TSystemFile(const std::string& path, int flags, int mode = 0600);
    ~TSystemFile();
    TSystemFile(TSystemFile&& other) noexcept;
    TSystemFile& operator=(TSystemFile&& other) noexcept;
    TSystemFile(const TSystemFile&) = delete;
    TSystemFile& operator=(const TSystemFile&) = delete;

    bool IsOpen() const noexcept { return Fd >= 0; }
    int Handle() const noexcept { return Fd; }
    const std::string& Path() const noexcept { return Name; }

    // Writes all of `data`, retrying short writes.
    void WriteAll(std::string_view data);
    // fsync(2): the data and the size are on the disk.
    void Sync();
    // The size now (fstat).
    long long Size() const;
    void Truncate(long long size);
    // Closes, raising when the close reports a failed write (NFS does).
    void Close();

    // Opens `folder` and flushes its entries (a new or renamed name in it).
    static void SyncFolder(const std::string& folder);
    // Flushes every file of `paths`, on up to SyncThreads threads at once: the
    // file system then commits them together, where one after the other each
    // waits for the disk on its own (measured: 128 small files in about 30 ms
    // instead of 400). Raises the first failure.
    static void SyncAll(const std::vector<std::string>& paths);

    static constexpr size_t SyncThreads = 16;

private:
    int Fd = -1;
    std::string Name;
};
