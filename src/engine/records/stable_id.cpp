#include "engine/records/stable_id.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

#include "engine/json/json_write.hpp"

namespace moxtel::engine {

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

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(hashed.data(), hashed.size(), digest, &length, EVP_sha256(), nullptr) != 1 ||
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
    std::string id = "S_";
    for (int i = 0; i < 8; ++i) {
        id.push_back(hex[digest[i] >> 4]);
        id.push_back(hex[digest[i] & 0xF]);
    }
    return id;
}

}  // namespace moxtel::engine
