// GET and INCLUDE, INCBIN, WEND, MEXIT, MEND and the END check: the
// directives that change where lines come from or close a structure.
#include "getdir.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "asm_state.h"
#include "condasm.h"
#include "depend.h"
#include "diag.h"
#include "lexer.h"
#include "dispatch.h"
#include "lines.h"
#include "listing.h"
#include "object_output.h"
#include "run_settings.h"
#include "runtime/toolfile.h"

namespace {

// Sizes pass 1 added for each INCBIN, in order, so pass 2 can tell when a
// file changed in between.
struct IncbinState {
    std::vector<long> sizes;
    size_t next = 0;  // pass 2: the next INCBIN's entry
};
IncbinState incbin;

FILE *getdir_openbinfile(const char *path) {
    // Only a regular file has a size to include: a folder or device has none.
    FILE *f = asm_settings.memory_only ? nullptr : zel::open_regular_file(path);
    if (!f || std::ferror(f)) {
        if (f) std::fclose(f);
        report_error(DIAG_ERROR, "getdir_openbinfile_not_found", path);
        asm_state.stop_state = STOP_SKIP_FILE;
        return nullptr;
    }
    return f;
}

void to_line_end(const char *line, int *position) {
    while (line[*position] && line[*position] != CR) ++*position;
}

// Pops down to the innermost macro record, giving back the assembling flag
// saved by IF and WHILE records; reports every other record kind as asked.
// 1 with the macro record in *macro.
int pop_to_macro(condasm_record *macro, const char *other_tag) {
    condasm_record r;
    for (;;) {
        if (!condasm_top(&r)) return 0;
        condasm_pop(&r);
        if (r.type == COND_MACRO) {
            *macro = r;
            return 1;
        }
        if (r.type == COND_IF) asm_state.assembling = r.if_block.assembling_before;
        else if (r.type == COND_WHILE) asm_state.assembling = r.while_loop.assembling;
        else if (r.type == COND_GET) report_error(DIAG_FATAL, "getdir_mexitdir_extra_get");
        if (other_tag) {
            report_error(DIAG_ERROR, other_tag);
            other_tag = nullptr;
        }
    }
}

void leave_macro(const condasm_record &m) {
    asm_state.line_number = m.macro.call_line;
    asm_state.listing_flags_next = m.macro.listing_flags;
    --asm_state.macro_depth;
    if (m.macro.source_mode == SOURCE_MEMORY && m.macro.memory_position)
        asm_state.mem_pointer = m.macro.memory_position;
    asm_dispatch.macro_exit();
    if (!(asm_state.listing_flags & LISTING_MEND)) listing_drop_line();
}

}  // namespace

void getdir_file_name(char *buffer, const char *text) {
    size_t n = 0;
    while (n < 255 && text[n] && text[n] != ' ' && text[n] != UNIT_SEPARATOR && text[n] != CR && text[n] != '\n') ++n;
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
}

void getdir_get(char *line, int *position) {
    if (asm_state.stop_state != STOP_RUNNING) return;
    asm_dispatch.listing_line();
    char name[LINE_BUFFER_SIZE];
    lex_skip_blanks(line, position);
    getdir_file_name(name, line + *position);
    to_line_end(line, position);
    // The nested file reads its lines into the same buffer: keep this one.
    char saved[LINE_BUFFER_SIZE + 1];
    std::memcpy(saved, line, sizeof saved);
    const int pass = asm_state.pass;
    while (!asm_dispatch.run_pass(name, 1, pass)) {}
    std::memcpy(line, saved, sizeof saved);
    asm_state.current_line = line;
    if (asm_state.stop_state == STOP_SKIP_FILE) asm_state.stop_state = STOP_RUNNING;
}

void getdir_wend() {
    condasm_record r;
    if (!condasm_top(&r)) r.type = COND_NONE;
    else condasm_pop(&r);
    if (r.type != COND_WHILE) {
        if (r.type != COND_IF && r.type != COND_NONE) condasm_push(r);
        report_error(DIAG_ERROR, "errors_StructErr");
        asm_state.stop_state = STOP_STRUCTURE_ERROR;
        return;
    }
    if (asm_state.assembling) {
        // Back to the WHILE line, whose condition is evaluated again.
        asm_state.line_number = r.while_loop.line_before;
        if (r.while_loop.in_memory) asm_state.mem_pointer = r.while_loop.memory_line;
        else if (asm_state.source_mode == SOURCE_STREAM && asm_state.stream) getline_stream_seek(r.while_loop.stream_line);
        return;
    }
    asm_state.assembling = r.while_loop.assembling;
    asm_state.listing_flags_next = r.while_loop.listing_flags;
}

void getdir_checkstack() {
    condasm_record r;
    if (condasm_top(&r) && (r.type == COND_IF || r.type == COND_WHILE))
        report_error(DIAG_ERROR, "getdir_checkstack_unmatched");
}

int getdir_mexitdir() {
    if (asm_state.macro_depth <= 0) {
        report_error(DIAG_ERROR, "errors_NoMacro");
        return 1;
    }
    condasm_record m;
    if (!pop_to_macro(&m, nullptr)) return 1;
    leave_macro(m);
    return 0;
}

int getdir_menddir() {
    if (asm_state.macro_depth <= 0) {
        report_error(DIAG_ERROR, "errors_NoMacro");
        return 1;
    }
    condasm_record m;
    if (!pop_to_macro(&m, "errors_BadMEND")) return 1;
    leave_macro(m);
    return 0;
}

void getdir_incbin_size(const char *line, int *position) {
    char name[LINE_BUFFER_SIZE];
    lex_skip_blanks(line, position);
    getdir_file_name(name, line + *position);
    depend_write_source(name);
    FILE *f = getdir_openbinfile(name);
    to_line_end(line, position);
    if (!f) {
        report_error(DIAG_ERROR, "getdir_getdir_bad_get_or_inc");
        asm_state.stop_state = STOP_RUNNING;
        incbin.sizes.push_back(-1);
        return;
    }
    long size = 0;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::fclose(f);
    if (size < 0) size = 0;
    incbin.sizes.push_back(size);
    asm_state.location += uint32_t(size);
}

void getdir_incbin_emit(const char *line, int *position) {
    char name[LINE_BUFFER_SIZE];
    lex_skip_blanks(line, position);
    getdir_file_name(name, line + *position);
    to_line_end(line, position);
    const long expected = incbin.next < incbin.sizes.size() ? incbin.sizes[incbin.next] : -1;
    ++incbin.next;
    FILE *f = getdir_openbinfile(name);
    if (!f) return;
    // Exactly the bytes pass 1 counted: a file that changed in between is
    // reported and cut or padded, so nothing after it moves.
    long emitted = 0;
    char block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0) {
        size_t n = got;
        if (expected >= 0 && emitted + long(n) > expected) n = size_t(expected - emitted);
        code_emit_bytes(block, n);
        emitted += long(n);
        if (n < got) break;
    }
    const bool longer = got > 0 || std::fgetc(f) != EOF;
    std::fclose(f);
    if (expected >= 0 && (emitted != expected || longer)) {
        report_error(DIAG_ERROR, "getdir_incbin_size_changed", name, int(expected));
        while (emitted < expected) {
            code_emit_byte(0);
            ++emitted;
        }
    }
}

void getdir_reset_incbin(int pass) {
    if (pass == 1) incbin.sizes.clear();
    incbin.next = 0;
}
