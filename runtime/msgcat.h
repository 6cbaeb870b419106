// Message catalogues: every user-visible text is printed by tag. A
// catalogue file (<tool>.err) maps tags to printf-style texts whose
// conversions may name their argument by position (%2$s), so that a
// translation can reorder them. All loaded catalogues share one
// process-wide tag table.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

namespace zel {

struct msg_catalogue_file;
using msg_catalogue = msg_catalogue_file *;

// Finds "<tool>.err" through ZELERR and the tool-file search (else in the
// current directory) and loads it. After this, a failed load is named in
// the not-found text of later look-ups.
msg_catalogue msg_open(const char *program, const char *tool);
msg_catalogue msg_load_file(const char *path);
// Frees a catalogue; its tags are no longer found, those of the others
// are. None frees every catalogue and the tag table.
void msg_free(msg_catalogue catalogue);

// The text of a tag, or a not-found text naming it; never none. Before any
// catalogue is loaded, the file "messages" is tried.
const char *msg_lookup(const char *tag);

// Print a tag's text with positional arguments. sprintf answers the
// characters written plus one, fprintf the characters written; snprintf
// writes at most size bytes, the NUL included.
int msg_sprintf(char *buffer, const char *tag, ...);
int msg_sprintf_va(char *buffer, const char *tag, va_list ap);
int msg_snprintf(char *buffer, size_t size, const char *tag, ...);
int msg_snprintf_va(char *buffer, size_t size, const char *tag, va_list ap);
int msg_fprintf(FILE *stream, const char *tag, ...);
int msg_fprintf_va(FILE *stream, const char *tag, va_list ap);

constexpr int nls_max_args = 20;

// One argument of a format, as its conversion fetched it.
struct nls_arg {
    enum kind_t : char { empty, integer, unsigned_integer, floating, pointer, nothing } kind = empty;
    union {
        long i;
        unsigned long u;
        double d;
        const void *p;
    };
    nls_arg() : i(0) {}
};

// The arguments of one format by position.
struct nls_args {
    nls_arg slot[nls_max_args];
};

// Collects the arguments a format asks for, in slot order up to the first
// slot that no conversion uses. More than 20 slots end the program. The
// vector is static and overwritten by the next call.
nls_args *nls_collect_args(const char *format, va_list ap);
// The formatted text; a conversion whose argument is missing or of another
// kind prints nothing.
std::string nls_format(const char *format, const nls_args *args);
int nls_sprintf(char *buffer, const char *format, const nls_args *args);
int nls_snprintf(char *buffer, size_t size, const char *format, const nls_args *args);
int nls_fprintf(FILE *stream, const char *format, const nls_args *args);

}  // namespace zel
