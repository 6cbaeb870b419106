// dbg/image, the floor of images and debug data: image records, the ELF
// and KEX readers, low-level symbols, the symbol tables with scopes and
// types, the DWARF 1, DWARF 2 and WIK readers, source files on the search
// path, macros of the debug data, program contexts and positions, stack
// frame records and the window debugger's procedure lists. Includes and
// calls only dbg/target below it.
//
// Images: the record of every loaded or read image file, its public
// description, the load record of one probe, and the loader's calls.
#pragma once
#include <cstdint>
#include <cstdio>

#include "dbg/image/source_files.h"
#include "dbg/target/toolbox.h"

namespace zel {
struct item_pool;
}  // namespace zel

struct LowSymbol;
struct LowSymbolNode;

struct ImageRegion {
    uint32_t start, end;  // end exclusive
};

// The public part, read by the window layer and the command interpreter.
struct ImageDescription {
    int32_t language;
    uint32_t languages;
    uint32_t header_in_image;
    uint32_t ro_base, ro_limit, rw_base, rw_limit;
    uint32_t region_count;
    ImageRegion *regions;
    const char *name;
};

struct LinePosition;
struct FileEntry;

// Line operations of one debug format; the no-line-data set at creation.
struct LineTableOps {
    int (*AddressToLine)(ProcessorState *, FileEntry *, uint32_t address, int exact, LinePosition *out,
                         uint32_t *out_range);
    int (*LineToAddress)(ProcessorState *, FileEntry *, const LinePosition *, uint32_t *out_address);
    void (*ForEachLineRange)(ProcessorState *, FileEntry *, uint32_t first, uint32_t last,
                             void (*fn)(void *arg, uint32_t first, uint32_t last, const uint32_t *range), void *arg);
    int (*HoldsLine)(ProcessorState *, FileEntry *, uint32_t line);
    int (*CoversAddress)(ProcessorState *, FileEntry *, uint32_t address);
};
extern const LineTableOps Dbg_NoLineDataOps;

struct FileEntry {
    FileEntry *next;
    char *name;
    uint32_t table_version;
    uint8_t flags;
    uint32_t language;
    void *compile_scope;
    const LineTableOps *ops;
    uint8_t leaf_offset;
    void *line_data;
    uint8_t name_length;
    char text[1];
};

// A frame-base table in image memory, made by the debug readers: a value
// at the start address, then steps through the range.
struct FrameBaseTable {
    uint32_t step_bytes;
    uint32_t start;
    uint32_t fixed_address;  // the procedure's, in its first table; 0 in continuations
    uint32_t length;
    int32_t start_value;
    uint32_t base_register;  // the values are offsets from it (13, sp, unless the debug data names another)
    uint8_t steps[4];
};

// Node of an image's range-table list (image memory). The owner is the
// table of the procedure the table belongs to.
struct RangeTableNode {
    RangeTableNode *next;
    FrameBaseTable *owner;
    FrameBaseTable *table;
};

struct ImageRecord {
    SearchPathList directories;
    ImageDescription description;
    LowSymbolNode **low_names;  // 1017 buckets, then their last nodes
    void *symbols;
    uint32_t low_count, low_capacity;
    LowSymbol **low_symbols;       // address-sorted once read
    void *low_blocks;              // the blocks the low-level symbols are carved from
    RangeTableNode *range_tables;  // newest first until Dbg_DescribeImage
    FileEntry *files;
    zel::item_pool *pool;
    void *allocations;
    uint32_t soft_float;
    int32_t file_time;
    int32_t refcount;
    uint32_t generation;  // new at creation and at each release of the contents
    uint8_t name_length;
    char name[1];
};

// The agent's list of images, newest first.
struct ImageNode {
    ImageNode *next;
    ImageRecord *image;
};

struct LoadSegment {
    LoadSegment *next;
    uint32_t file_offset, address, file_size, memory_size;
};

// The working record of one probe, open and read; copied as a record.
struct ImageLoadRecord {
    uint32_t format;  // 0 KEX, 1 ELF
    uint32_t entry;
    uint32_t mode;  // 32 or 26
    uint32_t segment_count;
    LoadSegment *segments;
    uint32_t header_in_image;
    uint32_t ro_base, ro_limit, rw_base, rw_limit;
    void *private_block;
};

// One debug section of the file; no name for an unnamed WIK area.
struct DebugSectionRef {
    DebugSectionRef *next;
    const char *name;
    uint32_t offset, length;
};

struct DebugReadContext {
    uint32_t entry;
    int32_t language;
    uint32_t languages;
};

struct ImageFormatHandler {
    int (*ProbeImage)(ProcessorState *, ImageLoadRecord *, const uint8_t *first32, FILE *);
    int (*OpenImage)(ProcessorState *, ImageLoadRecord *, FILE *);
    int (*ReadImageSymbols)(ImageLoadRecord *, ProcessorState *, FILE *, ImageRecord *);
};
extern const ImageFormatHandler ImageFormatTable[2];

// Readers of the debug tables: WIK, DWARF 1, DWARF 2; a missing one reads nothing.
typedef int (*DebugReader)(ProcessorState *, FILE *, ImageRecord *, DebugSectionRef *, DebugReadContext *);
extern DebugReader DebugReaderTable[3];

typedef int (*SectionWriter)(ProcessorState *, void *arg, uint32_t address, uint32_t count, FILE *, uint8_t *buffer,
                             uint32_t size);
typedef void (*ImageLoadListener)(ProcessorState *, void *argument, ImageRecord *image);

int Dbg_CloseImage(ProcessorState *state, ImageRecord **image);
void Dbg_CloseAllImages(DebuggerRoot *root);
int Dbg_RegisterImageFinaliser(ProcessorState *state);
ImageRecord *Dbg_CurrentImage(ProcessorState *state);
ImageDescription *Dbg_ImageDescription(ImageRecord *image);
ImageRecord *Dbg_ReleaseImageContents(ImageRecord *image);
// Takes an image off the agent's list; the record stays.
void Dbg_UnlistImage(TargetAgent *agent, ImageRecord *image);
uint32_t Dbg_NextImageGeneration();
void *Dbg_ImageAlloc(ImageRecord *image, size_t size);
void *Dbg_ImageAllocZero(ImageRecord *image, size_t size);
FileEntry *Dbg_NewFileEntry(ImageRecord *image, const char *name);
FileEntry *Dbg_FindFileEntry(ImageRecord *image, const char *name, size_t size, int new_unit);
char *Dbg_SourceKindName(const char *name, size_t length, char *buffer);
int Dbg_WriteSectionToTarget(ProcessorState *state, void *arg, uint32_t address, uint32_t count, FILE *file,
                             uint8_t *buffer, uint32_t size);
int Dbg_OpenImageFile(ProcessorState *state, const char *path, ImageLoadRecord *record, FILE **out_file);
int Dbg_DescribeImage(ProcessorState *state, ImageRecord *image, ImageLoadRecord *record);

// File helpers of the format handlers.
int Dbg_ReadAt(FILE *file, long offset, size_t length, void *buffer);
// 4149 unless [offset, offset + length) lies inside the file.
int Dbg_CheckInFile(FILE *file, uint32_t offset, uint32_t length);
// Runs the three readers on their lists; warnings are remembered in *warning.
int Dbg_RunDebugReaders(ProcessorState *state, FILE *file, ImageRecord *image, DebugSectionRef *lists[3],
                        DebugReadContext *context, int *warning);
void Dbg_FreeSectionList(DebugSectionRef *list);
// Whether a reader's answer is one of the four warnings.
int Dbg_IsReadWarning(int answer);
// Stores the read context's languages into the image.
void Dbg_StoreLanguages(ImageRecord *image, const DebugReadContext *context);
void Dbg_FreeSegments(ImageLoadRecord *record);

// Format handlers.
int Kex_ProbeImage(ProcessorState *, ImageLoadRecord *, const uint8_t *, FILE *);
int Kex_OpenImage(ProcessorState *, ImageLoadRecord *, FILE *);
int Kex_ReadImageSymbols(ImageLoadRecord *, ProcessorState *, FILE *, ImageRecord *);
int Elf_ProbeImage(ProcessorState *, ImageLoadRecord *, const uint8_t *, FILE *);
int Elf_OpenImage(ProcessorState *, ImageLoadRecord *, FILE *);
int Elf_ReadImageSymbols(ImageLoadRecord *, ProcessorState *, FILE *, ImageRecord *);
