/*
 * Computes size, CRC-32, MD5 and SHA-1 of data in a single pass and compares such results. A
 * Hasher is fed through any number of update calls and then finished once; hash_file and
 * hash_bytes wrap that sequence for a file and a memory block. The CRC comes from zlib and the
 * other two from OpenSSL.
 */
#include "hashes.hpp"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common.hpp"

namespace kaplib {

namespace {

// The high half of a byte comes first, so 0x3f gives "3f".
std::string hex(const unsigned char* bytes, unsigned count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

struct DigestContext {
    explicit DigestContext(const EVP_MD* type) : context(EVP_MD_CTX_new()) {
        if (!context || EVP_DigestInit_ex(context, type, nullptr) != 1)
            throw Failure(exit_damaged, "libcrypto: cannot start a digest");
    }
    ~DigestContext() { EVP_MD_CTX_free(context); }
    void update(const void* data, std::size_t count) { EVP_DigestUpdate(context, data, count); }
    std::string finish() {
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        EVP_DigestFinal_ex(context, value, &length);
        return hex(value, length);
    }
    EVP_MD_CTX* context;
};

}  // namespace

struct Hasher::Contexts {
    DigestContext md5{EVP_md5()}, sha1{EVP_sha1()};
};

// Eight digits and the closing zero fill the buffer; leading zeros are kept, so 0x1a2b gives
// 00001a2b.
std::string Digests::crc32_hex() const {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", unsigned(crc32));
    return text;
}

// Digests that only one side has are skipped, but at least one must be present on both. A record
// with just a CRC can match a full one, while two records that share only their size do not.
bool Digests::same_bytes(const Digests& other) const {
    if (size != other.size) return false;
    bool compared = false;
    auto check = [&](bool both, bool same) {
        compared = compared || both;
        return !both || same;
    };
    return check(has_crc && other.has_crc, crc32 == other.crc32) &&
           check(!md5.empty() && !other.md5.empty(), md5 == other.md5) &&
           check(!sha1.empty() && !other.sha1.empty(), sha1 == other.sha1) && compared;
}

// With crc_only there are no contexts, and md5 and sha1 stay empty, which same_bytes takes as
// absent.
Hasher::Hasher(bool crc_only) : contexts_(crc_only ? nullptr : std::make_unique<Contexts>()) {
    digests_.crc32 = uint32_t(::crc32(0, nullptr, 0));
}

// Defined here, where Contexts is a complete type, as destroying the unique_ptr requires.
Hasher::~Hasher() = default;

void Hasher::update(const void* data, std::size_t count) {
    digests_.size += count;
    auto* bytes = static_cast<const Bytef*>(data);
    // zlib takes a 32-bit count at a time.
    for (std::size_t left = count; left > 0;) {
        // A block of 3 GiB goes through in three pieces of 1 GiB.
        uInt piece = uInt(std::min<std::size_t>(left, 1u << 30));
        digests_.crc32 = uint32_t(::crc32(digests_.crc32, bytes, piece));
        bytes += piece;
        left -= piece;
    }
    if (!contexts_) return;
    contexts_->md5.update(data, count);
    contexts_->sha1.update(data, count);
}

// Finalising ends the OpenSSL contexts, so no update or second finish may follow.
Digests Hasher::finish() {
    if (contexts_) {
        digests_.md5 = contexts_->md5.finish();
        digests_.sha1 = contexts_->sha1.finish();
    }
    return digests_;
}

Digests hash_file(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw Failure(exit_usage, printable(path.string()) + ": cannot open: " + std::strerror(errno));
    Hasher hasher;
    char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) hasher.update(buffer, got);
    // fread returns 0 at the end and on an error alike; ferror tells them apart and has to be
    // asked before fclose.
    bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) throw Failure(exit_damaged, printable(path.string()) + ": read error");
    return hasher.finish();
}

Digests hash_bytes(const void* data, std::size_t count) {
    Hasher hasher;
    hasher.update(data, count);
    return hasher.finish();
}

}  // namespace kaplib
