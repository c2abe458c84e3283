/*
 * Adapts a TMessageArchive to the session's sink calls and keeps atomic counters for progress.
 * Open examines the path first, then picks TMboxArchive or TMaildirArchive. For each message the
 * session calls Holds, or Begin, then Line for each line, then End. Flush, Abort and Removed pass
 * straight to the archive.
 */
#include "archive/ArchiveSink.h"

#include <algorithm>
#include <cctype>

#include "archive/ArchiveError.h"
#include "archive/ArchivePath.h"
#include "archive/MaildirArchive.h"
#include "archive/MboxArchive.h"
#include "platform/core/Translation.h"

TArchiveSink::TArchiveSink(std::unique_ptr<TMessageArchive> archive) : Archive(std::move(archive)) {}

std::unique_ptr<TArchiveSink> TArchiveSink::Open(TArchiveFormat format, const std::string& path,
                                                 const TArchiveAccount& account, bool intoOtherFile) {
    const TArchivePathKind kind = TArchivePath::Examine(path);
    if (format == TArchiveFormat::Mbox) {
        // For mbox, a path that is Missing, an EmptyFile or an Mbox passes. A file with other text
        // needs intoOtherFile.
        if (kind == TArchivePathKind::OtherFile && !intoOtherFile) {
            throw EArchiveError(Tr(NotMboxText), path);
        }
        return std::make_unique<TArchiveSink>(std::make_unique<TMboxArchive>(path, account));
    }
    // A Maildir takes only a missing path or a folder, so any kind of file is refused.
    if (kind != TArchivePathKind::Missing && kind != TArchivePathKind::Folder) {
        throw EArchiveError(Tr(NotFolderText), path);
    }
    return std::make_unique<TArchiveSink>(std::make_unique<TMaildirArchive>(path, account));
}

bool TArchiveSink::ParseFormat(std::string_view text, TArchiveFormat& format) {
    std::string lower(text);
    // Goes through unsigned char, since std::tolower is undefined for negative char values.
    // `format` is left unchanged when no name matches.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "maildir") {
        format = TArchiveFormat::Maildir;
        return true;
    }
    if (lower == "mbox") {
        format = TArchiveFormat::Mbox;
        return true;
    }
    return false;
}

void TArchiveSink::Starting(int64_t messages, int64_t octets) {
    TotalMessages = messages;
    TotalOctets = octets;
}

bool TArchiveSink::Holds(const TRetrievedMessage& message) {
    if (!Archive->HoldsCopy(message.Uid, message.Size)) {
        return false;
    }
    ++Settled;
    return true;
}

void TArchiveSink::Begin(const TRetrievedMessage& message) {
    Archive->Begin(message.Uid, message.Size);
}

void TArchiveSink::Line(std::string_view line) {
    // Two is added for the CR LF the line came without. Example: "Subject: x" counts 12.
    Received += static_cast<int64_t>(line.size()) + 2;
    Archive->Append(line);
}

bool TArchiveSink::End() {
    const TCopyOutcome outcome = Archive->Commit();
    // Counted whatever the outcome, so the settled count can reach the total even when a copy is
    // not saved. Only Saved returns true.
    ++Settled;
    return outcome == TCopyOutcome::Saved;
}

void TArchiveSink::Flush() {
    Archive->Flush();
}

void TArchiveSink::Abort() noexcept {
    Archive->Abort();
}

void TArchiveSink::Removed(const std::vector<TRetrievedMessage>& messages) {
    std::vector<std::pair<std::string, int64_t>> removed;
    for (const TRetrievedMessage& message : messages) {
        removed.emplace_back(message.Uid, message.Size);
    }
    Archive->Removed(removed);
}
