#include "kiv_disk.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kiv_runner.h"

namespace {

// The folders of absolute paths, opened for looking up names in them: a
// file's time is then asked of its folder by its last name, so the kernel
// walks one name instead of every folder of the path each time. A folder
// that cannot be opened is kept as such, and its files are asked by their
// whole paths. When the table is full it starts again.
class kept_folders {
  public:
    ~kept_folders() { clear(); }
    bool on = false;

    // The folder's descriptor, or -1.
    int open(std::string_view dir) {
        // Files in turn mostly come from the last two folders.
        for (size_t r : recent_)
            if (slots_[r].name && *slots_[r].name == dir) return slots_[r].fd;
        size_t h = std::hash<std::string_view>{}(dir);
        size_t i = h & (kSlots - 1);
        while (slots_[i].name && !(slots_[i].hash == h && *slots_[i].name == dir)) i = (i + 1) & (kSlots - 1);
        if (!slots_[i].name) {
            if (used_ == kMost) {
                clear();
                return open(dir);
            }
            auto name = std::make_unique<std::string>(dir);
            int fd = ::open(name->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            slots_[i] = {h, std::move(name), fd};
            ++used_;
        }
        recent_[1] = recent_[0];
        recent_[0] = i;
        return slots_[i].fd;
    }

    void clear() {
        for (slot &s : slots_) {
            if (s.name && s.fd >= 0) close(s.fd);
            s = {};
        }
        used_ = 0;
    }

  private:
    static constexpr size_t kSlots = 128, kMost = 64;  // open addressing, at most half full
    struct slot {
        size_t hash = 0;
        std::unique_ptr<std::string> name;
        int fd = -1;
    };
    slot slots_[kSlots];
    size_t used_ = 0;
    size_t recent_[2] = {0, 0};
};

kept_folders &folders() {
    thread_local kept_folders kept;
    return kept;
}

struct host_disk final : kiv_disk {
    uint32_t file_time(const char *path) override {
        struct stat st;
        if (look(path, &st) != 0) return errno == ENOENT || errno == ENOTDIR ? 0xFFFFFFFFu : 0;
        return static_cast<uint32_t>(st.st_mtime ? st.st_mtime : st.st_ctime);
    }
    // stat(path), through the path's kept folder when there is one. Only a
    // path that stat itself would walk takes that way: absolute (a relative
    // one depends on the current folder), shorter than the system's limit,
    // with a last name.
    static int look(const char *path, struct stat *st) {
        kept_folders &kept = folders();
        if (kept.on && path[0] == '/') {
            const char *slash = std::strrchr(path, '/');
            if (slash != path && slash[1] && std::strlen(slash) + size_t(slash - path) < PATH_MAX) {
                int dir = kept.open(std::string_view(path, size_t(slash - path)));
                if (dir >= 0) return fstatat(dir, slash + 1, st, 0);
            }
        }
        return stat(path, st);
    }
    bool touch(const char *path) override {
        if (FILE *f = fopen(path, "r+b")) {
            int c = fgetc(f);
            bool ok = c != EOF && fseek(f, 0, SEEK_SET) == 0 && fputc(c, f) != EOF;
            if (fclose(f) != 0) ok = false;
            if (ok) return true;
        }
        FILE *f = fopen(path, "wb");
        return f && fclose(f) == 0;
    }
    int make_dirs(const char *path) override { return kiv_mkdirs(path); }
    int change_dir(const char *path) override { return chdir(path) == 0 ? 0 : errno; }
    void keep_folders(bool on) override {
        kept_folders &kept = folders();
        if (!on) kept.clear();
        kept.on = on;
    }
};

}  // namespace

kiv_disk *kiv_real_disk() {
    static host_disk disk;
    return &disk;
}
