#include "kiv_disk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "kiv_runner.h"

namespace {

struct host_disk final : kiv_disk {
    uint32_t file_time(const char *path) override {
        struct stat st;
        if (stat(path, &st) != 0) return errno == ENOENT || errno == ENOTDIR ? 0xFFFFFFFFu : 0;
        return static_cast<uint32_t>(st.st_mtime ? st.st_mtime : st.st_ctime);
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
};

}  // namespace

kiv_disk *kiv_real_disk() {
    static host_disk disk;
    return &disk;
}
