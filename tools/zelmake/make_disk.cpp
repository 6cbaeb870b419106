#include "make_disk.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelmake {

file_time real_disk::mod_time(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return (errno == ENOENT || errno == ENOTDIR) ? -1 : 0;
    // A file whose modification time is 0 is dated by its change time.
    return st.st_mtime != 0 ? static_cast<file_time>(st.st_mtime) : static_cast<file_time>(st.st_ctime);
}

bool real_disk::touch(const std::string &path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0666);
    if (fd < 0) return false;
    // Rewriting the first byte keeps the contents; futimens also stamps
    // an empty file.
    char c;
    bool ok = true;
    if (pread(fd, &c, 1, 0) == 1) ok = pwrite(fd, &c, 1, 0) == 1;
    if (futimens(fd, nullptr) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    return ok;
}

// Only a regular file is a makefile: a folder or a device that never ends
// is refused before anything is read.
int real_disk::read_file(const std::string &path, std::string &text) {
    return zel::read_regular_file(path.c_str(), text);
}

}  // namespace zelmake
