// zelsd's run: start-up (store, catalogues, targets, banner, memory map,
// options, defaults, the toolbox, the interpreter, the image, start-up
// files), the command loop and the end.
#include <cstdlib>
#include <cstring>
#include <string>

#include "asm/core/program_name.h"
#include "dbg/cmd/interpreter.h"
#include "dbg/run/image_load.h"
#include "dbg/target/config_data.h"
#include "dbg/run/execution.h"
#include "dbg/target/host_hooks.h"
#include "dbg/image/images.h"
#include "dbg/target/qev_converter.h"
#include "dbg/image/type_records.h"
#include "dbg/run/values.h"
#include "dbg/toolbox_start.h"
#include "runtime/msgcat.h"
#include "runtime/toolconf.h"
#include "zelsd/zelsd.h"

namespace {

// Carries one debugging session from an empty store to the exit status. zelsd_main settles the
// options and target, starts the toolbox on that target, creates the interpreter on the toolbox's
// state, and loads an image before the start-up files and command loop run. The global zelsd
// record lets signal handlers and hooks reach the state and interpreter, so both are published
// after creation and cleared before they are destroyed. A target reset during the loop leaves the
// toolbox as an exception from zelsd_on_reset, which command_loop catches to prompt again.
constexpr int kLineSize = 200;

// The way back to the command loop after a target reset; thrown from the
// toolbox's result hook, after the target's call has returned.
struct BackToLoop {};

// Its address is handed to the target along with the error callback, so it has static storage and
// outlives the call that registers it.
struct ErrorContext {
    ProcessorState *state;
    InterpreterContext *interpreter;
} error_context;

// An empty directory stays empty; adding a separator would turn a relative name into one at the
// root.
std::string with_separator(std::string directory) {
    if (!directory.empty() && directory.back() != '/') directory += '/';
    return directory;
}

// Printing through zelsd_message also raises zelsd.errors, which matters while start-up files run.
void print_error(ProcessorState *state, int code) { zelsd_message("Misc_Error", Cmd_ErrorText(state, code).c_str()); }

// A failure is printed and goes no further; it is not added to zelsd.errors.
void write_variable(InterpreterContext *interpreter, const char *name, const ValueRecord &value) {
    ValueDescriptor place{}, source{};
    int r = Cmd_LookupVariable(interpreter, name, &place);
    if (r == 0) r = Dbg_StoreValue(interpreter->processor, &place, Dbg_ValueToConstant(&source, &value));
    if (r) std::printf("WriteVar failure: %s\n", Cmd_ErrorText(interpreter->processor, r).c_str());
}

void write_text_variable(InterpreterContext *interpreter, const char *name, const char *text) {
    ValueRecord value{Dbg_BaseTypeWord(BaseType_String), {}};
    // The value carries the address of the text, not its characters, so text must stay valid at
    // least through the call.
    auto word = reinterpret_cast<uintptr_t>(text);
    std::memcpy(value.value, &word, sizeof word);
    write_variable(interpreter, name, value);
}

// Tries the name as given, then under directory; a null directory means no second try. Otherwise
// the result is that of running the file's commands.
int obey_file(InterpreterContext *interpreter, const char *name, const char *directory) {
    FILE *file = std::fopen(name, "r");
    // An interrupt left over from earlier would otherwise stop the file's commands.
    Host_PollInterrupt(nullptr);
    std::string path = name;
    if (!file) {
        if (!directory) return ErrMess_FileNotFound;
        path = with_separator(directory) + name;
        file = std::fopen(path.c_str(), "r");
        if (!file) return ErrMess_FileNotFound;
    }
    try {
        Cmd_PushInputFile(interpreter, path.c_str(), file);
    } catch (...) {
        return ErrMess_OutOfStore;  // its only way out
    }
    return Cmd_RunInput(interpreter, nullptr, nullptr);
}

int load_image(InterpreterContext *interpreter, const char *image, const std::string &arguments) {
    ImageRecord *loaded = nullptr;
    int r = Dbg_LoadImage(interpreter->processor, image, &loaded);
    // The context as the load left it, the pc at the entry.
    if (loaded) Cmd_ImageLoaded(interpreter->processor, interpreter, loaded);
    // Written even when the load failed, while load_symbols writes it after success only.
    write_text_variable(interpreter, "$cmdline", arguments.c_str());
    return r;
}

int load_symbols(InterpreterContext *interpreter, const char *image, const std::string &arguments) {
    ImageRecord *loaded = nullptr;
    int r = Dbg_ReadSymbols(interpreter->processor, image, &loaded);
    if (r == 0) {
        Cmd_ImageLoaded(interpreter->processor, interpreter, loaded);
        write_text_variable(interpreter, "$cmdline", arguments.c_str());
    }
    return r;
}

// The next command: "go" and "quit" after -exec, else a typed line.
bool read_command(char *buffer, int size, int *run_state) {
    // run_state goes from 1 ("go") to 2 ("quit") and then stays at 3, which gives "quit" again if
    // asked. At 0 the line is typed.
    if (*run_state == 1 || *run_state >= 2) {
        std::strcpy(buffer, *run_state == 1 ? "go" : "quit");
        *run_state = *run_state == 1 ? 2 : 3;
        return true;
    }
    for (;;) {
        Host_PrintPrompt(nullptr);
        int n = zelsd_read_stdin_line(buffer, size);
        if (n < 0) return false;
        // The length is at least 1 here, so the index is valid.
        bool ends = buffer[n - 1] == '\n';
        // A full buffer without a newline means the line goes on. With size 200, a line of 451
        // bytes arrives as 199, 199 and 53; all three are thrown away, so its tail is not run as a
        // command. A shorter piece without a newline is the end of the input and is accepted.
        if (!ends && n == size - 1) {
            zelsd_message("Complain_OverlongInput");
            while (!ends && n == size - 1) {
                n = zelsd_read_stdin_line(buffer, size);
                if (n < 0) return false;
                ends = buffer[n - 1] == '\n';
            }
            continue;
        }
        // Lines may end in CR LF.
        while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r')) buffer[--n] = 0;
        // Blank lines and lines starting with '|' are not passed on; the prompt comes again.
        if (buffer[0] == 0 || buffer[0] == '|') continue;
        return true;
    }
}

void define_defaults(zel::toolconf_table *store) {
    for (const char *line : {"ByteSex=Little", "SerialLineSpeed=0", "QEVType=ZELUL", "SerialPort=0", "ParallelPort=0",
                             "DriverType=0", "ClockSpeed=0", "LLSymsNeedPrefix=TRUE", "FPE=TRUE"})
        zel::toolconf_define_line(store, line);
}

// The current directory goes before HOME. The file is opened just to see that it can be read, and
// its path is stored; without one the store is left as it was.
void find_memory_map(zel::toolconf_table *store) {
    std::string path = "zelsd.map";
    FILE *map = std::fopen(path.c_str(), "r");
    const char *home = std::getenv("HOME");
    if (!map && home) {
        path = with_separator(home) + "zelsd.map";
        map = std::fopen(path.c_str(), "r");
    }
    if (!map) return;
    std::fclose(map);
    zel::toolconf_replace_string(store, "MEMCONFIGTOLOAD", path.c_str());
}

// Everything after start-up: the loop's result.
int command_loop(InterpreterContext *interpreter, int *run_state) {
    // From here zelsd_on_reset may throw, as the handler below is ready to catch it.
    zelsd.in_loop = 1;
    for (;;) {
        // The try sits inside the loop, so a reset abandons the current command and goes on to the
        // next prompt.
        try {
            char line[kLineSize];
            // Without a console the end of the input ends the session.
            if (!read_command(line, kLineSize, run_state)) {
                std::fputc('\n', stdout);  // after the prompt
                return Cmd_Quit;
            }
            // Ctrl-C typed at the prompt must not stop the command that follows.
            Host_PollInterrupt(nullptr);
            int r = Cmd_ExecuteLine(interpreter, line, nullptr);
            // An interrupt stops the command, not the session.
            if (r != 0 && r != ErrMess_Interrupted) return r;
        } catch (const BackToLoop &) {}
    }
}

// farlink's console: none when it came up, else the text why not.
const char *start_console(const ZelsdTargetTable *table, zel::toolconf_table *store, const ZelsdOptions &options,
                          std::string *text) {
    std::string port;
    // The option's text is used whole, but of the stored port just the first character: a stored
    // "21" gives "2". With neither, the console is started with a null port.
    if (options.port) port = options.port;
    else if (const char *serial = zel::toolconf_lookup(store, "SERIALPORT"); serial && *serial)
        port = std::string(1, serial[0]);
    const char *port_text = options.port || !port.empty() ? port.c_str() : nullptr;
    const char *answer =
        zelsd_console_initialise(table, port_text, options.line_speed, zelsd_heartbeat_enabled(port_text));
    if (!answer) return nullptr;
    *text = answer;
    // This answer is a message tag, so it is expanded with the library's file name; other answers
    // are used as text. The caller prints with its own newline, so one at the end is removed.
    if (std::strcmp(answer, "Fail_LoadDLL") == 0) {
        char message[512];
        zel::msg_snprintf(message, sizeof message, "Fail_LoadDLL", table->entries[1].file);
        *text = message;
        if (!text->empty() && text->back() == '\n') text->pop_back();
    }
    return answer;
}

// zelsd.ini, then the -script file: whether the command loop follows; the
// last result through out_result, and whether a command of either file
// failed through out_failed.
bool run_start_up_files(InterpreterContext *interpreter, const ZelsdOptions &options, int *out_result,
                        bool *out_failed) {
    ProcessorState *state = interpreter->processor;
    // The counter runs for the whole session, so a failure shows as a change from this value.
    const int errors = zelsd.errors;
    int r = obey_file(interpreter, "zelsd.ini", std::getenv("HOME"));
    bool loop = true;
    // zelsd.ini is optional, so its absence is no error.
    if (r == 0 || r == ErrMess_FileNotFound) {
        if (options.script) {
            // The script has no second place to be looked for, and unlike zelsd.ini a missing one
            // is reported and ends the run.
            r = obey_file(interpreter, options.script, nullptr);
            if (r != 0 && r != Cmd_Quit) print_error(state, r);
            loop = r == 0;
        }
        *out_failed = zelsd.errors != errors;
        // A failed command in either file keeps the prompt from coming up, so an unattended run
        // ends with a failure instead of waiting for input.
        loop = loop && !*out_failed;
    } else {
        loop = false;
        if (r != Cmd_Quit) print_error(state, r);
    }
    *out_result = r;
    return loop;
}

int finish(zel::toolconf_table *store, int status) {
    zel::toolconf_free(store);
    if (zelsd.console != stdout) std::fclose(zelsd.console);
    // Output after this point, such as the fatal message zelsd_main prints next, must not reach
    // the closed file.
    zelsd.console = stdout;
    std::fflush(stdout);
    return status;
}

}  // namespace

// Outside the loop the code is handed back unchanged, because nothing there would catch the
// exception.
int zelsd_on_reset(int code) {
    InterpreterContext *interpreter = zelsd.interpreter;
    if (!zelsd.in_loop || code != 1 || !interpreter) return code;
    // Reopening may itself answer 1, a further reset, so the message and the attempt are repeated
    // until it does not.
    do {
        zelsd_message_line("Misc_QEVReset");
    } while (Dbg_ReopenAgent(interpreter->processor, 0) == 1);
    throw BackToLoop{};
}

int zelsd_main(int argc, char **argv) {
    zel::toolconf_table *store = zel::toolconf_new(-1);
    if (!store) zelsd_fatal({"Fail_Allocate", {}});
    zel::msg_open(argv[0], "zelsd");
    zel::msg_open(argv[0], "zeldbg");
    ZelsdTargetTable table;
    zelsd_load_targets(&table);
    program_base_name(argv[0], zelsd.prompt, sizeof zelsd.prompt);
    zelsd_message("Misc_TypeVersion", kZelsdProgramTitle, zelsd_version_text().c_str());
    find_memory_map(store);

    ZelsdOptions options;
    int next = zelsd_parse_options(1, argc, argv, store, &table, &options);
    if (!options.has_fatal && options.help) {
        zelsd_help(&table, zelsd.prompt);
        return finish(store, 0);
    }
    if (!options.has_fatal && options.version_only) return finish(store, 0);
    if (!options.has_fatal) zelsd_choose_target(&table, store, &options);
    if (options.has_fatal) {
        // Tidied up first, because zelsd_fatal does not return; the message owns its strings and
        // does not depend on the store.
        finish(store, 1);
        zelsd_fatal(options.fatal);
    }
    // A file that cannot be made leaves the program's output on the console.
    if (options.console_file)
        if (FILE *file = std::fopen(options.console_file, "w")) zelsd.console = file;
    const ZelsdTarget &target = table.entries[options.chosen];
    if (options.ambiguous) zelsd_message_line("Misc_AmbiguousQEV", zelsd_target_name(&table, options.chosen).c_str());
    zelsd.remote = target.kind == 0;
    // The options and the chosen target are already in the store by now.
    define_defaults(store);

    // The remote link's console comes up before the toolbox starts.
    const char *console_answer = nullptr;
    std::string console_text;
    if (zelsd.remote) console_answer = start_console(&table, store, options, &console_text);

    // Stays null if the driver's vector needs no converter.
    QEVConverterState *converter = nullptr;
    const QEVProcVec *vector = Dbg_DriverToolboxVector(&target.driver, store, &converter);
    ProcessorState *state = nullptr;
    // Module types beginning with '_' get no processor support here.
    int result = Dbg_Initialise(store, &zelsd_host, zelsd_on_reset, vector, &state, zelsd_on_target_error, 0);
    // The console's failure is reported first, ahead of whatever the toolbox answered.
    if (console_answer) {
        zelsd_message_line("Complain_InitFailed", console_text.c_str());
        return finish(store, 1);
    }
    // ErrMess_InitialiseError is let through: the session goes on, with a complaint below unless a
    // configuration is being selected.
    if (result != 0 && result != ErrMess_InitialiseError) {
        zelsd_message_line("Complain_InitFailed", Cmd_ErrorText(state, result).c_str());
        return finish(store, 1);
    }
    zelsd.state.store(state);

    if (options.select_name) {
        uint32_t match = 0, version = 0, selected = 0;
        int r = Dbg_ParseConfigVersion(options.select_version, &match, &version);
        // Runs only if the version text could be parsed; either failure is printed and the session
        // continues.
        if (r == 0) r = Dbg_SelectConfig(state, 0, options.select_name, version, match, &selected);
        if (r) print_error(state, r);
        else if (match != 1) zelsd_message("Misc_SelectedVersion", long(selected));
    } else if (result == ErrMess_InitialiseError) {
        zelsd_message_line("Complain_InitErr", Cmd_ErrorText(state, result).c_str());
    }

    InterpreterContext *interpreter = Cmd_CreateInterpreter(state);
    zelsd.interpreter = interpreter;
    error_context = {state, interpreter};
    auto callback = reinterpret_cast<void *>(zelsd_on_target_error);
    // A nonzero answer leads to a second request, which also passes the error context.
    if (Dbg_QEVModuleInfo(state, 27, callback, nullptr) != 0)
        Dbg_QEVModuleInfo(state, QEVInfo_SetErrorCallback, callback, &error_context);

    if (next < argc) {
        zelsd_message("Misc_ObjProgramFile", argv[next]);
        std::string arguments;
        // Each argument brings its own leading space, so "a" and "b" give " a b".
        for (int i = next + 1; i < argc; ++i) arguments += std::string(" ") + argv[i];
        // A failed load is printed but does not end the session. It is counted before
        // run_start_up_files notes the counter, so it does not affect the exit status either.
        if (int r = load_image(interpreter, argv[next], arguments)) print_error(state, r);
    } else if (options.symbols_word >= 0) {
        if (int r = load_symbols(interpreter, argv[options.symbols_word], "")) print_error(state, r);
    }
    if (options.have_source_dirs) write_text_variable(interpreter, "$sourcedir", options.source_dirs.c_str());
    write_variable(interpreter, "$vector_catch", ValueRecord{Dbg_BaseTypeWord(BaseType_UnsignedInt), {315}});
    // Installed once the state and the interpreter exist, so an interrupt finds a processor to
    // stop.
    zelsd_install_signals();

    int r = 0;
    bool script_failed = false;
    const bool loop = run_start_up_files(interpreter, options, &r, &script_failed);
    // A start-up file that fails, or is missing, ends the run as a failure;
    // so does a script command that failed, even when the script quits.
    const int status = (!loop && r != Cmd_Quit) || script_failed ? 1 : 0;
    // This overwrites r, so status had to be worked out first; commands that fail in the loop do
    // not change it.
    if (loop) r = command_loop(interpreter, &options.run_state);

    if (r == ErrMess_OutOfStore) zelsd_fatal({"Fail_Allocate", {}});
    zelsd_message_line("Misc_Quitting");
    // Cleared before closing down, so a reset reported meanwhile is returned as a code and not
    // thrown with no one to catch it.
    zelsd.in_loop = 0;
    // An interrupt from here on finds no processor and just sets its flag.
    zelsd.state.store(nullptr);
    zelsd.interpreter = nullptr;
    // The interpreter was created on the state, so it goes first; the converter goes last, after
    // the toolbox has finished with the vector.
    Cmd_DeleteInterpreter(interpreter);
    Dbg_Finalise(state, 0, zelsd_on_target_error);
    if (converter) QEVConv_Delete(converter);
    return finish(store, status);
}
