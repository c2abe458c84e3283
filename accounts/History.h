#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/RunRecord.h"

// Every run of every account, one JSON object a line, in
// $XDG_STATE_HOME/purlox/history.jsonl (by default ~/.local/state/purlox/).
// Bounded: an append that finds the file past RotateSize first moves it to
// history.jsonl.1 (replacing the one there), so the history holds at most
// about twice that size; reading takes both. Appends from several programs
// at once are serialised by a lock beside the file (history.lock).
//
// Each line holds, in this order: "when" (UTC, ISO 8601), "account", "rule",
// "total", "chosen", "removed", "kept", "bytes", "copies", "outcome"
// ("succeeded", "cancelled", "failed", "refused"), "failure" (the words, or
// null), "user", "scheduled". Lines that cannot be read are skipped.
class THistory {
public:
    static constexpr std::size_t RotateSize = 1024 * 1024;

    // The default file; `path` for tests and for a file of one's own.
    THistory();
    explicit THistory(std::string path);

    // Adds one record. Raises Exception with the system's reason when the
    // file cannot be written.
    void Append(const TRunRecord& record) const;
    // The records, newest first; only those of `account` (any case) when
    // given; at most `limit` of them. A missing file is an empty history.
    std::vector<TRunRecord> Read(std::optional<std::string_view> account = std::nullopt,
                                 std::size_t limit = SIZE_MAX) const;

    const std::string& Path() const { return File; }
    // $XDG_STATE_HOME/purlox/history.jsonl.
    static std::string DefaultPath();

    // One record as its line (without the line end), and back; nothing for
    // a line that is not a record.
    static std::string LineOf(const TRunRecord& record);
    static std::optional<TRunRecord> RecordOf(std::string_view line);

private:
    std::string File;
};
