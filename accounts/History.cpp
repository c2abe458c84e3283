/*
 * Keeps a log of account runs, one JSON object per line, in a file under the state folder, with
 * the earlier file kept as ".1". Append takes a lock file in the same folder, renames a file that
 * has reached RotateSize to ".1" and appends the new line. Read walks the current file, then ".1",
 * each from its last line back, so records come newest first. LineOf and RecordOf turn a
 * TRunRecord into a line and back, with times as UTC text.
 */
#include "accounts/History.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <system_error>

#include "accounts/Account.h"
#include "platform/core/Exception.h"
#include "platform/core/Translation.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/FileLock.h"
#include "platform/files/XdgDirs.h"

namespace {

// A file this large was not written by the rotation above: read no more of it.
constexpr std::size_t ReadLimit = 4 * THistory::RotateSize;

// Formats the time in UTC as YYYY-MM-DDTHH:MM:SSZ; 32 bytes hold that with room to spare.
std::string IsoTime(std::chrono::sys_seconds when) {
    const time_t seconds = static_cast<time_t>(when.time_since_epoch().count());
    tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::optional<std::chrono::sys_seconds> TimeFromIso(const std::string& text) {
    tm utc{};
    char zone = 0;
    int consumed = 0;
    // All seven fields must be read, the character after the seconds must be 'Z', and %n must
    // reach the end. Trailing text, or a numeric zone such as "+01:00", is refused.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &utc.tm_year, &utc.tm_mon, &utc.tm_mday,
                    &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &zone, &consumed) != 7 ||
        zone != 'Z' || static_cast<size_t>(consumed) != text.size()) {
        return std::nullopt;
    }
    // tm counts years from 1900 and months from 0; timegm reads the fields as UTC, unlike mktime.
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    return std::chrono::sys_seconds(std::chrono::seconds(timegm(&utc)));
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    // A bare file name belongs to the current folder, ".".
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void AppendLine(const std::string& path, const std::string& line) {
    // O_APPEND puts each write at the file's end even with other writers. O_NOFOLLOW refuses a
    // symbolic link as the file, and a new file is made 0600.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        throw Exception(TrFormat("Cannot write the history {0}: {1}", path, std::strerror(errno)));
    }
    size_t written = 0;
    int error = 0;
    // A partial write continues where it stopped and EINTR retries; a write of zero bytes counts
    // as EIO so the loop cannot spin.
    while (written < line.size()) {
        const ssize_t now = write(fd, line.data() + written, line.size() - written);
        if (now < 0 && errno == EINTR) {
            continue;
        }
        if (now <= 0) {
            error = now < 0 ? errno : EIO;
            break;
        }
        written += static_cast<size_t>(now);
    }
    // The descriptor is closed before any error is raised.
    close(fd);
    if (error != 0) {
        throw Exception(TrFormat("Cannot write the history {0}: {1}", path, std::strerror(error)));
    }
}

// The file's lines in order; none when it is missing.
std::vector<std::string> LinesOf(const std::string& path) {
    std::string content;
    try {
        content = TAtomicFile::ReadRegular(path, ReadLimit);
    } catch (const std::system_error& e) {
        // A missing file is an empty history; any other read error is raised.
        if (e.code().value() == ENOENT) {
            return {};
        }
        throw Exception(TrFormat("Cannot read the history {0}: {1}", path, e.code().message()));
    }
    std::vector<std::string> lines;
    size_t start = 0;
    // A final newline adds no empty line; an empty line inside the file is kept, and RecordOf
    // later refuses it.
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        lines.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

THistory::THistory() : THistory(DefaultPath()) {}

THistory::THistory(std::string path) : File(std::move(path)) {}

std::string THistory::DefaultPath() {
    return TXdgDirs::StateHome() + "/purlox/history.jsonl";
}

std::string THistory::LineOf(const TRunRecord& record) {
    nlohmann::ordered_json line;
    line["when"] = IsoTime(record.When);
    line["account"] = record.Account;
    line["rule"] = record.Rule;
    line["total"] = record.Total;
    line["chosen"] = record.Chosen;
    line["removed"] = record.Removed;
    line["kept"] = record.Kept;
    line["bytes"] = record.Bytes;
    line["copies"] = record.Copies;
    line["outcome"] = TRunRecord::OutcomeName(record.Outcome);
    // An empty failure is written as null, and RecordOf reads anything but a string as empty, so
    // both come back the same.
    line["failure"] = record.Failure.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(record.Failure);
    line["user"] = record.User;
    line["scheduled"] = record.Scheduled;
    // Bytes that are not UTF-8 (a server's text) are replaced rather than
    // making the line unwritable.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<TRunRecord> THistory::RecordOf(std::string_view text) {
    // Parsing without exceptions gives a discarded value for bad text. Then at() on a missing
    // "when" or "account", or value() on a field of the wrong type, throws, and the line is
    // skipped.
    const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
    if (!line.is_object()) {
        return std::nullopt;
    }
    try {
        TRunRecord record;
        const auto when = TimeFromIso(line.at("when").get<std::string>());
        if (!when) {
            return std::nullopt;
        }
        record.When = *when;
        record.Account = line.at("account").get<std::string>();
        record.Rule = line.value("rule", std::string());
        record.Total = line.value("total", int64_t{0});
        record.Chosen = line.value("chosen", int64_t{0});
        record.Removed = line.value("removed", int64_t{0});
        record.Kept = line.value("kept", int64_t{0});
        record.Bytes = line.value("bytes", int64_t{0});
        record.Copies = line.value("copies", int64_t{0});
        record.Outcome = TRunRecord::OutcomeNamed(line.value("outcome", std::string()));
        if (line.contains("failure") && line["failure"].is_string()) {
            record.Failure = line["failure"].get<std::string>();
        }
        record.User = line.value("user", std::string());
        record.Scheduled = line.value("scheduled", false);
        return record;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

void THistory::Append(const TRunRecord& record) const {
    const std::string folder = FolderOf(File);
    if (!TXdgDirs::MakePrivateFolder(folder)) {
        throw Exception(TrFormat("Cannot make the folder {0} for the history.", folder));
    }
    try {
        // The size check, the rename and the append all happen under the lock file, so each writer
        // sees the file the one before it left.
        const TFileLock lock(folder + "/history.lock");
        struct stat info {};
        // A file of RotateSize bytes or more becomes ".1", replacing any earlier ".1", so only the
        // current file and the one before it are kept.
        if (stat(File.c_str(), &info) == 0 && static_cast<std::size_t>(info.st_size) >= RotateSize &&
            rename(File.c_str(), (File + ".1").c_str()) != 0) {
            throw Exception(TrFormat("Cannot rotate the history {0}: {1}", File, std::strerror(errno)));
        }
        AppendLine(File, LineOf(record) + "\n");
    } catch (const std::system_error& e) {
        throw Exception(TrFormat("Cannot lock the history {0}: {1}", File, e.code().message()));
    }
}

std::vector<TRunRecord> THistory::Read(std::optional<std::string_view> account, std::size_t limit) const {
    std::vector<TRunRecord> records;
    // The current file is read before ".1", each from its last line back, so records come newest
    // first until limit is reached; a limit of 0 gives none.
    for (const std::string& path : {File, File + ".1"}) {
        std::vector<std::string> lines = LinesOf(path);
        for (auto line = lines.rbegin(); line != lines.rend() && records.size() < limit; ++line) {
            std::optional<TRunRecord> record = RecordOf(*line);
            // Lines that do not parse are skipped and do not count toward limit; the account
            // filter folds case as names do.
            if (record && (!account || TAccount::SameName(record->Account, *account))) {
                records.push_back(std::move(*record));
            }
        }
    }
    return records;
}
