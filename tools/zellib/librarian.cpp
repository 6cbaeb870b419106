// The librarian's options, operations and messages.
#include "librarian.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "runtime/chunk_file.h"
#include "runtime/file_save.h"
#include "runtime/msgcat.h"
#include "runtime/toolfile.h"

namespace {

const char kTitle[] = "TEV Librarian";
const char kVersion[] = "4.50 (ZEL Ltd OVK2.51)";
const char kBuild[] = "Build number 128";
const int kViaDepthLimit = 16;  // a via file naming itself must not recurse for ever

// Read by lib_help; lib_main replaces the default before it can print anything.
std::string program_name = "zellib";

void print(const char *tag, ...) {
    va_list ap;
    va_start(ap, tag);
    zel::msg_fprintf_va(stdout, tag, ap);
    va_end(ap);
}

void lib_help() {
    const char *p = program_name.c_str();
    print("msg_help_1", kTitle, kVersion, kBuild, p);
    print("msg_help_wild", "?");
    print("msg_help_2");
    print("msg_help_3");
    print("msg_help_4", p, p, "?", p, p, p);
}

// The program's name for the help: the part after the last separator,
// without a final ".exe", at most 31 characters.
std::string base_name(const char *path) {
    // The suffix goes first and the folders after it: "/opt/ZELLIB.EXE" becomes "/opt/ZELLIB" and
    // then "ZELLIB". A null path gives the default name.
    std::string s = path ? path : "zellib";
    if (s.size() > 4) {
        std::string tail = s.substr(s.size() - 4);
        if (tail == ".exe" || tail == ".EXE") s.resize(s.size() - 4);
    }
    size_t cut = s.find_last_of("/\\:");
    if (cut != std::string::npos) s = s.substr(cut + 1);
    return s.substr(0, 31);
}

// A whole regular file, or the program's message for what it is: cannot
// open, not a regular file (a folder or a device that never ends), or a
// size that 32-bit offsets cannot hold.
void read_whole_file(const std::string &path, std::vector<uint8_t> *data, const char *cannot_open,
                     const char *not_file) {
    // The limit is the largest value a uint32_t holds, so callers can narrow the size without
    // loss. Every result but file_read_ok ends in a level 2 message, which throws; a return
    // therefore means the data is there.
    switch (zel::read_regular_file(path.c_str(), *data, 0xFFFFFFFFu)) {
    case zel::file_read_ok: return;
    case zel::file_cannot_open: lib_message(2, cannot_open, path.c_str()); break;
    case zel::file_not_regular:
    case zel::file_too_big: lib_message(2, not_file, path.c_str()); break;
    default: lib_message(2, "msg_read_error", path.c_str());
    }
}

// The temporary a save of path writes first: one name per file, so that
// the next run removes what a killed one left behind.
std::string temporary_name(const std::string &path) { return path + ".zellib-tmp"; }

// Gives -1 both for a path that cannot be examined and for anything but a regular file; a symbolic
// link counts as its target. Zero is a valid answer here: load_new_members is what refuses an
// empty file.
long long lib_file_size(const std::string &path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

bool has_wildcard(const std::string &s) { return s.find_first_of("*?") != std::string::npos; }

// One member of the library being built.
struct lib_member {
    std::string name;
    std::string path;  // a new file, read when the library is written
    // For a kept member this is the directory entry's pointer, not a copy. For a new file it stays
    // null until load_new_members points it at owned.
    const uint8_t *data = nullptr;
    uint32_t length = 0;
    mub_time time;
    std::vector<uint8_t> owned;
};

// The state of one run. The operation clears flags in present and puts new files in members,
// keep_members then appends the entries still flagged, and write_library builds the result from
// members alone. A change to the library must therefore reach present or members before the write.
struct Librarian {
    const lib_options &options;
    mub_time now;
    std::vector<uint8_t> library_bytes;
    mub_library library;
    std::vector<char> present;  // directory entries still to be kept
    std::vector<lib_member> members;
    // One bit for each value of lib_name_hash, which is 15 bits wide (0 to 32767).
    std::bitset<32768> filter;
    uint32_t name_field_total = 0, data_total = 0;

    void read_library() {
        read_whole_file(options.library, &library_bytes, "msg_unable_open_lib", "msg_not_lib");
        std::string problem;
        int r = mub_read(library_bytes.data(), library_bytes.size(), options.list, &library, &problem);
        if (r == MUB_NOT_LIBRARY) lib_message(2, "msg_not_lib", options.library.c_str());
        if (r == MUB_DAMAGED) lib_message(2, "msg_bad_library", options.library.c_str(), problem.c_str());
        present.resize(library.directory.size());
        // A chunk_index of 0 marks a directory slot without a member. present runs in step with
        // library.directory: the same index means the same entry in both.
        for (size_t i = 0; i < library.directory.size(); i++) present[i] = library.directory[i].chunk_index != 0;
    }

    // Equal names have equal hashes, so a clear bit proves the name is new and saves the scan over
    // members. A set bit may be a mere collision, so the names themselves are compared then. The
    // comparison is exact: "A.o" and "a.o" can both be members.
    void add_member(lib_member m) {
        uint32_t bit = lib_name_hash(m.name.c_str());
        if (filter.test(bit)) {
            for (const lib_member &other : members)
                if (other.name == m.name) lib_message(2, "msg_duplicate_member", m.name.c_str());
        }
        filter.set(bit);
        name_field_total += mub_name_field(m.name.size());
        data_total += (m.length + 3) & ~3u;
        members.push_back(std::move(m));
    }

    // Directory entries selected by the name patterns.
    std::vector<const mub_dir_entry *> match_members() {
        std::vector<const mub_dir_entry *> selected;
        // Keeps an entry that fits two patterns from being selected twice. A pattern whose only
        // matches went to an earlier pattern counts as having none and ends the run.
        std::vector<char> taken(library.directory.size(), 0);
        for (const std::string &pattern : options.names) {
            bool any = false;
            for (size_t i = 0; i < library.directory.size(); i++) {
                if (!present[i] || taken[i]) continue;
                if (lib_wildcard_match(pattern.c_str(), library.directory[i].name.c_str()) != 0) continue;
                any = true;
                taken[i] = 1;
                // The pointer goes into library.directory, so the selection must be used before
                // write_library reads the library again.
                selected.push_back(&library.directory[i]);
                // Extraction leaves the library as it is: only a deletion
                // drops the entry.
                if (options.operation == LIB_OP_DELETE) present[i] = 0;
            }
            if (!any) lib_message(2, "msg_no_match", pattern.c_str());
        }
        return selected;
    }

    void add_files() {
        for (const std::string &file : options.names) {
            size_t cut = file.find_last_of('/');
            std::string directory = cut == std::string::npos ? "" : file.substr(0, cut + 1);
            std::string pattern = cut == std::string::npos ? file : file.substr(cut + 1);
            std::vector<std::string> found;
            if (!has_wildcard(pattern)) {
                // Existence is enough here: a folder named outright passes and gets msg_not_file
                // below, whereas a wildcard passes over folders silently.
                if (::access(file.c_str(), F_OK) == 0) found.push_back(pattern);
            } else if (DIR *d = ::opendir(directory.empty() ? "." : directory.c_str())) {
                while (dirent *e = ::readdir(d)) {
                    // "*" matches "." and ".." too; the regular file check on the next line drops
                    // them.
                    if (lib_wildcard_match(pattern.c_str(), e->d_name) != 0) continue;
                    if (lib_file_size(directory + e->d_name) < 0) continue;  // not a regular file
                    found.push_back(e->d_name);
                }
                ::closedir(d);
                // readdir promises no order. Sorting makes the member order, and so the library,
                // the same on each run over the same files.
                std::sort(found.begin(), found.end());
            }
            if (found.empty()) lib_message(2, "msg_no_file", file.c_str());
            for (const std::string &leaf : found) {
                lib_member m;
                m.path = directory + leaf;
                long long size = lib_file_size(m.path);
                if (size < 0) lib_message(2, "msg_not_file", m.path.c_str());
                // A first value from the file's status; load_new_members sets the length again
                // from the bytes it reads.
                m.length = uint32_t(size);
                if (options.keep_path) {
                    // Leading slashes are dropped from a stored path: "/usr/a.o" becomes
                    // "usr/a.o".
                    size_t start = m.path.find_first_not_of('/');
                    m.name = start == std::string::npos ? m.path : m.path.substr(start);
                } else {
                    m.name = leaf;
                }
                m.time = now;
                // A new file takes the place of the entry with its name, in either case of
                // letters: inserting "FOO.O" drops "foo.o". This has to come before keep_members,
                // which would otherwise add the old member as well and stop on a duplicate when
                // the names are equal.
                for (size_t i = 0; i < library.directory.size(); i++)
                    if (present[i] && lib_wildcard_match(m.name.c_str(), library.directory[i].name.c_str()) == 0)
                        present[i] = 0;
                add_member(std::move(m));
            }
        }
    }

    // Runs after add_files, so in a rewritten library the inserted members come first and the old
    // ones follow in their former order.
    void keep_members() {
        for (size_t i = 0; i < library.directory.size(); i++) {
            if (!present[i]) continue;
            const mub_dir_entry &e = library.directory[i];
            lib_member m;
            m.name = e.name;
            m.data = e.data;
            m.length = e.length;
            m.time = e.time;
            add_member(std::move(m));
        }
    }

    // Members are checked and written one at a time, so when one fails, those before it are
    // already on disk.
    void extract(const std::vector<const mub_dir_entry *> &selected) {
        for (const mub_dir_entry *e : selected) {
            std::string relative;
            if (!safe_extract_name(e->name, options.keep_path, &relative))
                lib_message(2, "msg_unsafe_member_name", e->name.c_str());
            std::string path = options.target_directory.empty() ? relative : options.target_directory + "/" + relative;
            // A failed write leaves no partial member in place of an old file.
            zel::file_save save(path, temporary_name(path));
            FILE *f = save.open();
            if (!f) lib_message(2, "msg_unable_open_file", path.c_str());
            if ((e->length && std::fwrite(e->data, 1, e->length, f) != e->length) || save.commit() != 0)
                lib_message(2, "msg_write_error", path.c_str());
        }
    }

    // The member's name as a path below the target folder: no root, no
    // ".." and, without -p, the leaf alone.
    static bool safe_extract_name(const std::string &name, int keep_path, std::string *out) {
        // Backslashes count as separators as well, so "obj\x.o" gives the leaf "x.o" on this
        // platform too.
        std::string s = name;
        std::replace(s.begin(), s.end(), '\\', '/');
        if (!keep_path) {
            size_t cut = s.find_last_of('/');
            *out = cut == std::string::npos ? s : s.substr(cut + 1);
            return !out->empty() && *out != "." && *out != "..";
        }
        // Drops a drive prefix: "C:/obj//./x.o" goes on as "/obj//./x.o", and the loop below turns
        // that into "obj/x.o".
        if (s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':') s = s.substr(2);
        out->clear();
        size_t at = 0;
        // Joins the parts again with single slashes. Empty parts and "." vanish, which also
        // removes a leading slash, and a ".." refuses the whole name. After the last part, at is
        // one past s.size(), which ends the loop.
        while (at <= s.size()) {
            size_t end = s.find('/', at);
            if (end == std::string::npos) end = s.size();
            std::string part = s.substr(at, end - at);
            at = end + 1;
            if (part.empty() || part == ".") continue;
            if (part == "..") return false;
            if (!out->empty()) *out += '/';
            *out += part;
        }
        return !out->empty();
    }

    // Put off until the library is about to be written, when all names have been accepted. Kept
    // members have no path and are passed over. The length follows the bytes read, since the file
    // may have changed after its size was taken.
    void load_new_members() {
        for (lib_member &m : members) {
            if (m.path.empty()) continue;
            read_whole_file(m.path, &m.owned, "msg_unable_open_file", "msg_not_file");
            if (m.owned.empty()) lib_message(2, "msg_zero_length", m.path.c_str());
            m.data = m.owned.data();
            m.length = uint32_t(m.owned.size());
        }
    }

    void write_library(int with_symbols) {
        load_new_members();
        int big = library.big_endian;
        // A new library takes its byte order from its first member, and is little-endian when it
        // has none. Any other operation keeps the order of the library that was read.
        if (options.operation == LIB_OP_CREATE) {
            big = 0;
            if (!members.empty() && chunk_file_byte_order(members[0].data, members[0].length) == 1) big = 1;
        }
        std::vector<mub_member_out> out;
        out.reserve(members.size());
        for (lib_member &m : members) {
            mub_member_out o{m.name, m.time, m.data, m.length, {}};
            // Only a build with a symbol table looks into the members; without one they are stored
            // with no check of their contents or byte order.
            if (with_symbols) check_member(m, big, &o.exports);
            out.push_back(std::move(o));
        }
        std::vector<uint8_t> bytes = mub_build(out, big, with_symbols, now);
        replace_library(bytes);
        // Listings after a write show the library as written.
        library_bytes = std::move(bytes);
        std::string problem;
        mub_read(library_bytes.data(), library_bytes.size(), 1, &library, &problem);
    }

    // Fills exports for the symbol table. A member with no symbol table or no exported symbols
    // only gets a warning and is still stored; the other results end the run before the old
    // library is touched.
    void check_member(const lib_member &m, int big, std::vector<std::string> *exports) {
        const char *name = m.name.c_str();
        switch (mub_member_exports(m.data, m.length, big, exports)) {
        case MEMBER_DIFF_SEX: lib_message(2, "msg_member_diff_sex", name); break;
        case MEMBER_NOT_CHUNK_FILE: lib_message(2, "msg_not_chunk_file", name); break;
        case MEMBER_BAD: lib_message(2, "msg_bad_member", name); break;
        case MEMBER_NO_SYMBOL_TABLE: lib_message(1, "msg_no_symbol_table", name); break;
        case MEMBER_NO_STRING_TABLE: lib_message(2, "msg_no_string_table", name); break;
        default:
            if (exports->empty()) lib_message(1, "msg_no_exported_syms", name);
        }
    }

    // Written to a temporary file beside the library and renamed over it,
    // so a failed write leaves the old library as it was.
    void replace_library(const std::vector<uint8_t> &bytes) {
        const std::string &path = options.library;
        zel::file_save save(path, temporary_name(path));
        FILE *f = save.open();
        if (!f) lib_message(2, "msg_unable_open_file", path.c_str());
        // commit is reached only when every byte was accepted by fwrite. An empty buffer skips
        // fwrite, whose count would be zero anyway.
        if ((!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) || save.commit() != 0)
            lib_message(2, "msg_error_writing", path.c_str());
    }

    void list() {
        // The library's own date needs both a version and a time entry; the members' dates below
        // depend on the version alone.
        int dated = library.has_version && library.has_time;
        if (library.has_version) print("msg_lib_vsn_n", int(library.version));
        else print("msg_lib_no_vsn");
        print("msg_last_modify", lib_time_text(library.time, dated).c_str());
        print("msg_contents");
        for (const mub_dir_entry &e : library.directory) {
            if (e.chunk_index == 0) continue;
            print("msg_member_info", e.name.c_str(), int(e.length), lib_time_text(e.time, library.has_version).c_str());
        }
        print("msg_end_of_lib");
    }

    void list_symbols() {
        if (!library.has_symbol_table) {
            print("msg_no_external_sym_tab");
            return;
        }
        // Separates the table from the contents listing when both are printed.
        if (options.list) std::fputc('\n', stdout);
        print("msg_ext_sym_tab_generated",
              lib_time_text(library.symbol_time, library.has_version && library.has_symbol_time).c_str());
        for (const mub_symbol &s : library.symbols) {
            if (s.member == 0) continue;
            const mub_dir_entry *m = mub_symbol_member(library, s);
            // A symbol whose member cannot be found is listed with "?" instead of being left out.
            print("msg_sym_tab_info", s.name.c_str(), m ? m->name.c_str() : "?");
        }
        print("msg_end_table");
    }

    // Checks the options, reads the library, applies the operation, writes if needed and lists
    // last, so that a listing shows the result. Level 2 messages throw, so each check that fails
    // stops the run before the steps below it.
    void run() {
        const int op = options.operation;
        if (options.library.empty()) lib_message(2, "msg_no_lib_specified");
        if (op == LIB_OP_NONE && !options.list && !options.symbol_list && options.symbol_table < 0)
            lib_message(2, "msg_must_use_one_option");
        if ((op == LIB_OP_EXTRACT || op == LIB_OP_DELETE || op == LIB_OP_INSERT) && options.names.empty())
            lib_message(2, "msg_no_file_or_member_list");
        // Names without an operation are refused, so add_files has nothing to do when the run only
        // lists or changes the symbol table.
        if (op == LIB_OP_NONE && !options.names.empty()) lib_message(2, "msg_invalid_file_or_member_list");

        // What a killed save of this library left behind goes now.
        ::unlink(temporary_name(options.library).c_str());
        // A new library starts from an empty directory: an old file of that name is not read, only
        // replaced at the end.
        if (op != LIB_OP_CREATE) read_library();
        int writes = op == LIB_OP_CREATE || op == LIB_OP_DELETE || op == LIB_OP_INSERT;
        if (op == LIB_OP_EXTRACT || op == LIB_OP_DELETE) {
            std::vector<const mub_dir_entry *> selected = match_members();
            if (op == LIB_OP_EXTRACT) extract(selected);
        } else {
            add_files();
        }
        // Must follow the operation, which decides through present what is left to keep.
        keep_members();

        // Only an operation that writes builds the table by default; any
        // other run writes only when -o or -n asks for a change.
        int with_symbols = options.symbol_table < 0 ? 1 : options.symbol_table;
        // A library that has a table keeps one, even with -n: with_symbols becomes 1, equals
        // has_symbol_table, and a run without a writing operation leaves the file alone. With -o
        // and no table the values are 1 and 0, so the library is rewritten.
        if (library.has_symbol_table) with_symbols = 1;
        if (writes || (options.symbol_table >= 0 && with_symbols != library.has_symbol_table))
            write_library(with_symbols);

        if (options.list) list();
        if (options.symbol_list) list_symbols();
    }
};

// next tells what the coming word is for: AUTO for an option or a name, the others for the
// argument an option is waiting for. depth counts the via files being read around this one.
struct ParseState {
    enum Next { AUTO, TARGET, VIA, LIBRARY } next = AUTO;
    int depth = 0;
};

// One operation per run: giving the same one twice is refused too.
void set_operation(lib_options *o, int operation) {
    if (o->operation != LIB_OP_NONE) lib_message(2, "msg_only_one_option");
    o->operation = operation;
}

void set_library(lib_options *o, const std::string &name) {
    if (!o->library.empty()) lib_message(2, "msg_multiple_libs", o->library.c_str(), name.c_str());
    o->library = name;
}

void parse_words(const std::vector<std::string> &words, lib_options *o, ParseState &st);

void read_via(const std::string &path, lib_options *o, ParseState &st) {
    // The command line has depth 0, so 16 nested via files are read and a seventeenth is refused.
    if (st.depth >= kViaDepthLimit) lib_message(2, "msg_via_too_deep", path.c_str());
    std::vector<uint8_t> text;
    read_whole_file(path, &text, "msg_no_file", "msg_not_file");
    st.depth++;
    // A fresh state, so an option at the end of a via file cannot take its argument from the words
    // after that file; the three checks below report it instead.
    ParseState inner;
    inner.depth = st.depth;
    parse_words(lib_split_words(std::string(text.begin(), text.end())), o, inner);
    if (inner.next == ParseState::TARGET) lib_message(2, "msg_no_target_dirname");
    if (inner.next == ParseState::VIA) lib_message(2, "msg_no_via_filename");
    if (inner.next == ParseState::LIBRARY) lib_message(2, "msg_no_lib_specified");
    // Going back down makes the limit count nesting only: via files named one after another each
    // start from the same depth.
    st.depth--;
}

// Reads a word as a run of letters unless the rest of it fits a long form. "-cl" sets create,
// fails "cr*" with "cl", then goes on to 'l' and sets the listing. "-create" fits "cr*", and j
// jumps to the end so that "reate" is not read as letters.
void parse_option_letters(const std::string &word, lib_options *o, ParseState &st) {
    for (size_t j = 1; j < word.size(); j++) {
        const std::string rest = word.substr(j);
        auto long_form = [&](const char *pattern) {
            if (lib_wildcard_match(pattern, rest.c_str()) != 0) return false;
            j = word.size();
            return true;
        };
        // Each letter clears what the one before asked for, so 't' and 'v' take the next word only
        // as the last letter.
        st.next = ParseState::AUTO;
        switch (std::tolower(static_cast<unsigned char>(word[j]))) {
        case 'c':
            set_operation(o, LIB_OP_CREATE);
            long_form("cr*");
            break;
        case 'e':
            set_operation(o, LIB_OP_EXTRACT);
            long_form("ex*");
            break;
        case 'd':
            set_operation(o, LIB_OP_DELETE);
            long_form("delet*");
            break;
        case 'i':
            set_operation(o, LIB_OP_INSERT);
            long_form("ins*");
            break;
        case 'f': long_form("files"); break;
        case 'm': long_form("memb*"); break;
        // Leaves at once with status 0; nothing is read or written, as lib_run starts only after
        // parsing.
        case 'h': lib_help(); throw LibExit{0};
        case 'l':
            // "-library" makes the next word the library's name; a plain "-l" asks for the
            // listing.
            if (long_form("lib*")) st.next = ParseState::LIBRARY;
            else o->list = 1;
            break;
        case 'n': o->symbol_table = 0; break;
        case 'o':
            o->symbol_table = 1;
            long_form("ob*");
            break;
        case 'p': o->keep_path = 1; break;
        case 's':
            o->symbol_list = 1;
            long_form("sy*");
            break;
        case 't': st.next = ParseState::TARGET; break;
        case 'v': st.next = ParseState::VIA; break;
        default: lib_message(2, "msg_unknown_option", word.c_str());
        }
    }
}

// A waiting argument is served before the test for '-', so after "-t" even a word such as "-x" is
// taken as the folder. The state goes back to AUTO before the word is used.
void parse_words(const std::vector<std::string> &words, lib_options *o, ParseState &st) {
    for (const std::string &word : words) {
        switch (st.next) {
        case ParseState::TARGET:
            o->target_directory = word;
            st.next = ParseState::AUTO;
            continue;
        case ParseState::VIA:
            st.next = ParseState::AUTO;
            read_via(word, o, st);
            continue;
        case ParseState::LIBRARY:
            st.next = ParseState::AUTO;
            set_library(o, word);
            continue;
        case ParseState::AUTO: break;
        }
        // The first free word names the library and later ones are files or members. If -library
        // came first, every free word is a name. A lone "-" has no letters and changes nothing.
        if (!word.empty() && word[0] == '-') parse_option_letters(word, o, st);
        else if (o->library.empty()) o->library = word;
        else o->names.push_back(word);
    }
}

}  // namespace

// Standard output is flushed first so that listings and diagnostics appear in the order they were
// made. From level 2 on the call does not return: it throws LibExit, and callers rely on that by
// going on without a check of their own.
void lib_message(int level, const char *tag, ...) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: ", kTitle);
    zel::msg_fprintf(stderr, level <= 1 ? "msg_warning" : level == 2 ? "msg_error" : "msg_fatal");
    va_list ap;
    va_start(ap, tag);
    zel::msg_fprintf_va(stderr, tag, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    if (level >= 2) throw LibExit{1};
}

int lib_wildcard_match(const char *pattern, const char *name) {
    // Iterative with one back-up point for the last '*': linear in practice
    // and never recursive on hostile patterns.
    const char *star = nullptr, *resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = ++pattern;
            resume = name;
        } else if (*pattern == '?' || (*pattern && (*pattern | 0x20) == (*name | 0x20))) {
            pattern++;
            name++;
        } else if (star) {
            // The last '*' takes one more character and matching starts again behind it. For "a*c"
            // and "abcc" the star takes "b", then "bc", and the final "c" fits. Earlier stars need
            // no second try.
            pattern = star;
            name = ++resume;
        } else {
            return 1;
        }
    }
    while (*pattern == '*') pattern++;
    // Stars left over match the empty rest; anything else left in the pattern means the name was
    // too short.
    return *pattern ? 1 : 0;
}

// The top four bits are folded back and cleared after each character, so the next shift loses
// none. "ab" gives 0x61, then 0x610 + 0x62 = 0x672, which is 1650. The result must stay below the
// size of Librarian::filter.
uint32_t lib_name_hash(const char *name) {
    uint32_t h = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++) {
        h = (h << 4) + *p;
        uint32_t g = h & 0xF0000000u;
        if (g) h ^= g >> 24;
        h &= ~g;
    }
    return h & 0x7FFF;
}

std::string lib_time_text(mub_time time, int set) {
    if (!set) return "<unset date>";
    // ctime_r gives local time and ends its text with a newline, which is stripped below. A time
    // it cannot express reads as unset.
    std::time_t t = std::time_t(mub_time_seconds(time));
    char buffer[64];
    if (!::ctime_r(&t, buffer)) return "<unset date>";
    std::string s = buffer;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

std::vector<std::string> lib_split_words(const std::string &text) {
    std::vector<std::string> words;
    size_t i = 0;
    // Control characters count as blanks, so line ends separate words like spaces do. The unsigned
    // type keeps bytes above 0x7F, as in UTF-8 names, from passing as blanks.
    auto blank = [](unsigned char c) { return c <= ' ' || c == 0x7F; };
    while (i < text.size()) {
        while (i < text.size() && blank(static_cast<unsigned char>(text[i]))) i++;
        if (i >= text.size()) break;
        std::string word;
        bool quoted = false;
        // A quote may open or close inside a word: a 'b c'd gives "a" and "b cd". Two quotes alone
        // give an empty word, and a quote left open runs to the end of the text.
        while (i < text.size() && (quoted || !blank(static_cast<unsigned char>(text[i])))) {
            if (text[i] == '\'') quoted = !quoted;
            else word += text[i];
            i++;
        }
        words.push_back(word);
    }
    return words;
}

// Options from several calls would add up in the same lib_options. An option still waiting for its
// argument after the last word is an error, as it is at the end of a via file.
void lib_parse_options(const std::vector<std::string> &words, lib_options *options) {
    ParseState st;
    parse_words(words, options, st);
    if (st.next == ParseState::TARGET) lib_message(2, "msg_no_target_dirname");
    if (st.next == ParseState::VIA) lib_message(2, "msg_no_via_filename");
    if (st.next == ParseState::LIBRARY) lib_message(2, "msg_no_lib_specified");
}

void lib_run(const lib_options &options, mub_time now) {
    // The values follow the order in which Librarian declares its members, so a new member there
    // must keep to it. options is held by reference and must outlive the run.
    Librarian librarian{options, now, {}, {}, {}, {}, {}};
    librarian.run();
}

int lib_main(int argc, char **argv) {
    program_name = base_name(argc > 0 ? argv[0] : nullptr);
    zel::msg_open(argc > 0 ? argv[0] : nullptr, "zellib");
    try {
        // Without arguments the help is shown as well, but with status 1, where -h gives 0.
        if (argc < 2) {
            lib_help();
            return 1;
        }
        // Each argument is one word as given: quotes and blanks in it stay.
        std::vector<std::string> words(argv + 1, argv + argc);
        // Taken once, so all members added in this run carry the same time.
        mub_time now = mub_time_from_seconds(std::time(nullptr));
        lib_options options;
        lib_parse_options(words, &options);
        lib_run(options, now);
    } catch (const LibExit &exit) {
        std::fflush(stdout);
        return exit.status;
    }
    std::fflush(stdout);
    return 0;
}
