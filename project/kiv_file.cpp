/*
 * Turns a project in memory into the bytes of a project file and back. For saving, Writer flattens
 * the linked model into a kiv_file_image whose records name each other by number, and
 * kiv_encode_image makes the bytes. For opening, kiv_open probes the header and reads the bytes,
 * kiv_decode_view gives a view of them, and Reader links the model together again. In both
 * directions the entry table comes first, because the other tables refer to it by index, with 0
 * for none. Reader throws on records that contradict each other, and kiv_read_bytes turns that
 * into an error code. A save under a new path first renames the project and the outputs named
 * after it.
 */
#include "kiv_file.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kiv_file_image.h"
#include "runtime/byteorder.h"
#include "runtime/file_save.h"
#include "runtime/toolfile.h"
#include "runtime/sink.h"

namespace {

// Null becomes an absent text, which is not the same as an empty one; Reader::text turns it back
// into null.
kiv_ftext text_of(const char *s) { return s ? kiv_ftext(s) : std::nullopt; }

// The next cell is read after f returns, so f must not free the cell it is called for.
template <class F>
void for_cells(const kiv_cell *c, F f) {
    for (; c; c = c->next)
        if (c->item) f(c->item);
}

// Entries whose listed count is 0 may still sit in a list; they are passed over.
template <class F>
void for_listed(kiv_project *p, unsigned kind, F f) {
    for_cells(p->lists[kind].head, [&](void *item) {
        auto *e = static_cast<kiv_entry *>(item);
        if (e->listed) f(e);
    });
}

// ---- the model as a file image ----

struct Writer {
    kiv_project *p;
    // How much is written: from 1 on also files, steps and binding lists, from 2 on also tool
    // data.
    int level;
    kiv_file_image im;
    // The place in im.entries, counted from 1, so that 0 can stand for no entry.
    std::map<const kiv_entry *, uint16_t> index;
    std::map<const kiv_output_spec *, uint16_t> spec_number;
    std::map<const kiv_step *, uint16_t> step_number;

    // Gives 0 both for null and for an entry that entries() left out, such as a file at level 0.
    // Callers either store the 0 as "none" or drop the record.
    uint16_t of(const kiv_entry *e) const {
        auto it = index.find(e);
        return it == index.end() ? 0 : it->second;
    }

    std::vector<kiv_fvar> vars(const kiv_var_scope &s) const {
        std::vector<kiv_fvar> out;
        for (const kiv_entry *v = s.vars; v; v = v->next) {
            // For a binding, id is the length of the slice: the text "main.c" with id 4 is written
            // as "main". Reader::vars then clears the binding flag, since the text it reads is a
            // whole value.
            kiv_fvar f;
            f.name = text_of(v->name);
            // A binding that is a slice of another text is written as the slice.
            if (v->value.text)
                f.value = (v->flags & KIV_F_BINDING) ? std::string(v->value.text, v->id) : std::string(v->value.text);
            f.kind = v->kind;
            f.flags = v->flags;
            f.id = v->id;
            f.variants = v->variants;
            f.listed = v->listed;
            f.change_time = v->change_time;
            out.push_back(std::move(f));
        }
        return out;
    }

    static std::vector<kiv_ftoken> tokens(const kiv_token *t) {
        std::vector<kiv_ftoken> out;
        for (; t; t = t->next) out.push_back({text_of(t->name), text_of(t->text), t->flags});
        return out;
    }

    // Must run before sections(), whose references all go through of(). The entries are written in
    // the order of the name table's chains, which Reader::order_chains restores after a read.
    void entries() {
        for (uint32_t b = 0; b < p->bucket_count; ++b) {
            for (const kiv_entry *e = p->buckets[b]; e; e = e->next) {
                if (!e->listed || e->kind > KIV_TOOL_DATA) continue;
                if (e->kind == KIV_FILE && level < 1) continue;
                if (e->kind == KIV_TOOL_DATA && level < 2) continue;
                im.entries.push_back(
                    {text_of(e->name), e->kind, e->flags, e->id, e->variants, e->listed, e->change_time});
                // Taken after the push, so the first entry gets 1.
                index[e] = uint16_t(im.entries.size());
            }
        }
    }

    // The order matters. Output specs get their numbers before any pattern is written, because an
    // input may link to an output of a later pattern. Steps get theirs before the files, because a
    // file names its producer and consumers by step number.
    void sections() {
        for_listed(p, KIV_VARIANT, [&](kiv_entry *e) {
            // A variant without a record, or without a place in the entry table, could not be
            // referred to and is left out.
            if (!e->value.variant || !of(e)) return;
            im.variants.push_back({of(e), of(e->value.variant->dir_var), vars(e->value.variant->scope)});
        });
        for_listed(p, KIV_PARTITION, [&](kiv_entry *e) {
            if (!e->value.partition || !of(e)) return;
            kiv_fpartition part{of(e), {}, vars(e->value.partition->scope)};
            if (level >= 1)
                for_cells(e->value.partition->files.head, [&](void *f) {
                    if (uint16_t i = of(static_cast<kiv_entry *>(f))) part.files.push_back(i);
                });
            im.partitions.push_back(std::move(part));
        });
        for_listed(p, KIV_VARIABLE, [&](kiv_entry *e) { im.project_vars.push_back({of(e), text_of(e->value.text)}); });

        std::vector<kiv_pattern_info *> patterns;
        for_listed(p, KIV_PATTERN, [&](kiv_entry *e) {
            if (e->value.pattern && of(e)) patterns.push_back(e->value.pattern);
        });
        uint16_t specs = 0;
        for (kiv_pattern_info *pat : patterns)
            for (kiv_output_spec *o = pat->outputs; o; o = o->next) {
                // Numbers run on across patterns and are stored in the model as well. Patterns
                // with 2 and 1 outputs get 1, 2 and 3, and output_spec_slots becomes 4 because
                // slot 0 stays empty.
                o->number = ++specs;
                spec_number[o] = uint16_t(o->number);
            }
        im.output_spec_slots = uint16_t(specs + 1);
        for (kiv_pattern_info *pat : patterns) im.patterns.push_back(pattern(pat));

        std::vector<kiv_step *> steps;
        if (level >= 1)
            for_cells(p->steps.head, [&](void *s) {
                auto *step = static_cast<kiv_step *>(s);
                // Steps are renumbered from 1 in list order at each save, in the model too, so
                // gaps left by removed steps close.
                step->number = uint16_t(steps.size() + 1);
                step_number[step] = step->number;
                steps.push_back(step);
            });
        // One more than the number of steps, for the empty slot 0; below level 1 there is no table
        // at all.
        im.step_slots = level >= 1 ? uint16_t(steps.size() + 1) : 0;
        if (level >= 1)
            for_listed(p, KIV_FILE, [&](kiv_entry *e) {
                if (e->value.file && of(e)) im.files.push_back(file(e));
            });
        for (kiv_step *s : steps) im.steps.push_back(step(s));
        if (level >= 2)
            for_listed(p, KIV_TOOL_DATA, [&](kiv_entry *e) {
                if (of(e)) im.tool_data.push_back({of(e), text_of(e->value.tool ? e->value.tool->text : nullptr)});
            });
    }

    // Relies on spec_number being complete. It flattens each chain of the pattern in its own
    // order, and Reader::patterns appends in the same order.
    kiv_fpattern pattern(const kiv_pattern_info *pat) {
        kiv_fpattern f;
        f.entry = of(pat->entry);
        for (const kiv_output_spec *o = pat->outputs; o; o = o->next)
            f.outputs.push_back({of(o->partition), tokens(o->tokens), uint16_t(o->number)});
        for (const kiv_input_spec *in = pat->inputs; in; in = in->next) {
            kiv_finspec s;
            s.partition = of(in->partition);
            for_cells(in->links, [&](void *o) {
                auto it = spec_number.find(static_cast<kiv_output_spec *>(o));
                // A link to an output whose pattern was not written is dropped.
                if (it != spec_number.end()) s.links.push_back(it->second);
            });
            for (const kiv_match_element *e = in->program; e; e = e->next) {
                kiv_felement el{text_of(e->name), {}};
                // The pieces of all elements form one chain, and an element owns those up to where
                // the next one begins. In the chain A, B, C with elements starting at A and C, the
                // first gets A and B, the second C. An element without pieces points at the same
                // piece as its successor, so its loop ends at once.
                const kiv_match_piece *stop = e->next ? e->next->pieces : nullptr;
                for (const kiv_match_piece *pc = e->pieces; pc && pc != stop; pc = pc->next)
                    el.pieces.push_back(text_of(pc->text));
                s.program.push_back(std::move(el));
            }
            f.inputs.push_back(std::move(s));
        }
        // Only bits 0, 1 and 3 are kept in the file; the reader applies the same mask.
        f.flags = pat->flags & 0x0B;
        // The elements refer to file entries, which are in the table only from level 1 on.
        if (level >= 1)
            for (const kiv_binding_list *l = pat->lists; l; l = l->next) {
                kiv_fbinding_list fl{text_of(l->name), {}};
                for (const kiv_binding_element *e = l->elements; e; e = e->next)
                    fl.elements.push_back({of(e->file), tokens(e->tokens)});
                f.lists.push_back(std::move(fl));
            }
        for (const kiv_command *c = pat->commands; c; c = c->next) {
            kiv_fcommand fc{c->ignore, {}};
            for (const kiv_group *g = c->groups; g; g = g->next)
                fc.groups.push_back({text_of(g->name), tokens(g->tokens)});
            f.commands.push_back(std::move(fc));
        }
        return f;
    }

    // Needs the step numbers. Producer and consumers are written although the steps already hold
    // the same links; Reader::read_steps compares the two.
    kiv_ffile file(const kiv_entry *e) {
        const kiv_file_info *info = e->value.file;
        kiv_ffile f;
        f.entry = of(e);
        // A producer that is not among the written steps becomes 0, "none".
        f.producer = info->producer && step_number.count(info->producer) ? step_number[info->producer] : 0;
        for_cells(info->consumers, [&](void *s) {
            auto it = step_number.find(static_cast<kiv_step *>(s));
            if (it != step_number.end()) f.consumers.push_back(it->second);
        });
        // Dependencies on files without a record or outside the entry table are left out.
        for (const kiv_dependency *d = info->deps; d; d = d->next)
            if (d->file && d->file->value.file && of(d->file)) f.deps.push_back({of(d->file), d->variants});
        std::copy(std::begin(info->packed.bytes), std::end(info->packed.bytes), f.packed.begin());
        f.up_to_date = info->up_to_date;
        f.known = info->known;
        f.scope = vars(info->scope);
        return f;
    }

    // Inputs and outputs that are not in the entry table are left out; the number is the one
    // sections() has just given.
    kiv_fstep step(const kiv_step *s) {
        kiv_fstep f;
        for_cells(s->inputs.head, [&](void *e) {
            if (uint16_t i = of(static_cast<kiv_entry *>(e))) f.inputs.push_back(i);
        });
        for_cells(s->outputs.head, [&](void *e) {
            if (uint16_t i = of(static_cast<kiv_entry *>(e))) f.outputs.push_back(i);
        });
        f.depth = s->depth;
        f.number = s->number;
        f.file = of(s->file);
        f.time = s->time;
        f.bindings = vars(s->bindings);
        f.pattern = s->pattern ? of(s->pattern->entry) : 0;
        return f;
    }
};

// ---- a file image into the model ----

struct damaged {
    // Points at a string literal, so it stays valid after Reader is gone and kiv_read_bytes can
    // copy it.
    const char *why;
};

// Rebuilds the linked model from a decoded view. The methods depend on each other's results and
// run in the order that read() gives them; a throw leaves the project half built.
struct Reader {
    kiv_project *p;
    const kiv_file_view &im;
    std::vector<kiv_entry *> slot;  // slot 0 none
    std::vector<kiv_output_spec *> specs;
    std::vector<kiv_step *> steps;

    // An index past the table gives null, just as 0 does.
    kiv_entry *at(uint16_t i) const { return i < slot.size() ? slot[i] : nullptr; }

    char *text(kiv_vtext t) const { return t ? kiv_text_n(p, im.text(t), size_t(t.size)) : nullptr; }

    // A scope's variables in file order.
    void vars(kiv_var_scope &scope, kiv_vrun<kiv_vvar> list) const {
        // Starts at the end of what the scope already holds, so variables are added after those
        // and not in their place.
        kiv_entry **tail = &scope.vars;
        while (*tail) tail = &(*tail)->next;
        for (const kiv_vvar &v : im[list]) {
            auto *e = kiv_new<kiv_entry>(p, KIV_TAG_ENTRY);
            const char *name = im.text(v.name);
            e->name = kiv_text_n(p, name, kiv_name_length(name));
            e->value.text = text(v.value);
            e->kind = KIV_VARIABLE;
            // The value read is a text of its own, so the binding flag must go: with it, id would
            // be taken as the length of a slice.
            e->flags = uint8_t((v.flags & ~(KIV_F_BINDING | KIV_F_REBUILD)) | KIV_F_OWNED_NAME | KIV_F_PRIVATE);
            e->id = v.id;
            e->variants = v.variants;
            // A stored 0 becomes 1, so a scope variable does not come back as unlisted.
            e->listed = v.listed ? v.listed : 1;
            e->change_time = v.change_time;
            *tail = e;
            tail = &e->next;
        }
    }

    // The tail always points at the link to fill next, which keeps file order without a special
    // case for the first token; an empty run gives null.
    kiv_token *tokens(kiv_vrun<kiv_vtoken> list) const {
        kiv_token *head = nullptr;
        kiv_token **tail = &head;
        for (const kiv_vtoken &t : im[list]) {
            auto *k = kiv_new<kiv_token>(p, KIV_TAG_TOKEN);
            k->name = text(t.name);
            k->text = text(t.text);
            k->flags = t.flags;
            *tail = k;
            tail = &k->next;
        }
        return head;
    }

    void entries() {
        slot.assign(im.entries.size() + 1, nullptr);
        // An entry that the lookup finds rather than makes is one the project
        // had before the read (met once at most) or a name named twice.
        std::vector<kiv_entry *> before;
        for (uint32_t b = 0; b < p->bucket_count; ++b)
            for (kiv_entry *e = p->buckets[b]; e; e = e->next) before.push_back(e);
        // Sorted for the binary search below; met runs parallel to it.
        std::sort(before.begin(), before.end());
        std::vector<bool> met(before.size());
        // The table grows to the size it reaches anyway, without the steps between.
        if (im.entries.size() > size_t(p->bucket_count) * 2) kiv_rebuild_names(p, uint32_t(im.entries.size() + 1) / 2);
        for (size_t i = 0; i < im.entries.size(); ++i) {
            const kiv_ventry &f = im.entries[i];
            if (f.listed == 0) throw damaged{"entry in no list"};
            // kiv_entry_find makes an entry that is not there yet, and the count tells whether it
            // did. An unchanged count is accepted once for each entry the project had before. If a
            // file holds "debug" twice as one kind, the first makes the entry; the second leaves
            // the count as it is and finds an entry that is not in before, so the file is refused.
            uint32_t count = p->entry_count;
            kiv_entry *e = kiv_entry_find(p, im.text(f.name), f.kind);
            if (!e) throw damaged{"one name twice"};
            if (p->entry_count == count) {
                auto it = std::lower_bound(before.begin(), before.end(), e);
                if (it == before.end() || *it != e || met[size_t(it - before.begin())]) throw damaged{"one name twice"};
                met[size_t(it - before.begin())] = true;
            }
            // The binding bit is removed from variables only; entries of other kinds keep it.
            e->flags =
                uint8_t((f.flags & ~(KIV_F_PRIVATE | KIV_F_REBUILD | (f.kind == KIV_VARIABLE ? KIV_F_BINDING : 0))) |
                        KIV_F_OWNED_NAME);
            e->id = f.id;
            e->variants = f.variants;
            e->change_time = f.change_time;
            // The same numbering from 1 that Writer::entries uses.
            slot[i + 1] = e;
        }
    }

    void variants() {
        std::set<uint16_t> ids;
        for (const kiv_vvariant &v : im.variants) {
            kiv_entry *e = at(v.entry);
            kiv_entry *dir = at(v.dir_var);
            // A variant's id is its bit in variant_set: id 3 needs bit value 8 set there. The
            // limit of 31 is tested before the shift, because shifting a 32-bit value by 32 or
            // more is undefined. Two variants must not share an id.
            if (!dir || e->id > 31 || !ids.insert(e->id).second || !(im.variant_set & (1u << e->id)))
                throw damaged{"bad variant record"};
            e->value.variant = kiv_new_variant_info(p);
            e->value.variant->dir_var = dir;
            vars(e->value.variant->scope, v.scope);
        }
    }

    void partitions() {
        std::set<uint16_t> ids;
        for (const kiv_vpartition &part : im.partitions) {
            kiv_entry *e = at(part.entry);
            // Partitions are numbered from 1 on and each number is used once, since files name
            // their partition by it alone.
            if (e->id == 0 || !ids.insert(e->id).second) throw damaged{"bad partition number"};
            e->value.partition = kiv_new_partition_info(p);
            for (uint16_t i : im[part.files]) {
                kiv_entry *f = at(i);
                // The membership is in the file twice, as this list and as the file entry's id,
                // and both must agree.
                if (f->id != e->id) throw damaged{"file in the wrong partition"};
                // Needs the file's record, which read() makes for all files before the partitions
                // are read.
                f->value.file->part_cell = kiv_list_add(p, &e->value.partition->files, f, true);
            }
            vars(e->value.partition->scope, part.scope);
        }
    }

    void project_vars() {
        for (const kiv_vprojvar &v : im.project_vars) {
            kiv_entry *e = at(v.entry);
            if (!e) continue;
            // The variable may be one the project already had, with a value that is replaced here.
            kiv_free_text(p, e->value.text);
            e->value.text = text(v.value);
        }
    }

    // The counterpart of the piece loop in Writer::pattern: all pieces are chained first, then
    // each element is pointed at its first one.
    kiv_match_element *program(kiv_vrun<kiv_velement> run) const {
        auto elements = im[run];
        // The pieces of all elements form one chain, in file order.
        std::vector<kiv_match_piece *> pieces;
        std::vector<size_t> first;
        for (const kiv_velement &el : elements) {
            // The number of pieces before this element. Elements with 2, 0 and 1 pieces give 0, 2,
            // 2, so the empty second one shares its pointer with the third. An element after the
            // last piece gets null.
            first.push_back(pieces.size());
            for (kiv_vtext t : im[el.pieces]) {
                auto *pc = kiv_new<kiv_match_piece>(p, KIV_TAG_MATCH_PIECE);
                pc->text = text(t);
                if (!pieces.empty()) pieces.back()->next = pc;
                pieces.push_back(pc);
            }
        }
        kiv_match_element *head = nullptr;
        kiv_match_element **tail = &head;
        for (size_t i = 0; i < elements.size(); ++i) {
            auto *e = kiv_new<kiv_match_element>(p, KIV_TAG_MATCH_ELEMENT);
            e->name = text(elements[i].binding);
            e->pieces = first[i] < pieces.size() ? pieces[first[i]] : nullptr;
            *tail = e;
            tail = &e->next;
        }
        return head;
    }

    void patterns() {
        // Filled by output number while the patterns are read, and used for the links once all of
        // them are there.
        specs.assign(im.output_spec_slots, nullptr);
        // Each input is remembered with its record in the view, because the outputs it links to
        // may not exist yet.
        std::vector<std::pair<kiv_input_spec *, const kiv_vinspec *>> links;
        for (const kiv_vpattern &fp : im.patterns) {
            kiv_entry *e = at(fp.entry);
            auto *pat = kiv_new<kiv_pattern_info>(p, KIV_TAG_PATTERN);
            e->value.pattern = pat;
            pat->entry = e;
            kiv_output_spec **otail = &pat->outputs;
            for (const kiv_voutspec &fo : im[fp.outputs]) {
                auto *o = kiv_new<kiv_output_spec>(p, KIV_TAG_OUTPUT_SPEC);
                o->partition = at(fo.partition);
                o->tokens = tokens(fo.tokens);
                o->pattern = pat;
                o->number = fo.number;
                specs[fo.number] = o;
                *otail = o;
                otail = &o->next;
            }
            kiv_input_spec **itail = &pat->inputs;
            for (const kiv_vinspec &fi : im[fp.inputs]) {
                auto *in = kiv_new<kiv_input_spec>(p, KIV_TAG_INPUT_SPEC);
                in->partition = at(fi.partition);
                in->program = program(fi.program);
                // Not stored in the file but derived from the program, so both always fit
                // together.
                in->tokens = kiv_program_tokens(p, in->program);
                links.emplace_back(in, &fi);
                *itail = in;
                itail = &in->next;
            }
            pat->flags = fp.flags & 0x0B;
            for (const kiv_vbinding_list &fl : im[fp.lists]) {
                if (!fl.name) throw damaged{"binding list without a name"};
                for (const kiv_vbinding &b : im[fl.elements])
                    kiv_binding_add(p, pat, im.text(fl.name), tokens(b.tokens), at(b.file));
            }
            kiv_command **ctail = &pat->commands;
            for (const kiv_vcommand &fc : im[fp.commands]) {
                auto *c = kiv_new<kiv_command>(p, KIV_TAG_COMMAND);
                c->ignore = fc.ignore;
                kiv_group **gtail = &c->groups;
                for (const kiv_vgroup &fg : im[fc.groups]) {
                    auto *g = kiv_new<kiv_group>(p, KIV_TAG_GROUP);
                    g->name = text(fg.name);
                    g->tokens = tokens(fg.tokens);
                    *gtail = g;
                    gtail = &g->next;
                }
                *ctail = c;
                ctail = &c->next;
            }
        }
        // Links may name pattern outputs of patterns read later; cells keep file order.
        for (auto &[in, fi] : links) {
            // kiv_cell_push puts a cell at the front, so the numbers are pushed from the back: for
            // 2, 5 first 5, then 2, which leaves 2, 5.
            auto numbers = im[fi->links];
            for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) kiv_cell_push(p, &in->links, specs[*it]);
        }
    }

    // Fills the records that read() made beforehand. A dependency may name a file further down the
    // table, since all entries exist by now. Producers and consumers wait for read_steps.
    void files() {
        for (const kiv_vfile &ff : im.files) {
            kiv_file_info *info = at(ff.entry)->value.file;
            kiv_dependency **tail = &info->deps;
            for (const kiv_vdependency &fd : im[ff.deps]) {
                auto *d = kiv_new<kiv_dependency>(p, KIV_TAG_DEPENDENCY);
                d->file = at(fd.file);
                d->variants = fd.variants;
                *tail = d;
                tail = &d->next;
            }
            std::copy(ff.packed.begin(), ff.packed.end(), info->packed.bytes);
            info->up_to_date = ff.up_to_date;
            info->known = ff.known;
            vars(info->scope, ff.scope);
        }
    }

    void read_steps() {
        steps.assign(im.step_slots, nullptr);
        // By entry index: the producing step, and the last step (by its
        // place in the file, from 1) that took the entry as an input.
        std::vector<kiv_step *> producer(slot.size(), nullptr);
        // Holding the step's place instead of a yes or no saves clearing the table for each step:
        // an older place simply does not match.
        std::vector<uint32_t> last_taker(slot.size(), 0);
        // The step numbers taking each entry: takers[first[i]] up to takers[first[i + 1]].
        std::vector<uint32_t> first(slot.size() + 1, 0);
        uint32_t place = 0;
        for (const kiv_vstep &fs : im.steps) {
            auto *s = kiv_new<kiv_step>(p, KIV_TAG_STEP);
            ++place;
            for (uint16_t i : im[fs.inputs]) {
                if (last_taker[i] == place) throw damaged{"step input named twice"};
                last_taker[i] = place;
                // Counted one index higher, so that the running sum below turns counts into
                // starts. If entries 1 and 2 are taken by 2 and 1 steps, first goes from 0, 0, 2,
                // 1 to 0, 0, 2, 3: entry 1 has takers 0 and 1, entry 2 has taker 2.
                ++first[i + 1];
                kiv_list_add(p, &s->inputs, at(i), true);
            }
            for (uint16_t o : im[fs.outputs]) {
                // When several steps name the same output, the last one in the file counts as its
                // producer.
                producer[o] = s;
                kiv_list_add(p, &s->outputs, at(o), true);
            }
            s->depth = fs.depth;
            s->number = fs.number;
            s->file = at(fs.file);
            s->time = fs.time;
            vars(s->bindings, fs.bindings);
            s->pattern = at(fs.pattern)->value.pattern;
            // Overwritten by each later step of the pattern, so it ends at the last one in the
            // file.
            s->pattern->last_step = s;
            s->cell = kiv_list_add(p, &p->steps, s, true);
            // By the step's own number, not its place, because files refer to steps by number.
            steps[fs.number] = s;
        }
        for (size_t i = 1; i < first.size(); ++i) first[i] += first[i - 1];
        std::vector<uint16_t> takers(first.back());
        // A moving copy of the starts; first itself is needed unchanged for the comparison below.
        std::vector<uint32_t> fill(first.begin(), first.end() - 1);
        for (const kiv_vstep &fs : im.steps)
            for (uint16_t i : im[fs.inputs]) takers[fill[i]++] = fs.number;
        // The files' links to their steps must be the steps' own links; step
        // numbers are marked with the file's place (from 1).
        std::vector<uint32_t> mark(im.step_slots, 0);
        place = 0;
        for (const kiv_vfile &ff : im.files) {
            ++place;
            kiv_entry *e = at(ff.entry);
            kiv_file_info *info = e->value.file;
            kiv_step *made_by = ff.producer ? steps[ff.producer] : nullptr;
            if (made_by != producer[ff.entry]) throw damaged{"producing step does not match"};
            info->producer = made_by;
            auto consumers = im[ff.consumers];
            // Both sides hold the same steps when the counts agree, no consumer is named twice and
            // each taker is marked. For takers 3 and 5, the consumers 3, 3 have the right count
            // but fail on the second 3.
            bool same = consumers.size() == first[ff.entry + 1] - first[ff.entry];
            for (uint16_t c : consumers) {
                same = same && mark[c] != place;
                mark[c] = place;
            }
            for (uint32_t k = first[ff.entry]; same && k < first[ff.entry + 1]; ++k) same = mark[takers[k]] == place;
            if (!same) throw damaged{"consuming steps do not match"};
            // Pushed from the back, so that the chain has the file's order.
            for (auto it = consumers.rbegin(); it != consumers.rend(); ++it)
                kiv_cell_push(p, &info->consumers, steps[*it]);
        }
    }

    // The record points back to its entry and its project, so both links must be set along with
    // the text.
    void tool_data() {
        for (const kiv_vtool_data &t : im.tool_data) {
            kiv_entry *e = at(t.entry);
            auto *rec = kiv_new<kiv_tool_data>(p, KIV_TAG_TOOL_DATA);
            rec->entry = e;
            rec->project = p;
            rec->text = text(t.text);
            e->value.tool = rec;
        }
    }

    // Kind lists in the file's order; pushed lists are filled from the back.
    void lists() {
        std::vector<kiv_entry *> keep;  // listed before the read (the new project's own variables)
        // Must be collected before the heads are reset below, because afterwards these variables
        // can no longer be reached through their list.
        for_listed(p, KIV_VARIABLE, [&](kiv_entry *e) { keep.push_back(e); });
        // The lists are built anew. An entry's null cell then means "not listed yet", which is why
        // the cells of all entries concerned are cleared before the first is listed.
        for (kiv_list &l : p->lists) l = {};
        for (kiv_entry *e : slot)
            if (e) e->cell = nullptr;
        for (kiv_entry *e : keep) e->cell = nullptr;
        auto list = [&](kiv_entry *e) {
            // Keeps an entry from being listed twice when two records name it.
            if (!e->cell) kiv_entry_list(p, e);
        };
        // Variants and partitions are listed forwards, the other kinds backwards. This gives the
        // file's order only while kiv_entry_list adds the former at the end and the latter at the
        // front.
        for (const kiv_vvariant &v : im.variants) list(at(v.entry));
        for (const kiv_vpartition &part : im.partitions) list(at(part.entry));
        for (auto it = im.project_vars.rbegin(); it != im.project_vars.rend(); ++it)
            if (kiv_entry *e = at(it->entry)) list(e);
        for (auto it = im.files.rbegin(); it != im.files.rend(); ++it) list(at(it->entry));
        for (auto it = im.patterns.rbegin(); it != im.patterns.rend(); ++it) list(at(it->entry));
        for (auto it = im.tool_data.rbegin(); it != im.tool_data.rend(); ++it) list(at(it->entry));
        // Variables of the new project that the file does not name stay in it; they are listed
        // after all those that the file names.
        for (kiv_entry *e : keep)
            if (!e->cell) {
                e->listed = 0;
                list(e);
            }
        // Every entry of the table has its record (or, for variables, its place in the list).
        for (size_t i = 1; i < slot.size(); ++i) {
            kiv_entry *e = slot[i];
            if (!e->cell || (e->kind != KIV_VARIABLE && !e->value.record)) throw damaged{"entry without its record"};
            // The stored counts are set only now, when no further entry is listed.
            e->listed = im.entries[i - 1].listed;
        }
    }

    // Chains of the name table in the order of the file's entry table, so
    // that the next save writes the same table.
    void order_chains() {
        // The entries' indexes in an open-addressed table by address.
        size_t mask = 1;
        while (mask < slot.size() * 2) mask <<= 1;
        // Turns the size into a mask: 5 slots make the loop stop at 16, so the mask is 15. Less
        // than half the places are ever used, so a probe always meets an empty one and ends.
        --mask;
        std::vector<std::pair<const kiv_entry *, size_t>> pos(mask + 1, {nullptr, 0});
        // The shift after the multiplication makes the mask pick well mixed bits instead of the
        // lowest ones.
        auto home = [&](const kiv_entry *e) { return size_t((uintptr_t(e) >> 3) * 0x9E3779B97F4A7C15u >> 20) & mask; };
        for (size_t i = 1; i < slot.size(); ++i) {
            size_t h = home(slot[i]);
            while (pos[h].first) h = (h + 1) & mask;
            pos[h] = {slot[i], i};
        }
        auto index_of = [&](const kiv_entry *e) {
            for (size_t h = home(e);; h = (h + 1) & mask) {
                if (pos[h].first == e) return pos[h].second;
                // An empty place proves that the entry is not in the file. SIZE_MAX then sorts it
                // behind all that are.
                if (!pos[h].first) return SIZE_MAX;
            }
        };
        // Entries the file does not hold keep their order, after the others.
        std::vector<std::pair<std::pair<size_t, size_t>, kiv_entry *>> chain;
        for (uint32_t b = 0; b < p->bucket_count; ++b) {
            if (!p->buckets[b] || !p->buckets[b]->next) continue;
            chain.clear();
            // The second number is the present place in the chain and decides between entries that
            // are not in the file. Entries with the indexes 7, none and 2 end up as 2, 7, none.
            for (kiv_entry *e = p->buckets[b]; e; e = e->next) chain.push_back({{index_of(e), chain.size()}, e});
            std::sort(chain.begin(), chain.end());
            // Only the next pointers change. Each entry stays in its bucket, so lookups by name
            // still find it.
            for (size_t i = 0; i + 1 < chain.size(); ++i) chain[i].second->next = chain[i + 1].second;
            chain.back().second->next = nullptr;
            p->buckets[b] = chain.front().second;
        }
    }

    // The entries come first because all else refers to them, and the file records next because
    // partitions, files and steps write into them. Steps need the patterns, lists() needs every
    // record in place, and the chains are ordered last of the tables.
    void read() {
        p->format_version[0] = im.version;
        p->format_version[1] = im.revision;
        p->file_level = im.level;
        p->last_build_time = im.last_build;
        p->variant_set = im.variant_set;
        p->partition_counter = im.partition_counter;
        kiv_free_text(p, p->title);
        kiv_free_text(p, p->description);
        p->title = text(im.title);
        p->description = text(im.description);
        entries();
        for (const kiv_vfile &ff : im.files) at(ff.entry)->value.file = kiv_new_file_info(p, at(ff.entry));
        variants();
        partitions();
        project_vars();
        patterns();
        files();
        read_steps();
        tool_data();
        lists();
        order_chains();
        p->included_files = kiv_find(p, "IncludedFiles", KIV_PARTITION);
        kiv_var_scope *ps = kiv_project_scope(p);
        // A file without this variable gets it here, so a project that has been read always holds
        // it.
        if (!kiv_find_var(ps, "$$ProjectName")) kiv_set_var(p, ps, KIV_NEVER, "$$ProjectName", "", 1);
        kiv_apply_depth(p);
        // Cleared at the end, so that changes made while reading do not count as changes by a
        // user; kiv_build_main saves any project that has the flag set.
        p->flags &= static_cast<uint8_t>(~KIV_P_MODIFIED);
    }
};

void report_lost_sync(long offset) {
    zel::sink_printf(zel::sink_stream::diagnostics, "Lost synchronisation at file offset %ld\n", offset);
}

// The bytes of a whole file.
struct file_bytes {
    explicit file_bytes(size_t n) : data(static_cast<uint8_t *>(kiv_buffer_alloc(n))) {}
    ~file_bytes() { kiv_buffer_free(data); }
    // A copy would free the same buffer a second time.
    file_bytes(const file_bytes &) = delete;
    file_bytes &operator=(const file_bytes &) = delete;
    uint8_t *data;
};

// fread gives 0 at the end as well as on an error, so only ferror tells whether the bytes are
// complete.
bool read_stream(FILE *stream, std::vector<uint8_t> &out) {
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, stream)) > 0) out.insert(out.end(), buf, buf + n);
    return !ferror(stream);
}

}  // namespace

// The name lies in the target's own folder: "out/a.kiv" gives "out/a.LJW". A dot in a folder's
// name or at the start of the last name is no extension, so "a.b/c" gives "a.b/c.LJW".
// kiv_build_main uses the same function to remove leftovers, so both must agree on the name.
std::string kiv_temporary_name(const std::string &target) {
    size_t slash = target.rfind('/');
    size_t dot = target.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1))
        return target.substr(0, dot + 1) + "LJW";
    return target + ".LJW";
}

int kiv_write_file(kiv_project *p, int level, FILE *stream, std::string *problem) {
    Writer w{p, level, {}, {}, {}, {}};
    // The level recorded is the lower of the project's own and the one asked for, and a negative
    // one counts as 0: a project at 1 written with 2 records 1.
    w.im.level = uint8_t(std::min<uint32_t>(p->file_level, uint32_t(std::max(level, 0))));
    w.im.last_build = p->last_build_time;
    w.im.variant_set = p->variant_set;
    w.im.partition_counter = p->partition_counter;
    w.im.title = text_of(p->title);
    w.im.description = text_of(p->description);
    w.entries();
    w.sections();
    bool too_big = false;
    std::string why;
    std::vector<uint8_t> bytes = kiv_encode_image(w.im, &too_big, &why);
    if (too_big) {  // never a file that cannot be read back
        if (problem) *problem = "the project holds " + why;
        return KIV_ERR_IO;
    }
    // The flush belongs to the check: a full disk may show only when buffered bytes go out, and
    // without it the call could report success too early.
    if (fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size() || fflush(stream) != 0) {
        if (problem) *problem = std::strerror(errno);
        return KIV_ERR_IO;
    }
    return KIV_OK;
}

// On failure p may be partly filled, so the caller has to discard it, as kiv_open does. No
// exception of type damaged leaves this function.
int kiv_read_bytes(kiv_project *p, const uint8_t *data, size_t size, std::string *problem) {
    kiv_file_view im;
    if (!kiv_decode_view(data, size, im, problem, report_lost_sync)) return KIV_ERR_IO;
    Reader r{p, im, {}, {}, {}};
    try {
        r.read();
    } catch (const damaged &d) {
        if (problem) *problem = d.why;
        return KIV_ERR_IO;
    }
    return KIV_OK;
}

int kiv_read_file(kiv_project *p, FILE *stream, std::string *problem) {
    // The rest of a regular file in one read, into memory that nothing else touches first.
    struct stat st;
    long at = ftell(stream);
    // ftell gives -1 for a stream without a position, such as a pipe; that one, like an empty
    // rest, is read in blocks further down.
    if (at >= 0 && fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > at) {
        size_t size = size_t(st.st_size - at);
        file_bytes data(size);
        // The extra fgetc must meet the end: if it gives a byte, the file has grown since fstat
        // and the buffer would hold only a part.
        if (fread(data.data, 1, size, stream) == size && fgetc(stream) == EOF && !ferror(stream))
            return kiv_read_bytes(p, data.data, size, problem);
        // The file changed while it was read: read it again as a stream.
        clearerr(stream);
        // Back to where this function began, not to the start of the file, since the caller may
        // have handed over a stream already moved on.
        if (fseek(stream, at, SEEK_SET) != 0) {
            if (problem) *problem = "read error";
            return KIV_ERR_IO;
        }
    }
    std::vector<uint8_t> bytes;
    if (!read_stream(stream, bytes)) {
        if (problem) *problem = "read error";
        return KIV_ERR_IO;
    }
    return kiv_read_bytes(p, bytes.data(), bytes.size(), problem);
}

// Checks the first five bytes, a big-endian magic number and a 1, and puts the stream back where
// it was so that the reader sees them again. A shorter file is no project.
int kiv_probe(FILE *stream) {
    long at = ftell(stream);
    uint8_t head[5];
    size_t n = fread(head, 1, sizeof head, stream);
    if (at >= 0) fseek(stream, at, SEEK_SET);
    // A short file sets the end mark, which must not carry over to the next reader.
    clearerr(stream);
    return n == sizeof head && zel::load_u32_be(head) == kiv_file_magic && head[4] == 1;
}

// Only a stream opened here is closed here; a caller's stream stays open in every case. On success
// the caller owns the project and releases it with kiv_free, on failure *out stays null.
int kiv_open(const char *path, int mode, kiv_project **out, FILE *stream, std::string *problem) {
    if (out) *out = nullptr;
    if (!path) return KIV_ERR_NO_PATH;
    FILE *own = nullptr;
    if (!stream) {
        // Only a regular file is read: a folder or a device is no project.
        own = mode == 1 ? fopen(path, "wb") : zel::open_regular_file(path);
        if (!own) return KIV_ERR_OPEN;
        stream = own;
    }
    // Mode 1 starts a new project, and opening for writing has already emptied a file of that
    // name. The two checks are added and not joined with ||, so that the file is closed even when
    // the write fails.
    if (mode == 1) {
        // Only proves that the file can be made.
        if (own && (fputc(0, own) == EOF) + (fclose(own) != 0)) return KIV_ERR_OPEN;
        *out = kiv_new_project(path);
        return KIV_OK;
    }
    if (!kiv_probe(stream)) {
        if (own) fclose(own);
        if (problem) *problem = "no project file of this format";
        return KIV_ERR_FORMAT;
    }
    kiv_project *p = kiv_new_project(path);
    int r = kiv_read_file(p, stream, problem);
    // A failing close makes the whole read fail, even when the model was built without complaint.
    if (own && fclose(own) != 0) r = KIV_ERR_IO;
    // Names written on a host of another convention become host names.
    if (r == KIV_OK) r = kiv_reroot_files(p, nullptr, nullptr);
    // The only place that releases a project which was read in part or could not be rerooted.
    if (r != KIV_OK) {
        kiv_free(p);
        return r;
    }
    *out = p;
    return KIV_OK;
}

namespace {

bool names_project(const kiv_token *t) {
    for (; t; t = t->next)
        if (t->name && kiv_name_equal(t->name, "$ProjectName")) return true;
    return false;
}

// A project saved under a new name takes that name, unless "$$ProjectName"
// fixes it; outputs named after the project follow, and the steps made for
// them bind the new name.
void take_new_name(kiv_project *p, const char *new_path) {
    // The old path is released before the new one is copied, so new_path must not point into
    // p->path.
    kiv_free_text(p, p->path);
    p->path = kiv_text(p, new_path);
    kiv_var_scope *ps = kiv_project_scope(p);
    kiv_entry *fixed = kiv_find_var(ps, "$$ProjectName");
    kiv_entry *name = kiv_find_var(ps, "$ProjectName");
    // The path has changed by now in any case; only the name and the outputs stay as they are.
    if ((fixed && fixed->value.text && *fixed->value.text) || !name) return;

    struct renamed {
        kiv_step *step;
        kiv_output_spec *output;
        kiv_entry *file;
    };
    // Collected before the name changes, because an output is recognised by expanding its tokens
    // with the old name. Afterwards that expansion would no longer match the file's name.
    std::vector<renamed> outputs;
    for_cells(p->steps.head, [&](void *item) {
        auto *s = static_cast<kiv_step *>(item);
        // The step's own bindings stand before the project's variables; null ends the list.
        kiv_var_scope *chain[] = {kiv_step_scope(s), ps, nullptr};
        for (kiv_output_spec *o = s->pattern ? s->pattern->outputs : nullptr; o; o = o->next) {
            if (!names_project(o->tokens)) continue;
            std::string old = kiv_expand_plain(p, o->tokens, chain);
            for_cells(s->outputs.head, [&](void *f) {
                auto *file = static_cast<kiv_entry *>(f);
                if (kiv_name_equal(file->name, old.c_str())) outputs.push_back({s, o, file});
            });
        }
    });

    std::string leaf(new_path);
    if (size_t slash = leaf.rfind('/'); slash != std::string::npos) leaf.erase(0, slash + 1);
    // "src/new.tool.kiv" gives "new.tool". A dot in first place stays, so ".kiv" does not become
    // an empty name.
    if (size_t dot = leaf.rfind('.'); dot != std::string::npos && dot > 0) leaf.erase(dot);
    // "$" names do not change through kiv_set_var once set.
    kiv_free_text(p, name->value.text);
    name->value.text = kiv_text(p, leaf.c_str());
    name->change_time = p->build_clock;

    for (const renamed &r : outputs) {
        kiv_var_scope *chain[] = {kiv_step_scope(r.step), ps, nullptr};
        std::string now = kiv_expand_plain(p, r.output->tokens, chain);
        // If another file entry already has the new name, this output keeps its old one; renaming
        // it would put two entries under one name.
        if (now.empty() || kiv_find(p, now.c_str(), KIV_FILE)) continue;
        kiv_entry_rename(p, r.file, now.c_str());
        kiv_entry *part = kiv_file_partition(p, r.file);
        for_cells(r.file->value.file ? r.file->value.file->consumers : nullptr, [&](void *item) {
            auto *c = static_cast<kiv_step *>(item);
            // Only steps made for this very file took bindings from its name. They are matched
            // again with the new name, and the first input spec of the right partition that fits
            // fills them.
            if (c->file != r.file || !c->pattern) return;
            for (kiv_input_spec *in = c->pattern->inputs; in; in = in->next)
                if (in->partition == part && kiv_match(p, in->program, r.file->name, r.file->flags, &c->bindings))
                    break;
        });
    }
    kiv_mark_modified(p);
}

}  // namespace

// Given a stream, the project is written straight to it. Otherwise it goes to a temporary file
// that takes the place of p->path only on commit. A new path is taken over before writing and
// stays even when the save fails.
int kiv_save(kiv_project *p, const char *new_path, int level, FILE *stream, std::string *problem) {
    if (new_path && std::strcmp(new_path, p->path) != 0) take_new_name(p, new_path);
    if (stream) {
        int r = kiv_write_file(p, level, stream, problem);
        if (r == KIV_OK) p->flags &= static_cast<uint8_t>(~KIV_P_MODIFIED);
        return r;
    }
    // The old file stays untouched until the new one is complete.
    zel::file_save save(p->path, kiv_temporary_name(p->path));
    FILE *f = save.open();
    if (!f) {
        if (problem) *problem = std::strerror(errno);
        return KIV_ERR_OPEN;
    }
    int r = kiv_write_file(p, level, f, problem);
    // Leaves without a commit, so the target is not replaced by a partial file.
    if (r != KIV_OK) return r;
    if (int err = save.commit()) {
        if (problem) *problem = std::strerror(err);
        return KIV_ERR_IO;
    }
    // Cleared only after the commit, so a project whose save failed still counts as modified.
    p->flags &= static_cast<uint8_t>(~KIV_P_MODIFIED);
    return KIV_OK;
}

// Answers from the file alone, without building a model. 0 means that it cannot be read or
// decoded. Without an entry the answer is the project's last build time, otherwise the change time
// of the entry with the same kind and name, or KIV_NEVER when there is none.
uint32_t kiv_subproject_time(const char *path, const kiv_entry *entry) {
    std::vector<uint8_t> bytes;
    if (!path || zel::read_regular_file(path, bytes) != zel::file_read_ok) return 0;
    kiv_file_image head;
    if (!kiv_decode_head(bytes.data(), bytes.size(), head)) return 0;
    if (!entry) return head.last_build;
    for (const kiv_fentry &e : head.entries) {
        // Names are compared as far as 255 characters, as the file's readers always did.
        if (e.kind != entry->kind || !kiv_name_equal(e.name->substr(0, 255).c_str(), entry->name)) continue;
        // A stored time of 0 becomes KIV_NEVER, because 0 already means an unreadable file to the
        // caller.
        return e.change_time ? e.change_time : KIV_NEVER;
    }
    return KIV_NEVER;
}
