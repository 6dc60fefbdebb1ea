// The digests set managers know a file by: its size, CRC-32 (zlib), MD5 and SHA-1 (libcrypto).
// Bytes are fed in pieces, so a file is hashed as it streams past.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace kaplib {

struct Digests {
    uint64_t size = 0;
    uint32_t crc32 = 0;
    std::string md5, sha1;  // lower-case hex; empty when only the CRC was asked for
    bool has_crc = true;    // false for a DAT's rom that gives no CRC

    std::string crc32_hex() const;  // eight lower-case hex digits, as DAT files write it
    // Same size and every digest both give the same, at least one of them given by both.
    bool same_bytes(const Digests& other) const;
};

class Hasher {
public:
    // `crc_only`: the CRC-32 and size alone (the cheaper check of a listing).
    explicit Hasher(bool crc_only = false);
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    void update(const void* data, std::size_t count);
    Digests finish();

private:
    struct Contexts;
    std::unique_ptr<Contexts> contexts_;
    Digests digests_;
};

// The digests of a host file, read in pieces; throws a Failure when it cannot be read.
Digests hash_file(const std::filesystem::path& path);
Digests hash_bytes(const void* data, std::size_t count);

}  // namespace kaplib
