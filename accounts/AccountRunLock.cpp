#include "accounts/AccountRunLock.h"

#include <cerrno>
#include <system_error>

#include "accounts/Account.h"
#include "platform/files/FileLock.h"
#include "platform/files/XdgDirs.h"

std::string TAccountRunLock::Folder() {
    const std::string runtime = TXdgDirs::RuntimeDir();
    return (runtime.empty() ? TXdgDirs::StateHome() : runtime) + "/purlox/accounts";
}

TAccountRunLock::TAccountRunLock(std::string_view accountName) {
    TAccount::CheckName(accountName);
    const std::string folder = Folder();
    if (!TXdgDirs::MakePrivateFolder(folder)) {
        throw Exception("Cannot make the folder " + folder + " for the accounts' locks.");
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
        if (e.code().value() == ETIMEDOUT) {
            throw EAccountBusy("Another run of the account " + std::string(accountName) + " is going.");
        }
        throw Exception("Cannot lock the account " + std::string(accountName) + ": " + e.what());
    }
}

TAccountRunLock::~TAccountRunLock() = default;
