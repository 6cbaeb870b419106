/*
 * Runs one build for one command line and prints what the engine reports on the way. A help word
 * is answered first, before the heap exists; otherwise kivbuild_main sets up the heap, then hands
 * the arguments and the kivbuild_message callback to the driver, whose result it returns. During
 * the build the engine calls back with a code and a record whose type depends on that code, and
 * gets a number in reply. Messages go to stdout, while the usage text and the out-of-memory notice
 * go to stderr.
 */
#include "kivbuild.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "project/kiv_build.h"
#include "project/kiv_heap.h"

namespace {

// Indexed by severity. Slot 0 is null because severity 0 prints no label, and a value past the end
// shares the last name.
const char *const severity_names[] = {nullptr, "Info", "Warning", "Error", "Serious error", "Fatal error"};

// A minus word with h second asks for help. A word beginning with '/' is a
// path on this host: only the bare switch asks, and only when no file has
// its name, so a project under /home is built rather than answered.
bool asks_for_help(const char *a) {
    if (a[0] == '-') return a[1] == 'h' || a[1] == 'H';
    // The test for a lone "/" must come before strchr, which also finds the terminating 0 and
    // would accept it. "/home" falls out at its third character.
    if (a[0] != '/' || a[1] == 0 || a[2] != 0 || !std::strchr("hH?", a[1])) return false;
    struct stat st;
    return stat(a, &st) != 0;
}

}  // namespace

void kivbuild_usage() {
    std::fprintf(stderr, "%s [flags] [-f] project [-v variant] [target...]\n\n", "kivbuild");
    std::fputs(
        "    -a  Force ALL intermediate files to be re-built, even if up to date.\n"
        "    -d  Give Diagnostic output from the build.\n"
        "    -h  Help (print this help text).\n"
        "    -i  Ignore return codes from all tools.\n"
        "    -k  Continue building even after an error (build as much as possible).\n"
        "    -n  No effect (say what would be built without -n).\n\n",
        stderr);
    std::fputs(
        "    -f  Used to specify a project file which doesn't have the '.KIV' extension.\n"
        "project The name of the project file (usually somename.KIV).\n\n"
        "    -v  Specify the project variant to be built (by default the first).\n"
        "variant The name of the variant to be built (e.g. 'Debug' or 'Release').\n\n",
        stderr);
    std::fputs(
        "target... Is a list of targets (intermediate or output files) to build.\n"
        "        If omitted, the standard target 'build_target' is built.\n\n",
        stderr);
}

int kivbuild_print_message(const kiv_message *m) {
    if (m->tool) std::printf("%s: ", m->tool);
    if (m->file) std::printf("\"%s\", ", m->file);
    // Line -1 means no position, and then the column is not printed either.
    if (m->line != -1) {
        std::printf("line %u", unsigned(m->line));
        if (m->column != kiv_no_column) std::printf(" column %u: ", unsigned(m->column));
        else std::printf(": ");
    }
    if (m->severity != 0) std::printf("%s: ", m->severity < 6 ? severity_names[m->severity] : severity_names[5]);
    const char *text = m->text ? m->text : "";
    size_t n = std::strlen(text);
    std::fputs(text, stdout);
    if (n == 0 || text[n - 1] != '\n') std::putchar('\n');
    return m->severity >= 5 ? 1 : 0;
}

extern "C" int32_t kivbuild_message(void *user, int32_t code, const void *record) {
    switch (code) {
    case kiv_msg_poll:
    case kiv_msg_progress: return 0;
    case kiv_msg_message: return kivbuild_print_message(static_cast<const kiv_message *>(record));
    case kiv_msg_dependency: {
        auto *d = static_cast<const kiv_dependency_record *>(record);
        std::printf("kivmake: %s depends on %s\n", d->object, d->source);
        return 0;
    }
    case kiv_msg_sizes: {
        auto *s = static_cast<const kiv_size_report *>(record);
        std::printf("kivmake: \"%s\" (%s)%s\n", s->name, s->detail, kiv_size_fields(*s).c_str());
        return 0;
    }
    // The answer is non-zero either way: 1 for the null user value that kivbuild_main passes, -1
    // for any other.
    default: std::printf("kivmake: unknown message code %d\n", int(code)); return user ? -1 : 1;
    }
}

int kivbuild_main(int argc, char **argv) {
    // Every word is looked at, even an option's value, so "-v -h" gives help too.
    for (int i = 1; i < argc; ++i) {
        if (asks_for_help(argv[i])) {
            kivbuild_usage();
            return 0;
        }
    }
    kiv_heap_init();
    int result = kiv_build_main(argc, argv, nullptr, kivbuild_message, nullptr);
    kiv_free(nullptr);
    std::fflush(stdout);
    return result;
}

void kiv_out_of_memory(const char *name, size_t size) {
    // Flushed first so that buffered build messages come out ahead of the notice on stderr.
    std::fflush(stdout);
    std::fprintf(stderr, "\nkiv_alloc: (%s) out of memory requesting %ld bytes\n\n", name ? name : "unknown caller",
                 long(size));
    std::exit(1);
}
