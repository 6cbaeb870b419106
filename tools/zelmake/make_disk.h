// File-system seam of zelmake: the maker reads modification times and
// touches files only through this interface, so tests can run it on an
// in-memory disk with explicit times.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "runtime/toolfile.h"

namespace zelmake {

// A file time in seconds since 1970; -1 when the file does not exist,
// 0 when it exists but its time could not be read.
using file_time = int64_t;

// What the maker needs of the file system.
struct make_disk {
    virtual ~make_disk() = default;
    virtual file_time mod_time(const std::string &path) = 0;
    // Gives the file a new modification time without changing its
    // contents; a missing file is created empty. False on failure.
    virtual bool touch(const std::string &path) = 0;
    // Reads a whole file (the makefile): a zel::file_read_result, 0 when read.
    virtual int read_file(const std::string &path, std::string &text) = 0;
};

// The host's file system.
struct real_disk : make_disk {
    file_time mod_time(const std::string &path) override;
    bool touch(const std::string &path) override;
    int read_file(const std::string &path, std::string &text) override;
};

// An in-memory disk for tests: names map to times; touch stamps a file
// with touch_time; texts holds the files that can be read.
struct memory_disk : make_disk {
    std::map<std::string, file_time> files;
    std::map<std::string, std::string> texts;
    file_time touch_time = 0;
    file_time mod_time(const std::string &path) override {
        auto it = files.find(path);
        return it == files.end() ? -1 : it->second;
    }
    bool touch(const std::string &path) override {
        files[path] = touch_time;
        return true;
    }
    int read_file(const std::string &path, std::string &text) override {
        auto it = texts.find(path);
        if (it == texts.end()) return zel::file_cannot_open;
        text = it->second;
        return zel::file_read_ok;
    }
};

}  // namespace zelmake
