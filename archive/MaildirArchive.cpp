/*
 * Stores each copy as a Maildir file, written into tmp/ under a unique name and renamed into new/
 * once a batch is flushed. OpenMessage, WriteLine and FinishMessage build one file through a block
 * buffer. FlushMessages syncs and moves all finished names together, and DiscardMessage removes an
 * unfinished one. SettleUnfinished and CopyExists look for copies in new/ and in cur/, where a
 * reader may have moved them, and CurrentNames caches cur/'s listing between calls.
 */
#include "archive/MaildirArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "archive/ArchiveError.h"

namespace {

// Makes `path` as a folder unless it is one; raises otherwise.
void MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0) {
        return;
    }
    const int error = errno;
    struct stat status {};
    // stat follows links, so a link to a folder is accepted. Anything else already there is
    // reported as not a directory.
    if (error == EEXIST && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        return;
    }
    throw EArchiveError::FromErrno(error == EEXIST ? ENOTDIR : error, path);
}

// The host name as a Maildir name carries it: "/" and ":" written out.
std::string MaildirHostName() {
    char buffer[256] = {};
    // One byte short of the buffer, so a name that fills it still ends in a null.
    if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') {
        return "localhost";
    }
    std::string host;
    for (const char* c = buffer; *c != '\0'; ++c) {
        if (*c == '/') {
            // Written as a backslash and octal code, so the name holds neither "/" nor the ":"
            // that starts a Maildir name's flags.
            host += "\\057";
        } else if (*c == ':') {
            host += "\\072";
        } else {
            host += *c;
        }
    }
    return host;
}

bool Exists(const std::string& path) {
    struct stat status {};
    // Uses lstat, so a link whose target is gone still counts as a name taken.
    return ::lstat(path.c_str(), &status) == 0;
}

bool IsRegularFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

TMaildirArchive::TMaildirArchive(std::string folder, TArchiveAccount account)
    : TMessageArchive(std::move(account)), Root(std::move(folder)), Host(MaildirHostName()) {
    // Trailing slashes are dropped, but "/" itself is kept, so joined paths get no doubled slash.
    while (Root.size() > 1 && Root.back() == '/') {
        Root.pop_back();
    }
    MakeFolder(Root);
    for (const char* sub : {"tmp", "new", "cur"}) {
        MakeFolder(Root + "/" + sub);
    }
    // Synced so the new subfolders last before anything is written into them.
    TSystemFile::SyncFolder(Root);
    OpenIndex(Root + "/.purlox-index");
}

TMaildirArchive::~TMaildirArchive() {
    Abort();
}

std::string TMaildirArchive::UniqueName() {
    timeval now{};
    ::gettimeofday(&now, nullptr);
    // Made of seconds, microseconds, the process id and a count kept per object. Example:
    // "100.M5P7Q1.host".
    return std::to_string(now.tv_sec) + ".M" + std::to_string(now.tv_usec) + "P" + std::to_string(::getpid()) + "Q" +
           std::to_string(++Deliveries) + "." + Host;
}

std::string TMaildirArchive::OpenMessage() {
    // O_EXCL: a name that exists already (a clock set back) is never reused.
    for (int attempt = 0;; ++attempt) {
        Name = UniqueName();
        try {
            File = TSystemFile(Root + "/tmp/" + Name, O_WRONLY | O_CREAT | O_EXCL, 0600);
            break;
        } catch (const EArchiveError&) {
            // Retried only while the failure is a name that already exists, for at most 101 tries.
            // Any other error is raised at once.
            if (attempt >= 100 || !Exists(Root + "/tmp/" + Name)) {
                throw;
            }
        }
    }
    // Name is set before the open, so DiscardMessage can remove the tmp/ file once it exists.
    Block.clear();
    return Name;
}

void TMaildirArchive::WriteLine(std::string_view line) {
    // A line that would overflow the block flushes it first. A line bigger than a whole block then
    // skips the block and is written straight after what came before.
    if (Block.size() + line.size() + 1 > BlockOctets) {
        Flush();
    }
    if (line.size() + 1 > BlockOctets) {
        File.WriteAll(line);
        File.WriteAll("\n");
        return;
    }
    // Lines are stored with LF endings only.
    Block.append(line).push_back('\n');
}

void TMaildirArchive::Flush() {
    File.WriteAll(Block);
    Block.clear();
}

std::string TMaildirArchive::FinishMessage() {
    Flush();
    File.Close();
    std::string name = std::move(Name);
    // Cleared explicitly, since a moved-from string need not be empty, and DiscardMessage must not
    // remove a finished file.
    Name.clear();
    Finished.push_back(name);
    return name;
}

void TMaildirArchive::FlushMessages() {
    // The names are taken out first, so after a failure below no later call moves them.
    std::vector<std::string> names = std::move(Finished);
    Finished.clear();
    try {
        std::vector<std::string> paths;
        for (const std::string& name : names) {
            paths.push_back(Root + "/tmp/" + name);
        }
        // Every file is synced before any rename, so this method moves into new/ only copies
        // already on disk.
        TSystemFile::SyncAll(paths);
        for (const std::string& name : names) {
            const std::string from = Root + "/tmp/" + name;
            const std::string to = Root + "/new/" + name;
            if (::rename(from.c_str(), to.c_str()) != 0) {
                throw EArchiveError::FromErrno(errno, to);
            }
        }
        // Syncs new/ so the renames themselves last.
        TSystemFile::SyncFolder(Root + "/new");
    } catch (...) {
        // Whatever is still in tmp/ was never confirmed: not a copy to count on.
        for (const std::string& name : names) {
            ::unlink((Root + "/tmp/" + name).c_str());
        }
        // Names already renamed into new/ are no longer in tmp/, so the unlinks above remove only
        // those not yet moved.
        throw;
    }
}

void TMaildirArchive::DiscardMessage() noexcept {
    Block.clear();
    // Replacing the file object closes any open descriptor before the unlink.
    File = TSystemFile();
    if (!Name.empty()) {
        ::unlink((Root + "/tmp/" + Name).c_str());
        Name.clear();
    }
}

std::vector<bool> TMaildirArchive::SettleUnfinished(const std::vector<TUnfinishedCopy>& copies) {
    // A reader may have moved a copy into cur/ and added its flags after ":".
    std::vector<std::string> current;
    std::error_code error;
    // Errors are ignored, so an unreadable or missing cur/ leaves the list empty.
    for (const auto& entry : std::filesystem::directory_iterator(Root + "/cur", error)) {
        current.push_back(entry.path().filename().string());
    }
    std::vector<bool> whole;
    for (const TUnfinishedCopy& copy : copies) {
        const std::string& locator = copy.Locator;
        // A locator holding "/" is refused, so the unlink below never reaches outside tmp/. Such a
        // locator counts as not whole.
        if (locator.empty() || locator.find('/') != std::string::npos) {
            whole.push_back(false);
            continue;
        }
        bool found = Exists(Root + "/new/" + locator);
        for (size_t i = 0; !found && i < current.size(); ++i) {
            // Example: locator "100.M5P7Q1.h" matches "100.M5P7Q1.h:2,S" in cur/, but not
            // "100.M5P7Q1.hx".
            found = current[i] == locator || (current[i].starts_with(locator) && current[i][locator.size()] == ':');
        }
        if (!found) {
            // Only in tmp/: never flushed and moved, so not a copy to count on.
            ::unlink((Root + "/tmp/" + locator).c_str());
        }
        whole.push_back(found);
    }
    return whole;
}

const std::unordered_map<std::string, std::string>& TMaildirArchive::CurrentNames() {
    struct stat status {};
    const std::string folder = Root + "/cur";
    if (::stat(folder.c_str(), &status) != 0) {
        CurNames.clear();
        CurRead = false;
        return CurNames;
    }
    // The listing is reused while cur/'s modification time is unchanged, since adding or removing
    // an entry there changes it.
    if (CurRead && status.st_mtim.tv_sec == CurChanged.tv_sec && status.st_mtim.tv_nsec == CurChanged.tv_nsec) {
        return CurNames;
    }
    CurNames.clear();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        // Keyed by the name before ":", so a lookup by the name written to new/ finds the copy
        // whatever flags it carries.
        CurNames[name.substr(0, name.find(':'))] = std::move(name);
    }
    CurChanged = status.st_mtim;
    CurRead = true;
    return CurNames;
}

bool TMaildirArchive::CopyExists(const std::string& where) {
    // Names holding "/" or ":" are refused, so the lookup stays inside new/ or cur/ and matches
    // only base names.
    if (where.empty() || where.find('/') != std::string::npos || where.find(':') != std::string::npos) {
        return false;
    }
    if (IsRegularFile(Root + "/new/" + where)) {
        return true;
    }
    // A copy missed because a reader renamed it in the same instant is
    // saved again: a duplicate, never a loss.
    const auto& names = CurrentNames();
    const auto found = names.find(where);
    // The cached name is checked against the folder itself before it counts.
    return found != names.end() && IsRegularFile(Root + "/cur/" + found->second);
}
