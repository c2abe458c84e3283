/*
 * Picks where copies of deleted messages go and runs the deletion with that archive. Run reads the
 * kept-copies setting and passes it to RunInto. When a path is set, RunInto opens an archive sink
 * keyed by the session's server and user, then hands it, or null, to TChosenDeletion::Run. A
 * setting that cannot be read, or a sink that cannot be opened, becomes a failed result before
 * anything is sent.
 */
#include "app/CopyKeeper.h"

#include <exception>
#include <memory>

#include "archive/ArchiveError.h"
#include "archive/ArchivePath.h"
#include "archive/ArchiveSink.h"
#include "deletion/ChosenDeletion.h"
#include "platform/core/Exception.h"
#include "platform/core/Translation.h"
#include "settings/KeptCopiesSetting.h"
#include "settings/SessionSettings.h"

namespace {

// A folder that cannot be made or opened: the run ends before anything is
// sent, and says which folder and why.
TEmptyResult CannotKeepCopies(const std::string& path, const std::exception& e) {
    TEmptyResult result;
    result.Failure = TSessionFailure::Other;
    result.Cause = TrFormat("Cannot keep copies in {0}: {1}", path, e.what());
    // The cause doubles as the error's words, so whatever shows the error repeats the same
    // sentence.
    result.Error.Raised = true;
    result.Error.Words = result.Cause;
    return result;
}

}  // namespace

TEmptyResult TCopyKeeper::Run(TMailboxSession& session, const std::vector<TChosenMessage>* chosen) {
    std::string folder;
    try {
        folder = TKeptCopiesSetting::Read();
    } catch (const std::exception& e) {
        // No path is known when the setting itself cannot be read, so a description of the folder
        // names it instead.
        return CannotKeepCopies(Tr("the folder chosen in \"Keep a copy in...\""), e);
    }
    return RunInto(session, chosen, folder, TArchiveFormat::Maildir);
}

TEmptyResult TCopyKeeper::RunInto(TMailboxSession& session, const std::vector<TChosenMessage>* chosen,
                                  const std::string& path, TArchiveFormat format) {
    std::unique_ptr<TArchiveSink> sink;
    if (!path.empty()) {
        try {
            sink = TArchiveSink::Open(format, path, {ServerKeyOf(session.Settings()), session.Settings().UserId});
        } catch (const std::exception& e) {
            const auto* archiveError = dynamic_cast<const EArchiveError*>(&e);
            // An archive error carries the path that actually failed, and that path is named
            // instead of the one given.
            return CannotKeepCopies(archiveError != nullptr ? archiveError->Path : path, e);
        }
    }
    return TChosenDeletion::Run(session, chosen, sink.get());
}

std::string TCopyKeeper::ProblemWith(const std::string& folder) {
    try {
        const TArchivePathKind kind = TArchivePath::Examine(folder);
        // A missing folder passes because the sink can still make it. Any other kind is refused
        // with the sink's own wording.
        if (kind == TArchivePathKind::Folder || kind == TArchivePathKind::Missing) {
            return std::string();
        }
        return TrFormat("Copies cannot be kept in {0}: {1}.", folder, TArchiveSink::NotFolderText);
    } catch (const EArchiveError& e) {
        // When the examination throws, its own message fills the same sentence.
        return TrFormat("Copies cannot be kept in {0}: {1}.", folder, e.Message);
    }
}
