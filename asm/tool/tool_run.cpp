#include "tool_run.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "asm_run.h"
#include "asm_state.h"
#include "cli.h"
#include "diag.h"
#include "driver.h"
#include "listing_pager.h"
#include "object_output.h"
#include "runtime/msgcat.h"
#include "runtime/toolfile.h"
#include "tool_install.h"
#include "tool_options.h"

namespace {

// The host of one run: the sink's user value, so that nothing of it
// outlives the run.
struct tool_host {
    kiv_message_callback callback;
    void *user;
    std::string object;  // the object this run writes, once the assembly has begun
};

// The assembler's scale has no plain error: its errors reach the host as
// serious errors, its fatal errors as fatal ones.
kiv_severity host_severity(asm_severity severity) {
    switch (severity) {
    case ASM_SEVERITY_CONTEXT: return kiv_severity_plain;
    case ASM_SEVERITY_INFO: return kiv_severity_info;
    case ASM_SEVERITY_WARNING: return kiv_severity_warning;
    case ASM_SEVERITY_ERROR: return kiv_severity_serious;
    case ASM_SEVERITY_FATAL: return kiv_severity_fatal;
    }
    return kiv_severity_fatal;
}

int relay_message(int, const asm_message *m, void *user) {
    auto *host = static_cast<tool_host *>(user);
    if (!host->callback) return 0;
    uint16_t column = m->column > 0xFFFF ? kiv_no_column : uint16_t(m->column);
    kiv_message k{m->tool, m->file, m->text, host_severity(m->severity), column, m->line, -1};
    return host->callback(host->user, kiv_msg_message, &k);
}

int relay_record(int code, const void *record, void *user) {
    auto *host = static_cast<tool_host *>(user);
    if (!host->callback) return 0;
    if (code == kiv_msg_dependency) {
        auto *d = static_cast<const asm_dependency_record *>(record);
        kiv_dependency_record k{d->object, d->source};
        return host->callback(host->user, code, &k);
    }
    return 0;
}

// The catalogue of the tool: found as every tool's, else beside the
// shared object.
zel::msg_catalogue open_catalogue(const char *program) {
    if (const char *found = zel::find_tool_file(program, "ZELERR", "zelasm", "err")) return zel::msg_load_file(found);
    std::string beside = tool_module_directory() + "zelasm.err";
    if (access(beside.c_str(), R_OK) == 0) return zel::msg_load_file(beside.c_str());
    return zel::msg_open(program, "zelasm");
}

bool named_qasm(const char *program) {
    if (!program) return false;
    const char *slash = std::strrchr(program, '/');
    const char *leaf = slash ? slash + 1 : program;
    return strncasecmp(leaf, "qasm", 4) == 0;
}

bool starts_with(const char *text, const char *prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// One key as an option, without recording: false when it is not accepted.
bool apply_key(const char *key, const char *value) {
    std::string stem = toolenv_key_stem(key, false);
    char op = value[0];
    const char *text = value + 1;
    std::string word;
    const char *argument = nullptr;
    if (op == '?') {
        word = stem;
    } else if (op == '#') {
        word = stem;
        argument = text;
    } else {
        word = stem + text;
    }
    if (word.empty()) return true;
    cli_option_list apply;
    return cli_parse_option(word.c_str(), argument, &apply) <= CLI_TOOK_NEXT;
}

struct Entry {
    std::string key, value;
};

std::vector<Entry> entries_of(const toolenv *env) {
    std::vector<Entry> all;
    toolenv_enumerate(
        env,
        [](void *user, const char *key, const char *value) {
            static_cast<std::vector<Entry> *>(user)->push_back({key, value});
            return 0;
        },
        &all);
    return all;
}

bool apply_table(const toolenv *env) {
    for (const Entry &e : entries_of(env)) {
        const char *key = e.key.c_str();
        if (!std::strcmp(key, ".etc") || !std::strcmp(key, "-cpu") || !std::strcmp(key, "-arch") ||
            !std::strcmp(key, "-fpu") || !std::strcmp(key, ".hasquill") || starts_with(key, "-I."))
            continue;
        if (!apply_key(key, e.value.c_str())) return false;
    }
    bool ok = true;
    toolenv_enumerate_prefix(
        env, "-I.",
        [](void *user, const char *, const char *value, int) {
            std::string word = std::string("-I") + (value + 1);
            cli_option_list apply;
            if (cli_parse_option(word.c_str(), nullptr, &apply) > CLI_TOOK_NEXT) *static_cast<bool *>(user) = false;
            return *static_cast<bool *>(user) ? 0 : 1;
        },
        &ok);
    if (!ok) return false;
    // The processor row carries its own FPU, so an FPU key goes after it.
    const char *cpu = toolenv_get(env, "-cpu");
    const char *arch = toolenv_get(env, "-arch");
    if (!cpu || std::strcmp(cpu, "#generic") == 0) {
        if (arch && !apply_key("-arch", arch)) return false;
    } else if (!apply_key("-cpu", cpu)) {
        return false;
    }
    if (const char *fpu = toolenv_get(env, "-fpu"))
        if (!apply_key("-fpu", fpu)) return false;
    return true;
}

void echo_command_line(const char *program, const toolenv *env) {
    std::string line = "[";
    if (program) line += std::string(program) + " ";
    line += toolenv_command_line(env) + "]\n";
    report_text(line.c_str());
}

// The run body: the keys of env as options, then .etc, then argv (whose
// options are stored back into env), then -config, -echo and the assembly.
int toolenv_to_arguments(int argc, char **argv, toolenv *env, tool_host *host) {
    const char *program = argc > 0 && argv ? argv[0] : nullptr;
    asm_run_reset(relay_message, host);
    diag_set_record_sink(relay_record);
    asm_state.qasm_name = named_qasm(program);
    asm_state.initial_quill = asm_state.qasm_name;

    if (!apply_table(env)) return 1;
    if (const char *etc = toolenv_get(env, ".etc")) {
        char via[] = "-vias";
        char self[] = "zelasm";
        std::string text(etc + 1);
        char *words[] = {program ? const_cast<char *>(program) : self, via, text.data(), nullptr};
        int r = cli_parse_command_line(3, words, nullptr);
        if (r == 0) return 1;
        if (r == 2) return 0;
    }
    std::vector<cli_triple> triples;
    cli_option_list record;
    record.triples = &triples;
    int r = cli_parse_command_line(argc, argv, &record);
    for (const cli_triple &t : triples) toolenv_put(env, t.key.c_str(), t.op, t.value.c_str());
    if (r == 0) return 1;
    if (r == 2) return 0;

    if (asm_settings.save_config) {
        if (toolenv_save_installation(env) == 0) return 0;
        char path[TOOL_PATH_MAX];
        const char *where = installation_config_path(path);
        report_error_printf(DIAG_INFO, "Cannot save the installation settings to %s", where ? where : "(unknown)");
        return 1;
    }
    if (asm_settings.echo) echo_command_line(program, env);

    std::string object;
    if (!cli_open_output_files(&object)) return 1;
    listing_stop();
    host->object = object;
    asm_asm(object.c_str());
    // A listing, errors or dependency file cut short fails the run.
    if (!cli_output_files_written()) {
        code_remove_object_file(object.c_str());
        return 1;
    }
    return asm_diag.error_count != 0 ? 1 : 0;
}

}  // namespace

int32_t tool_run(int32_t argc, char **argv, toolenv *env, kiv_message_callback callback, void *user) {
    std::unique_lock<std::mutex> exclusive = asm_run_exclusive();
    tool_host host{callback, user, {}};
    zel::msg_catalogue catalogue = open_catalogue(argc > 0 && argv ? argv[0] : nullptr);
    asm_install_sigterm();
    int result;
    try {
        result = toolenv_to_arguments(argc, argv, env, &host);
    } catch (const AsmAbort &abort) {
        result = abort.code;
    } catch (const std::bad_alloc &) {
        result = 2;
    }
    // The clean-up may report too; a stop that comes now is the host's own
    // affair, and an abort inside it must not clean up a second time.
    asm_remove_sigterm();
    try {
        asm_run_cleanup();
    } catch (const AsmAbort &) {}
    // A stopped run leaves no object, even one that was complete.
    if (result < 0 && !host.object.empty()) code_remove_object_file(host.object.c_str());
    diag_set_record_sink(nullptr);
    diag_set_sink(nullptr, nullptr);
    zel::msg_free(catalogue);
    return result;
}
