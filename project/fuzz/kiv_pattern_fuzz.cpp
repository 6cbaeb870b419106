// Part texts and file names from arbitrary bytes: line 1 an input part,
// line 2 an output part, line 3 a command part, further lines file names.
// Texts that parse render to texts that parse to the same rendering, and
// a pattern made of them takes, and lets go of, the files cleanly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kiv_project.h"

namespace {

std::string rendered(kiv_project *p, unsigned mode, const std::string &text, bool *ok) {
    kiv_parsed_part pp;
    *ok = kiv_parse_part(p, mode, text.c_str(), &pp);
    if (!*ok) return {};
    if (mode == KIV_PARSE_INPUT) return kiv_render_program(pp.program);
    if (mode == KIV_PARSE_OUTPUT) return kiv_render_tokens(pp.tokens);
    kiv_command c{};
    c.groups = pp.groups;
    return kiv_render_command(&c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size && lines.size() < 40; ++i) {
        if (data[i] == '\n') lines.emplace_back();
        else if (data[i]) lines.back() += static_cast<char>(data[i]);
    }
    while (lines.size() < 3) lines.emplace_back();
    kiv_project *p = kiv_new_project("/fuzz/p.kiv");
    kiv_variant(p, 0, "Debug");
    const unsigned modes[3] = {KIV_PARSE_INPUT, KIV_PARSE_OUTPUT, KIV_PARSE_COMMAND};
    for (int k = 0; k < 3; ++k) {
        bool ok, again;
        std::string r = rendered(p, modes[k], lines[k], &ok);
        if (!ok) continue;
        std::string r2 = rendered(p, modes[k], r, &again);
        if (!again || r2 != r) __builtin_trap();
    }
    kiv_pattern_edit *ed = kiv_pattern_begin_edit(p, kiv_pattern(p, "fuzz"));
    kiv_part_set(ed, kiv_part_add(ed, KIV_INPUT_PART, nullptr), "P", lines[0].c_str());
    kiv_part_set(ed, kiv_part_add(ed, KIV_OUTPUT_PART, nullptr), "Q", lines[1].c_str());
    kiv_part_set(ed, kiv_part_add(ed, KIV_COMMAND_PART, nullptr), "", lines[2].c_str());
    kiv_pattern_end_edit(ed, nullptr, 1);
    std::vector<kiv_entry *> files;
    for (size_t i = 3; i < lines.size(); ++i) {
        kiv_entry *f = kiv_add_file(p, 1, lines[i].c_str());
        if (!f) continue;
        kiv_assign_partition(p, f, nullptr);
        files.push_back(f);
    }
    kiv_var_scope *ps = kiv_project_scope(p);
    for (kiv_cell *c = p->steps.head; c; c = c->next)
        if (auto *s = static_cast<kiv_step *>(c->item)) {
            kiv_var_scope *chain[] = {kiv_step_scope(s), ps, nullptr};
            for (kiv_command *cmd = s->pattern->commands; cmd; cmd = cmd->next)
                for (kiv_group *g = cmd->groups; g; g = g->next) kiv_expand_string(p, g->tokens, chain);
        }
    for (kiv_entry *f : files)
        if (f->listed) kiv_delete(p, f);
    kiv_delete(p, kiv_find(p, "fuzz", KIV_PATTERN));
    kiv_free(p);
    return 0;
}
