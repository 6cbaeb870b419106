// The build engine's only way to the file system: file times, touching,
// directories. A build reaches it through its context; the real disk is
// the default, tests pass an in-memory disk with explicit times.
#pragma once
#include <cstdint>

struct kiv_disk {
    virtual ~kiv_disk() = default;
    // Modification time (the status-change time when that is 0);
    // 0xFFFFFFFF when the file does not exist; 0 when it cannot be read.
    virtual uint32_t file_time(const char *path) = 0;
    // Rewrites the file's first byte, or makes it anew when it is empty or
    // cannot be opened for updating; false when neither works.
    virtual bool touch(const char *path) = 0;
    // 0 when the directory exists afterwards, else an error number.
    virtual int make_dirs(const char *path) = 0;
    // 0 or an error number.
    virtual int change_dir(const char *path) = 0;
    // While on (on this thread), the disk may keep the folders it looked in
    // and read the times of their files through them; off lets them go. The
    // engine keeps them only while it examines files, never while anything
    // it runs could replace a folder.
    virtual void keep_folders(bool on) { (void)on; }
};

// The host's file system.
kiv_disk *kiv_real_disk();
