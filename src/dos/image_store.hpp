// The bytes of a disk image. A writable image's changes go to a journal beside it and reach it
// only through commit(), which puts them in place: a run that dies first leaves the image
// exactly as it was, one killed during commit() leaves it to the next open to finish.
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
    // Puts the changes in place. Empty on success, else the reason.
    virtual std::string commit() { return {}; }
};

// Finishes first what a run killed while putting its changes in place left beside the image.
std::unique_ptr<ImageStore> open_image_file(const std::string& path, bool writable, std::string& problem);
std::unique_ptr<ImageStore> memory_image(std::vector<uint8_t> bytes);  // read-only

}  // namespace kaplore::dos
