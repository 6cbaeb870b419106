// The assembler's run state: one instance per process, reset for every run.
// Every module of the assembler reads and writes it directly.
#ifndef ZEL_ASM_ASM_STATE_H
#define ZEL_ASM_ASM_STATE_H

#include <cstdint>
#include <cstdio>

struct asm_symbol;

// Thrown by asm_abort; caught by the run entry, which returns the code.
struct AsmAbort {
    int code;
};

// Abandons the run: unwinds to the run entry with the abort code
// (2 out of store, 8 error limit or fatal report, -1 termination signal).
[[noreturn]] void asm_abort(int code);

// Stop (end) states of the current file.
enum AsmStopState {
    STOP_RUNNING = 0,
    STOP_END_OF_FILE = 1,
    STOP_STACK_OVERFLOW = 2,
    STOP_STACK_UNDERFLOW = 3,
    STOP_STRUCTURE_ERROR = 4,
    STOP_SKIP_FILE = 5,
};

// Attribute word of an area record as the line processors see it.
enum : uint32_t {
    AREA_ATTR_ABSOLUTE = 0x100,
    AREA_ATTR_CODE = 0x200,
    AREA_ATTR_NOINIT = 0x1000,
    AREA_ATTR_BASED = 0x100000,
    AREA_ATTR_QUILL = 0x100000,  // the same bit in a code area
    AREA_ATTR_BASE_SHIFT = 24,  // base register in bits 24-27
};

// A code area carries the same bit for Quill state: only a non-code area is
// based.
inline bool area_is_based(uint32_t attributes) {
    return (attributes & AREA_ATTR_BASED) && !(attributes & AREA_ATTR_CODE);
}

// The part of an area record the line processors need; object output keeps
// the rest of the area beside it.
struct asm_area {
    uint32_t number = 0;
    uint32_t attributes = 0;
    uint32_t base_address = 0;  // zero for a relocatable area
    asm_symbol *name_symbol = nullptr;
};

// Source mode of the file being read.
enum AsmSourceMode { SOURCE_NONE = 0, SOURCE_MEMORY = 1, SOURCE_STREAM = 2 };

// Processor row selected by -cpu.
struct asm_processor {
    const char *name = "generic";
    int architecture = 4;
    const char *architecture_text = "4";
    uint32_t features = 0;
    uint32_t pc_store_offset = 8;
    int fpu = 0;  // 0 none, 3 gwy, 16 kuj
};

// Bits of the listing flags word (asm_state.listing_flags is the copy of
// the line being processed, listing_flags_next the word for later lines).
enum : uint32_t {
    LISTING_ON = 1u << 0,
    LISTING_CONDITIONALS = 1u << 1,
    LISTING_VARIABLES = 1u << 2,
    LISTING_MACRO_EXPANSIONS = 1u << 3,
    LISTING_MACRO_CALLS = 1u << 4,
    LISTING_MEND = 1u << 5,
    LISTING_OPT = 1u << 6,
    LISTING_FLAGS_PASS1 = 30,
    LISTING_FLAGS_PASS2 = 31,
};

struct AsmState {
    // Source style and output format.
    int style_known = 0;
    int aout_style = 0;    // 0 area (native) style, 1 a.out style
    int format_fixed = 0;  // object format decided
    int aout_format = 0;   // 0 TEV, 1 a.out
    int relocatable = 1;

    int stop_state = STOP_RUNNING;  // the "end state"
    int line_error = 0;             // a level 4/5 diagnostic on this line
    int pass = 1;
    int assembling = 1;  // 0 while a conditional skips lines
    int macro_depth = 0;
    int in_macro_definition = 0;

    // Current input.
    char file_name[256] = "<command line>";  // name diagnostics report
    int line_number = -1;
    int input_line_available = 0;
    const char *current_line = nullptr;  // line being processed
    int source_mode = SOURCE_NONE;
    char *mem_pointer = nullptr;  // memory source: next character
    char *mem_end = nullptr;      //                end of the text
    char *mem_line_start = nullptr;
    FILE *stream = nullptr;  // stream source
    long stream_line_offset = 0;
    long directive_end = 0;  // where the last directive's text ended

    // Code.
    int quill = 0;  // 1 Quill (16-bit), else Zel
    int initial_quill = 0;
    uint32_t location = 0;
    uint32_t area_number = 0;  // 0 before the first area
    asm_area *area = nullptr;  // none before the first area
    int code_allowed = 0;
    uint32_t aout_segment_counters[3] = {0, 0, 0};  // text, data, bss
    int aout_segment = 0;
    uint32_t text_size = 0;
    uint32_t data_size = 0;
    uint32_t object_symbol_count = 0;

    // Options.
    int keep_local_symbols = 0;
    int selftest = 0;
    int terse = 1;
    int check_reglist = 0;
    int escapes = 1;
    int big_endian = 0;
    int pcs_32bit = 1;
    int pcs_reentrant = 0;
    int pcs_nofp = 0;
    int pcs_selected = 0;
    int unsafe = 0;
    int splitldms = 0;  // 0 off, 1 quiet, 2 verbose
    int regnames = 1;   // 0 none, 1 basic, 2 all
    int xref = 0;
    int qasm_name = 0;  // running under the 16-bit tool name

    asm_processor processor;
    int fp_allowed = 1;
    int fp_used = 0;

    // Storage map (^ and #).
    uint32_t map_counter = 0;
    int map_based = 0;
    int map_base_register = 0;

    // Listing option byte of the current line and of the lines after it.
    uint32_t listing_flags = LISTING_FLAGS_PASS1;
    uint32_t listing_flags_next = LISTING_FLAGS_PASS1;
};

extern AsmState asm_state;

// The tool name of console lines and diagnostics: "zelasm" or "qasm".
const char *asm_tool_name();

#endif
