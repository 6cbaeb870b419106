// The search for files that live beside a tool (catalogues, included
// configuration files and the like), and the one way to open a named file
// for reading that refuses folders, devices and pipes.
#pragma once

namespace zel {

// Looks for name (with ".extension" when one is given) in the current
// directory, the running program's directory, then each directory of the
// ':'-separated lists in env_name (when given), ZELLIB and PATH. Answers the
// first regular file found, in a buffer overwritten by the next call, or
// none. program is used for its directory when the executable's own path
// cannot be read.
const char *find_tool_file(const char *program, const char *env_name, const char *name, const char *extension);

}  // namespace zel

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace zel {

// Why a named file could not be read.
enum file_read_result : int { file_read_ok = 0, file_cannot_open, file_not_regular, file_too_big, file_read_error };

// Opens path for reading only when it is a regular file: a folder, a device
// or a pipe would fail late, block or never end (a pipe is not waited for).
// The stream, or none with *why set.
FILE *open_regular_file(const char *path, int *why = nullptr);

// Reads a whole regular file of at most max bytes.
int read_regular_file(const char *path, std::string &data, size_t max = SIZE_MAX);
int read_regular_file(const char *path, std::vector<uint8_t> &data, size_t max = SIZE_MAX);

// The first size bytes of an open regular file, read at once into memory of
// its own: the bytes stay as read whatever later happens to the file. Freed
// again when destroyed.
class file_snapshot {
  public:
    file_snapshot() = default;
    file_snapshot(const file_snapshot &) = delete;
    file_snapshot &operator=(const file_snapshot &) = delete;
    file_snapshot(file_snapshot &&other) noexcept { swap(other); }
    file_snapshot &operator=(file_snapshot &&other) noexcept {
        file_snapshot(std::move(other)).swap(*this);
        return *this;
    }
    ~file_snapshot() { reset(); }

    // False (and nothing held) when size is 0 or the file cannot be read whole.
    bool read(int fd, size_t size);
    void reset();
    const char *data() const { return data_; }
    size_t size() const { return size_; }

  private:
    void swap(file_snapshot &other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }
    char *data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace zel
