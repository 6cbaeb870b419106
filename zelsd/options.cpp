// zelsd's command-line options: keywords matched by prefix in table order,
// values stored only where the store has none yet (the first option of
// two contradicting ones wins), and the narrowing of the target candidates.
#include <cctype>
#include <cstring>

#include "dbg/cmd/interpreter.h"
#include "runtime/strutil.h"
#include "runtime/toolconf.h"
#include "zelsd/zelsd.h"

namespace {

// Turns the command line into a ZelsdOptions record, settings in the store and a shrinking set of
// possible targets, where bit i of candidates stands for table entry i. zelsd_parse_options walks
// the words and Parser::option handles each one, trying keywords first, then target names, then
// driver names. Errors are recorded in the options, not printed, so the caller must look at
// has_fatal before going on. zelsd_choose_target then settles on one loaded target from the bits
// that are left.
enum : int { Type_Text = 0, Type_Unsigned = 6, Type_Bool = 3 };

// Compares whole names without regard to case. A missing list holds nothing, so targets without
// one need no test by the caller.
bool list_holds(const QEVNameList *list, const char *name) {
    if (!list || !list->names) return false;
    for (int32_t i = 0; i < list->count; ++i)
        if (list->names[i] && zel::name_compare_nocase(list->names[i], name) == 0) return true;
    return false;
}

// The pointers are borrowed from the caller. The index at names the word in hand; value() moves it
// on, so the loop in zelsd_parse_options steps over values as well.
struct Parser {
    int count;
    char **words;
    zel::toolconf_table *store;
    ZelsdTargetTable *table;
    ZelsdOptions *o;
    int at = 0;
    const char *option_word = nullptr;

    bool candidate(int i) const { return o->candidates & (1u << i); }
    bool port_capable(int i) const {
        const int kind = table->entries[i].kind;
        return kind == 1 || kind == 0 || zelsd_target_drivers(table, i);
    }
    // Also serves as a yes or no: with an empty set the port options are not recognised, and the
    // word is tried against the later names.
    unsigned port_capable_candidates() const {
        unsigned set = 0;
        for (int i = 0; i < kZelsdTargetCount; ++i)
            if (candidate(i) && port_capable(i)) set |= 1u << i;
        return set;
    }
    bool any_candidate_of_kind(int kind) const {
        for (int i = 0; i < kZelsdTargetCount; ++i)
            if (candidate(i) && table->entries[i].kind == kind) return true;
        return false;
    }
    unsigned candidates_with_processors() const {
        unsigned set = 0;
        for (int i = 0; i < kZelsdTargetCount; ++i)
            if (candidate(i) && zelsd_target_processors(table, i)) set |= 1u << i;
        return set;
    }

    void fatal(const char *tag, std::vector<std::string> args) {
        // The first error is kept, since later ones may only follow from it.
        if (o->has_fatal) return;
        o->has_fatal = true;
        o->fatal = {tag, std::move(args)};
    }
    // The word after the option, or a fatal "Fail_MissingParam".
    const char *value() {
        // The next word is taken whatever it looks like: "-size -exec" makes "-exec" the size.
        if (at + 1 >= count) {
            fatal("Fail_MissingParam", {option_word});
            return nullptr;
        }
        return words[++at];
    }
    void set(const char *name, int type, zel::toolconf_value v) { zel::toolconf_set(store, name, type, v); }

    // One option word and the values it takes.
    void option(const char *word) {
        option_word = word;
        const char *k = word + 1;
        const size_t n = std::strlen(k);
        // The first match wins, so the order of the tests below matters: an abbreviation that fits
        // both "size" and "symbols" means "size".
        auto is = [&](const char *keyword) { return Cmd_PrefixMatch(k, n, keyword) != 0; };
        if (is("help")) {
            o->help = true;
        } else if (is("vsn")) {
            o->version_only = true;
        } else if (n == 1 && std::tolower((unsigned char)k[0]) == 'o') {
            // The single letter is tested before "oldexpressions", so -o names the console file.
            if (const char *v = value()) o->console_file = v;
        } else if ((k[0] == 'i' || k[0] == 'I') && k[1]) {
            // The directory is joined to the letter, and "-Ia -Ib" gives "a;b". This test takes
            // each longer word starting with i, so a keyword, target or driver name starting with
            // i would not be reached below it.
            if (o->have_source_dirs) o->source_dirs += ';';
            o->source_dirs += k + 1;
            o->have_source_dirs = true;
        } else if (is("oldexpressions")) {
            set("LLSYMSNEEDPREFIX", Type_Bool, 0);
        } else if (is("newexpressions")) {
            set("LLSYMSNEEDPREFIX", Type_Bool, 1);
        } else if (is("size")) {
            if (const char *v = value()) set("MEMORYSIZE", Type_Text, v);
        } else if (is("symbols")) {
            // Keeps the position of the word, not its text; zelsd_main looks it up in argv. A
            // later -symbols replaces an earlier one.
            if (value()) o->symbols_word = at;
        } else if (is("script")) {
            if (const char *v = value()) o->script = v;
        } else if (is("exec")) {
            // Makes read_command supply "go" and then "quit" in place of typed lines.
            o->run_state = 1;
        } else if (is("clock")) {
            if (const char *v = value()) set("CPUSPEED", Type_Text, v);
        } else if (is("little")) {
            set("BYTESEX", Type_Text, "L");
        } else if (is("big")) {
            set("BYTESEX", Type_Text, "B");
        } else if (is("fpe")) {
            set("FPE", Type_Bool, 1);
        } else if (is("nofpe")) {
            set("FPE", Type_Bool, 0);
        } else if (is("zpcsfp")) {
            set("ZPCSFPENABLED", Type_Bool, 1);
        } else if (is("nozpcsfp")) {
            set("ZPCSFPENABLED", Type_Bool, 0);
        } else if (port_capable_candidates() && is("port")) {
            const char *v = value();
            if (!v) return;
            // The word does not say which kind of port it names, so it goes under both settings.
            // Targets of kind 0 get it through the options instead, for start_console.
            if (any_candidate_of_kind(1)) {
                set("SERIALPORT", Type_Text, v);
                set("PARALLELPORT", Type_Text, v);
            }
            if (any_candidate_of_kind(0) && !o->port) o->port = v;
            // Naming a port rules out the targets that cannot use one.
            o->candidates = port_capable_candidates();
        } else if (port_capable_candidates() && is("linespeed")) {
            const char *v = value();
            if (!v) return;
            if (any_candidate_of_kind(1)) {
                const unsigned long speed = zel::toolconf_parse_size(v, 0);
                set("SERIALLINESPEED", Type_Unsigned, speed);
                set("PARALLELLINESPEED", Type_Unsigned, speed);
            }
            if (any_candidate_of_kind(0) && !o->line_speed) o->line_speed = v;
            o->candidates = port_capable_candidates();
        } else if (candidates_with_processors() && is("processor")) {
            const char *v = value();
            if (!v) return;
            // Collected apart from candidates, so the set is replaced only when something matched.
            // If just entry 1 lists the processor, left becomes 1 << 1, which is 2.
            unsigned left = 0;
            for (int i = 0; i < kZelsdTargetCount; ++i)
                if (candidate(i) && list_holds(zelsd_target_processors(table, i), v)) left |= 1u << i;
            if (!left) return fatal("Fail_UnrecognisedArg", {word, v});
            o->candidates = left;
            set("PROCESSOR", Type_Text, v);
        } else if (is("loadconfig")) {
            if (const char *v = value()) set("CONFIGTOLOAD", Type_Text, v);
        } else if (is("selectconfig")) {
            // Both words are consumed even when an earlier pair already stands, so parsing stays
            // in step.
            const char *name = value();
            const char *version = name ? value() : nullptr;
            if (version && !o->select_name) {
                o->select_name = name;
                o->select_version = version;
            }
        } else if (is("reset")) {
            set("RESET", Type_Bool, 1);
        } else if (port_capable_candidates() && is("remote")) {
            o->candidates = port_capable_candidates();
        } else if (int t = n ? zelsd_find_target(table, k, n) : -1; t >= 0) {
            // Replaces the set instead of narrowing it, so a target name overrides earlier
            // narrowing; entry 1 gives the mask 2.
            o->candidates = 1u << t;
        } else {
            driver(word, k, n);
        }
    }

    // A prefix of a name in a candidate's driver list.
    void driver(const char *word, const char *k, size_t n) {
        // An empty name, from a lone "-", matches no driver and ends in the fatal below. Otherwise
        // the first match in table order is stored by its position: in a list of SIM and PROBE,
        // PROBE is 1.
        for (int i = 0; n && i < kZelsdTargetCount; ++i) {
            if (!candidate(i)) continue;
            const QEVNameList *list = zelsd_target_drivers(table, i);
            if (!list || !list->names) continue;
            for (int32_t d = 0; d < list->count; ++d) {
                const char *name = list->names[d];
                if (!name || !Cmd_PrefixMatch(k, n, name)) continue;
                set("DRIVER", Type_Unsigned, long(d));
                // Other candidates stay if they list the same full name; the target just matched
                // is among them, so the set cannot become empty.
                unsigned left = 0;
                for (int j = 0; j < kZelsdTargetCount; ++j)
                    if (candidate(j) && list_holds(zelsd_target_drivers(table, j), name)) left |= 1u << j;
                o->candidates = left;
                return;
            }
        }
        fatal("Fail_UnrecognisedArg2", {word});
    }
};

}  // namespace

// Returns the index of the first word that is not an option, which zelsd_main takes as the image,
// or count if there is none. After a fatal, help or version option it stops just past the last
// word used.
int zelsd_parse_options(int first, int count, char **words, zel::toolconf_table *store, ZelsdTargetTable *table,
                        ZelsdOptions *options) {
    Parser p{count, words, store, table, options};
    for (p.at = first; p.at < count; ++p.at) {
        const char *word = words[p.at];
        if (!word || word[0] != '-') break;
        p.option(word);
        if (options->has_fatal || options->help || options->version_only) return p.at + 1;
    }
    return p.at;
}

// Targets with a processor list are preferred when there are some. Among those left, the first
// with a loaded library is chosen; none gives "Fail_NoQEV".
void zelsd_choose_target(ZelsdTargetTable *table, zel::toolconf_table *store, ZelsdOptions *options) {
    unsigned with_processors = 0;
    for (int i = 0; i < kZelsdTargetCount; ++i)
        if ((options->candidates & (1u << i)) && zelsd_target_processors(table, i)) with_processors |= 1u << i;
    if (with_processors) options->candidates = with_processors;
    int left = 0;
    options->chosen = -1;
    for (int i = 0; i < kZelsdTargetCount; ++i) {
        if (!(options->candidates & (1u << i))) continue;
        // Counted before the library is checked: with the mask 3 and entry 0 not loaded, entry 1
        // is chosen and the choice is still called ambiguous.
        ++left;
        if (options->chosen < 0 && table->entries[i].driver.vector) options->chosen = i;
    }
    if (options->chosen < 0) {
        options->has_fatal = true;
        options->fatal = {"Fail_NoQEV", {}};
        return;
    }
    options->ambiguous = left > 1;
    // Replaces instead of setting, so the choice stands even if the store already has a value.
    zel::toolconf_replace(store, "QEVTYPE", Type_Unsigned, long(options->chosen));
}
