/*
 * Turns a text into versioned AES-256-GCM bytes under a per-user key, and turns those bytes back
 * into the text. UserKey serves both directions. It checks the key folder and reads the key
 * through ReadKeyFile, which vets the open file with CheckKeyFile. Only for Protect, it makes a
 * missing key with CreateKeyFile and then reads it back from disk, so the key used is the one
 * stored. The key lives in a TKeyBytes that wipes it when the operation ends, and every failure
 * leaves through Fail as an EDataProtectionError.
 */
#include "platform/protection/DataProtection.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>

#include "platform/core/Translation.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/XdgDirs.h"
#include "platform/protection/DataProtectionError.h"

namespace {

// Deleter that frees the cipher context on every way out of Protect and Unprotect, including the
// throws from Fail.
struct TCipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, TCipherContextFree>;

[[noreturn]] void Fail(const std::string& message) {
    throw EDataProtectionError(message);
}

// EVP_CIPHER_CTX_new returns null when it cannot allocate; that becomes an EDataProtectionError
// instead of a null context reaching the EVP calls.
TCipherContext NewContext() {
    TCipherContext context(EVP_CIPHER_CTX_new());
    if (!context) {
        Fail(Tr("The password cannot be protected: no cipher context."));
    }
    return context;
}

// Clears a key from memory when it goes out of scope.
class TKeyBytes {
public:
    explicit TKeyBytes(std::vector<std::uint8_t> bytes) : Bytes(std::move(bytes)) {}
    // OPENSSL_cleanse is used instead of a plain fill so the clearing is not dropped as a dead
    // store.
    ~TKeyBytes() { OPENSSL_cleanse(Bytes.data(), Bytes.size()); }
    // Copying is deleted so no second, unwiped copy of the key can exist.
    TKeyBytes(const TKeyBytes&) = delete;
    TKeyBytes& operator=(const TKeyBytes&) = delete;
    const unsigned char* Data() const { return Bytes.data(); }

private:
    std::vector<std::uint8_t> Bytes;
};

std::string KeyFolder() {
    std::string home = TXdgDirs::DataHome();
    // With no data home the result stays empty rather than becoming "/purlox" at the root of the
    // file system; UserKey turns the empty result into an error.
    return home.empty() ? std::string() : home + "/purlox";
}

[[noreturn]] void RefuseKey(const std::string& path, const std::string& reason) {
    // TRANSLATORS: {1} is why ("it belongs to another user").
    Fail(TrFormat("The protection key '{0}' is not used: {1}.", path, reason));
}

// Whoever may write the key could have put their own in its place, so a key
// that others may change (or that is not the user's own regular file) is
// never used. One that others may only read is narrowed to 0600: it is still
// the user's key, and refusing it would lose the stored password for nothing
// the narrowing does not mend from now on.
void CheckKeyFile(int fd, const std::string& path) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        Fail(TrFormat("The protection key '{0}' cannot be read: {1}.", path, std::strerror(errno)));
    }
    if (!S_ISREG(info.st_mode)) {
        RefuseKey(path, Tr("it is not a regular file"));
    }
    if (info.st_uid != geteuid()) {
        RefuseKey(path, Tr("it belongs to another user"));
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        RefuseKey(path, Tr("other users may change it"));
    }
    // The permission and special bits are compared together, so 0640 or 0700 is narrowed to 0600.
    // If fchmod fails, the key is refused rather than used with the wider mode.
    if ((info.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0) {
        RefuseKey(path, Tr("its mode cannot be narrowed to the user alone"));
    }
}

// The key's folder must be the user's own: another user who may rename files
// in it could swap the key.
void CheckKeyFolder(const std::string& folder) {
    struct stat info {};
    // A folder that does not exist yet passes: UserKey then finds no key and, when allowed, makes
    // the folder itself.
    if (stat(folder.c_str(), &info) != 0) {
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        Fail(TrFormat("The folder '{0}' for the protection key is not a folder.", folder));
    }
    if (info.st_uid != geteuid()) {
        Fail(TrFormat("The folder '{0}' for the protection key is not used: it belongs to another user.", folder));
    }
    TXdgDirs::TightenFolder(folder);
}

// Throws std::system_error (ENOENT) when there is no key; refuses any key
// file that is not safe to use.
std::vector<std::uint8_t> ReadKeyFile(const std::string& path) {
    // O_NOFOLLOW: a link planted in the key's place is never followed;
    // O_NONBLOCK: a pipe planted there never holds the start.
    TFileDescriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.IsOpen()) {
        // ELOOP comes from O_NOFOLLOW meeting a symbolic link; it is refused as a link rather than
        // reported as a read error.
        if (errno == ELOOP) {
            RefuseKey(path, Tr("it is a link, not a file"));
        }
        // Every other open failure, ENOENT included, stays a system_error so UserKey can tell a
        // missing key (make one) from an unreadable one.
        throw std::system_error(errno, std::generic_category(), "cannot open " + path);
    }
    CheckKeyFile(file.Value(), path);
    // One byte beyond KeySize tells an overlong file apart: a 33-byte file fills all 33 and fails
    // the size check instead of being cut to 32.
    unsigned char buffer[TDataProtection::KeySize + 1];
    std::size_t size = 0;
    while (size < sizeof buffer) {
        ssize_t got = read(file.Value(), buffer + size, sizeof buffer - size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw std::system_error(errno, std::generic_category(), "cannot read " + path);
        }
        // End of file ends the loop early, so a short file leaves size below KeySize.
        if (got == 0) {
            break;
        }
        size += static_cast<std::size_t>(got);
    }
    // Short and long files are both refused. The buffer is wiped first because Fail throws and
    // would leave key bytes on the stack.
    if (size != TDataProtection::KeySize) {
        OPENSSL_cleanse(buffer, sizeof buffer);
        Fail(TrFormat("The protection key '{0}' is damaged (it must hold {1} bytes).", path, TDataProtection::KeySize));
    }
    std::vector<std::uint8_t> key(buffer, buffer + size);
    OPENSSL_cleanse(buffer, sizeof buffer);
    return key;
}

// Writes a new key to a temporary file and links it into place; link() fails
// when another copy got there first, and then that copy's key is the key.
void CreateKeyFile(const std::string& folder, const std::string& path) {
    unsigned char key[TDataProtection::KeySize];
    if (RAND_bytes(key, sizeof key) != 1) {
        Fail(Tr("The password cannot be protected: no random bytes for a key."));
    }
    // The temporary file sits in the key's own folder because link() can only join names on one
    // file system.
    std::string temporary = folder + "/.protection.key.XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        OPENSSL_cleanse(key, sizeof key);
        Fail(TrFormat("The protection key cannot be made in '{0}': {1}.", folder, std::strerror(errno)));
    }
    // fchmod runs before the write so no key byte is ever in a file with a wider mode. fsync
    // before the link means a linked key already holds its bytes.
    bool written =
        fchmod(fd, 0600) == 0 && write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key) && fsync(fd) == 0;
    // The local copy is wiped at once; UserKey reads the key back from the file.
    OPENSSL_cleanse(key, sizeof key);
    // close runs even after a failed write, and its own failure also counts as not written.
    written = close(fd) == 0 && written;
    int linkError = 0;
    // link, unlike rename, never replaces an existing protection.key. When two processes race, the
    // second gets EEXIST and both end up reading the first one's key.
    if (written && link(name.data(), path.c_str()) != 0) {
        linkError = errno;
    }
    // The temporary name is removed in every case; after a successful link the key stays reachable
    // under path.
    unlink(name.data());
    // EEXIST counts as success, since another copy's key is then in place.
    if (!written || (linkError != 0 && linkError != EEXIST)) {
        Fail(TrFormat("The protection key '{0}' cannot be made.", path));
    }
}

}  // namespace

// Gives the same path UserKey uses, without checking or making anything.
std::string TDataProtection::KeyFilePath() {
    std::string folder = KeyFolder();
    return folder.empty() ? std::string() : folder + "/protection.key";
}

std::vector<std::uint8_t> TDataProtection::UserKey(bool createWhenMissing) {
    std::string folder = KeyFolder();
    if (folder.empty()) {
        Fail(Tr("There is no folder for the protection key (HOME is not set)."));
    }
    std::string path = folder + "/protection.key";
    // The folder is checked before the key is opened, so a key in another user's folder is refused
    // rather than read.
    CheckKeyFolder(folder);
    try {
        return ReadKeyFile(path);
    } catch (const std::system_error& error) {
        if (error.code() != std::errc::no_such_file_or_directory) {
            Fail(TrFormat("The protection key '{0}' cannot be read: {1}.", path, error.code().message()));
        }
    }
    // Unprotect passes false: a new key could never read bytes made under a lost one, so it fails
    // here instead of making one.
    if (!createWhenMissing) {
        Fail(TrFormat("The protected password cannot be read: there is no protection key '{0}'.", path));
    }
    if (!TXdgDirs::MakePrivateFolder(folder)) {
        Fail(TrFormat("The folder '{0}' for the protection key cannot be made.", folder));
    }
    CreateKeyFile(folder, path);
    // Reads back either the key just made or the one another process linked first, through the
    // same checks.
    try {
        return ReadKeyFile(path);
    } catch (const std::system_error& error) {
        Fail(TrFormat("The protection key '{0}' cannot be read: {1}.", path, error.code().message()));
    }
}

std::vector<std::uint8_t> TDataProtection::Protect(const std::string& text) {
    // The limit keeps text.size() representable as the int length EVP_EncryptUpdate takes.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        Fail(Tr("The password is too long to be protected."));
    }
    TKeyBytes key(UserKey(true));
    // The layout is version, nonce, ciphertext, tag; a 5-byte text gives 1 + 12 + 5 + 16 = 34
    // bytes.
    std::vector<std::uint8_t> result(1 + NonceSize + text.size() + TagSize);
    result[0] = Version;
    unsigned char* nonce = result.data() + 1;
    unsigned char* cipherText = nonce + NonceSize;
    unsigned char* tag = cipherText + text.size();
    if (RAND_bytes(nonce, NonceSize) != 1) {
        Fail(Tr("The password cannot be protected: no random bytes."));
    }
    TCipherContext context = NewContext();
    int length = 0;
    // The version byte goes in as additional authenticated data (null output), so changing it
    // makes Unprotect's tag check fail.
    bool ok = EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) == 1 &&
              EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.Data(), nonce) == 1 &&
              EVP_EncryptUpdate(context.get(), nullptr, &length, result.data(), 1) == 1;
    // An empty text skips the update and yields 29 bytes: the version, the nonce and the tag.
    if (ok && !text.empty()) {
        ok = EVP_EncryptUpdate(context.get(), cipherText, &length, reinterpret_cast<const unsigned char*>(text.data()),
                               static_cast<int>(text.size())) == 1;
    }
    // The GCM final step writes no bytes; the tag can only be fetched after it.
    ok = ok && EVP_EncryptFinal_ex(context.get(), cipherText + text.size(), &length) == 1 &&
         EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TagSize, tag) == 1;
    if (!ok) {
        Fail(Tr("The password cannot be protected: the cipher failed."));
    }
    return result;
}

std::string TDataProtection::Unprotect(const std::vector<std::uint8_t>& bytes) {
    // 29 bytes is the form of an empty text; anything shorter cannot hold a nonce and a tag.
    if (bytes.size() < 1 + NonceSize + TagSize) {
        Fail(Tr("The protected password is too short to be read."));
    }
    // The version is checked before the key is sought, so an unknown form is reported even when
    // there is no key.
    if (bytes[0] != Version) {
        Fail(TrFormat("The protected password is in an unknown form (version {0}).", bytes[0]));
    }
    TKeyBytes key(UserKey(false));
    const unsigned char* nonce = bytes.data() + 1;
    const unsigned char* cipherText = nonce + NonceSize;
    // For example, 34 bytes give 34 - 1 - 12 - 16 = 5 bytes of text.
    std::size_t textSize = bytes.size() - 1 - NonceSize - TagSize;
    if (textSize > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        Fail(Tr("The protected password is too long to be read."));
    }
    // The tag is copied into a writable buffer because EVP_CIPHER_CTX_ctrl takes a non-const
    // pointer.
    std::vector<unsigned char> tag(cipherText + textSize, cipherText + textSize + TagSize);
    std::string text(textSize, '\0');
    TCipherContext context = NewContext();
    int length = 0;
    bool ok = EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) == 1 &&
              EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.Data(), nonce) == 1 &&
              EVP_DecryptUpdate(context.get(), nullptr, &length, bytes.data(), 1) == 1;
    if (ok && textSize != 0) {
        ok = EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(text.data()), &length, cipherText,
                               static_cast<int>(textSize)) == 1;
    }
    // The expected tag must be set before DecryptFinal, which is where it is checked; until then
    // text holds unverified plaintext.
    ok = ok && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) == 1 &&
         EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(text.data()) + textSize, &length) == 1;
    if (!ok) {
        // The unverified plaintext is wiped before the string is freed by the throw.
        OPENSSL_cleanse(text.data(), text.size());
        // A wrong key and altered bytes fail the same tag check, so one message covers both.
        Fail(Tr("The protected password cannot be read: it was stored by another user or has been altered."));
    }
    return text;
}
