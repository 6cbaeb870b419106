// Saving a file the user keeps: the new contents go to a temporary file
// beside it that is renamed over it once complete, so a failed or killed
// save leaves the old file as it was.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace zel {

// One save of one file. The temporary has a fixed name per target (given by
// the program), so the next save of the same file removes or reuses what a
// killed one left behind. While it exists, SIGINT, SIGTERM, SIGHUP and
// SIGXFSZ remove it before the signal takes its course. A target that exists
// and is no regular file (a device) is written in place.
class file_save {
  public:
    file_save(std::string target, std::string temporary);
    ~file_save();  // an open save that was not committed is abandoned
    file_save(const file_save &) = delete;
    file_save &operator=(const file_save &) = delete;

    // Starts the save: the stream to write, or none with errno set.
    FILE *open();
    // Flushes, syncs and closes the stream, then renames the temporary over
    // the target: 0 or an errno value. The temporary is gone either way.
    int commit();
    // Closes the stream and removes the temporary.
    void abandon();

  private:
    void release(bool remove_temporary);

    std::string target_, temporary_;
    FILE *stream_ = nullptr;
    bool in_place_ = false;
    bool guarded_ = false;  // the temporary is registered for removal on a signal
    int slot_ = -1;
};

// The whole save of bytes in memory: 0 or an errno value.
int save_file(const std::string &target, const std::string &temporary, const void *data, size_t size);

}  // namespace zel
