// Message catalogues: files of tag:text lines read whole into one buffer,
// rewritten in place so that tags and texts end in NULs, and entered into
// one process-wide table of 2048 slots that points into the buffers.
#include "msgcat.h"
#include "sink.h"
#include "toolfile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zel {

// One loaded catalogue: its buffer and its tags in file order.
struct msg_catalogue_file {
    std::unique_ptr<char[]> buffer;
    std::vector<const char *> tags;
};

namespace {

constexpr size_t table_slots = 2048;
constexpr const char failure_tag[] = "msg_lookup_failed";
constexpr const char builtin_miss[] = "<tag \"%s\" not found in message file>\n";

// Byte text: no code page on this host has double-byte lead bytes, so a
// character is always one byte and no width table is needed.
struct catalogue_state {
    std::vector<const char *> slots;                          // tags; empty until the first load
    std::vector<std::unique_ptr<msg_catalogue_file>> loaded;  // in load order
    bool recording = false;
    bool failure_recorded = false;
    char failure[160] = {};
    std::string miss_format;  // the text of msg_lookup_failed once it was found
};

catalogue_state &state() {
    static catalogue_state s;
    return s;
}

unsigned start_slot(const char *tag) {
    uint16_t h = 0;
    for (const char *p = tag; *p; ++p) h = uint16_t(h * 29 + static_cast<signed char>(*p));
    return unsigned(h * 29) & (table_slots - 1);
}

// The i-th slot probed for a tag: steps of 8, moving on to the next
// residue after each lap, so every slot is visited before giving up.
unsigned probe_slot(unsigned start, unsigned i) { return (start + 8 * i + i / (table_slots / 8)) & (table_slots - 1); }

const char *text_of(const char *tag) { return tag + std::strlen(tag) + 1; }

// Enters a tag (replacing the same tag); false when the table is full.
bool enter(const char *tag) {
    auto &slots = state().slots;
    unsigned start = start_slot(tag);
    for (unsigned i = 0; i < table_slots; ++i) {
        const char *&s = slots[probe_slot(start, i)];
        if (!s || std::strcmp(s, tag) == 0) {
            s = tag;
            return true;
        }
    }
    return false;
}

const char *find(const char *tag) {
    auto &slots = state().slots;
    if (slots.empty()) return nullptr;
    unsigned start = start_slot(tag);
    for (unsigned i = 0; i < table_slots; ++i) {
        const char *s = slots[probe_slot(start, i)];
        if (!s) return nullptr;
        if (std::strcmp(s, tag) == 0) return s;
    }
    return nullptr;
}

void enter_failure() {
    catalogue_state &st = state();
    if (!enter(st.failure)) st.slots[0] = st.failure;
}

// Enters the tags of every loaded catalogue again, in load order, so that
// a freed catalogue leaves exactly the others' tags behind.
void rebuild() {
    catalogue_state &st = state();
    std::fill(st.slots.begin(), st.slots.end(), nullptr);
    for (auto &c : st.loaded)
        for (const char *tag : c->tags) enter(tag);
    if (st.failure_recorded) enter_failure();
}

void record_failure(const char *reason) {
    catalogue_state &st = state();
    if (!st.recording) return;
    std::snprintf(st.failure, sizeof st.failure, "%s:<tag \"%%s\" not found - %s>\n", failure_tag, reason);
    st.failure[sizeof failure_tag - 1] = 0;
    st.failure_recorded = true;
    enter_failure();
}

size_t line_end_length(const char *p) {
    if ((p[0] == '\r' && p[1] == '\n') || (p[0] == '\n' && p[1] == '\r')) return 2;
    return (p[0] == '\r' || p[0] == '\n') ? 1 : 0;
}

char escape(char c) {
    switch (c) {
    case '"': return '"';
    case '\'': return '\'';
    case '?': return '?';
    case '\\': return '\\';
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    default: return 0;
    }
}

// Splits the buffer into tags and texts in place and enters the tags;
// false when the table became full.
bool parse(msg_catalogue_file &cat, const char *path) {
    char *p = cat.buffer.get();
    int line = 1;
    while (*p) {
        if (size_t n = line_end_length(p)) {
            p += n;
            ++line;
            continue;
        }
        if (*p == '#' || *p == ';') {
            while (*p && !line_end_length(p)) ++p;
            continue;
        }
        char *tag = p;
        while (*p && *p != ':' && !line_end_length(p)) ++p;
        if (*p != ':') {
            sink_printf(sink_stream::diagnostics, "\"%s\", line %d: Badly formed line in message file.\n", path, line);
            continue;
        }
        *p++ = 0;
        if (!enter(tag)) return false;
        cat.tags.push_back(tag);

        char *w = p;
        while (*p && !line_end_length(p)) {
            if (*p != '\\') {
                *w++ = *p++;
            } else if (size_t n = line_end_length(p + 1)) {
                p += 1 + n;  // joined with the next line
                ++line;
            } else if (char e = p[1] ? escape(p[1]) : 0) {
                *w++ = e;
                p += 2;
            } else {
                *w++ = *p++;  // kept as it is, backslash included
            }
        }
        size_t n = line_end_length(p);
        *w = 0;  // w never passes p, and the line end was measured first
        if (n) {
            p += n;
            ++line;
        }
    }
    return true;
}

}  // namespace

msg_catalogue msg_load_file(const char *path) {
    if (!path) return nullptr;
    catalogue_state &st = state();
    if (st.slots.empty()) st.slots.assign(table_slots, nullptr);

    int why;
    FILE *f = open_regular_file(path, &why);
    if (!f) {
        record_failure(why == file_not_regular ? "could not read message file" : "message file did not open");
        return nullptr;
    }
    struct stat info;
    if (fstat(fileno(f), &info) != 0) {
        std::fclose(f);
        record_failure("could not read message file");
        return nullptr;
    }
    auto cat = std::make_unique<msg_catalogue_file>();
    size_t size = size_t(info.st_size);
    cat->buffer.reset(new (std::nothrow) char[size + 2]);
    bool read = cat->buffer && std::fread(cat->buffer.get(), 1, size, f) == size;
    std::fclose(f);
    if (!read) {
        record_failure("error loading message file");
        return nullptr;
    }
    cat->buffer[size] = cat->buffer[size + 1] = 0;

    if (!parse(*cat, path)) {
        rebuild();  // drops what this catalogue had entered
        record_failure("hash table full");
        return nullptr;
    }
    st.loaded.push_back(std::move(cat));
    return st.loaded.back().get();
}

msg_catalogue msg_open(const char *program, const char *tool) {
    if (!tool) return nullptr;
    const char *found = find_tool_file(program, "ZELERR", tool, "err");
    std::string path = found ? std::string(found) : std::string(tool) + ".err";
    state().recording = true;
    return msg_load_file(path.c_str());
}

void msg_free(msg_catalogue catalogue) {
    catalogue_state &st = state();
    if (!catalogue) {
        st = catalogue_state();
        return;
    }
    auto it = std::find_if(st.loaded.begin(), st.loaded.end(), [&](auto &c) { return c.get() == catalogue; });
    if (it == st.loaded.end()) return;
    st.loaded.erase(it);
    rebuild();
}

const char *msg_lookup(const char *tag) {
    catalogue_state &st = state();
    if (!tag) tag = "";
    if (st.loaded.empty()) msg_load_file("messages");
    if (const char *t = find(tag)) return text_of(t);

    if (st.miss_format.empty())
        if (const char *t = find(failure_tag)) st.miss_format = text_of(t);
    // The not-found format is catalogue text too: print it through the
    // positional printer with the tag as its only argument.
    nls_args args;
    args.slot[0].kind = nls_arg::pointer;
    args.slot[0].p = tag;
    thread_local std::string missed;
    missed = nls_format(st.miss_format.empty() ? builtin_miss : st.miss_format.c_str(), &args);
    return missed.c_str();
}

int msg_sprintf_va(char *buffer, const char *tag, va_list ap) {
    const char *format = msg_lookup(tag);
    std::string f = format;  // a miss's text lives in a buffer the next miss reuses
    return nls_sprintf(buffer, f.c_str(), nls_collect_args(f.c_str(), ap));
}

int msg_snprintf_va(char *buffer, size_t size, const char *tag, va_list ap) {
    std::string f = msg_lookup(tag);
    return nls_snprintf(buffer, size, f.c_str(), nls_collect_args(f.c_str(), ap));
}

int msg_fprintf_va(FILE *stream, const char *tag, va_list ap) {
    std::string f = msg_lookup(tag);
    return nls_fprintf(stream, f.c_str(), nls_collect_args(f.c_str(), ap));
}

int msg_sprintf(char *buffer, const char *tag, ...) {
    va_list ap;
    va_start(ap, tag);
    int n = msg_sprintf_va(buffer, tag, ap);
    va_end(ap);
    return n;
}

int msg_snprintf(char *buffer, size_t size, const char *tag, ...) {
    va_list ap;
    va_start(ap, tag);
    int n = msg_snprintf_va(buffer, size, tag, ap);
    va_end(ap);
    return n;
}

int msg_fprintf(FILE *stream, const char *tag, ...) {
    va_list ap;
    va_start(ap, tag);
    int n = msg_fprintf_va(stream, tag, ap);
    va_end(ap);
    return n;
}

}  // namespace zel
