// Source files and search paths.
#include "dbg/image/source_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "dbg/image/images.h"
#include "runtime/fname.h"
#include "runtime/strutil.h"

// The agent's source-file manager.
struct SourceFileState {
    // Set and cleared together with open_file, and -1 while nothing is open; code that stores one
    // must store the other.
    int fd = -1;  // the one file kept open
    SourceFile *open_file = nullptr;
    // Linked through next with the newest first. A record leaves this list in open_source, when
    // its file no longer opens or shows another time.
    SourceFile *files = nullptr;
    // Records replaced while a caller still held them; freed at finalisation.
    SourceFile *retired = nullptr;
    // In bytes. With zero, index_file reserves no pages and lines are read from the file itself.
    uint32_t cache_limit = 0;
    // Counts whole pages held by records, not bytes of text; pages waiting on the free list are
    // left out.
    uint64_t cached_bytes = 0;
    void *free_pages = nullptr;  // each page's first word links the next
    // Raised when a file is opened or pinned and copied into the record, so a smaller use_number
    // means a less recent use. Reading a line does not raise it.
    uint32_t use_counter = 0;
    // When set, the file is closed again after each open or read unless its record is pinned
    // through keep_open.
    bool close_files = false;
};

namespace {

// Line starts are stored in blocks, so a growing index adds a block instead of moving the offsets
// already stored.
constexpr uint32_t LinesPerBlock = 64;
constexpr size_t NameMax = 256;  // with the terminator

// Where records point whose directory left its search path: on no list.
const SearchPathEntry gone_directory{nullptr, std::string()};

// May be called with nothing open. It touches only the descriptor: the record, its index and its
// pages stay usable.
void close_open(SourceFileState *s) {
    if (s->fd >= 0) ::close(s->fd);
    s->fd = -1;
    s->open_file = nullptr;
}

// Walks all agents of the root, not just the one that registered it. Clearing agent->sources makes
// a second run, registered by another agent, skip what is already freed.
void finalise(void *argument) {
    auto *root = static_cast<DebuggerRoot *>(argument);
    for (TargetAgent *agent = root->agents; agent; agent = agent->next) {
        SourceFileState *s = agent->sources;
        if (!s) continue;
        close_open(s);
        for (SourceFile *list : {s->files, s->retired})
            while (list) {
                // Read before the record is deleted, since the link is stored inside it.
                SourceFile *next = list->next;
                for (char *page : list->pages) delete[] page;
                delete list;
                list = next;
            }
        // The link to the next free page lies in the page itself, so it is taken out before the
        // page is deleted.
        while (void *page = s->free_pages) {
            s->free_pages = *static_cast<void **>(page);
            delete[] static_cast<char *>(page);
        }
        delete s;
        agent->sources = nullptr;
    }
}

// Creates the agent's state on first use. Null means no agent, no memory or a failed registration,
// and callers must check for it.
SourceFileState *manager(ProcessorState *state) {
    TargetAgent *agent = state ? state->agent : nullptr;
    if (!agent) return nullptr;
    if (!agent->sources) {
        auto *s = new (std::nothrow) SourceFileState;
        if (!s) return nullptr;
        // Registered before the state is attached to the agent, so a failure can simply delete it
        // and a later call starts afresh.
        if (Dbg_AtFinalise(state, finalise, state->root)) {
            delete s;
            return nullptr;
        }
        agent->sources = s;
    }
    return agent->sources;
}

// Only regular files count: a directory of the same name is not a source,
// and a pipe must not block the open.
int open_regular(const char *path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    // Tests the descriptor rather than the path, so the answer holds for the very file that was
    // opened.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Narrowed to 32 bits so that it compares directly with the stored file times.
int32_t time_of(const std::string &path) { return int32_t(zel::file_mod_time(path.c_str())); }

// Pages go to the free list for reuse, not back to the heap; only finalise deletes them. The line
// index is kept, so the record's lines can still be found and read from its file.
void give_back_pages(SourceFileState *s, SourceFile *f) {
    for (char *page : f->pages) {
        *reinterpret_cast<void **>(page) = s->free_pages;
        s->free_pages = page;
    }
    // Must come before the clear, because the amount to subtract is derived from the number of
    // pages still in the vector.
    s->cached_bytes -= uint64_t(f->pages.size()) * SourcePageSize;
    f->pages.clear();
    f->pages.shrink_to_fit();
    f->cached_bytes = 0;
}

// Expects a record without pages, as the total is raised by the full count at the end. It takes
// free pages first and allocates the rest; on failure the record is left with none.
int take_pages(SourceFileState *s, SourceFile *f, size_t count) {
    try {
        // Reserving first means push_back cannot throw later, when the page in hand would have no
        // owner.
        f->pages.reserve(count);
    } catch (const std::bad_alloc &) {
        return ErrMess_OutOfStore;
    }
    while (f->pages.size() < count) {
        char *page = static_cast<char *>(s->free_pages);
        if (page) s->free_pages = *reinterpret_cast<void **>(page);
        else page = new (std::nothrow) char[SourcePageSize];
        if (!page) {
            // The pages gathered so far have not been counted yet. Adding them here balances the
            // subtraction in give_back_pages and leaves the total unchanged.
            s->cached_bytes += uint64_t(f->pages.size()) * SourcePageSize;
            give_back_pages(s, f);
            return ErrMess_OutOfStore;
        }
        f->pages.push_back(page);
    }
    s->cached_bytes += uint64_t(count) * SourcePageSize;
    return 0;
}

// Frees pages until `need` more bytes fit the limit, least recently used
// first; false when they cannot fit even with every page given back.
bool make_room(SourceFileState *s, uint64_t need) {
    // With a limit of three pages, two in use and two needed, 2 + 2 exceeds 3, so the oldest
    // holder is emptied; if it held one page, 1 + 2 fits and the loop ends.
    while (s->cached_bytes + need > s->cache_limit) {
        SourceFile *oldest = nullptr;
        // Retired records are searched too, since they keep their place in the total if they are
        // indexed again for a caller who still holds them.
        for (SourceFile *list : {s->files, s->retired})
            for (SourceFile *f = list; f; f = f->next)
                if (!f->pages.empty() && (!oldest || f->use_number < oldest->use_number)) oldest = f;
        if (!oldest) return false;
        give_back_pages(s, oldest);
    }
    return true;
}

// Lines of at most SourceLineMax bytes, each ending after its '\n' when it
// has one, read through a buffer.
class LineReader {
  public:
    explicit LineReader(int fd) : fd_(fd) {}
    // The length of the next line (0 at the end); -1 on a read error.
    long next(const char **data) {
        // Refills while less than a full-length line is buffered, so that a line is not cut merely
        // because the buffer ended. After the end of the file the remainder is used as it is.
        if (len_ - pos_ < SourceLineMax && !eof_ && !fill()) return -1;
        if (pos_ == len_) return 0;
        const size_t avail = len_ - pos_ < SourceLineMax ? len_ - pos_ : SourceLineMax;
        // The pointer handed out leads into the buffer and is good only until the next call, which
        // may shift the contents.
        const char *p = buffer_ + pos_;
        const void *nl = std::memchr(p, '\n', avail);
        // Without a newline in reach, the whole stretch is returned. A longer line therefore
        // arrives in pieces, and index_file gives each piece its own line number.
        const size_t n = nl ? size_t(static_cast<const char *>(nl) - p) + 1 : avail;
        *data = p;
        pos_ += n;
        return long(n);
    }

  private:
    bool fill() {
        // Moves the unread tail to the front to make space behind it; the two ranges can overlap,
        // which memmove permits.
        std::memmove(buffer_, buffer_ + pos_, len_ - pos_);
        len_ -= pos_;
        pos_ = 0;
        while (len_ < sizeof buffer_ && !eof_) {
            const ssize_t got = ::read(fd_, buffer_ + len_, sizeof buffer_ - len_);
            // A read interrupted by a signal has delivered nothing and is tried again rather than
            // reported as an error.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return false;
            if (got == 0) eof_ = true;
            len_ += size_t(got);
            // Enough for one line of full length, so there is no need to wait until the whole
            // buffer is full.
            if (len_ - pos_ >= SourceLineMax) break;
        }
        return true;
    }

    int fd_;
    size_t pos_ = 0, len_ = 0;
    bool eof_ = false;
    char buffer_[65536];
};

uint64_t line_start(const SourceFile *f, uint32_t n) {
    return f->index[(n - 1) / LinesPerBlock][(n - 1) % LinesPerBlock];
}

// A line ends where the next begins, so the length includes its newline. The last line has no
// successor and uses end_offset, which index_file sets once reading is done.
uint64_t line_end(const SourceFile *f, uint32_t n) { return n < f->line_count ? line_start(f, n + 1) : f->end_offset; }

void free_index(SourceFile *f) {
    f->index.clear();
    f->index.shrink_to_fit();
    f->line_count = 0;
    f->end_offset = 0;
}

// Appends the start of line line_count + 1. The count is raised last, so a failed allocation
// leaves the lines already indexed intact.
bool add_line(SourceFile *f, uint64_t start) {
    try {
        // A new block is due at counts 0, 64, 128 and so on: at 128 the third block is added and
        // the start goes into its slot 0.
        if (f->line_count % LinesPerBlock == 0) {
            // Growing the vector beforehand keeps emplace_back from reallocating, and perhaps
            // throwing, while the new block is not yet owned by it.
            if (f->index.size() == f->index.capacity()) f->index.reserve(f->index.size() + LinesPerBlock);
            f->index.emplace_back(new uint64_t[LinesPerBlock]);
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    f->index[f->line_count / LinesPerBlock][f->line_count % LinesPerBlock] = start;
    f->line_count++;
    return true;
}

// The range must lie within the record's pages; index_file clips the length for this. Each round
// copies up to the next page boundary, so a line may span several pages.
void copy_to_pages(SourceFile *f, uint64_t offset, const char *data, size_t length) {
    while (length) {
        char *page = f->pages[offset / SourcePageSize];
        const size_t at = offset % SourcePageSize;
        const size_t piece = length < SourcePageSize - at ? length : SourcePageSize - at;
        std::memcpy(page + at, data, piece);
        data += piece;
        offset += piece;
        length -= piece;
    }
}

// The reverse of copy_to_pages. Callers check in_cache first, because no bound is tested here.
void copy_from_pages(const SourceFile *f, uint64_t offset, char *out, size_t length) {
    while (length) {
        const char *page = f->pages[offset / SourcePageSize];
        const size_t at = offset % SourcePageSize;
        const size_t piece = length < SourcePageSize - at ? length : SourcePageSize - at;
        std::memcpy(out, page + at, piece);
        out += piece;
        offset += piece;
        length -= piece;
    }
}

// Indexes the file from its start, into pages when a cache is set and the
// file fits. A file that grew since its size was taken fills its pages;
// the lines beyond them are read from the file.
int index_file(SourceFileState *s, SourceFile *f, int fd) {
    // Old pages are returned before room is sought, so they do not count against the limit for the
    // same file's new ones.
    give_back_pages(s, f);
    free_index(f);
    if (s->cache_limit) {
        struct stat st;
        const uint64_t size = ::fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
        // Rounded up: a file one byte longer than a page needs two. An empty file, or one whose
        // size cannot be read, gives zero and is indexed without pages.
        const uint64_t pages = (size + SourcePageSize - 1) / SourcePageSize;
        // A file that does not fit is no error; it is indexed all the same and its lines are read
        // from disk.
        if (pages && make_room(s, pages * SourcePageSize))
            if (int r = take_pages(s, f, size_t(pages))) return r;
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        give_back_pages(s, f);
        return ErrMess_FileNotFound;
    }
    // Zero when no pages were taken, which turns off the copying below while the indexing goes on.
    const uint64_t capacity = uint64_t(f->pages.size()) * SourcePageSize;
    LineReader reader(fd);
    uint64_t offset = 0;
    const char *data = nullptr;
    for (;;) {
        const long n = reader.next(&data);
        if (n < 0) {
            free_index(f);
            give_back_pages(s, f);
            return ErrMess_FileNotFound;
        }
        if (n == 0) break;
        if (!add_line(f, offset)) {
            free_index(f);
            give_back_pages(s, f);
            return ErrMess_FileTooBig;
        }
        if (offset < capacity) {
            // The line that crosses the end of the pages is stored only in part. With 10 bytes
            // left and a line of 25, 10 are copied and cached_bytes stops at the capacity.
            const size_t fits = capacity - offset < uint64_t(n) ? size_t(capacity - offset) : size_t(n);
            copy_to_pages(f, offset, data, fits);
            f->cached_bytes = offset + fits;
        }
        offset += uint64_t(n);
    }
    f->end_offset = offset;
    // A file that shrank since its size was taken gives back what it does not use.
    const size_t used = size_t((f->cached_bytes + SourcePageSize - 1) / SourcePageSize);
    // Nothing was cached, so the record must hold no pages: an empty page vector is what tells
    // other code to use the file.
    if (used == 0) {
        give_back_pages(s, f);
    } else {
        // Pages are filled from the front, so the surplus is at the back. Each one is taken off
        // the total singly, matching what take_pages added.
        while (f->pages.size() > used) {
            char *page = f->pages.back();
            f->pages.pop_back();
            *reinterpret_cast<void **>(page) = s->free_pages;
            s->free_pages = page;
            s->cached_bytes -= SourcePageSize;
        }
    }
    return 0;
}

// The whole line must be cached; one that is only partly in the pages is read entirely from the
// file.
bool in_cache(const SourceFile *f, uint64_t end) { return !f->pages.empty() && end <= f->cached_bytes; }

// Makes the file available: the open file, or a cached record that needs
// none unless `need_file`; a file changed since it was indexed is indexed
// again (4121).
int make_available(SourceFileState *s, SourceFile *f, bool need_file) {
    // A file already open is used as it is, without looking at its time again.
    if (s->open_file == f) return 0;
    close_open(s);
    // A cached record is likewise accepted without a time check. Any other open file has been
    // closed by now, even though this one needs no descriptor.
    if (!f->pages.empty() && !need_file) return 0;
    const int fd = open_regular(f->path.c_str());
    if (fd < 0) return ErrMess_FileNotFound;
    int result = 0;
    const int32_t now = time_of(f->path);
    // Only a later time leads to a new index; an equal or earlier one keeps the line offsets
    // already held.
    if (now > f->file_time) {
        f->file_time = now;
        if (int r = index_file(s, f, fd)) {
            ::close(fd);
            return r;
        }
        result = ErrMess_FileNewerThanImage;
        // The new index is cached to its very end, so no line needs the descriptor. Otherwise the
        // file stays open below for the lines outside the pages.
        if (!need_file && !f->pages.empty() && f->cached_bytes == f->end_offset) {
            ::close(fd);
            return result;
        }
    }
    s->fd = fd;
    s->open_file = f;
    return result;
}

void close_unless_pinned(SourceFileState *s, SourceFile *f) {
    if (s->close_files && !f->keep_open) close_open(s);
}

// Compares entries by address, not by text, so gone_directory is on no image's path.
bool on_path(const ImageRecord *image, const SearchPathEntry *entry) {
    if (!image) return false;
    for (const SearchPathEntry *e = image->directories.first; e; e = e->next)
        if (e == entry) return true;
    return false;
}

// The caller must have unlinked the record already, since next is overwritten here when it is
// retired. Retiring keeps a handle valid for callers whose references are still outstanding.
void drop_record(SourceFileState *s, SourceFile *f) {
    if (s->open_file == f) close_open(s);
    give_back_pages(s, f);
    if (f->references > 0) {
        f->next = s->retired;
        s->retired = f;
    } else {
        delete f;
    }
}

// The name looked for on a search path: the file part of the name in host form.
std::string search_leaf(const char *name) {
    // The leaf may point into this local buffer, so the function returns a string, which copies it
    // before the buffer goes.
    char host[NameMax];
    const char *leaf = name;
    zel::fname_parts parts;
    if (zel::fname_parse(name, "a A c C h H o O s S", &parts) == 0 &&
        zel::fname_unparse(&parts, 0, host, sizeof host) >= 0)
        leaf = host;
    if (const char *slash = std::strrchr(leaf, '/')) leaf = slash + 1;
    return leaf;
}

// The name as given, else its last component in each directory of the
// image's search path.
int find_file(const ImageRecord *image, const char *name, std::string *path, const SearchPathEntry **directory) {
    // Only names that fit NameMax with their terminator are tried; a longer one can still be found
    // by its last component.
    if (std::strlen(name) < NameMax) {
        const int fd = open_regular(name);
        if (fd >= 0) {
            *path = name;
            *directory = nullptr;
            return fd;
        }
    }
    if (!image) return -1;
    const std::string leaf = search_leaf(name);
    for (const SearchPathEntry *e = image->directories.first; e; e = e->next) {
        // Plain joining is enough because directory_text leaves a separator at the end of each
        // entry.
        std::string candidate = e->text + leaf;
        if (candidate.size() >= NameMax) continue;
        const int fd = open_regular(candidate.c_str());
        if (fd >= 0) {
            *path = std::move(candidate);
            *directory = e;
            return fd;
        }
    }
    return -1;
}

// Expects no file to be open, as it may overwrite fd. A non-zero result can still come with a
// record: a file newer than its image is opened and reported at once, so callers test the pointer.
int new_record(SourceFileState *s, ImageRecord *image, const char *name, SourceFile **out) {
    std::string path;
    const SearchPathEntry *directory = nullptr;
    const int fd = find_file(image, name, &path, &directory);
    if (fd < 0) return ErrMess_FileNotFound;
    auto *f = new (std::nothrow) SourceFile;
    if (!f) {
        ::close(fd);
        return ErrMess_OutOfStore;
    }
    f->name = name;
    f->path = std::move(path);
    f->directory = directory;
    f->file_time = time_of(f->path);
    f->image = image;
    if (int r = index_file(s, f, fd)) {
        ::close(fd);
        delete f;
        return r;
    }
    f->next = s->files;
    s->files = f;
    // Without pages each read needs the file, so it stays open; with pages the descriptor can go.
    if (f->pages.empty()) {
        s->fd = fd;
        s->open_file = f;
    } else {
        ::close(fd);
    }
    *out = f;
    // An image read from no file has no time to compare with.
    return image && image->file_time != -1 && image->file_time < f->file_time ? ErrMess_FileNewerThanImage : 0;
}

int open_source(SourceFileState *s, const SourceFileRequest *request, SourceFileInfo *out) {
    ImageRecord *image = request->image;
    const char *name = request->name;
    SourceFile *found = nullptr;
    int result = 0;
    // The quick way out when the same image asks for the same name again: the open file is reused
    // without a search.
    if (s->open_file && s->open_file->image == image && s->open_file->name == name) {
        found = s->open_file;
    } else {
        // Both the search and new_record may store a descriptor, so the present one is closed
        // first.
        close_open(s);
        for (SourceFile **p = &s->files; *p && !found;) {
            SourceFile *f = *p;
            // A record found through a directory counts only for an image that has that same entry
            // on its path. One opened under its own name has no directory and serves any image.
            if (f->name != name || (f->directory && !on_path(image, f->directory))) {
                p = &f->next;
                continue;
            }
            // Cached text is used without opening the file or comparing its time.
            if (!f->pages.empty()) {
                found = f;
                break;
            }
            const int fd = open_regular(f->path.c_str());
            // Without pages the stored offsets are good only for an unchanged file, so the time
            // must match exactly. Otherwise the record is dropped and the search goes on, ending
            // in a new record if no other fits.
            if (fd >= 0 && time_of(f->path) == f->file_time) {
                s->fd = fd;
                s->open_file = found = f;
                break;
            }
            if (fd >= 0) ::close(fd);
            *p = f->next;
            drop_record(s, f);
        }
        if (!found) {
            result = new_record(s, image, name, &found);
            if (!found) return result;
        }
    }
    // Each successful open adds one reference, to be returned through Dbg_ReleaseSourceFile; while
    // any remain, a dropped record is retired instead of deleted.
    found->references++;
    found->use_number = ++s->use_counter;
    close_unless_pinned(s, found);
    Dbg_SourceFileInfo(nullptr, found, out);
    return result;
}

// A directory in host form ending in '/', as the path lists keep it.
bool directory_text(const char *directory, std::string *out) {
    if (!directory) return false;
    std::string text = directory;
    // Takes off one trailing separator, so that "/usr/src" and "/usr/src/" become the same text
    // and removal can match either spelling.
    if (!text.empty() && text.back() == '/') text.pop_back();
    if (text.empty()) text = "/";  // the root keeps its only separator
    zel::fname_parts parts;
    char host[NameMax];
    if (zel::fname_parse(text.c_str(), nullptr, &parts) != 0) return false;
    const int n = zel::fname_unparse(&parts, zel::FNAME_AS_DIRECTORY, host, sizeof host);
    if (n < 0) return false;
    *out = host;
    return true;
}

void tell_listeners(ProcessorState *state, SearchPathList *list, const char *directory, int change) {
    for (ListenerNode *l = state->root->listeners[Listen_PathChange]; l; l = l->next)
        reinterpret_cast<SearchPathListener>(l->function)(state, l->argument, list, directory, change);
}

// Records found through a directory that leaves its list are found
// through it no more.
void forget_directory(ProcessorState *state, const SearchPathEntry *entry) {
    SourceFileState *s = state && state->agent ? state->agent->sources : nullptr;
    if (!s) return;
    if (s->open_file && s->open_file->directory == entry) close_open(s);
    for (SourceFile *list : {s->files, s->retired})
        for (SourceFile *f = list; f; f = f->next)
            if (f->directory == entry) f->directory = &gone_directory;
}

void free_entries(ProcessorState *state, SearchPathList *list) {
    for (SearchPathEntry *e = list->first; e;) {
        SearchPathEntry *next = e->next;
        forget_directory(state, e);
        delete e;
        e = next;
    }
    list->first = nullptr;
    // An empty list has its tail at first, which is where the next addition writes.
    list->tail = &list->first;
}

}  // namespace

int Dbg_OpenSourceFile(ProcessorState *state, const SourceFileRequest *request, SourceFileInfo *out) {
    if (!request || !request->name || !out) return ErrMess_FileNotFound;
    SourceFileState *s = manager(state);
    if (!s) return ErrMess_OutOfStore;
    try {
        return open_source(s, request, out);
    } catch (const std::bad_alloc &) {
        return ErrMess_OutOfStore;
    }
}

// Names the places in the order find_file tries them: the name's own folder, then the image's
// directories. For "src/a.c" the first is "src/". The searched leaf is added only when it differs
// from the name's last part.
std::string Dbg_SourceSearchText(const ImageRecord *image, const char *name) {
    if (!name) name = "";
    std::string text = std::string("Source file ") + name + " not found; folders tried: ";
    const char *slash = std::strrchr(name, '/');
    text += slash ? std::string(name, size_t(slash - name) + 1) : std::string("the current folder");
    if (image)
        for (const SearchPathEntry *e = image->directories.first; e; e = e->next) text += ", " + e->text;
    const std::string leaf = search_leaf(name);
    if (image && image->directories.first && leaf != (slash ? slash + 1 : name)) text += " (as " + leaf + ")";
    return text;
}

int Dbg_SourceFileInfo(ProcessorState *, SourceFile *file, SourceFileInfo *out) {
    out->line_count = file ? file->line_count : 0;
    out->handle = file;
    out->path = file ? file->path.c_str() : nullptr;
    return 0;
}

// At zero the record stays on its list with its index and pages, ready for another open. A surplus
// release changes nothing.
int Dbg_ReleaseSourceFile(ProcessorState *, SourceFile *file) {
    if (file && file->references > 0) file->references--;
    return 0;
}

int Dbg_ReopenSourceFile(ProcessorState *state, SourceFile *file) {
    SourceFileState *s = manager(state);
    if (!s || !file) return ErrMess_FileNotFound;
    return make_available(s, file, false);
}

// Matters while files are being closed after use: the file is made available and then kept open.
// In both modes the use number is renewed, so its pages are among the last to be given back.
int Dbg_PinSourceFile(ProcessorState *state, SourceFile *file) {
    SourceFileState *s = manager(state);
    if (!s || !file) return ErrMess_FileNotFound;
    int result = 0;
    if (s->close_files) {
        result = make_available(s, file, false);
        if (result == 0 || result == ErrMess_FileNewerThanImage) file->keep_open = true;
    }
    file->use_number = ++s->use_counter;
    return result;
}

int Dbg_UnpinSourceFile(ProcessorState *state, SourceFile *file) {
    SourceFileState *s = manager(state);
    if (!s || !file) return 0;
    file->keep_open = false;
    if (s->close_files) close_open(s);
    return 0;
}

int Dbg_SourceLineLength(ProcessorState *, SourceFile *file, uint32_t line, uint32_t *out_length) {
    if (!file || line < 1 || line > file->line_count) return ErrMess_FileLineNotFound;
    *out_length = uint32_t(line_end(file, line) - line_start(file, line));
    return 0;
}

// Copies one line, newline included, from the pages or the file, and adds a terminator. A line too
// long for the buffer is cut: with size 5, a line of 10 bytes yields 4 and the zero. Length
// excludes the terminator, and a changed file is reported along with the text.
int Dbg_ReadSourceLine(ProcessorState *state, SourceFile *file, uint32_t line, SourceLineRecord *out) {
    SourceFileState *s = manager(state);
    if (!s || !file || !out) return ErrMess_FileNotFound;
    out->length = 0;
    // Lines beyond the pages of a file that grew while it was cached come from the file.
    auto needs_file = [&] { return line >= 1 && line <= file->line_count && !in_cache(file, line_end(file, line)); };
    // This may index the file again and change its line count, so the line number is checked only
    // afterwards.
    int result = make_available(s, file, needs_file());
    // A file indexed again into pages it has outgrown needs its file after all.
    if (result == ErrMess_FileNewerThanImage && needs_file() && s->open_file != file)
        if (int r = make_available(s, file, true)) result = r == ErrMess_FileNewerThanImage ? result : r;
    if (result == 0 || result == ErrMess_FileNewerThanImage) {
        if (line < 1 || line > file->line_count) {
            result = ErrMess_FileLineNotFound;
        } else {
            const uint64_t start = line_start(file, line);
            const uint64_t end = line_end(file, line);
            const size_t room = out->size ? out->size - 1 : 0;
            const size_t length = end - start < room ? size_t(end - start) : room;
            if (in_cache(file, end)) {
                copy_from_pages(file, start, out->buffer, length);
            } else if (s->open_file != file || ::pread(s->fd, out->buffer, length, off_t(start)) != ssize_t(length)) {
                close_open(s);
                result = ErrMess_FileNotFound;
            }
            if (result != ErrMess_FileNotFound) {
                if (out->size) out->buffer[length] = 0;
                out->length = uint32_t(length);
            }
        }
    }
    close_unless_pinned(s, file);
    return result;
}

// Existing pages are not trimmed here; a new limit takes effect when a file is next indexed.
int Dbg_SetSourceCache(ProcessorState *state, uint32_t size, int close_files) {
    SourceFileState *s = manager(state);
    if (!s) return ErrMess_OutOfStore;
    s->cache_limit = size;
    s->close_files = close_files != 0;
    if (s->close_files && s->open_file && !s->open_file->keep_open) close_open(s);
    return 0;
}

// Appends, so directories are searched in the order added. Duplicates are not looked for: a
// directory added twice has two entries, and one removal takes out only the first.
int Dbg_AddSearchPath(ProcessorState *state, SearchPathList *list, const char *directory) {
    std::string text;
    if (!list || !directory_text(directory, &text)) return ErrMess_NoSuchPath;
    auto *entry = new (std::nothrow) SearchPathEntry{nullptr, std::move(text)};
    if (!entry) return ErrMess_OutOfStore;
    *list->tail = entry;
    list->tail = &entry->next;
    tell_listeners(state, list, entry->text.c_str(), PathChange_Added);
    return 0;
}

int Dbg_RemoveSearchPath(ProcessorState *state, SearchPathList *list, const char *directory) {
    std::string text;
    if (!list || !directory_text(directory, &text)) return ErrMess_NoSuchPath;
    for (SearchPathEntry **p = &list->first; *p; p = &(*p)->next) {
        SearchPathEntry *e = *p;
        if (e->text != text) continue;
        *p = e->next;
        // If the last entry goes, the tail would point into freed memory; it moves back to the
        // link that led to the entry.
        if (list->tail == &e->next) list->tail = p;
        forget_directory(state, e);
        delete e;
        // Passes the local text, since the entry holding the same string has just been deleted.
        tell_listeners(state, list, text.c_str(), PathChange_Removed);
        return 0;
    }
    return ErrMess_NoSuchPath;
}

int Dbg_ClearSearchPaths(ProcessorState *state, SearchPathList *list) {
    if (!list) return 0;
    free_entries(state, list);
    tell_listeners(state, list, nullptr, PathChange_Cleared);
    return 0;
}

const char *Dbg_ImageDirectory(ProcessorState *state, ImageRecord *image) {
    if (!state || !image || !image->directories.first) return nullptr;
    return image->directories.first->text.c_str();
}

// Any difference in time counts, earlier or later, unlike the check made on opening. Without a
// path there is nothing to compare and the result is 0.
int Dbg_ImageFileChanged(ProcessorState *state, ImageRecord *image, const char *path) {
    if (!path) return 0;
    if (!state || !image) return ErrMess_FileNewerThanImage;
    return int32_t(zel::file_mod_time(path)) != image->file_time ? ErrMess_FileNewerThanImage : 0;
}

// Records outlive the image, since callers may hold them, but lose their pointer to it. Its
// directories are then freed, which also redirects records found through them.
void Dbg_ForgetImageSources(ProcessorState *state, ImageRecord *image) {
    if (SourceFileState *s = state && state->agent ? state->agent->sources : nullptr) {
        if (s->open_file && s->open_file->image == image) close_open(s);
        for (SourceFile *list : {s->files, s->retired})
            for (SourceFile *f = list; f; f = f->next)
                if (f->image == image) f->image = nullptr;
    }
    free_entries(state, &image->directories);
}
