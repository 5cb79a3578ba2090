/*
 * Computes SHA-256 digests through OpenSSL's one-call EVP_Digest, turns a prefix of each digest
 * into lowercase hex, and builds stable identities by hashing scope, start, end and content joined
 * with '|'.
 */
#include "engine/records/stable_id.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

#include "engine/json/json_write.hpp"

namespace moxtel::engine {

std::string sha256_hex(std::string_view bytes, std::size_t digits) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 ||
        length != 32) {
        // Identities from an unfilled buffer would all be equal and silently merge every unit
        // and clip: nothing sensible can go on without the digest.
        std::fputs(
            "moxtel: cannot compute SHA-256 with OpenSSL (no provider offers it; check "
            "OPENSSL_CONF and the default provider); stable identities cannot be made\n",
            stderr);
        std::abort();
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    // Each digest byte gives two digits, high half first; 16 digits take the first eight bytes,
    // and no more than 64 are ever produced.
    for (std::size_t i = 0; i < digits && i < 64; ++i)
        text.push_back(hex[i % 2 == 0 ? digest[i / 2] >> 4 : digest[i / 2] & 0xF]);
    return text;
}

std::string make_stable_id(std::string_view scope, std::int64_t start, std::int64_t end,
                           std::string_view content) {
    std::string hashed;
    hashed.reserve(scope.size() + content.size() + 44);
    hashed.append(scope);
    hashed.push_back('|');
    json::append_int(hashed, start);
    hashed.push_back('|');
    json::append_int(hashed, end);
    hashed.push_back('|');
    hashed.append(content);
    // For scope "a", start 0, end 10 and content "hi", the hashed text is "a|0|10|hi".
    return "S_" + sha256_hex(hashed, 16);
}

}  // namespace moxtel::engine
