/*
 * Turns the program's arguments into a make_state, reads the makefile and has the targets made,
 * then turns the outcome into an exit status. make_main owns the state and is where a make_exit
 * thrown further down becomes a status; run works in a fixed order: arguments, makefile, VPATH,
 * file times, command file, targets. Options and macro definitions go straight into the state, so
 * they are in force before the makefile is read.
 */
#include "make_command_line.h"

#include "host_name.h"
#include "make_build.h"
#include "make_reader.h"
#include "make_state.h"
#include "runtime/file_save.h"

#include <cctype>
#include <ctime>

namespace zelmake {

void make_help(std::FILE *out, const char *p) {
    std::fprintf(out, "%s Version %s [%s]\n\n", "ZEL make utility", "4.10 (ZEL Ltd OVK2.51)", "Build number 128");
    std::fprintf(out, "%s  [options] [target1 target2...]\n", p);
    std::fputs(
        "\nOptions:-\n-f makefile\n   (makefile defaults to 'Makefile' if omitted).\n-a Force rebuild of all "
        "targets.\n-i Ignore return codes from commands (equivalent to .IGNORE).\n",
        out);
    std::fputs(
        "\n-k On encountering a bad return code, don't give up, but continue with\n   each branch of the "
        "makefile that doesn't depend on the failing command.\n-n Don't execute any commands - just show on "
        "the screen what commands\n   would be executed, giving a reason for wanting to execute each one.\n",
        out);
    std::fputs(
        "\n-o commandfile\n   Don't execute commands to make the target[s] up to date - write them to\n   "
        "commandfile for later execution.\n-q Equivalent to -n -s.\n",
        out);
    std::fputs(
        "\n-s Don't echo commands to be executed (equivalent to .SILENT).\n-t Generate commands to make "
        "target[s] up to date by setting source\n   time-stamps consistently (only guaranteed to succeed if "
        "all sources\n   exist).\n",
        out);
    std::fputs(
        "\n-v Override .SILENT and @ as a command prefix.\ntarget1 target2 ...\n   A list of targets to be "
        "made or macro pre-definitions of the form\n   name=string. Targets are made in the order given. If "
        "no targets are\n   given, the first target found in makefile is used.\n",
        out);
    std::fprintf(out, "\n\nExamples:-\n   %s ucc CC=cc31B     %s Link=Lnk650Exp     %s install\n", p, p, p);
}

// Control characters count as blanks here too; text of blanks alone gives an empty string.
static std::string trim_blanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return std::string(s.substr(b, e - b));
}

static int run(make_state &st, int argc, const char *const *argv) {
    if (argc > 0 && argv[0]) st.program = program_base_name(argv[0], 32);
    st.clock = static_cast<file_time>(std::time(nullptr));
    if (st.clock == static_cast<file_time>(-1)) st.fatal("can't read the current time");

    // Help is looked for before any option takes effect, so -h wins wherever it stands, even after
    // -f.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (equal_nocase(a, "-help") || equal_nocase(a, "-h")) {
            make_help(st.out, st.program.c_str());
            return 0;
        }
    }

    std::string makefile = "Makefile";
    std::vector<std::string> targets;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A letter must follow the dash; a lone - or -1 falls through and is taken as a target.
        if (a.size() >= 2 && a[0] == '-' && std::isalpha(static_cast<unsigned char>(a[1]))) {
            char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(a[1])));
            if (letter == 'f' || letter == 'o') {
                std::string name;
                // The name may be joined or come next: -fmy.mak and -f my.mak are the same. Taking
                // the next argument advances i, so it is not read again as a target.
                if (a.size() > 2) name = a.substr(2);
                else if (i + 1 < argc) name = argv[++i];
                else {
                    st.message("missing argument to %s option", a.c_str());
                    continue;
                }
                (letter == 'f' ? makefile : st.command_file_name) = name;
                continue;
            }
            // Letters cannot be combined: -ks is reported and skipped, and the run goes on.
            if (a.size() != 2) {
                st.message("unrecognised option '%s'", a.c_str());
                continue;
            }
            switch (letter) {
            case 'a': st.flags |= MF_ALL; break;
            case 'd': st.flags |= MF_DEBUG; break;
            case 'i': st.flags |= MF_IGNORE; break;
            case 'k': st.flags |= MF_KEEP_GOING; break;
            case 'n': st.flags |= MF_NO_EXECUTE; break;
            case 'q':
                st.question = true;
                st.flags |= MF_NO_EXECUTE;
                // -v wins over -q and -s in either order: they leave MF_SILENT alone once
                // MF_VERBOSE is set, and -v clears it.
                if (!(st.flags & MF_VERBOSE)) st.flags |= MF_SILENT;
                break;
            case 's':
                if (!(st.flags & MF_VERBOSE)) st.flags |= MF_SILENT;
                break;
            case 't': st.flags |= MF_TOUCH; break;
            case 'v':
                st.flags |= MF_VERBOSE;
                st.flags &= ~MF_SILENT;
                break;
            case 'z': st.flags |= MF_DIRECT; break;
            default: st.message("unrecognised option '%s'", a.c_str()); break;
            }
            continue;
        }
        size_t eq = a.find('=');
        if (eq != std::string::npos) {
            // Blanks around the first = are dropped, so the single argument "CC = cc" defines CC
            // as cc.
            st.define(trim_blanks(std::string_view(a).substr(0, eq)), trim_blanks(std::string_view(a).substr(eq + 1)));
            continue;
        }
        // Names take the host form here, so src\b.o asks for src/b.o.
        targets.push_back(host_file_name(a));
    }

    std::string text;
    switch (st.disk.read_file(makefile, text)) {
    case zel::file_read_ok: break;
    case zel::file_cannot_open: st.fatal("can't find %s", makefile.c_str());
    case zel::file_not_regular: st.fatal("%s is not a makefile (not a regular file)", makefile.c_str());
    default: st.fatal("error reading %s", makefile.c_str());
    }

    if (argc > 1) {
        std::string mflags;
        for (int i = 1; i < argc; ++i) {
            if (i > 1) mflags.push_back(' ');
            mflags += argv[i];
        }
        // The arguments are joined as given, targets and definitions included: -k CC=cc all
        // becomes that same text. Defining it before the read lets the makefile use it.
        st.define("MFLAGS", mflags);
    }

    // The order matters: the suffixes come first so that the makefile is read with them in place,
    // and the VPATH directories must be known before make_read_times searches them.
    st.set_default_suffixes();
    make_reader(st, std::move(text)).read_makefile();
    make_read_vpath(st);
    make_read_times(st);
    // Remaking is decided by comparing times, so after a failed read nothing is made and no
    // command file is opened.
    if (st.time_errors > 0) return 2;

    // The commands go to a temporary beside the command file that replaces
    // it only when complete; a run that stops keeps the earlier file.
    zel::file_save command_save(st.command_file_name, st.command_file_name + ".zelmake-tmp");
    // With MF_NO_EXECUTE the command file is not opened, so commands are at most shown.
    if (!st.command_file_name.empty() && !(st.flags & MF_NO_EXECUTE)) {
        st.command_file = command_save.open();
        if (!st.command_file) {
            st.message("can't create command file '%s'", st.command_file_name.c_str());
            st.fatal("(disk full? directory full? bad file name?)");
        }
    }

    int outdated = make_targets(st, targets);

    if (st.command_file) {
        // Dropped before commit finishes the file, so nothing can write through the pointer
        // afterwards.
        st.command_file = nullptr;
        if (command_save.commit() != 0)
            st.fatal("error writing or closing command file '%s'", st.command_file_name.c_str());
        if (st.flags & MF_WROTE_COMMANDS)
            st.message("Don't forget to execute command file '%s'", st.command_file_name.c_str());
    }
    if (st.any_failed) return 1;
    // make_targets also returns 1 when it remade something; only -q passes that on, and an
    // ordinary run that succeeded ends with 0.
    if (st.question) return outdated;
    return 0;
}

int make_main(int argc, const char *const *argv, make_disk &disk, make_runner &runner, std::FILE *out, std::FILE *err) {
    make_state st(disk, runner);
    st.out = out;
    st.err = err;
    try {
        return run(st, argc, argv);
    } catch (const make_exit &e) {
        // An unfinished command file was abandoned on the way out.
        st.command_file = nullptr;
        return e.status;
    }
}

}  // namespace zelmake
