#include "toolfile.h"

#include "pool.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zel {

namespace {

constexpr size_t path_max = 1024;  // the answer's buffer
constexpr size_t list_max = 2048;  // characters of a directory list used

thread_local char found[path_max];

// Devices and pipes are refused as well as directories: reading one would
// block or never end.
bool is_regular_file(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool accept(const std::string &path) {
    if (path.size() >= path_max || !is_regular_file(path)) return false;
    std::memcpy(found, path.c_str(), path.size() + 1);
    return true;
}

std::string program_directory(const char *program) {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path;
    if (n > 0) path.assign(exe, size_t(n));
    else if (program) path = program;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool search_list(const char *variable, const std::string &candidate) {
    const char *value = variable ? std::getenv(variable) : nullptr;
    if (!value || !*value) return false;
    std::string list(value, strnlen(value, list_max));
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t colon = list.find(':', pos);
        if (colon == std::string::npos) colon = list.size();
        // An empty element would be the current directory, already searched.
        if (colon > pos && accept(list.substr(pos, colon - pos) + "/" + candidate)) return true;
        pos = colon + 1;
    }
    return false;
}

}  // namespace

const char *find_tool_file(const char *program, const char *env_name, const char *name, const char *extension) {
    if (!name) return nullptr;
    std::string candidate = name;
    if (extension) candidate += std::string(".") + extension;
    if (accept(candidate)) return found;
    std::string dir = program_directory(program);
    if (!dir.empty() && accept(dir + "/" + candidate)) return found;
    if (env_name && search_list(env_name, candidate)) return found;
    if (search_list("ZELLIB", candidate)) return found;
    if (search_list("PATH", candidate)) return found;
    return nullptr;
}

FILE *open_regular_file(const char *path, int *why) {
    if (why) *why = file_cannot_open;
    if (!path) return nullptr;
    // Not blocking, so that opening a pipe does not wait for a writer.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        if (why) *why = file_not_regular;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *f = fdopen(fd, "rb");
    if (!f) close(fd);
    else if (why) *why = file_read_ok;
    return f;
}

namespace {

template <class Bytes>
int read_regular(const char *path, Bytes &data, size_t max) {
    data.clear();
    int why;
    FILE *f = open_regular_file(path, &why);
    if (!f) return why;
    struct stat st;
    int result = file_read_ok;
    if (fstat(fileno(f), &st) == 0 && uint64_t(st.st_size) > max) {
        result = file_too_big;
    } else {
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
            // The file may grow while it is read.
            if (n > max - data.size()) {
                result = file_too_big;
                break;
            }
            data.insert(data.end(), buffer, buffer + n);
        }
        if (result == file_read_ok && ferror(f)) result = file_read_error;
    }
    fclose(f);
    if (result != file_read_ok) data.clear();
    return result;
}

}  // namespace

int read_regular_file(const char *path, std::string &data, size_t max) { return read_regular(path, data, max); }

int read_regular_file(const char *path, std::vector<uint8_t> &data, size_t max) {
    return read_regular(path, data, max);
}

bool file_snapshot::read(int fd, size_t size) {
    reset();
    if (size == 0) return false;
    // A private copy rather than the file's own pages: a file cut short or
    // rewritten by another program while it is read cannot fault the reader
    // or change the text under it.
    char *bytes = static_cast<char *>(size >= large_page_size / 2 ? large_page_alloc(size) : std::malloc(size));
    if (!bytes) return false;
    size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(fd, bytes + got, size - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    if (got != size) {
        std::free(bytes);
        return false;
    }
    data_ = bytes;
    size_ = size;
    return true;
}

void file_snapshot::reset() {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace zel
