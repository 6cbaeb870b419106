// Run-scoped arena: chunks are taken as needed and all dropped at the end
// of the run. Freed blocks are kept on size lists for reuse.
#include "store.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "asm_state.h"
#include "diag.h"
#include "runtime/pool.h"

namespace {

constexpr size_t kAlign = alignof(std::max_align_t);
constexpr size_t kHeader = kAlign;  // holds the block size
constexpr size_t kChunkRoom = 8176;
// An uncapped run that has taken this much (a large symbol table) goes on
// in chunks the system may back with large pages: one page fault per 2 MB
// in place of one per 4 KB.
constexpr size_t kLargeFrom = size_t(256) << 10;
constexpr size_t kLargeRoom = zel::large_page_size;
constexpr size_t kSmallLists = 8;  // block sizes kAlign*2 .. kAlign*9

struct FreeBlock {
    FreeBlock *next;
    size_t size;
};

struct FreeMemory {
    void operator()(unsigned char *p) const { std::free(p); }
};

struct Chunk {
    std::unique_ptr<unsigned char[], FreeMemory> memory;
    size_t size;
    size_t used;
};

std::vector<Chunk> chunks;
FreeBlock *small_lists[kSmallLists];
FreeBlock *large_list;
size_t taken;
size_t limit;

size_t block_size(size_t size) { return (size + kAlign - 1) / kAlign * kAlign + kHeader; }

size_t small_slot(size_t s) { return s / kAlign - 2; }

[[noreturn]] void exhausted() {
    report_error(DIAG_INFO, "store_mymalloc_failed");
    asm_abort(2);
}

void *finish(unsigned char *block, size_t s) {
    std::memcpy(block, &s, sizeof s);
    return block + kHeader;
}

// Room for a chunk; large ones on large pages.
unsigned char *chunk_memory(size_t room) {
    return static_cast<unsigned char *>(room < kLargeRoom ? std::malloc(room) : zel::large_page_alloc(room));
}

// Cuts s bytes from the current chunk (the last one), else from a new one.
// A request larger than a chunk gets a chunk of its own, put in front of
// the current one so that the current one stays in use.
unsigned char *from_chunks(size_t s) {
    if (!chunks.empty()) {
        Chunk &c = chunks.back();
        if (c.size - c.used >= s) {
            unsigned char *p = c.memory.get() + c.used;
            c.used += s;
            return p;
        }
    }
    const size_t usual = limit == 0 && taken >= kLargeFrom ? kLargeRoom : kChunkRoom;
    size_t room = s > usual ? s : usual;
    if (usual == kLargeRoom) room = (room + kLargeRoom - 1) / kLargeRoom * kLargeRoom;
    if (limit != 0 && taken + room > limit) exhausted();
    Chunk c;
    c.memory.reset(chunk_memory(room));
    if (!c.memory) exhausted();
    c.size = room;
    c.used = s;
    taken += room;
    unsigned char *p = c.memory.get();
    if (s > usual && !chunks.empty()) chunks.insert(chunks.end() - 1, std::move(c));
    else chunks.push_back(std::move(c));
    return p;
}

}  // namespace

void store_init() {
    chunks.clear();
    for (auto &l : small_lists) l = nullptr;
    large_list = nullptr;
    taken = 0;
}

void store_release() { store_init(); }

void store_set_limit(size_t bytes) { limit = bytes; }

void *store_mymalloc(size_t size) {
    if (size == 0) return nullptr;
    if (size > (size_t(1) << 31)) exhausted();
    size_t s = block_size(size);
    if (small_slot(s) < kSmallLists && small_lists[small_slot(s)]) {
        FreeBlock *b = small_lists[small_slot(s)];
        small_lists[small_slot(s)] = b->next;
        return finish(reinterpret_cast<unsigned char *>(b), s);
    }
    for (FreeBlock **link = &large_list; *link; link = &(*link)->next) {
        FreeBlock *b = *link;
        if (b->size < s) continue;
        size_t rest = b->size - s;
        if (rest < 2 * kAlign) {
            *link = b->next;
            return finish(reinterpret_cast<unsigned char *>(b), b->size);
        }
        // The remainder stays on the list in front; hand out the top.
        b->size = rest;
        if (small_slot(rest) < kSmallLists) {
            *link = b->next;
            b->next = small_lists[small_slot(rest)];
            small_lists[small_slot(rest)] = b;
        }
        return finish(reinterpret_cast<unsigned char *>(b) + rest, s);
    }
    return finish(from_chunks(s), s);
}

void store_free(void *pointer) {
    if (!pointer) return;
    unsigned char *block = static_cast<unsigned char *>(pointer) - kHeader;
    size_t s;
    std::memcpy(&s, block, sizeof s);
    if (!chunks.empty()) {
        Chunk &c = chunks.back();
        if (c.memory.get() + c.used == block + s) {
            c.used -= s;
            return;
        }
    }
    FreeBlock *b = reinterpret_cast<FreeBlock *>(block);
    b->size = s;
    FreeBlock **list = small_slot(s) < kSmallLists ? &small_lists[small_slot(s)] : &large_list;
    b->next = *list;
    *list = b;
}

char *store_strndup(const char *text, size_t length) {
    char *copy = static_cast<char *>(store_mymalloc(length + 1));
    std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

char *store_strdup(const char *text) { return store_strndup(text, std::strlen(text)); }

void store_counted_copy_n(asm_counted *record, size_t length, const char *text) {
    record->length = static_cast<uint32_t>(length);
    record->text = length ? store_strndup(text, length) : "";
}

void store_counted_copy(asm_counted *record, const char *text) {
    store_counted_copy_n(record, std::strlen(text), text);
}
