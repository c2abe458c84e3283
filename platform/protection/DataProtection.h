#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Per-user protection of a secret (the remembered password): only the same
// user, on the same account, can turn the protected bytes back into the text.
//
// The key is 32 random bytes made once per user in
// $XDG_DATA_HOME/purlox/protection.key (folder 0700, file 0600). It is made
// race-free: written to a temporary file and linked into place, so two copies
// starting at once end up with the same key. The bytes are AES-256-GCM:
//   version (1 byte, 1) | nonce (12 random bytes) | ciphertext | tag (16 bytes)
// with the version byte authenticated too.
//
// The key is used only when it is the user's own regular file, reached
// without following a link, in a folder of the user's own, and no one else
// may change it; a key others may only read is narrowed to 0600 and used, a
// folder others may enter is narrowed to 0700. Any other key is refused and
// never replaced.
//
// Both operations throw EDataProtectionError with a clear message on failure.
class TDataProtection {
public:
    static std::vector<std::uint8_t> Protect(const std::string& text);
    static std::string Unprotect(const std::vector<std::uint8_t>& bytes);

    // Where the key is (or would be) kept.
    static std::string KeyFilePath();

    static constexpr std::uint8_t Version = 1;
    static constexpr std::size_t KeySize = 32;
    static constexpr std::size_t NonceSize = 12;
    static constexpr std::size_t TagSize = 16;

private:
    // The user's key, made when there is none yet.
    static std::vector<std::uint8_t> UserKey(bool createWhenMissing);
};
