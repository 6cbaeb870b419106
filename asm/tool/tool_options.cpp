// zelasm's option table and its rules.
#include "tool_options.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

#include "asm/pages/option_model.h"
#include "cli.h"
#include "tool_install.h"

// The first character of a value is its operator: '#' puts the text after the option word and a
// blank, '=' joins it on directly, and '?' leaves it out. A key that begins with a dot has no
// option word, so "-width" with "#79" reads "-width 79" and ".bytesex" with "=-li" reads "-li".
// The null row ends the loops.
const toolenv_default_row toolenv_defaults_table[TOOLENV_DEFAULT_ROWS + 1] = {
    {".hasquill", "?"},
    {".bytesex", "=-li"},
    {"-zpcs", "#3"},
    {"-zpcs.32bit", "#/32"},
    {"-zpcs.swst", "#/noswst"},
    {"-zpcs.reent", "#/noreent"},
    {"-zpcs.fp", "#/nofp"},
    {"-zpcs.softfp", "#/softfp"},
    {"-zpcs.inter", "#/nointer"},
    {"-zpcs.wide", "#/narrow"},
    {"-zpcs.fpr", "#/nofpregargs"},
    {"-width", "#79"},
    {"-length", "#66"},
    {"-list", "=off"},
    {".xref", "=-noxref"},
    {".terse", "=-terse"},
    {"-cpu", "#JACANA"},
    {"-arch", "#4T"},
    {".codesize", "=-32"},
    {"-fpu", "#gwy"},
    {"-regnames", "#callstd"},
    {".checkr", "=-nocheckreglist"},
    {".warn", "=-warn"},
    {".keep", "=-nokeep"},
    {".debugtable", "=-dwarf2"},
    {nullptr, nullptr},
};

namespace {

// Taken right after the defaults were last loaded; hosts may make tables on
// several threads, so it is reached only under its lock.
toolenv *defaults_copy = nullptr;
// The lock is not recursive: code that holds it must not call toolenv_differs_from_default, which
// takes it too.
std::mutex defaults_lock;

struct KeyValue {
    std::string key, value;
};

// Returns copies, so that a caller may change the table while it goes through the list.
std::vector<KeyValue> entries_of(const toolenv *env) {
    std::vector<KeyValue> all;
    toolenv_enumerate(
        env,
        [](void *user, const char *key, const char *value) {
            static_cast<std::vector<KeyValue> *>(user)->push_back({key, value});
            return 0;
        },
        &all);
    return all;
}

bool starts_with(const char *text, const char *prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// A key that is absent holds no value, so the answer is false for it.
bool holds(const toolenv *env, const char *key, const char *value) {
    const char *v = toolenv_get(env, key);
    return v && std::strcmp(v, value) == 0;
}

// Stores the value unless the key holds exactly it; true when it changed.
bool assign(toolenv *env, const char *key, const char *value) {
    if (holds(env, key, value)) return false;
    toolenv_set(env, key, value);
    return true;
}

// The three results are combined only afterwards; chaining the calls with || would skip the later
// assignments once one had changed something.
bool set_quill_defaults(toolenv *env) {
    bool a = assign(env, "-zpcs.32bit", "#/32");
    bool b = assign(env, "-zpcs.fp", "#/nofp");
    bool c = assign(env, ".codesize", "=-16");
    return a || b || c;
}

bool arch_has_quill(const toolenv *env) {
    return holds(env, "-arch", "#4T") || holds(env, "-arch", "#4TxM") || holds(env, "-arch", "#5T");
}

bool cpu_is_generic(const toolenv *env) { return holds(env, "-cpu", "#generic"); }

// Markers such as .defaulttime have no option word and give no piece.
bool is_marker(const char *key, const char *value) { return value[0] == '?' && toolenv_key_stem(key, true).empty(); }

// Turns one setting into its part of a command line. The key "-PD._flag" with "#_flag SETL {TRUE}"
// becomes -PD "_flag SETL {TRUE}", while ".warn" with "=-nowarn" becomes just -nowarn.
std::string piece(const char *key, const char *value) {
    std::string out = toolenv_key_stem(key, true);
    char op = value[0];
    const char *text = value + 1;
    if (op == '?') return out;
    int blanks = 0;
    bool quote_chars = false;
    for (const char *p = text; *p; ++p) {
        if (std::isspace(static_cast<unsigned char>(*p))) ++blanks;
        if (*p == '"') quote_chars = true;
    }
    bool quote = quote_chars || blanks > 0;
    // The value of a dot key can be an option and its argument with one blank between them. Quotes
    // would fuse the two into a single word.
    if (key[0] == '.' && blanks == 1 && !quote_chars) quote = false;
    std::string arg;
    for (const char *p = text; *p; ++p) {
        // Quotes inside the text are escaped, as the whole argument is then put in quotes itself.
        if (*p == '"') arg += '\\';
        arg += *p;
    }
    if (op == '#') {
        out += ' ';
        return quote ? out + '"' + arg + '"' : out + arg;
    }
    // With '=' the quotes go around the option word too, because word and text form one argument.
    // Unquoted text contains no quote characters, so nothing in it needed an escape.
    return quote ? '"' + out + arg + '"' : out + text;
}

void append_piece(std::string &line, const std::string &p) {
    if (!line.empty()) line += ' ';
    line += p;
}

bool is_include_key(const char *key) { return starts_with(key, "-I."); }

// Include folders are searched in order, so they are sorted by the number in the key and not by
// its spelling: "-I.9" comes before "-I.10", which text order would reverse. Equal numbers keep
// the order of the table.
std::vector<KeyValue> include_keys(const toolenv *env) {
    std::vector<KeyValue> keys;
    for (auto &e : entries_of(env))
        if (is_include_key(e.key.c_str())) keys.push_back(e);
    std::stable_sort(keys.begin(), keys.end(), [](const KeyValue &a, const KeyValue &b) {
        return toolenv_include_index(a.key.c_str()) < toolenv_include_index(b.key.c_str());
    });
    return keys;
}

}  // namespace

std::string toolenv_key_stem(const char *key, bool dash) {
    // Predefinitions are named after their variable, which may start with
    // any character a name may; the prefix alone is the option.
    if (starts_with(key, "-PD.")) return "-PD";
    if (starts_with(key, "-I.")) return "-I";
    for (const char *p = key; *p; ++p) {
        if (*p != '.') continue;
        // At the last character p[1] is the terminating null, which is neither a letter nor a
        // digit, so a dot at the end does not cut the key. "-zpcs.fp" gives "-zpcs", and ".warn"
        // gives an empty stem.
        unsigned char c = static_cast<unsigned char>(p[1]);
        if (std::isalnum(c) || (dash && c == '-')) return std::string(key, size_t(p - key));
    }
    return key;
}

// Reads the hexadecimal number after "-I.", so "-I.a" is 10. The key must begin with that prefix;
// without digits the result is 0.
unsigned long toolenv_include_index(const char *key) { return std::strtoul(key + 3, nullptr, 16); }

int toolenv_load_defaults(toolenv *env) {
    for (const toolenv_default_row *row = toolenv_defaults_table; row->key; ++row)
        toolenv_set(env, row->key, row->value);
    // Normalising comes before the copy, so that the baseline has the same form as the tables
    // compared with it. It also has to come before the lock is taken, since it compares keys with
    // the defaults and locks for that itself.
    toolenv_normalise_etc(env);
    toolenv *copy = toolenv_copy(env);
    std::lock_guard<std::mutex> hold(defaults_lock);
    toolenv_destroy(defaults_copy);
    defaults_copy = copy;
    return 0;
}

// The caller owns the table and gives it back through toolenv_destroy; null means that none could
// be made.
toolenv *toolenv_new_with_defaults() {
    toolenv *env = toolenv_create(64);
    if (!env) return nullptr;
    if (toolenv_load_defaults(env) != 0) {
        toolenv_destroy(env);
        return nullptr;
    }
    return env;
}

// Until the next load, comparisons fall back to the static rows.
void toolenv_free_defaults_copy() {
    std::lock_guard<std::mutex> hold(defaults_lock);
    toolenv_destroy(defaults_copy);
    defaults_copy = nullptr;
}

// A key without a default counts as different whatever its value is.
bool toolenv_differs_from_default(const char *key, const char *value) {
    const char *def = nullptr;
    std::lock_guard<std::mutex> hold(defaults_lock);
    if (defaults_copy) {
        // The text belongs to the shared copy, which another thread could replace, so the lock is
        // held until the comparison at the end is done.
        def = toolenv_get(defaults_copy, key);
    } else {
        // Before the first load the table itself is the baseline.
        for (const toolenv_default_row *row = toolenv_defaults_table; row->key && !def; ++row)
            if (std::strcmp(row->key, key) == 0) def = row->value;
    }
    return !def || std::strcmp(def, value) != 0;
}

// Accepts three forms: exactly "$" for the defaults, "*" with an optional path for a file, and
// anything else as setting lines. A bare "*" means the installation file.
int toolenv_read_text(toolenv *env, const char *text) {
    if (std::strcmp(text, "$") == 0) return toolenv_load_defaults(env);
    if (text[0] != '*') return toolenv_put_lines(env, text);
    char buffer[TOOL_PATH_MAX];
    const char *path = text[1] ? text + 1 : installation_config_path(buffer);
    // An unknown installation folder is treated like a missing file: nothing changes and the merge
    // succeeds.
    if (!path) return 0;
    std::string contents;
    int r = tool_read_file(path, &contents);
    if (r < 0) return 0;  // no settings file is no error
    if (r > 0) return 1;
    return toolenv_put_lines(env, contents.c_str());
}

// After a failure the lines that were already taken stay in the table, and .etc is left as it is.
int toolenv_merge(toolenv *env, const char *text) {
    int r = toolenv_read_text(env, text);
    if (r == 0) toolenv_normalise_etc(env);
    return r;
}

// The keys are the pages' own vocabulary.
int toolenv_key_on_pages(const char *key) {
    // Built on the first call and kept, since this question is asked for every entry each time a
    // table is normalised.
    static const zel::asmpages::AssemblerOptionModel m;
    static const std::string *const keys[] = {
        &m.fp_key,       &m.swst_key,       &m.fpr_key,      &m.inter_key, &m.pcs_key,    &m.arch_key,
        &m.cpu_key,      &m.fpu_key,        &m.regnames_key, &m.list_key,  &m.width_key,  &m.length_key,
        &m.codesize_key, &m.warn_key,       &m.bytesex_key,  &m.debug_key, &m.checkr_key, &m.etc_key,
        &m.keep_key,     &m.debugtable_key, &m.xref_key,     &m.terse_key};
    for (const std::string *k : keys)
        if (*k == key) return 1;
    // Include folders and predefinitions have one key per item, so they are recognised by their
    // prefix.
    return starts_with(key, m.include_prefix.c_str()) || starts_with(key, m.predefine_prefix.c_str());
}

// Keeps .etc as the text of those options that have no control on the pages. It first takes the
// old text apart into separate keys, so that options with a control land on it, then gathers the
// remaining keys that differ from their defaults into a new text and removes them from the table.
void toolenv_normalise_etc(toolenv *env) {
    if (const char *etc = toolenv_get(env, ".etc")) {
        std::vector<cli_triple> triples;
        cli_option_list list;
        list.triples = &triples;
        list.quiet = 1;
        // The words are copied out from behind the operator, so changing the table later cannot
        // disturb them.
        std::vector<std::string> words = cli_via_words(etc + 1);
        for (size_t i = 0; i < words.size();) {
            const std::string &w = words[i];
            if (w.empty() || w[0] != '-') {  // a file name: not an option, dropped
                ++i;
                continue;
            }
            const char *next = i + 1 < words.size() ? words[i + 1].c_str() : nullptr;
            int r = cli_parse_option(w.c_str(), next, &list);
            // A result above this ends the reading; the options gathered up to here are still
            // applied below.
            if (r > CLI_TOOK_NEXT) break;
            // An option that used the next word as its argument moves on by two, so "-width 100"
            // is not read again at "100".
            i += r == CLI_TOOK_NEXT ? 2 : 1;
        }
        for (const cli_triple &t : triples) toolenv_put(env, t.key.c_str(), t.op, t.value.c_str());
    }
    std::string text;
    std::vector<std::string> folded;
    for (const KeyValue &e : entries_of(env)) {
        const char *key = e.key.c_str();
        if (std::strcmp(key, ".defaulttime") == 0 || toolenv_key_on_pages(key)) continue;
        // A key that equals its default keeps its own entry and adds nothing to the text.
        if (!toolenv_differs_from_default(key, e.value.c_str())) continue;
        append_piece(text, piece(key, e.value.c_str()));
        folded.push_back(e.key);
    }
    for (const std::string &key : folded) toolenv_update(env, key.c_str(), nullptr, 0);
    // An empty text removes the key, so a table holding only defaults has no .etc at all.
    if (text.empty()) toolenv_update(env, ".etc", nullptr, 0);
    else toolenv_put(env, ".etc", '=', text.c_str());
}

// Tells whether the present state of other keys rules out a change of this one.
// toolenv_set_checked refuses such keys, so the pages and the rules agree.
int toolenv_key_disabled(const toolenv *env, const char *key) {
    if (std::strcmp(key, ".hasquill") == 0) return 1;
    // These two have a meaning only for the architectures 4T, 4TxM and 5T; with "#3" both are
    // disabled.
    if (std::strcmp(key, ".codesize") == 0 || std::strcmp(key, "-zpcs.32bit") == 0) return !arch_has_quill(env);
    // A named processor brings its own architecture, so the choice is free only for the generic
    // one.
    if (std::strcmp(key, "-arch") == 0) return !cpu_is_generic(env);
    // Debug information forces -keep, and the choice stays locked while it is on.
    if (std::strcmp(key, ".keep") == 0) return holds(env, ".debug", "=-g");
    if (std::strcmp(key, "-zpcs.fp") == 0 || std::strcmp(key, "-zpcs.swst") == 0 ||
        std::strcmp(key, "-zpcs.fpr") == 0 || std::strcmp(key, "-zpcs.inter") == 0)
        return holds(env, "-zpcs", "#none");
    return 0;
}

const char *toolenv_get_state(const toolenv *env, const char *key, int *greyed) {
    const char *value = toolenv_get(env, key);
    // The flag is written only when the key has a value, so the caller must set it beforehand.
    if (value && greyed) *greyed = toolenv_key_disabled(env, key);
    return value;
}

// Answers 0 when the value is refused, 1 when it is accepted, and 2 where the change may affect
// more than this key, such as the values or the disabled state of others. Dependent keys are set
// through assign, which does not ask whether they are disabled.
int toolenv_set_checked(toolenv *env, const char *key, char op, const char *text) {
    if (toolenv_key_disabled(env, key)) return 0;
    // Other operators are taken only without text. An empty value passed by
    // toolenv_set_checked_value arrives here with a null character as its operator.
    if (op != '=' && op != '#' && op != '?') {
        if (*text) return 0;
        toolenv_put(env, key, op, text);
        return 1;
    }
    std::string value = std::string(1, op) + text;
    if (std::strcmp(key, "-cpu") == 0) {
        bool was_generic = cpu_is_generic(env);
        // Going back to the generic processor leaves the architecture and code size as they are;
        // it only makes -arch free to change.
        if (op == '#' && std::strcmp(text, "generic") == 0) return assign(env, "-cpu", "#generic") ? 2 : 1;
        // The name is looked up before anything is stored, so an unknown processor leaves the
        // table untouched.
        const processor_row *row = cpu_lookup(text);
        if (!row) return 0;
        if (holds(env, key, value.c_str())) return 1;
        toolenv_set(env, key, value.c_str());
        // The text of the row already starts with its operator, as the values offered for -arch
        // do.
        bool changed = assign(env, "-arch", row->architecture_text);
        // The call stands before "|| changed", so it is made even when the architecture has
        // already changed.
        if (row->features & FEATURE_QUILL) changed = set_quill_defaults(env) || changed;
        else changed = assign(env, ".codesize", "=-32") || changed;
        // Leaving the generic processor disables -arch, so the answer is 2 even if no other value
        // had to change.
        return was_generic || changed ? 2 : 1;
    }
    if (std::strcmp(key, "-arch") == 0) {
        if (!cpu_is_generic(env)) return 0;
        if (holds(env, key, value.c_str())) return 1;
        toolenv_set(env, key, value.c_str());
        // "#5T" selects 16-bit code with the two procedure call settings that go with it, while
        // "#3" falls back to -32.
        if (op == '#' && arch_has_quill(env)) set_quill_defaults(env);
        else assign(env, ".codesize", "=-32");
        return 2;
    }
    if (std::strcmp(key, "-fpu") == 0) {
        if (holds(env, key, value.c_str())) return 1;
        toolenv_set(env, key, value.c_str());
        return 2;
    }
    if (std::strcmp(key, ".debug") == 0 && op == '=' && std::strcmp(text, "-g") == 0) {
        bool a = assign(env, ".debug", "=-g");
        // Once .debug holds "=-g" a checked change of .keep would be refused, so it is set
        // directly.
        bool b = assign(env, ".keep", "=-keep");
        return a && b ? 2 : 1;
    }
    toolenv_set(env, key, value.c_str());
    // Four other keys are disabled by "#none" here, and the values offered for -regnames change
    // with it.
    if (std::strcmp(key, "-zpcs") == 0) return 2;
    if (std::strcmp(key, ".etc") == 0) {
        // The text may name options that have their own control, and normalising moves them to
        // their keys.
        toolenv_normalise_etc(env);
        return 2;
    }
    return 1;
}

int toolenv_set_checked_value(toolenv *env, const char *key, const char *value) {
    return toolenv_set_checked(env, key, value[0], value[0] ? value + 1 : value);
}

namespace {

std::vector<std::string> offered_values(const toolenv *env, const char *key) {
    std::vector<std::string> values;
    if (std::strcmp(key, "-regnames") == 0) {
        // Without a procedure call standard there are no names to offer for it.
        if (!holds(env, "-zpcs", "#none")) values.push_back("#callstd");
        values.push_back("#none");
        values.push_back("#all");
    } else if (std::strcmp(key, "-cpu") == 0) {
        values.push_back("#generic");
        for (const processor_row &row : processor_table)
            if (!row.hidden) values.push_back(std::string("#") + row.name);
    } else if (std::strcmp(key, "-arch") == 0) {
        // Several processors may share an architecture, so each one is listed once, in the order
        // of its first appearance.
        for (const processor_row &row : processor_table)
            if (!row.hidden && std::find(values.begin(), values.end(), row.architecture_text) == values.end())
                values.push_back(row.architecture_text);
    } else if (std::strcmp(key, "-fpu") == 0) {
        for (const fpu_row &row : fpu_table)
            if (!row.hidden) values.push_back(row.name);
    }
    return values;
}

bool has_value_list(const char *key) {
    return std::strcmp(key, "-regnames") == 0 || std::strcmp(key, "-cpu") == 0 || std::strcmp(key, "-arch") == 0 ||
           std::strcmp(key, "-fpu") == 0;
}

}  // namespace

int toolenv_count_values(const toolenv *env, const char *key) {
    // -1 marks a key without a list, which differs from a list that happens to be empty.
    return has_value_list(key) ? int(offered_values(env, key).size()) : -1;
}

int toolenv_enum_values(const toolenv *env, const char *key, int (*fn)(void *user, const char *key, const char *value),
                        void *user) {
    if (!has_value_list(key)) return -1;
    // The texts live in a temporary list, so the callback must copy what it wants to keep. Its
    // first non-zero answer ends the loop and becomes the result.
    for (const std::string &v : offered_values(env, key))
        if (int r = fn(user, key, v.c_str())) return r;
    return 0;
}

void toolenv_enumerate_prefix(const toolenv *env, const char *prefix,
                              int (*fn)(void *user, const char *key, const char *value, int greyed), void *user) {
    std::vector<KeyValue> keys;
    if (std::strcmp(prefix, "-I.") == 0) {
        keys = include_keys(env);
    } else {
        for (auto &e : entries_of(env))
            if (starts_with(e.key.c_str(), prefix)) keys.push_back(e);
    }
    // The entries are copies, so the callback may change the table; the disabled state is worked
    // out anew for each entry and follows such changes.
    for (const KeyValue &e : keys)
        if (fn(user, e.key.c_str(), e.value.c_str(), toolenv_key_disabled(env, e.key.c_str()))) return;
}

// Builds the line from the settings that differ from the defaults, in a fixed order: the plain
// options, the include folders, then processor, architecture and FPU, and the text of .etc at the
// end.
std::string toolenv_command_line(const toolenv *env) {
    std::string line;
    std::vector<KeyValue> all = entries_of(env);
    auto differs = [](const KeyValue &e) { return toolenv_differs_from_default(e.key.c_str(), e.value.c_str()); };
    for (const KeyValue &e : all) {
        const char *key = e.key.c_str();
        if (!std::strcmp(key, ".hasquill") || !std::strcmp(key, ".etc") || !std::strcmp(key, "-cpu") ||
            !std::strcmp(key, "-arch") || !std::strcmp(key, "-fpu") || is_include_key(key))
            continue;
        // A marker would give an empty piece and leave a stray blank in the line.
        if (differs(e) && !is_marker(key, e.value.c_str())) append_piece(line, piece(key, e.value.c_str()));
    }
    for (const KeyValue &e : include_keys(env))
        if (differs(e)) append_piece(line, piece(e.key.c_str(), e.value.c_str()));
    // The FPU has to follow the processor, because of the two the later one decides which FPU is
    // used.
    for (const char *key : {"-cpu", "-arch", "-fpu"})
        if (const char *v = toolenv_get(env, key))
            if (toolenv_differs_from_default(key, v)) append_piece(line, piece(key, v));
    // This text was put together from finished pieces, so it is added without its operator and not
    // quoted again.
    if (const char *etc = toolenv_get(env, ".etc")) append_piece(line, etc + 1);
    return line;
}

// Returns the bytes needed with the terminating null, whether or not anything was copied, so a
// caller can measure with a null buffer first. "-cpu CRAKE" needs 11; a buffer of 10 is left
// untouched.
int build_command_line(const toolenv *env, char *buffer, int size) {
    std::string line = toolenv_command_line(env);
    int needed = int(line.size()) + 1;
    if (buffer && size >= needed) std::memcpy(buffer, line.c_str(), line.size() + 1);
    return needed;
}
