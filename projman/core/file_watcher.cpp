/*
 * Maps each file path to its directory's key and keeps one record per key, holding the owners'
 * callbacks and one system watch. Reading the events first gathers the changed keys and then calls
 * the owners, so callbacks are free to add or remove watches. All of this runs under one recursive
 * lock, which lets a callback re-enter on the same thread.
 */
#include "projman/core/file_watcher.h"

#include <filesystem>
#include <set>
#include <vector>

#include "gui/core/helpers.h"

namespace zel::tav {

std::string CFileWatcher::DirectoryKey(const std::string &path) {
    size_t slash = path.rfind('/');
    // "b.txt" gives ".", "/b.txt" gives "/", and "/a/b.txt" gives "/a".
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // Normalising is by text only: "/a/../b" becomes "/b", but links are not resolved, so one
    // folder can have two keys.
    std::string key = std::filesystem::path(gui::FullPath(dir)).lexically_normal().string();
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

// Asking for "/a/x.c" and then "/a/y.c" normalises "/a" once. The reference is to the cached key,
// which a later call may overwrite.
const std::string &CFileWatcher::KeyOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || path.compare(0, slash, last_directory_) != 0 || last_directory_.size() != slash) {
        last_directory_ = slash == std::string::npos ? std::string() : path.substr(0, slash);
        last_key_ = DirectoryKey(path);
    }
    return last_key_;
}

bool CFileWatcher::IsWatched(const std::string &key) const {
    auto it = directories_.find(key);
    return it != directories_.end() && it->second->watch >= 0;
}

void CFileWatcher::AddWatch(FileWatchCallback callback, const std::string &path, void *owner) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const std::string &key = KeyOf(path);
    std::unique_ptr<CWatchedFile> &record = directories_[key];
    if (!record) {
        record = std::make_unique<CWatchedFile>();
        record->directory = key;
        record->first_owner = owner;
    }
    // The first callback stays.
    if (!record->owners.try_emplace(owner, std::move(callback)).second) return;
    // Owners are counted once per directory, and only the first starts the system's watch.
    if (record->use_count++ == 0) record->watch = watch_.Add(record->directory);
}

void CFileWatcher::RemoveWatch(const std::string &path, void *owner) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto it = directories_.find(KeyOf(path));
    if (it == directories_.end()) return;
    CWatchedFile &record = *it->second;
    auto mine = record.owners.find(owner);
    if (mine == record.owners.end()) return;
    if (--record.use_count == 0 && record.watch >= 0) {
        // Two spellings of one folder through a link share the system's watch.
        bool shared = false;
        // If "/a" and "/link" both hold watch 3, dropping one must leave watch 3 running for the
        // other.
        for (auto &[key, other] : directories_)
            shared = shared || (other.get() != &record && other->watch == record.watch);
        if (!shared) watch_.Remove(record.watch);
        record.watch = -1;
    }
    record.owners.erase(mine);
    // This destroys the record, so it comes after the last use of the references into it.
    if (record.use_count == 0) directories_.erase(it);
}

void CFileWatcher::Dispatch(const std::string &key) {
    auto it = directories_.find(key);
    if (it == directories_.end()) return;
    // A snapshot of the owners: a callback may add or remove any of them,
    // even the directory's record.
    std::vector<void *> owners;
    for (auto &[owner, cb] : it->second->owners) owners.push_back(owner);
    for (void *owner : owners) {
        // Looked up afresh for each owner, since the previous callback may have erased the record
        // and left the old iterator dangling.
        it = directories_.find(key);
        if (it == directories_.end()) return;
        auto o = it->second->owners.find(owner);
        if (o == it->second->owners.end()) continue;
        FileWatchCallback callback = o->second;  // survives its owner's removal
        callback(key, owner);
    }
}

void CFileWatcher::WaitAndDispatch() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // The events are read even without directories: ended watches leave
    // some, and the event loop would wake again for them.
    std::vector<DirWatch::Event> events = watch_.Read();
    if (directories_.empty()) return;
    // A set, so several events in one directory lead to a single dispatch.
    std::set<std::string> changed;
    for (const DirWatch::Event &e : events) {
        if (e.overflow) {
            // An overflow means events were lost, so every directory counts as changed.
            for (auto &[key, record] : directories_) changed.insert(key);
            continue;
        }
        for (auto &[key, record] : directories_) {
            if (record->watch != e.watch) continue;
            // A directory removed under its watch keeps its record without one.
            if (e.gone) record->watch = -1;
            else changed.insert(key);
        }
    }
    // Dispatching waits until the loops over the records are done, because callbacks may change
    // that map.
    for (const std::string &key : changed) Dispatch(key);
}

}  // namespace zel::tav
