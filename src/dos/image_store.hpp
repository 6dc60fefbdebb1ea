// The bytes of a disk image. A writable image is worked on in a private copy (a reflink where
// the host file system offers one, made at the first write) that replaces the original only
// through commit(); a run that dies first leaves the original exactly as it was.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kaplore::dos {

class ImageStore {
public:
    virtual ~ImageStore() = default;
    virtual uint64_t size() const = 0;
    virtual bool read_only() const = 0;
    // False past the end of the image or on a host error; nothing is written outside it.
    virtual bool read(uint64_t offset, void* out, std::size_t count) = 0;
    virtual bool write(uint64_t offset, const void* in, std::size_t count) = 0;
    // Puts the work in place of the original. Empty on success, else the reason.
    virtual std::string commit() { return {}; }
};

std::unique_ptr<ImageStore> open_image_file(const std::string& path, bool writable, std::string& problem);
std::unique_ptr<ImageStore> memory_image(std::vector<uint8_t> bytes);  // read-only

}  // namespace kaplore::dos
