#include "archive/ArchiveIndex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "archive/ArchiveError.h"

TArchiveIndex::TArchiveIndex(const std::string& path) : File(path, O_RDWR | O_CREAT | O_APPEND, 0600) {
    if (::flock(File.Handle(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            throw EArchiveError("Another run is saving into this archive", path);
        }
        throw EArchiveError::FromErrno(errno, path);
    }
    Load();
}

void TArchiveIndex::Load() {
    std::string text;
    const long long size = File.Size();
    text.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t got = ::pread(File.Handle(), text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            throw EArchiveError::FromErrno(got < 0 ? errno : EIO, File.Path());
        }
        done += static_cast<size_t>(got);
    }
    // A line that a crash cut short is dropped, so that the next append
    // starts a line of its own.
    const size_t end = text.rfind('\n');
    const size_t whole = end == std::string::npos ? 0 : end + 1;
    if (whole < text.size()) {
        File.Truncate(static_cast<long long>(whole));
        text.resize(whole);
    }
    // Writing notes not followed by their Held, by key, in the order seen.
    std::map<std::string, size_t> open;
    std::vector<TUnfinishedCopy> notes;
    size_t start = 0;
    while (start < text.size()) {
        const size_t stop = text.find('\n', start);
        const std::string_view line(text.data() + start, stop - start);
        start = stop + 1;
        if (line.starts_with("H ")) {
            const std::string key(line.substr(2));
            Keys.insert(key);
            open.erase(key);
        } else if (line.starts_with("W ")) {
            const size_t blank = line.find(' ', 2);
            if (blank == std::string_view::npos) {
                continue;
            }
            notes.push_back({std::string(line.substr(2, blank - 2)), std::string(line.substr(blank + 1))});
            open[notes.back().Key] = notes.size() - 1;
        }
    }
    std::vector<size_t> order;
    for (const auto& [key, at] : open) {
        order.push_back(at);
    }
    std::sort(order.begin(), order.end());
    for (const size_t at : order) {
        Pending.push_back(notes[at]);
    }
}

void TArchiveIndex::Append(const std::string& line) {
    // One write with O_APPEND: a kill leaves the line whole or cut short,
    // never mixed with another.
    File.WriteAll(line);
}

void TArchiveIndex::Writing(const std::string& locator, const std::string& key) {
    Append("W " + locator + " " + key + "\n");
}

void TArchiveIndex::Held(const std::string& key) {
    Held(std::vector<std::string>{key});
}

void TArchiveIndex::Held(const std::vector<std::string>& keys) {
    if (keys.empty()) {
        return;
    }
    std::string lines;
    for (const std::string& key : keys) {
        lines += "H " + key + "\n";
    }
    Append(lines);
    File.Sync();
    Keys.insert(keys.begin(), keys.end());
}
