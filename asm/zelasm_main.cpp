// zelasm as a console program: the run entry with the program's own
// argument list, every message printed as the host would show it.
#include <cstdio>
#include <cstring>

#include "asm_run.h"
#include "runtime/msgcat.h"

namespace {

// Diagnostics in the "file", line N: Word: text form that build tools read
// back; console lines and context lines as they are.
int print_message(int, const asm_message *m, void *) {
    char line[1024];
    const char *text = m->text;
    if (m->file && m->line >= 0 && m->severity > 0) {
        const char *word_tag = m->severity >= 5   ? "errors_diagnose_fatal"
                               : m->severity == 4 ? "errors_errorreport_error"
                               : m->severity == 2 ? "errors_warning_warning"
                                                  : "errors_errorreport_info";
        char word[64];
        zel::msg_snprintf(word, sizeof word, word_tag);
        word[std::strcspn(word, "\r\n")] = 0;
        if (m->column == 0xFFFF)
            zel::msg_snprintf(line, sizeof line, "zel_errors_mainline_nocol", m->file, int(m->line), word, text);
        else
            zel::msg_snprintf(line, sizeof line, "zel_errors_mainline_col", m->file, int(m->line), int(m->column),
                              word, text);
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
    int failed = asm_run_arguments(argc, argv, print_message, nullptr);
    std::fflush(stdout);
    return failed ? 1 : 0;
}
