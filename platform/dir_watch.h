// Change notifications of directories, in place of the host's change
// notification handles: one inotify watch per directory for its own
// entries (created, deleted, renamed, written), no subtree.  Reading never
// blocks; the event loop waits on the descriptor.
#pragma once
#include <string>
#include <vector>

namespace zel {

class DirWatch {
  public:
    DirWatch();
    ~DirWatch();
    DirWatch(const DirWatch &) = delete;
    DirWatch &operator=(const DirWatch &) = delete;

    // The descriptor that becomes readable when events wait; -1 without one.
    int fd() const { return fd_; }
    // A watch on the directory, or -1 when the system gives none (a
    // directory that does not exist).  One directory gives one watch.
    int Add(const std::string &directory);
    void Remove(int watch);

    struct Event {
        int watch = -1;
        bool overflow = false;  // events were lost: every directory may have changed
        bool gone = false;      // the directory went away; its watch has ended
    };
    // The events waiting now; none when nothing waits.
    std::vector<Event> Read();

  private:
    int fd_ = -1;
};

}  // namespace zel
