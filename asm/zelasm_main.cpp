// zelasm as a console program: a host of zelasm.so like any other. It binds
// the library through toolinit, makes an option table with the installation
// settings, runs the program's own argument list and prints every message
// as a build tool reads it back.
#include <cstdio>
#include <cstring>

#include "platform/dynlib.h"
#include "project/tool_entry.h"
#include "runtime/msgcat.h"

namespace {

// Diagnostics in the "file", line N: Word: text form that build tools read
// back; console lines and context lines as they are; dependency pairs as
// "object:<tab>source" lines.
int32_t print_record(void *, int32_t code, const void *record) {
    if (code == kiv_msg_dependency) {
        auto *d = static_cast<const kiv_dependency_record *>(record);
        std::printf("%s:\t%s\n", d->object, d->source);
        return 0;
    }
    if (code != kiv_msg_message) return 0;
    auto *m = static_cast<const kiv_message *>(record);
    char line[1024];
    const char *text = m->text;
    if (m->file && m->line >= 0 && m->severity > kiv_severity_plain) {
        const int kind = m->severity >= kiv_severity_fatal     ? 0
                         : m->severity == kiv_severity_serious ? 1
                         : m->severity == kiv_severity_warning ? 2
                                                               : 3;
        // Each word is looked up once: a run may warn on every few lines.
        static const char *const word_tags[] = {"errors_diagnose_fatal", "errors_errorreport_error",
                                                "errors_warning_warning", "errors_errorreport_info"};
        static char words[4][64];
        char *word = words[kind];
        if (!word[0]) {
            zel::msg_snprintf(word, sizeof words[kind], word_tags[kind]);
            word[std::strcspn(word, "\r\n")] = 0;
        }
        if (m->column == kiv_no_column)
            zel::msg_snprintf(line, sizeof line, "zel_errors_mainline_nocol", m->file, int(m->line), word, text);
        else
            zel::msg_snprintf(line, sizeof line, "zel_errors_mainline_col", m->file, int(m->line), int(m->column), word,
                              text);
        text = line;
    }
    std::fputs(text, stdout);
    size_t n = std::strlen(text);
    if (n == 0 || text[n - 1] != '\n') std::fputc('\n', stdout);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    zel::msg_open(argv[0], "zelasm");
    // The library beside the program comes first.
    void *library = zel::dl_load("zelasm");
    auto init = library ? reinterpret_cast<toolinit_function>(zel::dl_symbol(library, kiv_toolinit_name)) : nullptr;
    tool_entry_table *table = init ? init() : nullptr;
    if (!table) {
        std::fprintf(stderr, "%s: cannot load the assembler library zelasm.so\n", argv[0]);
        return 1;
    }
    toolenv *options = table->toolenv_new();
    if (!options) {
        std::fprintf(stderr, "%s: the assembler could not make its option table\n", argv[0]);
        return 1;
    }
    table->merge(options, "*");
    int result = table->run(argc, argv, options, print_record, nullptr);
    table->toolenv_delete(options);
    // Messages and -MD- dependencies that did not reach the output fail the run.
    const bool lost = std::fflush(stdout) != 0 || std::ferror(stdout);
    if (lost) std::fprintf(stderr, "%s: cannot write the standard output\n", argv[0]);
    table->finalise(table);
    zel::dl_free(library);
    return result || lost ? 1 : 0;
}
