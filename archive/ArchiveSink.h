#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archive/ArchiveAccount.h"
#include "archive/MessageArchive.h"
#include "net/MessageSink.h"
#include "platform/core/Translation.h"

// The formats an archive can be kept in.
enum class TArchiveFormat { Maildir, Mbox };

// A TMessageArchive as the session's sink: every message the session
// retrieves goes into it, and the octets and messages so far can be read from
// any thread for a progress display (bytes per second).
class TArchiveSink : public TMessageSink {
public:
    // In English; raised in the user's language (Tr).
    static constexpr const char* NotFolderText = TrNoop("it is a file, not a folder");
    static constexpr const char* NotMboxText =
        TrNoop("it is a file that does not look like an mbox file (it does not start with \"From \")");

    explicit TArchiveSink(std::unique_ptr<TMessageArchive> archive);

    // A Maildir folder or an mbox file at `path` for the copies of
    // `account`'s mail, made when missing; raises EArchiveError when it
    // cannot be made or opened, and when it is no regular file or folder
    // (TArchivePath), or a Maildir is asked for where a file is
    // (NotFolderText). An mbox file that has other text in it
    // (TArchivePathKind::OtherFile) is taken only with `intoOtherFile`, which
    // the person has to have agreed to.
    static std::unique_ptr<TArchiveSink> Open(TArchiveFormat format, const std::string& path,
                                              const TArchiveAccount& account, bool intoOtherFile = false);
    // "maildir" or "mbox" (any case); none for anything else.
    static bool ParseFormat(std::string_view text, TArchiveFormat& format);

    void Starting(int64_t messages, int64_t octets) override;
    bool Holds(const TRetrievedMessage& message) override;
    void Begin(const TRetrievedMessage& message) override;
    void Line(std::string_view line) override;
    bool End() override;
    void Flush() override;
    void Abort() noexcept override;
    void Removed(const std::vector<TRetrievedMessage>& messages) override;
    // Ends a wait for another program's lock on the archive (from any
    // thread, such as a signal's): the copy fails at once.
    void Interrupt() noexcept { Archive->Interrupt(); }

    int64_t MessagesTotal() const noexcept { return TotalMessages.load(); }
    int64_t OctetsTotal() const noexcept { return TotalOctets.load(); }
    // Octets received so far (with CR LF line ends, as LIST counts them).
    int64_t OctetsReceived() const noexcept { return Received.load(); }
    // Messages settled so far: saved now, or found saved before.
    int64_t MessagesSettled() const noexcept { return Settled.load(); }

private:
    std::unique_ptr<TMessageArchive> Archive;
    std::atomic<int64_t> TotalMessages{0};
    std::atomic<int64_t> TotalOctets{0};
    std::atomic<int64_t> Received{0};
    std::atomic<int64_t> Settled{0};
};
