#include "app/CopyKeeper.h"

#include <exception>
#include <memory>

#include "archive/ArchiveError.h"
#include "archive/ArchivePath.h"
#include "archive/ArchiveSink.h"
#include "mail/MessageSummary.h"
#include "net/ServerAddress.h"
#include "platform/core/Exception.h"
#include "settings/KeptCopiesSetting.h"

TEmptyResult TCopyKeeper::Run(TMailboxSession& session, const std::vector<TChosenMessage>* chosen) {
    const TMessageIdReader messageIdOf = [](std::string_view headerText) {
        return TMessageSummary::FromHeaderText(headerText).MessageId;
    };
    std::unique_ptr<TArchiveSink> sink;
    try {
        const std::string folder = TKeptCopiesSetting::Read();
        if (!folder.empty()) {
            TServerAddress server;
            server.Host = session.Settings().Host;
            server.Port = session.Settings().Port;
            sink = TArchiveSink::Open(TArchiveFormat::Maildir, folder, {server.Key(), session.Settings().UserId});
        }
    } catch (const std::exception& e) {
        const std::string path = dynamic_cast<const EArchiveError*>(&e) != nullptr
                                     ? static_cast<const EArchiveError&>(e).Path
                                     : std::string("the folder chosen in \"Keep a copy in...\"");
        TEmptyResult result;
        result.Failure = TSessionFailure::Other;
        result.Cause = "Cannot keep copies in " + path + ": " + e.what();
        result.Error.Raised = true;
        result.Error.Words = result.Cause;
        return result;
    }
    if (sink) {
        return session.EmptyKeepingCopies(*sink, chosen, messageIdOf);
    }
    return chosen != nullptr ? session.DeleteChosen(*chosen, messageIdOf) : session.Empty();
}

std::string TCopyKeeper::ProblemWith(const std::string& folder) {
    try {
        const TArchivePathKind kind = TArchivePath::Examine(folder);
        if (kind == TArchivePathKind::Folder || kind == TArchivePathKind::Missing) {
            return std::string();
        }
        return "Copies cannot be kept in " + folder + ": " + TArchiveSink::NotFolderText + ".";
    } catch (const EArchiveError& e) {
        return "Copies cannot be kept in " + folder + ": " + e.Message + ".";
    }
}
