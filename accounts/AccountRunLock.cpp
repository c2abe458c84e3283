/*
 * Holds an exclusive, non-waiting file lock per account for the life of a TAccountRunLock. The
 * constructor checks the name, makes the lock folder and lowers the name's ASCII capitals to pick
 * the file. It then takes the lock with a zero timeout, turning a timeout into EAccountBusy and
 * any other system error into Exception.
 */
#include "accounts/AccountRunLock.h"

#include <cerrno>
#include <system_error>

#include "accounts/Account.h"
#include "platform/core/Translation.h"
#include "platform/files/FileLock.h"
#include "platform/files/XdgDirs.h"

std::string TAccountRunLock::Folder() {
    const std::string runtime = TXdgDirs::RuntimeDir();
    // When RuntimeDir gives an empty path, the lock files go under the state folder instead.
    return (runtime.empty() ? TXdgDirs::StateHome() : runtime) + "/purlox/accounts";
}

TAccountRunLock::TAccountRunLock(std::string_view accountName) {
    // Checking first keeps names such as ".." or ones holding '/' out of the lock file's path.
    TAccount::CheckName(accountName);
    const std::string folder = Folder();
    if (!TXdgDirs::MakePrivateFolder(folder)) {
        throw Exception(TrFormat("Cannot make the folder {0} for the accounts' locks.", folder));
    }
    // One file per account whatever the case it is named in, as the store
    // compares names.
    std::string file;
    for (char c : accountName) {
        file += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    try {
        Lock = std::make_unique<TFileLock>(folder + "/" + file + ".lock", std::chrono::milliseconds(0));
    } catch (const std::system_error& e) {
        // With a zero wait, a lock held elsewhere shows up as a std::system_error with ETIMEDOUT.
        if (e.code().value() == ETIMEDOUT) {
            throw EAccountBusy(TrFormat("Another run of the account {0} is going.", accountName));
        }
        throw Exception(TrFormat("Cannot lock the account {0}: {1}", accountName, e.what()));
    }
}

TAccountRunLock::~TAccountRunLock() = default;
