// Source files: found by name or on an image's search path, indexed by
// line (at most 2047 characters each, line ends kept), read from the file
// or from a cache of 4096-byte pages. The agent keeps one file open at a
// time, none between calls in close-files mode unless a file is pinned.
// Each image keeps its list of search directories; listeners hear of
// every change.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbg/target/toolbox.h"

struct ImageRecord;
struct SourceFile;

// One directory of an image's search path, in host form ending in '/'.
struct SearchPathEntry {
    SearchPathEntry *next;
    std::string text;
};

// The search path of an image: the first word of its record.
struct SearchPathList {
    SearchPathEntry *first;
    SearchPathEntry **tail;  // the last entry's link; the head's when empty
};

// Answer of Dbg_OpenSourceFile and Dbg_SourceFileInfo.
struct SourceFileInfo {
    uint32_t line_count;
    SourceFile *handle;
    const char *path;
};

// A line read by Dbg_ReadSourceLine: at most size - 1 bytes and a NUL.
struct SourceLineRecord {
    char *buffer;
    uint32_t size;
    uint32_t length;  // out: the bytes copied
};

struct SourceFileRequest {
    ImageRecord *image;
    const char *name;
};

enum : int { PathChange_Cleared = 0, PathChange_Added = 1, PathChange_Removed = 2 };

// Called as function(processor, argument, list, directory or null, change).
typedef void (*SearchPathListener)(ProcessorState *, void *argument, SearchPathList *list, const char *directory,
                                   int change);

constexpr uint32_t SourcePageSize = 4096;
constexpr uint32_t SourceLineMax = 2047;

struct SourceFile {
    SourceFile *next = nullptr;
    int32_t references = 0;
    uint32_t line_count = 0;
    std::vector<std::unique_ptr<uint64_t[]>> index;  // blocks of 64 line starts
    uint64_t end_offset = 0;
    const SearchPathEntry *directory = nullptr;  // null: opened by its own name
    int32_t file_time = 0;
    ImageRecord *image = nullptr;
    bool keep_open = false;
    std::vector<char *> pages;  // the whole file, or none
    uint64_t cached_bytes = 0;  // bytes held in the pages; lines beyond are read from the file
    uint32_t use_number = 0;
    std::string name;
    std::string path;
};

int Dbg_OpenSourceFile(ProcessorState *state, const SourceFileRequest *request, SourceFileInfo *out);
// For a message after Dbg_OpenSourceFile answered 4099: the name looked
// for and the folders tried, in the search's order.
std::string Dbg_SourceSearchText(const ImageRecord *image, const char *name);
int Dbg_SourceFileInfo(ProcessorState *state, SourceFile *file, SourceFileInfo *out);
int Dbg_ReleaseSourceFile(ProcessorState *state, SourceFile *file);
int Dbg_PinSourceFile(ProcessorState *state, SourceFile *file);
int Dbg_UnpinSourceFile(ProcessorState *state, SourceFile *file);
int Dbg_SourceLineLength(ProcessorState *state, SourceFile *file, uint32_t line, uint32_t *out_length);
int Dbg_ReadSourceLine(ProcessorState *state, SourceFile *file, uint32_t line, SourceLineRecord *out);
// Makes the file available for reading: 0, 4121 when it was re-indexed, 4099.
int Dbg_ReopenSourceFile(ProcessorState *state, SourceFile *file);
// Cache limit in bytes (0: no page cache) and close-files mode.
int Dbg_SetSourceCache(ProcessorState *state, uint32_t size, int close_files);

int Dbg_AddSearchPath(ProcessorState *state, SearchPathList *list, const char *directory);
int Dbg_RemoveSearchPath(ProcessorState *state, SearchPathList *list, const char *directory);
int Dbg_ClearSearchPaths(ProcessorState *state, SearchPathList *list);
const char *Dbg_ImageDirectory(ProcessorState *state, ImageRecord *image);
int Dbg_ImageFileChanged(ProcessorState *state, ImageRecord *image, const char *path);

// At the close of an image: its search path is freed, without listeners,
// and no source file refers to the image or its directories any more.
void Dbg_ForgetImageSources(ProcessorState *state, ImageRecord *image);
