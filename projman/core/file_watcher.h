// Tells the windows of TAV2 that a file they show may have been changed by
// another program: owners register a file's path with a callback, the
// directory is watched once however many owners share it, and every owner
// of a directory is called when it reports a change.  Each owner checks its
// own file.  Runs on the window's thread only.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dir_watch.h"

namespace zel::tav {

// (directory key, owner).
using FileWatchCallback = std::function<void(std::string, void *)>;

class CFileWatcher {
  public:
    // The directory of a path as a normalised absolute path; letter case
    // counts, since names differ by case here.
    static std::string DirectoryKey(const std::string &path);

    void AddWatch(FileWatchCallback callback, const std::string &path, void *owner);
    void RemoveWatch(const std::string &path, void *owner);
    // Calls the owners of every directory that reported a change since the
    // last call; returns at once when nothing waits.
    void WaitAndDispatch();
    // The descriptor the event loop waits on.
    int fd() const { return watch_.fd(); }

    // For the tests: the watched directories and whether each has a watch.
    size_t directory_count() const { return directories_.size(); }
    bool IsWatched(const std::string &directory_key) const;

  private:
    struct CWatchedFile {
        int use_count = 0;
        int watch = -1;  // -1: no notification
        std::string directory;
        std::map<void *, FileWatchCallback> owners;
        void *first_owner = nullptr;
    };
    void Dispatch(const std::string &key);

    // The key of the directory asked last: a tree's files share theirs.
    std::string last_directory_, last_key_;
    const std::string &KeyOf(const std::string &path);
    // Callbacks may add or remove watches while a dispatch holds the lock.
    std::recursive_mutex lock_;
    std::map<std::string, std::unique_ptr<CWatchedFile>> directories_;
    DirWatch watch_;
};

}  // namespace zel::tav
