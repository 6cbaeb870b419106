/*
 * Replaces a file by writing a temporary and renaming it over the target. A save runs from open
 * through writes on the returned stream to commit or abandon, and both endings pass through
 * release. Saves that use a temporary share a small table of paths and one set of signal handlers,
 * installed with the first open save and taken out with the last. The handler walks that table to
 * remove temporaries before the signal goes on.
 */
#include "file_save.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace zel {

namespace {

// Temporaries to remove when a signal ends the program. The handler reads
// only these fixed buffers, so it stays async-signal-safe.
constexpr int slot_count = 8;
// State 1 reserves the slot while path is being copied. The handler looks at path in state 2
// alone, so it never reads a half-written name.
struct temp_slot {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 a file to remove
    char path[PATH_MAX];
};
temp_slot slots[slot_count];

const int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
constexpr int signal_count = sizeof handled_signals / sizeof handled_signals[0];
struct sigaction previous[signal_count];
bool installed[signal_count];
std::mutex install_lock;
int saves_open = 0;

void on_signal(int sig) {
    for (temp_slot &s : slots)
        if (s.state.load() == 2) unlink(s.path);
    for (int i = 0; i < signal_count; ++i) {
        if (handled_signals[i] != sig || !installed[i]) continue;
        const struct sigaction &old = previous[i];
        // A program's own handler goes on as before; the default ends the
        // program as it would have.
        if ((old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
            old.sa_handler(sig);
            return;
        }
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

// Signals the program ignores stay ignored, and so do handlers that want
// the signal's details.
void install_handlers() {
    std::lock_guard<std::mutex> lock(install_lock);
    if (saves_open++ > 0) return;
    for (int i = 0; i < signal_count; ++i) {
        struct sigaction now;
        installed[i] = false;
        if (sigaction(handled_signals[i], nullptr, &now) != 0) continue;
        if (now.sa_flags & SA_SIGINFO || now.sa_handler == SIG_IGN) continue;
        // Saved before on_signal goes in, because on_signal may run at once and reads it.
        previous[i] = now;
        struct sigaction act {};
        act.sa_handler = on_signal;
        sigemptyset(&act.sa_mask);
        // Without SA_NODEFER the signal would stay blocked inside on_signal, and its raise would
        // not take effect until the handler returned.
        act.sa_flags = SA_NODEFER;
        installed[i] = sigaction(handled_signals[i], &act, nullptr) == 0;
    }
}

void remove_handlers() {
    std::lock_guard<std::mutex> lock(install_lock);
    if (--saves_open > 0) return;
    for (int i = 0; i < signal_count; ++i)
        if (installed[i]) sigaction(handled_signals[i], &previous[i], nullptr);
}

// Answers -1 when the path does not fit or every slot is taken. The save then goes on, but a
// signal does not remove its temporary.
int claim_slot(const std::string &path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < slot_count; ++i) {
        int expected = 0;
        if (!slots[i].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].state.store(2);
        return i;
    }
    return -1;
}

}  // namespace

file_save::file_save(std::string target, std::string temporary)
    : target_(std::move(target)), temporary_(std::move(temporary)) {}

file_save::~file_save() { abandon(); }

FILE *file_save::open() {
    abandon();
    struct stat st;
    bool exists = stat(target_.c_str(), &st) == 0;
    in_place_ = exists && !S_ISREG(st.st_mode);
    if (in_place_) {
        stream_ = std::fopen(target_.c_str(), "wb");
        return stream_;
    }
    install_handlers();
    guarded_ = true;
    // The slot is claimed before the file exists, so there is no moment when a signal would miss
    // it.
    slot_ = claim_slot(temporary_);
    // What a killed save left goes first; the new file is made afresh, never
    // through a link someone put in its place.
    unlink(temporary_.c_str());
    int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // The new file replaces the old one, so it takes over its permissions: a target with mode 0640
    // keeps 0640 whatever the umask.
    if (fd >= 0 && exists) fchmod(fd, st.st_mode & 07777);
    stream_ = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!stream_) {
        int err = errno;
        if (fd >= 0) ::close(fd);
        abandon();
        errno = err;
    }
    return stream_;
}

int file_save::commit() {
    if (!stream_) return EBADF;
    int err = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) err = errno ? errno : EIO;
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete contents.
    if (!err && !in_place_ && fsync(fileno(stream_)) != 0) err = errno;
    // The stream is closed even after an error, but the first error is the one reported.
    if (std::fclose(stream_) != 0 && !err) err = errno ? errno : EIO;
    stream_ = nullptr;
    if (!err && !in_place_ && std::rename(temporary_.c_str(), target_.c_str()) != 0) err = errno;
    if (err) {
        abandon();
        return err;
    }
    release(false);
    return 0;
}

void file_save::abandon() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    release(true);
}

void file_save::release(bool remove_temporary) {
    in_place_ = false;
    // Makes a second call harmless: the destructor after a commit finds nothing left to undo.
    if (!guarded_) return;
    if (remove_temporary) unlink(temporary_.c_str());
    // The slot is given up after the unlink, so a signal in between still finds the path.
    if (slot_ >= 0) slots[slot_].state.store(0);
    slot_ = -1;
    guarded_ = false;
    remove_handlers();
}

int save_file(const std::string &target, const std::string &temporary, const void *data, size_t size) {
    file_save save(target, temporary);
    FILE *f = save.open();
    if (!f) return errno ? errno : EIO;
    // With size 0 data is not touched, and the target ends up empty.
    if (size && std::fwrite(data, 1, size, f) != size) {
        int err = errno ? errno : EIO;
        save.abandon();
        return err;
    }
    return save.commit();
}

}  // namespace zel
