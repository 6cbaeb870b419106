// The dependency output.
#include "depend.h"

#include <cstdio>
#include <string>

#include "diag.h"
#include "run_settings.h"

namespace {

struct DependState {
    FILE *file = nullptr;
    int pending = 0;  // a pair was written without its line end
    int failed = 0;   // the dependency file could not be written
    std::string object;
};

DependState dep;

}  // namespace

void depend_reset_run() { dep = DependState(); }

void depend_set_object(const char *object) { dep.object = object; }

void depend_write_source(const char *source) { depend_write(dep.object.c_str(), source); }

void depend_write(const char *object, const char *source) {
    if (!asm_settings.depend) return;
    // Standard output of a host that takes records: the pair goes to it.
    if ((asm_settings.depend_file == "-" || asm_settings.depend_file.empty()) && object && source) {
        asm_dependency_record r{object, source};
        if (diag_send_record(2, &r)) return;
    }
    if (!dep.file) {
        if (asm_settings.depend_file == "-" || asm_settings.depend_file.empty()) {
            dep.file = stdout;
        } else {
            dep.file = std::fopen(asm_settings.depend_file.c_str(), "w");
            if (!dep.file) {
                dep.failed = 1;
                return;
            }
        }
    }
    std::fprintf(dep.file, "%s:\t%s\n", object, source);
    dep.pending = 1;
}

void depend_close() {
    if (!dep.file) return;
    if (dep.pending) std::fputc('\n', dep.file);
    bool failed = std::fflush(dep.file) != 0 || std::ferror(dep.file);
    if (dep.file != stdout) failed = std::fclose(dep.file) != 0 || failed;
    if (failed) dep.failed = 1;
    dep.file = nullptr;
    dep.pending = 0;
}

int depend_written() { return !dep.failed; }
