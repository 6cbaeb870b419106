// Loading an image file into the target, reading its symbols only, and
// the lifetime of image records, their allocations and file entries.
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbg/run/breakpoints.h"
#include "dbg/run/debugger_variables.h"
#include "dbg/image/dwarf_build.h"
#include "dbg/image/images.h"
#include "dbg/image/frames.h"
#include "dbg/image/low_symbols.h"
#include "dbg/image/symbols.h"
#include "dbg/run/watchpoints.h"
#include "runtime/fname.h"
#include "runtime/pool.h"

// Loads an image by trying two file formats in turn, having the matching one read the symbols into
// an ImageRecord, working out the image's regions and then writing its segments to the target. A
// symbols-only read follows the same path without writing to the target. Image records hang on the
// agent's list and own their file entries and a chain of allocations, all of which go when the
// last reference is released. The order matters: the file is opened before the old image's
// contents are dropped, and symbols are read before the regions that are derived from them.
const ImageFormatHandler ImageFormatTable[2] = {
    {Kex_ProbeImage, Kex_OpenImage, Kex_ReadImageSymbols},
    {Elf_ProbeImage, Elf_OpenImage, Elf_ReadImageSymbols},
};

// Indexed in step with the three section lists given to Dbg_RunDebugReaders, which passes over a
// null slot.
DebugReader DebugReaderTable[3] = {Wik_ReadSections, Dwarf1_ReadSections, Dwarf2_ReadSections};

namespace {

// These five stand in for a line table, so a file entry without line data can be called through
// its ops like one that has it. Lookups answer "not found", the range walk calls nothing back, and
// the two tests answer 0.
int no_line(ProcessorState *, FileEntry *, uint32_t, int, LinePosition *, uint32_t *) { return ErrMess_LineNotFound; }
int no_address(ProcessorState *, FileEntry *, const LinePosition *, uint32_t *) { return ErrMess_LineNotFound; }
void no_ranges(ProcessorState *, FileEntry *, uint32_t, uint32_t,
               void (*)(void *, uint32_t, uint32_t, const uint32_t *), void *) {}
int no_holds(ProcessorState *, FileEntry *, uint32_t) { return 0; }
int no_covers(ProcessorState *, FileEntry *, uint32_t) { return 0; }

// Header in front of each block from Dbg_ImageAlloc. The alignment of data makes the address
// handed out fit for any ordinary type, whatever the size of the link before it.
struct AllocLink {
    AllocLink *next;
    alignas(std::max_align_t) unsigned char data[1];
};

// -1 stands for an unknown time, the same value a new image record starts with.
int32_t mod_time(const char *path) {
    struct stat st;
    return ::stat(path, &st) == 0 ? int32_t(st.st_mtime) : -1;
}

void call_listeners(ProcessorState *state, ImageRecord *image) {
    // Oldest first, as they were added (the list keeps that order): the
    // processor modules' start state is set before the front ends look.
    ListenerNode *nodes[256];
    // The nodes are gathered before the first call, so the walk along next is finished by the time
    // a listener runs. Listeners beyond the 256th are not called.
    int n = 0;
    for (ListenerNode *l = state->root->listeners[Listen_ImageLoad]; l && n < 256; l = l->next) nodes[n++] = l;
    for (int i = 0; i < n; ++i) reinterpret_cast<ImageLoadListener>(nodes[i]->function)(state, nodes[i]->argument, image);
}

// Walks the links rather than the nodes, so the first node needs no special case. Frees the list
// node and leaves the image record alone.
void unlist(TargetAgent *agent, ImageRecord *image) {
    for (ImageNode **p = &agent->images; *p; p = &(*p)->next)
        if ((*p)->image == image) {
            ImageNode *gone = *p;
            *p = gone->next;
            std::free(gone);
            return;
        }
}

// Gives a record emptied by Dbg_ReleaseImageContents the tables and pool that Dbg_CreateImage
// gives a new one, so that it can be filled again in place.
int remake_tables(ImageRecord *image) {
    if (Dbg_CreateLowSymbolTable(image) || Dbg_CreateSymbolTable(image)) return ErrMess_OutOfStore;
    image->pool = zel::pool_create(64, 2 * sizeof(void *));
    return image->pool ? 0 : ErrMess_OutOfStore;
}

// Carried through the symbol walk as its void argument; add_load_region stops adding at 64
// entries.
struct RegionList {
    ImageRegion regions[64];
    uint32_t count;
    ProcessorState *state;
    ImageRecord *image;
};

// Called for each "Load$$*$$Base" symbol. From "Load$$ER$$Base" it makes "Image$$ER$$Base" by
// replacing the first four characters, then "Image$$ER$$Length" by replacing the last four. It
// answers 0 for a skipped symbol too.
int add_load_region(ProcessorState *state, const char *name, int, uint32_t, void *arg) {
    auto *list = static_cast<RegionList *>(arg);
    const size_t len = std::strlen(name);
    // The lower bound keeps name + 4 inside the string; the last test keeps the write below within
    // the array.
    if (len < 4 || len > 200 || list->count == 64) return 0;
    std::string base = std::string("Image") + (name + 4);
    std::string length = base.substr(0, base.size() - 4) + "Length";
    uint32_t b = 0, l = 0;
    // A region without both symbols has no extent: it is left out.
    if (!Dbg_FindLowSymbol(state, list->image, base.c_str(), nullptr, &b) ||
        !Dbg_FindLowSymbol(state, list->image, length.c_str(), nullptr, &l))
        return 0;
    // The second word is the end, one past the last byte: base 0x8000 with length 0x200 gives
    // 0x8000 to 0x8200.
    list->regions[list->count++] = {b, b + l};
    return 0;
}

// The readers put each table first; in the order they made them, a table
// that starts at a symbol's address owns itself and the tables after it.
void set_range_table_owners(ProcessorState *state, ImageRecord *image) {
    RangeTableNode *in_order = nullptr;
    // Moves nodes from the head of one list to the head of the other, which reverses it: C, B, A
    // becomes A, B, C, the order of making.
    while (RangeTableNode *node = image->range_tables) {
        image->range_tables = node->next;
        node->next = in_order;
        in_order = node;
    }
    image->range_tables = in_order;
    // Stays null until a table matches a symbol, so tables before the first match get no owner.
    FrameBaseTable *owner = nullptr;
    for (RangeTableNode *node = in_order; node; node = node->next) {
        uint32_t at = 0;
        // The nearest symbol counts only when it lies exactly at the start. With tables at 0x8000,
        // 0x8040 and 0x8100 and symbols at 0x8000 and 0x8100, the first table owns the first two
        // and the third owns itself.
        if (Dbg_NearestLowSymbol(state, node->table->start, &at, nullptr, nullptr, 0) && at == node->table->start)
            owner = node->table;
        node->owner = owner;
    }
}

}  // namespace

// The ops a new file entry starts with, until a reader puts its own in place.
const LineTableOps Dbg_NoLineDataOps = {no_line, no_address, no_ranges, no_holds, no_covers};

// Seeking past the end of a file can succeed, so a short file may show only in the read, where
// feof tells it from a read error. A length of 0 needs just the seek to work.
int Dbg_ReadAt(FILE *file, long offset, size_t length, void *buffer) {
    if (std::fseek(file, offset, SEEK_SET) != 0) return ErrMess_FileTooShort;
    if (length == 0 || std::fread(buffer, 1, length, file) == length) return 0;
    return std::feof(file) ? ErrMess_FileTooShort : ErrMess_FileReadFail;
}

int Dbg_CheckInFile(FILE *file, uint32_t offset, uint32_t length) {
    struct stat st;
    if (::fstat(fileno(file), &st) != 0) return ErrMess_FileReadFail;
    // Summed in 64 bits so that a large offset cannot wrap: 0xFFFFFFF0 plus 0x20 is 0x100000010,
    // not 0x10. A range ending exactly at the file's end is accepted.
    const uint64_t end = uint64_t(offset) + length;
    return end <= uint64_t(st.st_size) ? 0 : ErrMess_FileTooShort;
}

// These four codes mean that the symbols were read with something amiss; a load goes on and hands
// the code back at its end. Other nonzero codes stop it.
int Dbg_IsReadWarning(int r) {
    return r == ErrMess_DbgTable_Corrupt || r == ErrMess_TypeWarn || r == ErrMess_BoundViolation ||
           r == ErrMess_FileInfo_Corrupt;
}

// A warning does not keep the later readers from running, and the last one wins. An error ends the
// run at once. *warning is written only on a warning, so the caller must set it beforehand.
int Dbg_RunDebugReaders(ProcessorState *state, FILE *file, ImageRecord *image, DebugSectionRef *lists[3],
                        DebugReadContext *context, int *warning) {
    for (int i = 0; i < 3; i++) {
        if (!DebugReaderTable[i]) continue;
        const int r = DebugReaderTable[i](state, file, image, lists[i], context);
        if (Dbg_IsReadWarning(r)) *warning = r;
        else if (r) return r;
    }
    return 0;
}

void Dbg_FreeSectionList(DebugSectionRef *list) {
    while (list) {
        DebugSectionRef *next = list->next;
        std::free(list);
        list = next;
    }
}

void Dbg_StoreLanguages(ImageRecord *image, const DebugReadContext *context) {
    int32_t language = context->language;
    // Bit 0 does not count here. With language 0, a languages mask of 6 gives 1, while a mask of 1
    // leaves 0.
    if (language == 0 && (context->languages & ~1u)) language = 1;
    image->description.language = language;
    image->description.languages = context->languages;
}

void Dbg_FreeSegments(ImageLoadRecord *record) {
    for (LoadSegment *s = record->segments; s;) {
        LoadSegment *next = s->next;
        std::free(s);
        s = next;
    }
    // Cleared so that a second call finds nothing to free, as when a failed load cleans up after
    // the list has gone.
    record->segments = nullptr;
    record->segment_count = 0;
}

// The block belongs to the image and is freed with its contents, so callers must not free it. The
// bytes are not cleared. On failure the chain is unchanged.
void *Dbg_ImageAlloc(ImageRecord *image, size_t size) {
    auto *link = static_cast<AllocLink *>(std::malloc(offsetof(AllocLink, data) + size));
    if (!link) return nullptr;
    link->next = static_cast<AllocLink *>(image->allocations);
    image->allocations = link;
    return link->data;
}

void *Dbg_ImageAllocZero(ImageRecord *image, size_t size) {
    void *p = Dbg_ImageAlloc(image, size);
    if (p) std::memset(p, 0, size);
    return p;
}

// Answers a record already at the head of the agent's list with one reference, or null with
// nothing listed.
ImageRecord *Dbg_CreateImage(ProcessorState *state, const char *name) {
    // One "$" image per root, whichever processor asks.
    const bool variables = std::strcmp(name, "$") == 0;
    // A second request for "$" gets the existing record without raising its reference count.
    if (variables && state->root->variable_scope) return state->root->variable_scope->image;
    const size_t len = std::strlen(name);
    // The name is stored at the end of the record, which is enlarged by its length; the terminator
    // fits in the declared part.
    auto *image = static_cast<ImageRecord *>(std::calloc(1, sizeof(ImageRecord) + len));
    auto *node = static_cast<ImageNode *>(std::malloc(sizeof(ImageNode)));
    zel::item_pool *pool = zel::pool_create(64, 2 * sizeof(void *));
    // The tables are tried last because they need the record; the test order keeps a null image
    // from reaching them.
    if (!image || !node || !pool || Dbg_CreateLowSymbolTable(image) || Dbg_CreateSymbolTable(image)) {
        if (image) {
            std::free(image->low_names);
            Dbg_FreeSymbolTable(Dbg_SymbolTableOf(image));
        }
        std::free(image);
        std::free(node);
        zel::pool_free(pool);
        return nullptr;
    }
    TargetAgent *agent = state->agent;
    node->image = image;
    node->next = agent->images;
    agent->images = node;
    // An empty list's tail points at its own first link, so the record must not be moved in
    // memory.
    image->directories.tail = &image->directories.first;
    image->pool = pool;
    image->file_time = -1;
    image->refcount = 1;
    image->generation = Dbg_NextImageGeneration();
    // The length byte stops at 255 for longer names, while the text itself is kept whole.
    image->name_length = uint8_t(len > 255 ? 255 : len);
    std::memcpy(image->name, name, len + 1);
    image->description.name = image->name;
    if (variables) {
        state->root->variable_scope = Dbg_SymbolTableOf(image)->root;
        // The image stands without the variables that cannot be made:
        // lookups of their names find nothing.
        Dbg_CreateToolboxVariables(state, image);
    }
    return image;
}

uint32_t Dbg_NextImageGeneration() {
    // The first number given is 1, which leaves 0 to mean "no image" in Dbg_LoadImageWith.
    static std::atomic<uint32_t> counter{0};
    return ++counter;
}

// Drops one reference. While others remain it answers null and changes nothing else. On the last
// one it empties the record but keeps its memory and name, and answers it for the caller to free
// or refill.
ImageRecord *Dbg_ReleaseImageContents(ImageRecord *image) {
    // The old count is compared: 2 becomes 1 and the contents stay; 1 goes on to the release, and
    // the count is set back to 1 at the end.
    if (image->refcount-- > 1) return nullptr;
    Dbg_FreeLowSymbolTable(image);
    Dbg_FreeSymbolTable(Dbg_SymbolTableOf(image));
    image->symbols = nullptr;
    // Address caches keyed by this record no longer match it.
    image->generation = Dbg_NextImageGeneration();
    std::free(image->description.regions);
    image->description.regions = nullptr;
    image->description.region_count = 0;
    for (FileEntry *f = image->files; f;) {
        FileEntry *next = f->next;
        std::free(f);
        f = next;
    }
    image->files = nullptr;
    // Line data of the file entries lives in this chain, which is why the loop above frees the
    // entries alone.
    for (auto *a = static_cast<AllocLink *>(image->allocations); a;) {
        AllocLink *next = a->next;
        std::free(a);
        a = next;
    }
    image->allocations = nullptr;
    zel::pool_free(image->pool);
    image->pool = nullptr;
    image->range_tables = nullptr;
    image->description.language = 0;
    image->refcount = 1;
    return image;
}

// Takes the image out of the agent even when other references keep the record alive. The caller's
// handle is not cleared.
int Dbg_CloseImage(ProcessorState *state, ImageRecord **handle) {
    TargetAgent *agent = state->agent;
    ImageRecord *image = handle ? *handle : nullptr;
    // The handle is just compared with the list's entries until it is found, so an image that is
    // not listed is refused without being read.
    ImageNode *node = agent->images;
    while (node && node->image != image) node = node->next;
    if (!node || !image) return ErrMess_NoSuchSymTable;
    if (agent->current_image == image) agent->current_image = nullptr;
    // A reference to the root's own pointer, so clearing it lets a later request for "$" make a
    // new image.
    ScopeSymbol *&variables = state->root->variable_scope;
    if (variables && variables->image == image) variables = nullptr;
    // A current frame in the image keeps its address but loses its symbols.
    for (ProcessorState *p = agent->processors; p; p = p->next) {
        FrameRecord *frame = p->current_frame;
        if (!frame || frame->image != image) continue;
        frame->image = nullptr;
        frame->procedure = nullptr;
        frame->block = nullptr;
        frame->position.file = nullptr;
        frame->position.line = 0;
    }
    // A null answer means that others still hold the record, so it is not freed. The sources are
    // forgotten first because that call still takes the image.
    if (Dbg_ReleaseImageContents(image)) {
        Dbg_ForgetImageSources(state, image);
        std::free(image);
    }
    // Matches by address and does not read the record, which may be gone by now.
    unlist(agent, image);
    return 0;
}

void Dbg_CloseAllImages(DebuggerRoot *root) {
    for (TargetAgent *agent = root->agents; agent; agent = agent->next) {
        ProcessorState *state = agent->processors;
        // Each close unlinks the head of the list, which is what ends this loop. One processor is
        // enough, as it leads to the agent and the root.
        while (state && agent->images) {
            ImageRecord *image = agent->images->image;
            Dbg_CloseImage(state, &image);
        }
    }
    Dbg_FreeList(&root->listeners[Listen_ImageLoad]);
}

int Dbg_RegisterImageFinaliser(ProcessorState *state) {
    // The root is passed as the argument, so the finaliser needs no processor state when it runs.
    return Dbg_AtFinalise(
        state, [](void *root) { Dbg_CloseAllImages(static_cast<DebuggerRoot *>(root)); }, state->root);
}

ImageRecord *Dbg_CurrentImage(ProcessorState *state) { return state->agent->current_image; }

ImageDescription *Dbg_ImageDescription(ImageRecord *image) { return image ? &image->description : nullptr; }

// Names starting with '<' are kept as given with leaf offset 0. Other names are rewritten in the
// form fname_unparse gives, or kept as they are when that fails.
FileEntry *Dbg_NewFileEntry(ImageRecord *image, const char *name) {
    char text[256];
    const char *use = name;
    size_t leaf = 0;
    zel::fname_parts parts;
    if (name[0] != '<' && zel::fname_parse(name, "c C h H s S", &parts) == 0 &&
        zel::fname_unparse(&parts, 0, text, sizeof text) >= 0) {
        use = text;
        leaf = parts.leaf_offset;
    } else if (name[0] != '<') {
        // Kept as given; its leaf after the last '/'.
        const char *slash = std::strrchr(name, '/');
        // For "src/a.c" the slash is at 3 and the leaf starts at 4; without a slash the whole name
        // is the leaf.
        leaf = slash ? size_t(slash + 1 - name) : 0;
    }
    const size_t len = std::strlen(use);
    auto *entry = static_cast<FileEntry *>(std::calloc(1, sizeof(FileEntry) + len));
    if (!entry) return nullptr;
    std::memcpy(entry->text, use, len + 1);
    entry->name = entry->text;
    entry->name_length = uint8_t(len > 255 ? 255 : len);
    entry->leaf_offset = uint8_t(leaf > 255 ? 255 : leaf);
    entry->ops = &Dbg_NoLineDataOps;
    // Added at the front, so a search by name meets the newest entry first.
    entry->next = image->files;
    image->files = entry;
    return entry;
}

// Finds or makes the entry for a name. A nonzero size also asks for that much line data, allocated
// from the image.
FileEntry *Dbg_FindFileEntry(ImageRecord *image, const char *name, size_t size, int new_unit) {
    FileEntry *found = image->files;
    while (found && std::strcmp(found->name, name) != 0) found = found->next;
    if (found && size == 0 && !new_unit) return found;
    // An entry whose line data is already set is not overwritten: a file that contributes lines
    // again gets a further entry of the same name. One without line data is used as it is.
    if (!found || found->line_data) found = Dbg_NewFileEntry(image, name);
    // If this allocation fails the entry is still returned, with null line data, so callers that
    // gave a size must test for it.
    if (found && size) found->line_data = Dbg_ImageAlloc(image, size);
    return found;
}

// Reduces a name to its leaf in the caller's buffer, which needs length + 1 bytes. The name need
// not be terminated. When no leaf is found the whole name stays.
char *Dbg_SourceKindName(const char *name, size_t length, char *buffer) {
    std::memcpy(buffer, name, length);
    buffer[length] = 0;
    zel::fname_parts parts;
    if (zel::fname_parse(buffer, "c C s S o O", &parts) == 0 && parts.leaf_length) {
        std::memmove(buffer, parts.leaf, parts.leaf_length);
        buffer[parts.leaf_length] = 0;
    } else if (const char *slash = std::strrchr(buffer, '/')) {
        // Source and destination overlap, so memmove is needed; the added 1 brings the terminator
        // along.
        std::memmove(buffer, slash + 1, std::strlen(slash + 1) + 1);
    }
    return buffer;
}

// The usual SectionWriter. It reads from the file's current position, so the caller must seek
// first. With a 256-byte buffer, 600 bytes go in pieces of 256, 256 and 88.
int Dbg_WriteSectionToTarget(ProcessorState *state, void *, uint32_t address, uint32_t count, FILE *file,
                             uint8_t *buffer, uint32_t size) {
    while (count) {
        const uint32_t piece = count < size ? count : size;
        if (std::fread(buffer, 1, piece, file) != piece)
            return std::feof(file) ? ErrMess_FileTooShort : ErrMess_FileReadFail;
        // A target that takes part of a piece is given the rest.
        for (uint32_t done = 0; done < piece;) {
            uint32_t n = piece - done;
            // n goes in as the bytes offered and comes back as the bytes taken.
            if (int r = Dbg_QEVWrite(state, buffer + done, address, &n, 0)) return r;
            // Without this a target that takes nothing would keep the loop going for ever.
            if (n == 0) return ErrMess_TargetWriteFail;
            // Keeps done from passing piece if the target claims more than it was offered.
            if (n > piece - done) n = piece - done;
            done += n;
            address += n;
        }
        count -= piece;
    }
    return 0;
}

// *out_file is set even when an error follows, so the caller closes it. A file that cannot be
// opened leaves the record untouched, so callers pass one that is already zero.
int Dbg_OpenImageFile(ProcessorState *state, const char *path, ImageLoadRecord *record, FILE **out_file) {
    FILE *file = std::fopen(path, "rb");
    *out_file = file;
    if (!file) return ErrMess_FileNotFound;
    record->segment_count = 0;
    record->segments = nullptr;
    record->private_block = nullptr;
    uint8_t first[32];
    if (std::fread(first, 1, sizeof first, file) != sizeof first) return ErrMess_BadKEX;
    for (uint32_t i = 0; i < 2; i++) {
        // A probe claims the file by setting private_block. An answer of 0 without a block means
        // "not mine" and the next format is tried; a nonzero answer ends the search.
        if (int r = ImageFormatTable[i].ProbeImage(state, record, first, file)) return r;
        if (record->private_block) {
            record->format = i;
            return ImageFormatTable[i].OpenImage(state, record, file);
        }
    }
    return ErrMess_BadKEX;
}

// Needs the low symbols read and, for an image without any, the segments still in the record.
int Dbg_DescribeImage(ProcessorState *state, ImageRecord *image, ImageLoadRecord *record) {
    ImageDescription &d = image->description;
    d.header_in_image = record->header_in_image;
    RegionList list{};
    list.state = state;
    list.image = image;
    // With low symbols the bounds and regions come from linker-defined names; otherwise the
    // segments stand in for them.
    if (image->low_count) {
        static const char *const names[4] = {"Image$$RO$$Base", "Image$$RO$$Limit", "Image$$RW$$Base",
                                             "Image$$RW$$Limit"};
        uint32_t *words[4] = {&record->ro_base, &record->ro_limit, &record->rw_base, &record->rw_limit};
        for (int i = 0; i < 4; i++) Dbg_FindLowSymbol(state, image, names[i], nullptr, words[i]);
        Dbg_ForEachLowSymbol(state, "Load$$*$$Base", add_load_region, &list);
    } else {
        // Segments that start at ro_limit or rw_limit are left out.
        for (LoadSegment *s = record->segments; s && list.count < 64; s = s->next)
            if (s->address != record->ro_limit && s->address != record->rw_limit)
                list.regions[list.count++] = {s->address, s->address + s->memory_size};
    }
    std::free(d.regions);
    d.regions = nullptr;
    // The count is zeroed before the new allocation, so running out of store leaves an empty
    // description rather than a count without an array.
    d.region_count = 0;
    if (list.count) {
        d.regions = static_cast<ImageRegion *>(std::malloc(list.count * sizeof(ImageRegion)));
        if (!d.regions) return ErrMess_OutOfStore;
        // Stored in reverse of the order found: A, B, C becomes C, B, A.
        for (uint32_t i = 0; i < list.count; i++) d.regions[i] = list.regions[list.count - 1 - i];
        d.region_count = list.count;
    }
    d.ro_base = record->ro_base;
    d.ro_limit = record->ro_limit;
    d.rw_base = record->rw_base;
    d.rw_limit = record->rw_limit;
    set_range_table_owners(state, image);
    return 0;
}

namespace {

// Does the load and answers 0, a warning after a complete load, or an error. On success *kept
// receives the load record that listeners see through root->loading.
int load_worker(ProcessorState *state, const char *path, ImageRecord **out_image, SectionWriter writer,
                void *writer_arg, ImageLoadRecord *kept) {
    TargetAgent *agent = state->agent;
    DebuggerRoot *root = state->root;
    // Holds a copy of the current image's name when no path is given, so path does not depend on
    // that record.
    std::string name;
    if (!path) {
        if (!agent->current_image) return ErrMess_FileNotFound;
        name = agent->current_image->name;
        path = name.c_str();
    }
    if (!state->ops.AbandonCalls) return ErrMess_BadStatusForGo;
    if (int r = state->ops.AbandonCalls(state)) return r;
    // Breakpoints and watchpoints come off before any image record or target memory is changed, so
    // a failure here leaves the current image in place.
    if (int r = Dbg_LiftAllBreakPoints(state)) return r;
    if (int r = Dbg_ClearAllWatchPoints(state)) return r;
    uint32_t size = agent->load_size;
    auto *buffer = static_cast<uint8_t *>(std::malloc(size ? size : 1));
    // The second try changes size as well, so the writer is told the real length of the smaller
    // buffer.
    if (!buffer && size > 256) buffer = static_cast<uint8_t *>(std::malloc(size = 256));
    if (!buffer) return ErrMess_OutOfStore;
    ImageLoadRecord record{};
    FILE *file = nullptr;
    int warning = 0;
    // The common exit for failures. It relies on file and private_block being null once someone
    // else has closed or freed them.
    auto fail = [&](int r) {
        std::free(buffer);
        if (file) std::fclose(file);
        Dbg_FreeSegments(&record);
        std::free(record.private_block);
        return r;
    };
    if (int r = Dbg_OpenImageFile(state, path, &record, &file)) return fail(r);
    agent->chunked_stack = 0;
    ImageRecord *image = nullptr;
    ImageRecord *current = agent->current_image;
    // Loading the same path again reuses the record, so pointers to it stay good. If others still
    // hold it, it keeps its old symbols, leaves this agent's list, and a new record takes its
    // place.
    if (current && std::strcmp(current->name, path) == 0) {
        if (Dbg_ReleaseImageContents(current)) {
            image = current;
            if (remake_tables(image)) return fail(ErrMess_OutOfStore);
        } else {
            unlist(agent, current);
        }
    }
    if (!image) {
        image = Dbg_CreateImage(state, path);
        if (!image) return fail(ErrMess_OutOfStore);
        agent->current_image = image;
    }
    *out_image = image;
    image->file_time = mod_time(path);
    if (state->capabilities & DbgCap_Bit80) {
        Dbg_QEVModuleInfo(state, QEVInfo_PassOn1, nullptr, nullptr);
    }
    int r = ImageFormatTable[record.format].ReadImageSymbols(&record, state, file, image);
    // Must come before the result is tested, or fail would free the block a second time.
    record.private_block = nullptr;  // freed by the reader
    if (Dbg_IsReadWarning(r)) warning = r;
    else if (r) return fail(r);
    // Has to precede the loop below, which uses up the segments it may need for the regions.
    if ((r = Dbg_DescribeImage(state, image, &record))) return fail(r);
    while (LoadSegment *s = record.segments) {
        r = std::fseek(file, long(s->file_offset), SEEK_SET) != 0
                ? ErrMess_FileTooShort
                : writer(state, writer_arg, s->address, s->file_size, file, buffer, size);
        // The segment is unlinked and freed before r is looked at, so on an error fail frees just
        // those not yet reached.
        record.segments = s->next;
        std::free(s);
        if (r) return fail(r);
    }
    record.segment_count = 0;
    std::fclose(file);
    file = nullptr;
    *kept = record;
    // Points at the caller's record, which outlives this function's own; it is set for as long as
    // the listeners run.
    root->loading = kept;
    uint32_t chunks = 0;
    // The symbol's value decides, not its presence: defined as 0 it leaves chunked_stack off.
    if (Dbg_FindLowSymbol(state, image, "_Stack_DeallocateChunks", nullptr, &chunks) && chunks != 0)
        agent->chunked_stack = 1;
    agent->image_base = image->description.ro_base;
    Dbg_ReopenAgent(state, 1);
    // The listeners copy the current frame: it must be one of this image's;
    // the breakpoints are placed again once they have seen the load.
    Dbg_SetContextFromPC(state, state->ops.CurrentPC ? state->ops.CurrentPC(state) : 0);
    call_listeners(state, image);
    root->loading = nullptr;
    state->program_state = 0;
    std::free(buffer);
    if ((r = Dbg_ReestablishBreakPoints(state))) return r;
    return warning;
}

}  // namespace

int Dbg_LoadImageWith(ProcessorState *state, const char *path, ImageRecord **out_image, SectionWriter writer,
                      void *writer_arg) {
    ImageLoadRecord kept{};
    ImageRecord *image = nullptr;
    FrameRecord *frame = state->current_frame;
    // Taken before the load, because a reload can keep the record's address while giving it a new
    // generation. Comparing both later shows whether the frame's symbols are still those it was
    // made with.
    const uint32_t generation = frame && frame->image ? frame->image->generation : 0;
    const int r = load_worker(state, path, &image, writer, writer_arg, &kept);
    // Covers the error paths as well, so root never keeps a pointer to the local record.
    state->root->loading = nullptr;
    const uint32_t pc = state->ops.CurrentPC ? state->ops.CurrentPC(state) : 0;
    if (r == 0 || Dbg_IsReadWarning(r)) {
        if (out_image) *out_image = image;
        // A listener may have moved the pc to the entry: the frame follows.
        Dbg_SetContextFromPC(state, pc);
        return r;
    }
    state->program_state = 5;
    if (out_image) *out_image = nullptr;
    // A frame whose image lost its symbols to this load points at nothing.
    if (frame &&
        (frame->image != Dbg_ImageAtAddress(state, pc) || !frame->image || frame->image->generation != generation)) {
        frame->image = Dbg_HashImage(state);
        frame->procedure = nullptr;
        frame->block = nullptr;
        frame->position.file = nullptr;
        frame->position.line = 0;
    }
    return r;
}

int Dbg_LoadImage(ProcessorState *state, const char *path, ImageRecord **out_image) {
    return Dbg_LoadImageWith(state, path, out_image, Dbg_WriteSectionToTarget, nullptr);
}

// Reads symbols without writing to the target or touching breakpoints. The new image stays listed
// even when the reader reports an error.
int Dbg_ReadSymbols(ProcessorState *state, const char *path, ImageRecord **out_image) {
    TargetAgent *agent = state->agent;
    ImageLoadRecord record{};
    FILE *file = nullptr;
    int r = Dbg_OpenImageFile(state, path, &record, &file);
    if (r == 0) {
        ImageRecord *image = Dbg_CreateImage(state, path);
        if (out_image) *out_image = image;
        // Nothing will be written, so the segments are dropped before the symbols are read.
        Dbg_FreeSegments(&record);
        if (!image) {
            r = ErrMess_OutOfStore;
        } else {
            // The first image read this way becomes the current one, provided the reader answers
            // exactly 0. A further image leaves the current one alone and has its entry cleared.
            const bool additional = agent->current_image != nullptr;
            if (additional) record.entry = 0;
            r = ImageFormatTable[record.format].ReadImageSymbols(&record, state, file, image);
            record.private_block = nullptr;
            if (!additional && r == 0) {
                agent->current_image = image;
                state->program_state = 0;
            }
            Dbg_DescribeImage(state, image, &record);
            image->file_time = mod_time(path);
            // Null tells the listeners that symbols were read without a load.
            state->root->loading = nullptr;
            call_listeners(state, image);
        }
    } else {
        // After a failed open no reader has taken over the private block, so it is freed here.
        std::free(record.private_block);
        Dbg_FreeSegments(&record);
    }
    if (file) std::fclose(file);
    return r;
}
