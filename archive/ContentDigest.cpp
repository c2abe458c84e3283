/*
 * Wraps one OpenSSL SHA-256 context that is reused from message to message. Add feeds bytes, and
 * Hex finishes the digest and restarts the context, so the next message needs no separate Restart.
 */
#include "archive/ContentDigest.h"

#include <openssl/evp.h>

#include <stdexcept>

void TContentDigest::TFree::operator()(evp_md_ctx_st* context) const noexcept {
    EVP_MD_CTX_free(context);
}

TContentDigest::TContentDigest() : Context(EVP_MD_CTX_new()) {
    if (!Context) {
        // A null context is reported as a failed allocation.
        throw std::bad_alloc();
    }
    Restart();
}

TContentDigest::~TContentDigest() = default;

void TContentDigest::Restart() {
    if (EVP_DigestInit_ex(Context.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
}

void TContentDigest::Add(std::string_view bytes) {
    // Empty input is skipped without calling OpenSSL.
    if (!bytes.empty() && EVP_DigestUpdate(Context.get(), bytes.data(), bytes.size()) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
}

std::string TContentDigest::Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(Context.get(), digest, &length) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    static const char* const Digits = "0123456789abcdef";
    std::string hex;
    // SHA-256 gives 32 bytes, so the result has 64 hex digits.
    for (unsigned int i = 0; i < length; ++i) {
        hex += Digits[digest[i] >> 4];
        hex += Digits[digest[i] & 0x0f];
    }
    Restart();
    return hex;
}
