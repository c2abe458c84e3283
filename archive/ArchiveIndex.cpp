/*
 * Keeps the archive's record of held copies as an append-only text log that is replayed into
 * memory when opened. The constructor locks the file and calls Load, which reads it through
 * ReadAll, rebuilds Copies from H2 and R2 lines and gathers into Pending the writing notes that
 * never got an end. After that, Writing, Dropped, Held and Removed each add lines through Append.
 * Held and Removed flush their lines and change Copies, while Writing and Dropped only write.
 * KeyOf builds the keys that Held, Removed and Find share.
 */
#include "archive/ArchiveIndex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "archive/ArchiveError.h"
#include "platform/core/Translation.h"

namespace {

// A field as the index writes it: blanks, controls, DEL and "%" as "%XX", so
// that a field never holds the separator or a line end.
std::string IndexField(std::string_view text) {
    // Upper-case digits, the only ones IndexFieldText decodes. Example: "a b%" becomes "a%20b%25".
    static const char* const Hex = "0123456789ABCDEF";
    std::string field;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes at or below the blank cover every control character and the blank itself. "%" is
        // escaped too, so a literal "%" is never read back as an escape.
        if (byte <= ' ' || byte == 0x7f || c == '%') {
            field += '%';
            field += Hex[byte >> 4];
            field += Hex[byte & 0x0f];
        } else {
            field += c;
        }
    }
    return field;
}

// Reverses IndexField: a "%" followed by two upper-case hex digits becomes that byte, and any
// other "%" stays as it stands.
std::string IndexFieldText(std::string_view field) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '%' && i + 2 < field.size() && digit(field[i + 1]) >= 0 && digit(field[i + 2]) >= 0) {
            text += static_cast<char>(digit(field[i + 1]) * 16 + digit(field[i + 2]));
            i += 2;
        } else {
            text += field[i];
        }
    }
    return text;
}

// The first field of `line` (up to a blank), and the rest after that blank.
std::pair<std::string_view, std::string_view> FirstField(std::string_view line) {
    // Only the first blank splits, so the rest may hold more blanks. Load relies on this to take a
    // whole key, itself several fields, as one piece.
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
        return {line, std::string_view()};
    }
    return {line.substr(0, blank), line.substr(blank + 1)};
}

}  // namespace

// With O_APPEND every write lands at the end, whatever the offset. The file is made owner-only
// when missing.
TArchiveIndex::TArchiveIndex(const std::string& path) : File(path, O_RDWR | O_CREAT | O_APPEND, 0600) {
    // Non-blocking, so a second run fails at once with its own message instead of waiting for the
    // first to end.
    if (::flock(File.Handle(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            throw EArchiveError(Tr("Another run is saving into this archive"), path);
        }
        throw EArchiveError::FromErrno(errno, path);
    }
    // The file is read only once the lock is held, so no other run can be appending to it
    // meanwhile.
    Load();
}

// Only the fields are escaped, joined by single blanks. Example: server "mail:110", user "u1",
// kind 'U', size 4200 and id "abc" give "mail:110 u1 U 4200 abc".
std::string TArchiveIndex::KeyOf(const TArchiveAccount& account, char kind, int64_t size, std::string_view id) {
    return IndexField(account.Server) + " " + IndexField(account.User) + " " + kind + " " + std::to_string(size) +
           " " + IndexField(id);
}

const std::string* TArchiveIndex::Find(const std::string& key) const {
    const auto found = Copies.find(key);
    return found == Copies.end() ? nullptr : &found->second;
}

std::string TArchiveIndex::ReadAll() {
    std::string text;
    text.resize(static_cast<size_t>(File.Size()));
    size_t done = 0;
    while (done < text.size()) {
        // Reads by position from offset 0, since the descriptor's offset is not used for reading
        // under O_APPEND.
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
    // Example: "W2 a k\nH2 a" is 11 bytes with its last line end at 6, so the file is cut to its
    // first 7 bytes.
    const size_t whole = end == std::string::npos ? 0 : end + 1;
    if (whole < text.size()) {
        File.Truncate(static_cast<long long>(whole));
        text.resize(whole);
    }
    return text;
}

void TArchiveIndex::Load() {
    const std::string text = ReadAll();
    // Writing notes not yet followed by their end, in the order seen: by key
    // for the old lines ("o" + key), by locator for the others ("n" +
    // locator).
    std::map<std::string, size_t> open;
    std::vector<TUnfinishedCopy> notes;
    size_t start = 0;
    // ReadAll leaves text empty or ending in a line end, so the find below always finds one.
    while (start < text.size()) {
        const size_t stop = text.find('\n', start);
        const std::string_view line(text.data() + start, stop - start);
        start = stop + 1;
        const auto [tag, rest] = FirstField(line);
        if (tag == "W2") {
            const auto [locator, key] = FirstField(rest);
            // The key is kept as written, still escaped, because Copies holds keys in the same
            // form KeyOf returns.
            notes.push_back({IndexFieldText(locator), key == "-" ? std::string() : std::string(key)});
            // A second W2 for the same locator replaces the earlier entry, so only the latest note
            // for a locator can end up unfinished.
            open["n" + notes.back().Locator] = notes.size() - 1;
        } else if (tag == "H2") {
            const auto [locator, afterLocator] = FirstField(rest);
            const auto [where, key] = FirstField(afterLocator);
            // The key is the whole remainder, blanks included. A later H2 for the same key
            // replaces where it is found.
            Copies[std::string(key)] = IndexFieldText(where);
            open.erase("n" + IndexFieldText(locator));
        } else if (tag == "X2") {
            open.erase("n" + IndexFieldText(rest));
        } else if (tag == "R2") {
            Copies.erase(std::string(rest));
        } else if (tag == "W") {
            const auto [locator, key] = FirstField(rest);
            // An old note with no key cannot be closed by an H line, so it is not kept.
            if (!key.empty()) {
                notes.push_back({std::string(locator), std::string()});
                open["o" + std::string(key)] = notes.size() - 1;
            }
        } else if (tag == "H") {
            // Old H lines close their note but, unlike H2, never add to Copies.
            open.erase("o" + std::string(rest));
        }
    }
    std::vector<size_t> order;
    for (const auto& [name, at] : open) {
        order.push_back(at);
    }
    // The map orders entries by name. Sorting the note positions restores the order the lines were
    // written in, oldest first.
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
    Append("W2 " + IndexField(locator) + " " + (key.empty() ? std::string("-") : key) + "\n");
}

void TArchiveIndex::Dropped(const std::string& locator) {
    Append("X2 " + IndexField(locator) + "\n");
}

// The lines are flushed before Copies changes, so if Append or Sync raises, nothing is counted as
// held.
void TArchiveIndex::Held(const std::vector<THeldCopy>& copies) {
    if (copies.empty()) {
        return;
    }
    std::string lines;
    for (const THeldCopy& copy : copies) {
        lines += "H2 " + IndexField(copy.Locator) + " " + IndexField(copy.Where) + " " + copy.Key + "\n";
    }
    Append(lines);
    File.Sync();
    for (const THeldCopy& copy : copies) {
        Copies[copy.Key] = copy.Where;
    }
}

void TArchiveIndex::Removed(const std::vector<std::string>& keys) {
    std::string lines;
    for (const std::string& key : keys) {
        // Only keys actually held produce an R2 line. Unknown and repeated keys write nothing, and
        // if none is held the file is left alone.
        if (Copies.erase(key) > 0) {
            lines += "R2 " + key + "\n";
        }
    }
    if (lines.empty()) {
        return;
    }
    Append(lines);
    File.Sync();
}
