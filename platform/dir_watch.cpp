/*
 * Wraps one non-blocking inotify descriptor that carries the watches of all directories added. Add
 * and Remove change the set of watches, and Read drains the queue into events that name the watch
 * but not the entry that changed. If the descriptor could not be made, Add returns -1 and Read
 * returns nothing.
 */
#include "platform/dir_watch.h"

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace zel {

namespace {
const uint32_t kMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_ONLYDIR | IN_DELETE_SELF;
}  // namespace

DirWatch::DirWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

DirWatch::~DirWatch() {
    if (fd_ >= 0) close(fd_);
}

int DirWatch::Add(const std::string &directory) {
    if (fd_ < 0) return -1;
    return inotify_add_watch(fd_, directory.c_str(), kMask);
}

void DirWatch::Remove(int watch) {
    if (fd_ >= 0 && watch >= 0) inotify_rm_watch(fd_, watch);
}

std::vector<DirWatch::Event> DirWatch::Read() {
    std::vector<Event> events;
    if (fd_ < 0) return events;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        ssize_t n = read(fd_, buffer, sizeof buffer);
        // A signal is no end of data, so the read is repeated. The loop ends when the queue is
        // empty.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
            Event ev;
            ev.watch = e->wd;
            ev.overflow = e->mask & IN_Q_OVERFLOW;
            // The kernel also sends IN_IGNORED after Remove, so a gone event can follow a watch
            // the caller ended itself.
            ev.gone = e->mask & IN_IGNORED;
            events.push_back(ev);
            // Records vary in size: e->len bytes of padded name follow the fixed part.
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    return events;
}

}  // namespace zel
