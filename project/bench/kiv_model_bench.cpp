// Building a project: files in a few partitions, a handful of patterns
// applied, every step's command line expanded.  Cost must grow linearly
// with the number of files.
#include "kiv_project.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// The three parts are gathered in one edit and handed over together at its end, so the pattern is
// made with its input, output and command all in place.
void pattern(kiv_project *p, const char *name, const char *in_part, const char *in, const char *out_part,
             const char *out, const char *command) {
    kiv_pattern_edit *ed = kiv_pattern_begin_edit(p, kiv_pattern(p, name));
    kiv_part_set(ed, kiv_part_add(ed, KIV_INPUT_PART, nullptr), in_part, in);
    kiv_part_set(ed, kiv_part_add(ed, KIV_OUTPUT_PART, nullptr), out_part, out);
    kiv_part_set(ed, kiv_part_add(ed, KIV_COMMAND_PART, nullptr), "", command);
    kiv_pattern_end_edit(ed, nullptr, 1);
}

// Expands the command groups of the project's steps and adds up the lengths of the results. The
// sum gives the benchmark one value that depends on all the expansions. A group whose name matches
// one of the pattern's binding lists is expanded once per element of that list, another group once
// from its own tokens.
size_t expand_all(kiv_project *p) {
    size_t bytes = 0;
    kiv_var_scope *ps = kiv_project_scope(p);
    for (kiv_cell *c = p->steps.head; c; c = c->next) {
        auto *s = static_cast<kiv_step *>(c->item);
        if (!s) continue;
        kiv_entry *part = s->file ? kiv_file_partition(p, s->file) : nullptr;
        // Scopes run from the innermost outwards and a null ends the chain, so a missing file or
        // partition is filled with the project's scope. A null in its place would cut off the
        // scopes behind it.
        kiv_var_scope *chain[] = {kiv_step_scope(s), s->file ? kiv_scope(s->file) : ps, part ? kiv_scope(part) : ps, ps,
                                  nullptr};
        for (kiv_command *cmd = s->pattern->commands; cmd; cmd = cmd->next) {
            for (kiv_group *g = cmd->groups; g; g = g->next) {
                kiv_binding_list *list = nullptr;
                for (kiv_binding_list *l = s->pattern->lists; l && g->name; l = l->next)
                    if (kiv_name_equal(l->name, g->name)) list = l;
                if (!list) {
                    bytes += kiv_expand_string(p, g->tokens, chain).size();
                    continue;
                }
                for (kiv_binding_element *e = list->elements; e; e = e->next)
                    bytes += kiv_expand_string(p, e->tokens, chain).size();
            }
        }
    }
    return bytes;
}

kiv_project *build(int files) {
    kiv_project *p = kiv_new_project("/work/big/project/big.kiv");
    kiv_entry *debug = kiv_variant(p, 0, "Debug");
    kiv_variant(p, 1, "Release");
    kiv_set_var(p, kiv_project_scope(p), KIV_NEVER, "path$zelasm", "/opt/zel/bin/", 1);
    pattern(p, "link", "Objects", "<objs|*.o>", "Images", "<$ProjectName>.elf",
            "<zellink> -o <$ProjectName>.elf {objs|<objs> } <cliarg$link>");
    pattern(p, "asm", "Sources", "<base|*>.s", "Objects", "<base>.o", "<zelasm> <base>.s -o <base>.o <cliarg$asm>");
    pattern(p, "cc", "CSources", "<base|*>.c", "Objects", "<base>.o", "<zelcc> -c <base>.c -o <base>.o");
    pattern(p, "list", "Docs", "<doc|*>.txt", "Listings", "<doc>.lst", "cat <doc>.txt > <doc>.lst");
    static const char *const kinds[] = {".s", ".c", ".s", ".txt"};
    for (int i = 0; i < files; ++i) {
        // The number picks the folder and the kind: file 5 becomes src/m5/f5.c, file 98 becomes
        // src/m1/f98.s. Half of the files are .s, a quarter .c and a quarter .txt.
        std::string name = "src/m" + std::to_string(i % 97) + "/f" + std::to_string(i) + kinds[i % 4];
        kiv_entry *f = kiv_add_file(p, KIV_NEVER, name.c_str());
        kiv_assign_partition(p, f, nullptr);
        // Multiples of 50 are even, so kinds gives them .s, and the variable lands on files that
        // the asm pattern takes. With 1000 files, 20 get one.
        if (i % 50 == 0) kiv_set_var(p, kiv_scope(f), 1, "cliarg$asm", "-g", 1);
    }
    p->current_variant_dir = debug->value.variant->dir_var;
    return p;
}

void BuildApplyExpand(benchmark::State &state) {
    const int files = static_cast<int>(state.range(0));
    for (auto _ : state) {
        kiv_project *p = build(files);
        // Making and freeing the project are inside the timed loop, so the figure covers them
        // along with the expansion.
        benchmark::DoNotOptimize(expand_all(p));
        state.counters["steps"] = static_cast<double>(p->steps.count);
        kiv_free(p);
    }
    state.SetComplexityN(files);
}

// Deleting the sources one by one takes their steps and objects along and
// shrinks the collecting link step.
void BuildDeleteSources(benchmark::State &state) {
    const int files = static_cast<int>(state.range(0));
    for (auto _ : state) {
        kiv_project *p = build(files);
        std::vector<kiv_entry *> sources;
        kiv_iter it;
        // A source is a file that some step uses and no step makes, which leaves out objects and
        // images. The sources are collected first because deleting while iterating would change
        // the list under the iterator.
        for (kiv_entry *f = kiv_first(p, KIV_FILE, &it); f; f = kiv_next(&it))
            if (f->value.file->consumers && !f->value.file->producer) sources.push_back(f);
        for (kiv_entry *f : sources) kiv_delete(p, f);
        state.counters["left"] = static_cast<double>(p->steps.count);
        kiv_free(p);
    }
    state.SetComplexityN(files);
}

}  // namespace

BENCHMARK(BuildApplyExpand)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BuildDeleteSources)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

BENCHMARK_MAIN();
