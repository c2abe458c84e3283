#pragma once

#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

// The SHA-256 of a message as the archive stores it, fed a line at a time
// (OpenSSL's libcrypto). It tells a message without a usable unique id from
// any other, body included: two messages with equal headers and equal sizes
// are still two.
class TContentDigest {
public:
    TContentDigest();
    ~TContentDigest();
    TContentDigest(const TContentDigest&) = delete;
    TContentDigest& operator=(const TContentDigest&) = delete;

    // Starts a new message.
    void Restart();
    void Add(std::string_view bytes);
    // The digest of what was added since Restart, in lower-case hex.
    std::string Hex();

private:
    struct TFree {
        void operator()(evp_md_ctx_st* context) const noexcept;
    };
    std::unique_ptr<evp_md_ctx_st, TFree> Context;
};
