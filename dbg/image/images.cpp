// The lifetime of image records, their allocations and file entries,
// opening an image file with its format's handler, and the file helpers of
// the format handlers and debug readers.
#include "dbg/image/images.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbg/image/dwarf_build.h"
#include "dbg/image/frames.h"
#include "dbg/image/low_symbols.h"
#include "dbg/image/symbols.h"
#include "runtime/fname.h"
#include "runtime/pool.h"

// Opens image files, describes the loaded images and frees what they hold. Dbg_OpenImageFile
// offers a file's first 32 bytes to the rows of this table in turn, and the row that takes the
// file goes on to open it. The format's symbol reader then passes section lists to the debug
// readers, whose data hangs on the image record. Dbg_DescribeImage draws on the load record and on
// the symbols, so it has to come after that reading. Dbg_ReleaseImageContents gives everything
// back once the last reference goes.
const ImageFormatHandler ImageFormatTable[2] = {
    {Kex_ProbeImage, Kex_OpenImage, Kex_ReadImageSymbols},
    {Elf_ProbeImage, Elf_OpenImage, Elf_ReadImageSymbols},
};

// A reader's position is also the index of its section list, so the two must change together. A
// null entry is skipped by the code that calls the readers.
DebugReader DebugReaderTable[3] = {Wik_ReadSections, Dwarf1_ReadSections, Dwarf2_ReadSections};

namespace {

// These stand in for the line operations of a file without line data, so that an entry's ops
// pointer is set from the start and the answer is "not found" or nothing.
int no_line(ProcessorState *, FileEntry *, uint32_t, int, LinePosition *, uint32_t *) { return ErrMess_LineNotFound; }
int no_address(ProcessorState *, FileEntry *, const LinePosition *, uint32_t *) { return ErrMess_LineNotFound; }
void no_ranges(ProcessorState *, FileEntry *, uint32_t, uint32_t,
               void (*)(void *, uint32_t, uint32_t, const uint32_t *), void *) {}
int no_holds(ProcessorState *, FileEntry *, uint32_t) { return 0; }
int no_covers(ProcessorState *, FileEntry *, uint32_t) { return 0; }

// Header in front of each block from Dbg_ImageAlloc. The alignment of data makes the block fit for
// any ordinary type, and callers see only the address of data.
struct AllocLink {
    AllocLink *next;
    alignas(std::max_align_t) unsigned char data[1];
};

struct RegionList {
    ImageRegion regions[64];
    uint32_t count;
    ProcessorState *state;
    ImageRecord *image;
};

// Visits one "Load$$...$$Base" symbol and looks up its "Image" counterparts. "Load$$ER$$Base"
// gives "Image$$ER$$Base", and with the last four characters replaced, "Image$$ER$$Length". Names
// of unfit length and regions after the 64th are dropped without an error.
int add_load_region(ProcessorState *state, const char *name, int, uint32_t, void *arg) {
    auto *list = static_cast<RegionList *>(arg);
    const size_t len = std::strlen(name);
    if (len < 4 || len > 200 || list->count == 64) return 0;
    std::string base = std::string("Image") + (name + 4);
    std::string length = base.substr(0, base.size() - 4) + "Length";
    uint32_t b = 0, l = 0;
    // A region without both symbols has no extent: it is left out.
    if (!Dbg_FindLowSymbol(state, list->image, base.c_str(), nullptr, &b) ||
        !Dbg_FindLowSymbol(state, list->image, length.c_str(), nullptr, &l))
        return 0;
    list->regions[list->count++] = {b, b + l};
    return 0;
}

// The readers put each table first; in the order they made them, a table
// that starts at a symbol's address owns itself and the tables after it.
void set_range_table_owners(ProcessorState *state, ImageRecord *image) {
    // Reverses the list in place, so a second pass over the same tables would turn the order round
    // again.
    RangeTableNode *in_order = nullptr;
    while (RangeTableNode *node = image->range_tables) {
        image->range_tables = node->next;
        node->next = in_order;
        in_order = node;
    }
    image->range_tables = in_order;
    FrameBaseTable *owner = nullptr;
    for (RangeTableNode *node = in_order; node; node = node->next) {
        uint32_t at = 0;
        // Only an exact hit starts a new owner. With tables at 0x8000, 0x8040 and 0x9000 and
        // symbols at 0x8000 and 0x9000, the first owns the first two and the third owns itself.
        // Tables ahead of the first hit get a null owner.
        if (Dbg_NearestLowSymbol(state, node->table->start, &at, nullptr, nullptr, 0) && at == node->table->start)
            owner = node->table;
        node->owner = owner;
    }
}

}  // namespace

const LineTableOps Dbg_NoLineDataOps = {no_line, no_address, no_ranges, no_holds, no_covers};

// A length of zero only moves the file position. A short read is told apart by feof: the file
// ended, or the read itself failed.
int Dbg_ReadAt(FILE *file, long offset, size_t length, void *buffer) {
    if (std::fseek(file, offset, SEEK_SET) != 0) return ErrMess_FileTooShort;
    if (length == 0 || std::fread(buffer, 1, length, file) == length) return 0;
    return std::feof(file) ? ErrMess_FileTooShort : ErrMess_FileReadFail;
}

int Dbg_CheckInFile(FILE *file, uint32_t offset, uint32_t length) {
    struct stat st;
    if (::fstat(fileno(file), &st) != 0) return ErrMess_FileReadFail;
    // Summed in 64 bits so it can't wrap: offset 0xFFFFFFF0 and length 0x20 make 0x100000010, not
    // 0x10. A range that ends exactly at the end of the file passes.
    const uint64_t end = uint64_t(offset) + length;
    return end <= uint64_t(st.st_size) ? 0 : ErrMess_FileTooShort;
}

// These results mean that reading may go on and the image stays usable; other non-zero results end
// the load.
int Dbg_IsReadWarning(int r) {
    return r == ErrMess_DbgTable_Corrupt || r == ErrMess_TypeWarn || r == ErrMess_BoundViolation ||
           r == ErrMess_FileInfo_Corrupt;
}

// Calls each reader even when its list is empty. A warning doesn't stop the later readers, and the
// last one wins; without one, *warning keeps the caller's value, so it must be set to 0
// beforehand.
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

// Frees the references only. Their names belong to the caller's tables.
void Dbg_FreeSectionList(DebugSectionRef *list) {
    while (list) {
        DebugSectionRef *next = list->next;
        std::free(list);
        list = next;
    }
}

void Dbg_StoreLanguages(ImageRecord *image, const DebugReadContext *context) {
    int32_t language = context->language;
    // With no language named but a bit other than bit 0 set, language 1 is stored: a set of 4
    // gives 1, while a set of 1 leaves 0.
    if (language == 0 && (context->languages & ~1u)) language = 1;
    image->description.language = language;
    image->description.languages = context->languages;
}

// Leaves an empty list behind, so calling it again does nothing.
void Dbg_FreeSegments(ImageLoadRecord *record) {
    for (LoadSegment *s = record->segments; s;) {
        LoadSegment *next = s->next;
        std::free(s);
        s = next;
    }
    record->segments = nullptr;
    record->segment_count = 0;
}

// The block belongs to the image and goes with all the others in Dbg_ReleaseImageContents; it must
// not be freed on its own. Returns null when memory runs out.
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

void Dbg_UnlistImage(TargetAgent *agent, ImageRecord *image) {
    // Walks the links rather than the nodes, so removing the first node needs no special case. The
    // image record itself isn't freed.
    for (ImageNode **p = &agent->images; *p; p = &(*p)->next)
        if ((*p)->image == image) {
            ImageNode *gone = *p;
            *p = gone->next;
            std::free(gone);
            return;
        }
}

// Counts from 1, so a generation of 0 doesn't come up until the counter wraps.
uint32_t Dbg_NextImageGeneration() {
    static std::atomic<uint32_t> counter{0};
    return ++counter;
}

// Drops one reference. While others remain it returns null and touches nothing else; with the last
// one it empties the record and hands it back with a count of 1, for the caller to free or fill
// again.
ImageRecord *Dbg_ReleaseImageContents(ImageRecord *image) {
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
    // Line data of the file entries was allocated here too, so it goes with this list and not with
    // the entries above.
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

// Takes the image from this agent: pointers to it are cleared first, then the reference is
// dropped, then the list node removed. If another holder remains, the record lives on and only the
// node goes. An image that isn't in the agent's list is refused.
int Dbg_CloseImage(ProcessorState *state, ImageRecord **handle) {
    TargetAgent *agent = state->agent;
    ImageRecord *image = handle ? *handle : nullptr;
    ImageNode *node = agent->images;
    while (node && node->image != image) node = node->next;
    if (!node || !image) return ErrMess_NoSuchSymTable;
    if (agent->current_image == image) agent->current_image = nullptr;
    // A reference to the root's own field, so the assignment below clears it there.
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
    if (Dbg_ReleaseImageContents(image)) {
        Dbg_ForgetImageSources(state, image);
        std::free(image);
    }
    Dbg_UnlistImage(agent, image);
    return 0;
}

void Dbg_CloseAllImages(DebuggerRoot *root) {
    for (TargetAgent *agent = root->agents; agent; agent = agent->next) {
        // Closing needs a processor's state, so an agent without processors is passed over. Each
        // close unlists the image at the head, which is what ends the loop.
        ProcessorState *state = agent->processors;
        while (state && agent->images) {
            ImageRecord *image = agent->images->image;
            Dbg_CloseImage(state, &image);
        }
    }
    Dbg_FreeList(&root->listeners[Listen_ImageLoad]);
}

int Dbg_RegisterImageFinaliser(ProcessorState *state) {
    return Dbg_AtFinalise(
        state, [](void *root) { Dbg_CloseAllImages(static_cast<DebuggerRoot *>(root)); }, state->root);
}

ImageRecord *Dbg_CurrentImage(ProcessorState *state) { return state->agent->current_image; }

ImageDescription *Dbg_ImageDescription(ImageRecord *image) { return image ? &image->description : nullptr; }

// Stores the name in the form the file name library gives it, or as it came if that fails or the
// result doesn't fit in 256 bytes. A name that starts with '<' isn't treated as a path and has no
// leaf offset. The new entry goes in front of the image's list.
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
        leaf = slash ? size_t(slash + 1 - name) : 0;
    }
    const size_t len = std::strlen(use);
    // One allocation holds the entry and its text, so freeing the entry frees the name.
    auto *entry = static_cast<FileEntry *>(std::calloc(1, sizeof(FileEntry) + len));
    if (!entry) return nullptr;
    std::memcpy(entry->text, use, len + 1);
    entry->name = entry->text;
    // Length and leaf offset are kept in one byte each, so 255 stands for 255 or more.
    entry->name_length = uint8_t(len > 255 ? 255 : len);
    entry->leaf_offset = uint8_t(leaf > 255 ? 255 : leaf);
    entry->ops = &Dbg_NoLineDataOps;
    entry->next = image->files;
    image->files = entry;
    return entry;
}

// Finds or makes the entry for a name. An entry that already has line data isn't reused when new
// data or a new unit is asked for; a second entry of the same name is made, and being in front it
// is the one found next time.
FileEntry *Dbg_FindFileEntry(ImageRecord *image, const char *name, size_t size, int new_unit) {
    FileEntry *found = image->files;
    while (found && std::strcmp(found->name, name) != 0) found = found->next;
    if (found && size == 0 && !new_unit) return found;
    if (!found || found->line_data) found = Dbg_NewFileEntry(image, name);
    // If this allocation fails, the entry is still returned, with line_data null.
    if (found && size) found->line_data = Dbg_ImageAlloc(image, size);
    return found;
}

// Reduces a path to its leaf inside the caller's buffer, which must hold length + 1 bytes. The
// input needn't be terminated.
char *Dbg_SourceKindName(const char *name, size_t length, char *buffer) {
    std::memcpy(buffer, name, length);
    buffer[length] = 0;
    zel::fname_parts parts;
    if (zel::fname_parse(buffer, "c C s S o O", &parts) == 0 && parts.leaf_length) {
        std::memmove(buffer, parts.leaf, parts.leaf_length);
        buffer[parts.leaf_length] = 0;
    } else if (const char *slash = std::strrchr(buffer, '/')) {
        // The leaf lies in the same buffer as its destination, so the copy has to allow for
        // overlap; the extra byte moves the terminator.
        std::memmove(buffer, slash + 1, std::strlen(slash + 1) + 1);
    }
    return buffer;
}

// Copies from the file's current position in pieces no larger than the buffer: 10000 bytes through
// 4096 go as 4096, 4096 and 1808. The size must not be zero, or count would never fall.
int Dbg_WriteSectionToTarget(ProcessorState *state, void *, uint32_t address, uint32_t count, FILE *file,
                             uint8_t *buffer, uint32_t size) {
    while (count) {
        const uint32_t piece = count < size ? count : size;
        if (std::fread(buffer, 1, piece, file) != piece)
            return std::feof(file) ? ErrMess_FileTooShort : ErrMess_FileReadFail;
        // A target that takes part of a piece is given the rest.
        for (uint32_t done = 0; done < piece;) {
            uint32_t n = piece - done;
            if (int r = Dbg_QEVWrite(state, buffer + done, address, &n, 0)) return r;
            // A write that reports success but takes nothing would otherwise repeat forever.
            if (n == 0) return ErrMess_TargetWriteFail;
            // A count larger than the request is cut back, so the address can't run ahead of the
            // bytes sent.
            if (n > piece - done) n = piece - done;
            done += n;
            address += n;
        }
        count -= piece;
    }
    return 0;
}

// Once the file is open, the caller gets the handle on failure as well and has to close it.
int Dbg_OpenImageFile(ProcessorState *state, const char *path, ImageLoadRecord *record, FILE **out_file) {
    FILE *file = std::fopen(path, "rb");
    *out_file = file;
    if (!file) return ErrMess_FileNotFound;
    record->segment_count = 0;
    record->segments = nullptr;
    record->private_block = nullptr;
    uint8_t first[32];
    // Leaves the file at byte 32, from where the chosen handler reads the rest of its header.
    if (std::fread(first, 1, sizeof first, file) != sizeof first) return ErrMess_BadKEX;
    for (uint32_t i = 0; i < 2; i++) {
        if (int r = ImageFormatTable[i].ProbeImage(state, record, first, file)) return r;
        // The private block is how a probe says that the file is its own; a result of 0 alone
        // doesn't mean that.
        if (record->private_block) {
            record->format = i;
            return ImageFormatTable[i].OpenImage(state, record, file);
        }
    }
    return ErrMess_BadKEX;
}

// Fills the image's description from the linker's symbols if there are any, otherwise from the
// load segments. The symbols must have been read before.
int Dbg_DescribeImage(ProcessorState *state, ImageRecord *image, ImageLoadRecord *record) {
    ImageDescription &d = image->description;
    d.header_in_image = record->header_in_image;
    RegionList list{};
    list.state = state;
    list.image = image;
    if (image->low_count) {
        static const char *const names[4] = {"Image$$RO$$Base", "Image$$RO$$Limit", "Image$$RW$$Base",
                                             "Image$$RW$$Limit"};
        uint32_t *words[4] = {&record->ro_base, &record->ro_limit, &record->rw_base, &record->rw_limit};
        for (int i = 0; i < 4; i++) Dbg_FindLowSymbol(state, image, names[i], nullptr, words[i]);
        Dbg_ForEachLowSymbol(state, "Load$$*$$Base", add_load_region, &list);
    } else {
        for (LoadSegment *s = record->segments; s && list.count < 64; s = s->next)
            if (s->address != record->ro_limit && s->address != record->rw_limit)
                list.regions[list.count++] = {s->address, s->address + s->memory_size};
    }
    // Frees an earlier description's regions. Pointer and count are reset before the allocation,
    // so they agree even if it fails.
    std::free(d.regions);
    d.regions = nullptr;
    d.region_count = 0;
    if (list.count) {
        d.regions = static_cast<ImageRegion *>(std::malloc(list.count * sizeof(ImageRegion)));
        if (!d.regions) return ErrMess_OutOfStore;
        // Segments are listed last first, so copying backwards puts the regions in the order of
        // the file.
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
