// What the code windows (source, disassembly, execution), the list windows,
// the run and load entries and the search paths share inside the layer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ruk/layer/vnt_state.h"

struct SourceFile;
struct ImageRecord;
struct SearchPathList;
struct ImageDescription;

namespace vnt {

// The kind data of a source or disassembly content.
struct CodeData : VntKindData {
    CodeData *next_in_group = nullptr;
    VntContent *content = nullptr;
    std::string file;        // as given; empty for disassembly
    std::string path;        // of the open source file
    std::string shown_file;  // execution contents: the file of the last shown position
    SourceFile *handle = nullptr;
    ProcessorState *owner = nullptr;  // the handle's processor
    VntBreakGroup *group = nullptr;
    bool mark_position = false;
    uint32_t address = 0;
    uint32_t line = 0;
    uint16_t statement = 0, column = 0;
    int pending_warning = 0;  // 8203 met by Create, answered by the next fill
    int32_t processor_index = -1;
    bool has_file = false;  // a source content with a file name

    ~CodeData() override;
    void release_file();
};

// One opened source line with instructions: its address range, the
// number of instruction lines and the lines added before it.
struct OpenLine {
    uint32_t line;
    uint32_t start, end;
    int32_t count;
    int32_t before;
};

// The view data of a source or disassembly view.
struct Interleave : VntViewData {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // opened source lines, sorted, apart
    std::vector<OpenLine> lines;                        // the opened lines with code, by line
    int32_t added = 0;                                  // instruction lines the ranges add
    std::vector<uint32_t> kinds;                        // bit n-1: window line n of the last fill is an instruction
    int32_t first_sub = 0;                              // sub-line of the first filled line
    int size_mode = 0;                                  // disassembly: 0 by area, 4 or 2
};

// The layer's own state behind running, loading and the search paths.
struct CodeState {
    int32_t last_program_state = 0;
    uint32_t stops = 0;  // execution listener calls
    ImageRecord *image = nullptr;  // of the last successful load
    bool name_kept = false;
    std::string image_name;
    bool temporary_mark = false;
    uint32_t temporary_address = 0;
    bool path_guard = false;
    std::vector<std::string> paths;
    std::vector<VntContent *> path_contents;
    std::string missing_source_told;  // the last search said in the QEV log
};

CodeState &code_state(Session &s);
// Registers the listeners of the run, the load and the search paths (at start-up).
void register_code_listeners(Session &s);

// The kinds built here (made on first use: their operations start from
// the default ones); null for the other kinds.
const VntWindowKind *code_kind(int32_t type);
const VntWindowKind *source_kind();
const VntWindowKind *disass_kind();
const VntWindowKind *list_kind(int32_t type);  // files, functions, low-level symbols, backtrace
const VntWindowKind *paths_kind();
// SetLength, AddItem and RemoveItem of the kinds that have none.
inline int length_refused(VntContent *, int32_t) { return WErrMess_BadWindowType; }
inline int item_refused(VntContent *, const char *, size_t) { return WErrMess_BadWindowType; }

// Code contents.
CodeData *code_data(VntContent *content);
Interleave *interleave(VntView *view);
// A new source content of a file at a position, or of the source at an
// address (file null); 8228 when the address has none.
int create_source(Session &s, VntContent *content, const char *file, uint32_t address, uint32_t line,
                  uint16_t statement, uint16_t column);
// A create_source answer of a file: 4099 is recorded with the search's
// name and folders as its text.
int source_found(Session &s, int code, const std::string &file);
int create_disass(Session &s, VntContent *content, uint32_t address);
// Rebuilds every mark of a code view and tells the view.
void rebuild_marks(Session &s, VntView *view);
// The window line of an address in a code view (0 when not shown), and its sub-line.
int32_t code_address_line(Session &s, VntView *view, uint32_t address, int32_t *sub_line);

// Refreshes after a stop or a load.
void refresh_after_load(Session &s, bool forced);
void refresh_after_stop(Session &s, ProcessorState *processor, int32_t program_state);
// Closes every window of contents whose kind is not kept over a new image.
void close_unkept_windows(Session &s);

// The generic two-pass list fill.
struct FillSpan {
    char *start;
    size_t capacity;
    size_t length;
};
// Writes a text into a span, as much as fits; the length is the whole text's.
void put(FillSpan &span, const char *text, size_t n);
void put(FillSpan &span, const std::string &text);
typedef int (*LineFn)(VntContent *content, int32_t line, void *argument, FillSpan &name, FillSpan &value);
int generic_fill(VntView *view, int32_t first, int32_t *count, LineFn fn, void *argument);

// Hands the layer's search paths to an image; the toolbox's search-path listener.
void hand_paths_to_image(Session &s, ImageRecord *image);
void path_changed(ProcessorState *, void *argument, SearchPathList *list, const char *directory, int change);

// A content made by the layer for a window the view is asked to open:
// linked into the content list, and dropped again when no window took it.
VntContent *new_content(Session &s, int32_t kind);
void drop_if_unviewed(Session &s, VntContent *content);
// Opens a source content of a file at a position, or a disassembly content
// at an address, through the view.
int open_source_window(Session &s, const char *file, uint32_t line, uint16_t statement, uint16_t column);
int open_disass_window(Session &s, uint32_t address);

// Shared position helpers: the breakpoint position of an address (a source
// position when it maps to one).
BreakPosition address_position(Session &s, ProcessorState *processor, uint32_t address);

}  // namespace vnt
