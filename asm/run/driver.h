// The assembler driver: one complete assembly of a source file (and every
// file it pulls in with GET or INCLUDE) in two passes into an object file,
// with the include-directory list, the source cache and the predefinitions.
#ifndef ZEL_ASM_DRIVER_H
#define ZEL_ASM_DRIVER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A source served from memory instead of the disk.
struct asm_memory_file {
    std::string name;
    std::string text;
};

// Settings of a run that the command line fills and the driver reads.
struct AsmRunSettings {
    std::string source;  // empty: none given
    std::string object;  // empty: derived from the source
    std::string errors_file;
    std::string listing_file;
    std::string depend_file;  // "-" standard output
    int depend = 0;
    int listing = 0;
    int debug = 0;
    int cache = 1;
    uint32_t max_cache = 0x800000;
    int maxcache_given = 0;
    int stamp = 0;
    int warnings = 1;
    int save_config = 0;
    int echo = 0;
    int calling_standard = 3;
    int pcs_swst = 0;
    int pcs_interwork = 0;
    int page_width = 131;
    int page_length = 60;
    // Sources of a run from memory (benchmarks, tests, fuzzing): a file of
    // one of these names is read from here; with memory_only no source or
    // INCBIN file is read from the disk.
    const std::vector<asm_memory_file> *memory_files = nullptr;  // the caller's, for the run
    int memory_only = 0;
    // Lines a pass may process (0: no bound): past it the run is abandoned,
    // so that a WHILE whose condition stays true still ends.
    long line_limit = 0;
};

extern AsmRunSettings asm_settings;

// The settings and driver state of a fresh run.
void driver_reset_run();
void asm_add_include_dirs(const char *text);
void asm_add_predefinition(const char *text);
void asm_free_run_lists();

// One assembly into the object path; the error count tells the outcome.
void asm_asm(const char *object_name);
// Assembles one file in the current pass; always 1.
int asm_run_pass(const char *name, int nested, int pass);
// Closes the object (removing it when asked) and releases the run's lists.
void asm_close_output(int remove);

// Dependency output: one (object, source) pair; and its closing.
void depend_write(const char *object, const char *source);
void depend_close();
// 0 when the dependency file could not be opened or written in full.
int depend_written();

// The object path of the run (after asm_asm has taken it).
const char *asm_object_path();

#endif
