// The settings of a run: what the command line fills and the driver, the
// directives and the tool entry read.
#ifndef ZEL_ASM_RUN_SETTINGS_H
#define ZEL_ASM_RUN_SETTINGS_H

#include <cstdint>
#include <string>
#include <vector>

// A source served from memory instead of the disk.
struct asm_memory_file {
    std::string name;
    std::string text;
};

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

#endif
