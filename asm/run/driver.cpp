// The assembler driver: passes, source files, include directories, the
// source cache and the predefinitions.
#include "depend.h"
#include "driver.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "asm_state.h"
#include "condasm.h"
#include "debug_tables.h"
#include "diag.h"
#include "expr.h"
#include "dispatch.h"
#include "line_process.h"
#include "lines.h"
#include "listing.h"
#include "listing_pager.h"
#include "literals.h"
#include "local_label.h"
#include "macro.h"
#include "p1dir.h"
#include "symdump.h"
#include "object_output.h"
#include "selftest.h"
#include "store.h"
#include "symbols.h"
#include "symdump.h"
#include "zel_instructions.h"
#include "runtime/toolfile.h"

namespace {

// One source text held in memory. Bytes read whole from disk stay in the snapshot; text supplied
// in memory, or needing an added line end, lives in the string. An empty snapshot makes data() and
// size() turn to the string, so one of the two must be empty.
struct CacheEntry {
    std::string path;
    std::string text;             // a text read or given
    zel::file_snapshot snapshot;  // or the file's bytes, read at once
    const char *data() const { return snapshot.size() ? snapshot.data() : text.data(); }
    size_t size() const { return snapshot.size() ? snapshot.size() : text.size(); }
};

// False for an empty text too, so a zero-length source gets a line end of its own and still yields
// one line.
bool ends_a_line(const char *data, size_t size) { return size && (data[size - 1] == '\n' || data[size - 1] == '\r'); }

struct DriverState {
    std::vector<std::string> include_base{std::string()};  // "" then the -I directories
    std::vector<std::string> include_pushed;               // directories of the open files, innermost last
    std::vector<std::string> predefinitions;
    // Held by pointer: the line reader and the GET records keep addresses inside these texts, and
    // those must not move when another entry is inserted.
    std::vector<std::unique_ptr<CacheEntry>> cache;
    // Bytes charged against max_cache; the texts given in memory are not counted.
    size_t cache_total = 0;
    std::string object_path;
    long pass_lines = 0;
};

DriverState drv;

// Compares paths as exact strings, so "a.s" and "./a.s" are different entries.
const CacheEntry *cache_find(const std::string &path) {
    for (auto &e : drv.cache)
        if (e->path == path) return e.get();
    return nullptr;
}

// Keeps the final slash so that a file name can be appended directly: "src/a/b.s" gives "src/a/",
// while "b.s" gives an empty string.
std::string directory_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Only stream mode has a file to close; for a memory source this just forgets it. Calling it again
// does nothing.
void close_stream() {
    if (asm_state.source_mode == SOURCE_STREAM && asm_state.stream) std::fclose(asm_state.stream);
    asm_state.stream = nullptr;
    asm_state.source_mode = SOURCE_NONE;
}

void set_file_name(const char *name) { std::snprintf(asm_state.file_name, sizeof asm_state.file_name, "%s", name); }

// The file name of a GET operand or LNK: up to a blank, unit separator or
// carriage return.
std::string operand_file_name(const char *text) {
    size_t n = 0;
    while (text[n] && text[n] != ' ' && text[n] != UNIT_SEPARATOR && text[n] != CR && text[n] != '\n') ++n;
    return std::string(text, n);
}

// Opens name for the current pass; 1 when its lines can be read. *pushed
// tells whether a GET record went on the structure stack.
int asm_loadfile(const std::string &name, int nested, int *pushed) {
    *pushed = 0;
    // The search order. With open directories "a/" and then "a/b/", and -I inc, the name x.s is
    // tried as a/b/x.s, a/x.s, x.s and inc/x.s. A name that starts with a slash is tried only as
    // it stands.
    std::vector<std::string> candidates;
    if (!name.empty() && name[0] == '/') {
        candidates.push_back(name);
    } else {
        for (auto it = drv.include_pushed.rbegin(); it != drv.include_pushed.rend(); ++it)
            candidates.push_back(*it + name);
        for (auto &d : drv.include_base) candidates.push_back(d + name);
    }
    std::string found;
    const CacheEntry *cached = nullptr;
    FILE *stream = nullptr;
    for (auto &c : candidates) {
        if (c.size() >= 256) continue;
        // The cache is asked before the disk for the same path, so a text given in memory hides a
        // file of that name. A disk file under an earlier candidate still wins over a cached later
        // one.
        if ((cached = cache_find(c))) {
            found = c;
            break;
        }
        // A folder or device of the name is no source: the search goes on.
        if (!asm_settings.memory_only && (stream = zel::open_regular_file(c.c_str()))) {
            found = c;
            break;
        }
    }
    // Pass 2 opens the same files again, so dependencies are recorded in pass 1 only.
    if (!found.empty() && asm_state.pass == 1) depend_write(drv.object_path.c_str(), found.c_str());
    // Pushed even when nothing was found (then as an empty string), because asm_run_pass removes
    // one entry after each load, successful or not.
    drv.include_pushed.push_back(directory_of(found));
    const bool missing = !cached && !stream;
    // A GET file that cannot be opened is the including line's error.
    if (missing && nested) report_error(DIAG_ERROR, "asm_loadfile_open_fail", name.c_str());

    // The including file's position, line and name must be saved before anything below replaces
    // them in asm_state.
    if (nested) {
        condasm_record r;
        r.type = COND_GET;
        r.get.source_mode = asm_state.source_mode;
        if (asm_state.source_mode == SOURCE_MEMORY) r.get.memory_position = asm_state.mem_pointer;
        else r.get.stream_position = asm_state.stream ? getline_stream_tell() : 0;
        r.get.line = asm_state.line_number;
        r.get.file_name_length = std::strlen(asm_state.file_name);
        // A copy is needed since set_file_name overwrites the buffer; asm_reopen_file frees it.
        r.get.file_name = store_strdup(asm_state.file_name);
        if (asm_state.source_mode == SOURCE_MEMORY) {
            // Start and length of the including text, found from the cache.
            for (auto &e : drv.cache) {
                const char *start = e->data();
                // The end itself counts as inside: after the last line has been read the pointer
                // stands one past the text.
                if (asm_state.mem_pointer >= start && asm_state.mem_pointer <= start + e->size()) {
                    r.get.text_start = const_cast<char *>(start);
                    r.get.text_length = e->size();
                }
            }
        }
        // With no record there is nothing to return to, so the new stream is closed here and the
        // including file's source stays open, with *pushed still 0.
        if (!condasm_push(r)) {
            if (stream) std::fclose(stream);
            asm_state.stop_state = STOP_SKIP_FILE;
            return 0;
        }
        *pushed = 1;
        close_stream();  // one source stream open at a time
    }

    set_file_name(found.empty() ? name.c_str() : found.c_str());
    // From here the current name is the new file's, so an open error for a top-level file is
    // reported under that name.
    if (cached) {
        getline_set_memory_source(const_cast<char *>(cached->data()), cached->size());
    } else if (missing) {
        if (!nested) report_error(DIAG_ERROR, "asm_loadfile_open_fail", name.c_str());
        asm_state.stop_state = STOP_SKIP_FILE;
        return 0;
    } else {
        // A size that cannot be found stays -1, which rules out caching; the file is then read as
        // a stream.
        long size = -1;
        if (std::fseek(stream, 0, SEEK_END) == 0) size = std::ftell(stream);
        std::fseek(stream, 0, SEEK_SET);
        // The extra byte allows for a line end that may have to be added. With max_cache 1000 and
        // 600 used, a file of 399 bytes is cached and one of 400 is streamed.
        if (asm_settings.cache && size >= 0 && drv.cache_total + size_t(size) + 1 <= asm_settings.max_cache) {
            auto e = std::make_unique<CacheEntry>();
            e->path = found;
            // A file that ends its last line is kept as read; one that does
            // not goes into a text that can be ended.
            if (!e->snapshot.read(fileno(stream), size_t(size)) && size != 0) {
                std::fclose(stream);
                report_error(DIAG_ERROR, "asm_loadfile_not_all_loaded", found.c_str());
                asm_state.stop_state = STOP_SKIP_FILE;
                return 0;
            }
            // The bytes are copied before the snapshot is reset, and the reset is what makes
            // data() and size() switch to the string.
            if (!ends_a_line(e->snapshot.data(), e->snapshot.size())) {
                if (size) e->text.assign(e->snapshot.data(), e->snapshot.size());
                e->text.push_back('\r');
                e->snapshot.reset();
            }
            std::fclose(stream);
            drv.cache_total += size_t(size) + 1;
            drv.cache.insert(drv.cache.begin(), std::move(e));
            const CacheEntry *c = drv.cache.front().get();
            getline_set_memory_source(const_cast<char *>(c->data()), c->size());
        } else {
            // The stream now belongs to asm_state and is closed by close_stream.
            getline_set_stream_source(stream);
        }
    }
    debug_set_file(name.c_str(), found.c_str());
    asm_state.input_line_available = 1;
    asm_state.line_number = 0;
    return 1;
}

// Restores the including file from its GET record.
void asm_reopen_file() {
    condasm_record r;
    if (!condasm_pop(&r)) return;
    // The GET record must be on top by now; asm_run_pass unwinds the structures above it first
    // when a stop left them open.
    if (r.type != COND_GET) {
        report_error(DIAG_FATAL, "getdir_getdir_struct_mismatch");
        return;
    }
    const char *name = r.get.file_name;
    set_file_name(name);
    debug_return_to_file(name);
    if (r.get.source_mode == SOURCE_MEMORY) {
        // The saved position is put in after the source is set, so that reading resumes behind the
        // GET line and not at the start of the text.
        getline_set_memory_source(r.get.text_start, r.get.text_length);
        asm_state.mem_pointer = r.get.memory_position;
        asm_state.mem_line_start = asm_state.mem_pointer;
    } else if (r.get.source_mode == SOURCE_STREAM) {
        // The stream was closed when the nested file was opened, so it is opened again by name and
        // moved to the saved offset.
        FILE *f = std::fopen(name, "rb");
        if (!f || std::fseek(f, r.get.stream_position, SEEK_SET) != 0) {
            if (f) std::fclose(f);
            report_error(DIAG_ERROR, "getdir_getdir_unreopenable", name);
            asm_state.stop_state = STOP_SKIP_FILE;
        } else {
            getline_set_stream_source(f);
        }
    }
    // Freed last, as the name is still used by the open and its error message above.
    store_free(const_cast<char *>(name));
    asm_state.line_number = r.get.line;
    asm_state.input_line_available = 1;
}

// Pops records down to the nearest GET record (which stays).
void condasm_unwind_to_get() {
    // Each macro record dropped also lowers macro_depth and runs the macro exit hook, keeping the
    // depth in step with the stack. Without a GET record the whole stack is emptied.
    condasm_record r;
    while (condasm_top(&r) && r.type != COND_GET) {
        condasm_pop(&r);
        if (r.type == COND_MACRO && asm_state.macro_depth > 0) {
            --asm_state.macro_depth;
            asm_dispatch.macro_exit();
        }
    }
}

void asm_dopredefines() {
    for (auto &text : drv.predefinitions) {
        char line[LINE_BUFFER_SIZE + 1];
        // The text is cut to LINE_BUFFER_SIZE - 1 characters, which leaves exactly two places for
        // the CR and the closing zero.
        std::snprintf(line, sizeof line - 1, "%s", text.c_str());
        size_t n = std::strlen(line);
        line[n] = CR;
        line[n + 1] = 0;
        asm_state.current_line = line;
        asm_state.line_error = 0;
        if (!p1dir_predefine(line)) report_error(DIAG_INFO, "asm_dopredefines_bad", text.c_str());
    }
}

void run_top_level(int pass) {
    while (!asm_run_pass(asm_settings.source.c_str(), 0, pass)) {}
    // asm_run_pass turns every stop into STOP_SKIP_FILE; it is cleared here so that the steps
    // after the pass begin in the running state.
    if (asm_state.stop_state == STOP_SKIP_FILE) asm_state.stop_state = STOP_RUNNING;
}

// Puts both passes in the same starting state, so that pass 2 walks the source as pass 1 did.
// Symbols are not cleared here: pass 2 needs the ones pass 1 defined.
void start_pass(int pass) {
    asm_state.pass = pass;
    asm_state.stop_state = STOP_RUNNING;
    // The source may have switched this during the previous pass, so it goes back to the setting
    // the run began with.
    asm_state.quill = asm_state.initial_quill;
    asm_state.location = 0;
    asm_state.area_number = 0;
    asm_state.area = nullptr;
    asm_state.code_allowed = 0;
    asm_state.aout_segment = 0;
    asm_state.map_counter = 0;
    asm_state.map_based = 0;
    asm_state.macro_depth = 0;
    asm_state.input_line_available = 0;
    drv.pass_lines = 0;
    condasm_reset();
    macro_reset();
    local_label_reset();
    literal_pool_begin_pass();
    listing_clear();
    expr_start_pass(pass);
    if (pass == 1) zel_reset_ldm_tracking();
    directives_start_pass();
    listing_set_title(0, "");
    listing_set_subtitle(0, "");
}

}  // namespace

// Settings return to their defaults too, so options have to be applied after this call. The stream
// is closed before the driver state is replaced.
void driver_reset_run() {
    asm_settings = AsmRunSettings();
    close_stream();
    getline_release_stream_text();
    drv = DriverState();
}

void asm_add_include_dirs(const char *text) {
    const char *p = text;
    while (*p) {
        const char *comma = std::strchr(p, ',');
        size_t n = comma ? size_t(comma - p) : std::strlen(p);
        if (n > 0) {
            // Each directory is cut to 255 characters and given a final slash if it lacks one;
            // empty pieces are skipped. "a,,b/" adds "a/" and "b/".
            std::string dir(p, n > 255 ? 255 : n);
            if (dir.back() != '/') dir.push_back('/');
            drv.include_base.push_back(dir);
        }
        if (!comma) break;
        p = comma + 1;
    }
}

void asm_add_predefinition(const char *text) {
    std::string s(text);
    for (char &c : s)
        if (static_cast<unsigned char>(c) == 0xFE) c = ' ';
    drv.predefinitions.push_back(s);
}

void asm_free_run_lists() {
    // The empty first entry stays, since it is what lets a name be tried exactly as written.
    drv.include_base.assign(1, std::string());
    drv.include_pushed.clear();
    drv.predefinitions.clear();
}

// Each turn of the loop assembles one file with everything it GETs (by nested calls). A LNK leaves
// the loop's name changed and takes another turn in place of a return. The result is 1 also after
// a stop; callers learn of that from stop_state.
int asm_run_pass(const char *file_name, int nested, int pass) {
    std::string name(file_name, strnlen(file_name, 255));
    for (;;) {
        int pushed = 0;
        char link_name[LINE_BUFFER_SIZE] = "";
        int link = 0;
        size_t pushed_dirs = drv.include_pushed.size();
        if (asm_loadfile(name, nested, &pushed)) {
            // Nested files share the literal pool of the top-level file; it is opened and dumped
            // once for each file in a LNK chain.
            if (!nested) literal_pool_open();
            asm_state.macro_depth = 0;
            for (;;) {
                // A limit of 0 means none. The count covers nested and linked files together and
                // restarts with each pass.
                if (asm_settings.line_limit && ++drv.pass_lines > asm_settings.line_limit) asm_abort(8);
                int end = pass == 1 ? p1line_process(link_name, &link) : p2line_process(link_name, &link);
                debug_after_line();
                asm_dispatch.listing_line();
                if (end || link || asm_state.stop_state != STOP_RUNNING) break;
            }
        }
        // These stops can leave conditionals or macros open above the GET record, which
        // asm_reopen_file needs to find on top.
        if (asm_state.stop_state == STOP_END_OF_FILE || asm_state.stop_state == STOP_STACK_OVERFLOW ||
            asm_state.stop_state == STOP_STRUCTURE_ERROR)
            condasm_unwind_to_get();
        if (drv.include_pushed.size() > pushed_dirs) {
            // When a nested load could not push its record, the open stream is still the including
            // file's and must be left alone.
            if (pushed || !nested) close_stream();
            drv.include_pushed.pop_back();
        }
        if (pushed) {
            int stop = asm_state.stop_state;
            asm_reopen_file();
            if (asm_state.stop_state == STOP_RUNNING) asm_state.stop_state = stop;
        }
        // Any stop is passed outwards as STOP_SKIP_FILE, so the including levels end as well; the
        // literal dump and a pending LNK are skipped.
        if (asm_state.stop_state != STOP_RUNNING) {
            asm_state.stop_state = STOP_SKIP_FILE;
            return 1;
        }
        if (!nested) literal_pool_dump();
        if (!link) return 1;
        // The linked file is searched for after the directory of the file that named it has been
        // popped.
        name = operand_file_name(link_name);
    }
}

namespace {

// The per-assembly part of the run state, and the memory sources as files.
void begin_assembly() {
    // The cache is emptied before the memory sources go in, so each assembly starts without texts
    // of the one before.
    code_reset_areas();
    drv.cache.clear();
    drv.cache_total = 0;
    asm_state.file_name[0] = 0;
    asm_state.input_line_available = 0;
    asm_state.format_fixed = 0;
    asm_state.aout_format = 0;
    asm_state.style_known = 0;
    asm_state.aout_style = 0;
    for (auto &c : asm_state.aout_segment_counters) c = 0;
    if (!asm_settings.memory_files) return;
    for (const asm_memory_file &f : *asm_settings.memory_files) {
        auto e = std::make_unique<CacheEntry>();
        e->path = f.name;
        e->text = f.text;
        // The line reader gets every cached text with a line end, as asm_loadfile arranges for
        // files from disk.
        if (!ends_a_line(e->text.data(), e->text.size())) e->text.push_back('\r');
        drv.cache.push_back(std::move(e));
    }
}

// Source and object names; the debug tables name their sections after the
// object's leaf. False when there is no source.
bool take_names(const char *object_name) {
    if (asm_settings.source.empty()) {
        report_error(DIAG_FATAL, "asm_asm_noinput");
        return false;
    }
    drv.object_path = object_name;
    if (!drv.object_path.empty() && drv.object_path.back() == '\r') drv.object_path.pop_back();
    depend_set_object(drv.object_path.c_str());
    debug_reset(asm_settings.debug);
    const std::string &o = drv.object_path;
    // Takes the leaf without its last extension: "out/prog.v1.o" gives "prog.v1". A dot before the
    // leaf does not count, so "out.d/prog" gives "prog".
    size_t start = o.rfind('/') == std::string::npos ? 0 : o.rfind('/') + 1;
    size_t dot = o.rfind('.');
    size_t end = dot == std::string::npos || dot < start ? o.size() : dot;
    debug_set_compilation_name(o.c_str() + start, end - start);
    for (auto &d : drv.include_base) debug_register_directory(d.c_str());
    return true;
}

// The order matters: symbols are cleared before the registers are declared, or the clearing would
// remove them.
void prepare_tables() {
    sym_clear_all();
    literal_pool_reset();
    macro_free_all();
    initdir_initdirectives();
    sym_predeclare_registers();
    if (asm_settings.listing) listing_start();
}

void run_pass1() {
    asm_state.listing_flags = asm_state.listing_flags_next = LISTING_FLAGS_PASS1;
    diag_reset_counts();
    if (asm_state.selftest) selftest_reset();
    asm_state.fp_allowed = 1;
    asm_state.fp_used = 0;
    start_pass(1);
    // Gives messages about predefinitions a place to name; loading the source replaces it.
    // Predefinitions are run in this pass only, after start_pass has reset the state they rely on.
    set_file_name("<command line>");
    asm_dopredefines();
    run_top_level(1);
}

// No object after errors in pass 1.
void abandon_after_pass1() {
    depend_close();
    asm_close_output(0);
    errors_telleandw();
}

// The style is decided now; a.out relocations of data and bss addresses add
// the sizes of the segments before them.
void end_pass1() {
    code_end_pass1();
    // A format not yet fixed becomes fixed now. One already fixed as other than a.out conflicts
    // with a source that turned out to be a.out style.
    if (!asm_state.format_fixed) {
        asm_state.format_fixed = 1;
    } else if (!asm_state.aout_format && asm_state.aout_style) {
        report_error(DIAG_FATAL, "asm_asm_incompatible_styles");
    }
    if (asm_state.aout_style) {
        // The current segment's size is still only in location, so it is stored before the sizes
        // are worked out.
        asm_state.aout_segment_counters[asm_state.aout_segment] = asm_state.location;
        sym_import_undefined();
    }
    asm_state.text_size = asm_state.data_size = 0;
    if (asm_state.aout_style) {
        // Sizes are rounded up to a multiple of 4: 10 becomes 12, and 12 stays 12.
        asm_state.text_size = (asm_state.aout_segment_counters[0] + 3) & ~3u;
        asm_state.data_size = (asm_state.aout_segment_counters[1] + 3) & ~3u;
    } else {
        for (code_area *a = code_object_info().first_area; a; a = a->next) {
            // Code areas count as text and the others as data, except uninitialised ones, which
            // add to neither. Each area is rounded by itself before it is added.
            if (a->attributes & AREA_ATTR_CODE) asm_state.text_size += (a->size + 3) & ~3u;
            else if (!(a->attributes & AREA_ATTR_NOINIT)) asm_state.data_size += (a->size + 3) & ~3u;
        }
    }
    debug_declare_areas();
}

// Pass 2 into the object, which is finished only when the pass was clean:
// 1 when it must be removed.
int run_pass2() {
    depend_close();
    asm_state.listing_flags = asm_state.listing_flags_next = LISTING_FLAGS_PASS2;
    start_pass(2);
    if (!code_open_object(drv.object_path.c_str())) return 1;
    // The counters still hold the sizes from pass 1 and must start from zero again; text_size and
    // data_size keep the totals.
    for (auto &c : asm_state.aout_segment_counters) c = 0;
    run_top_level(2);
    asm_dispatch.listing_line();
    listing_flush();
    local_label_free();
    condasm_reset();
    macro_free_all();
    // Errors in pass 1 never get this far, so a count here comes from later steps. Imports, debug
    // tables and the finishing of the object are then left out.
    if (asm_diag.error_count != 0) return 1;
    sym_write_imports();
    debug_write_areas();
    code_finish_object();
    return 0;
}

void report_and_close(int remove) {
    // The cross-reference is printed before the output is closed, and only for a run without
    // errors.
    if (asm_state.xref && asm_diag.error_count == 0) symdump_print();
    asm_close_output(remove);
    if (asm_state.selftest) selftest_report();
    errors_telleandw();
}

}  // namespace

void asm_asm(const char *object_name) {
    begin_assembly();
    if (!take_names(object_name)) return;
    prepare_tables();
    run_pass1();
    if (asm_diag.error_count > 0) {
        abandon_after_pass1();
        return;
    }
    end_pass1();
    // Pass 2 runs to its end first; its result then tells whether the object file is removed.
    report_and_close(run_pass2());
}

void asm_close_output(int remove) {
    code_close_output(remove);
    debug_free();
    // The source is let go before the cache is emptied, because a memory source points into the
    // cached texts.
    close_stream();
    getline_release_stream_text();
    drv.cache.clear();
    drv.cache_total = 0;
    drv.include_pushed.clear();
    listing_stop();
}
