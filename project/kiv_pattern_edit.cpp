/*
 * Edits a pattern through a working copy. kiv_pattern_begin_edit renders the pattern's inputs,
 * outputs and command lines into text parts, kiv_part_add and kiv_part_set change only those
 * parts, and kiv_pattern_end_edit drops or applies them. On apply, unchanged parts hand back the
 * record they were rendered from, while new and changed ones are parsed. Links, binding scope,
 * collecting mark and path flags are then worked out again, and matching files without steps get
 * them. An edit has to end in kiv_pattern_end_edit, which frees it together with its parts.
 */
#include "kiv_pattern_edit.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "kiv_match.h"
#include "kiv_part_parser.h"
#include "kiv_pattern_links.h"
#include "kiv_pattern_records.h"
#include "kiv_step.h"

using namespace kiv_pat;

kiv_entry *kiv_pattern(kiv_project *p, const char *name) { return kiv_entry_find(p, name, KIV_PATTERN); }

// Makes a part entry with its own copy of the name. A part with an origin also gets its text and
// starts unchanged. One without an origin has a null text and the changed mark, so an apply leaves
// it out until kiv_part_set gives it a text.
static kiv_part *new_part(kiv_pattern_edit *ed, unsigned kind, const char *name, std::string text, void *origin) {
    kiv_project *p = ed->project;
    auto *part = static_cast<kiv_part *>(kiv_alloc(p->pool, sizeof(kiv_part), KIV_TAG_ENTRY));
    new (part) kiv_part{};
    part->kind = static_cast<uint8_t>(kind);
    part->name = kiv_text(p, name ? name : "");
    part->value.text = origin ? kiv_text_n(p, text.data(), text.size()) : nullptr;
    part->flags = KIV_F_OWNED_NAME | (origin ? 0 : KIV_F_CHANGED);
    part->listed = 1;
    part->variants = KIV_NEVER;
    part->origin = origin;
    return part;
}

// A pattern entry without a record gets an empty one here. If the edit is dropped while the entry
// is still unlisted, kiv_pattern_end_edit frees that record again.
kiv_pattern_edit *kiv_pattern_begin_edit(kiv_project *p, kiv_entry *e) {
    if (!e || e->kind != KIV_PATTERN) return nullptr;
    if (!e->value.pattern) {
        auto *pat = kiv_new<kiv_pattern_info>(p, KIV_TAG_PATTERN);
        pat->entry = e;
        e->value.pattern = pat;
    }
    auto *ed = kiv_new<kiv_pattern_edit>(p, KIV_TAG_PATTERN_EDIT);
    ed->project = p;
    ed->pattern = e;
    kiv_pattern_info *pat = e->value.pattern;
    // The parts keep pointers to these records as origins, so the records must live until the edit
    // ends.
    for (kiv_input_spec *in = pat->inputs; in; in = in->next)
        kiv_list_add(
            p, &ed->parts[0],
            new_part(ed, KIV_INPUT_PART, in->partition ? in->partition->name : "", kiv_render_program(in->program), in),
            true);
    for (kiv_output_spec *o = pat->outputs; o; o = o->next)
        kiv_list_add(
            p, &ed->parts[1],
            new_part(ed, KIV_OUTPUT_PART, o->partition ? o->partition->name : "", kiv_render_tokens(o->tokens), o),
            true);
    for (kiv_command *c = pat->commands; c; c = c->next)
        kiv_list_add(p, &ed->parts[2], new_part(ed, KIV_COMMAND_PART, c->ignore ? "-" : "", kiv_render_command(c), c),
                     true);
    return ed;
}

// Parts removed by kiv_part_set still have their cells, so unlisted ones are passed over. The
// iterator is left on the cell found, or with a null current when there is none.
kiv_entry *kiv_part_first(kiv_pattern_edit *ed, unsigned kind, kiv_iter *it) {
    if (!ed || kind < KIV_INPUT_PART || kind > KIV_COMMAND_PART) return nullptr;
    static thread_local kiv_cell front;
    front.next = ed->parts[kind - KIV_INPUT_PART].head;
    front.item = nullptr;
    it->current = &front;
    it->mode = 1;
    // Parts without text yet are still parts of the edit.
    for (kiv_cell *c = front.next; c; c = c->next) {
        auto *e = static_cast<kiv_entry *>(c->item);
        if (e && e->listed) {
            it->current = c;
            return e;
        }
    }
    it->current = nullptr;
    return nullptr;
}

// A null after puts the part at the front, and one that isn't in the list makes it the last. An
// after of another kind is refused, because each kind has its own list.
kiv_entry *kiv_part_add(kiv_pattern_edit *ed, unsigned kind, kiv_entry *after) {
    if (!ed || kind < KIV_INPUT_PART || kind > KIV_COMMAND_PART) return nullptr;
    if (after && after->kind != kind) return nullptr;
    kiv_project *p = ed->project;
    kiv_list *list = &ed->parts[kind - KIV_INPUT_PART];
    kiv_part *part = new_part(ed, kind, "", {}, nullptr);
    kiv_cell *at = nullptr;
    for (kiv_cell *c = list->head; c && after; c = c->next)
        if (c->item == after) at = c;
    if (!after) {
        kiv_list_add(p, list, part, false);
    } else if (!at) {
        kiv_list_add(p, list, part, true);
    } else {
        // A cell linked in by hand must keep tail and count right itself: behind the last cell, it
        // becomes the new tail.
        auto *c = kiv_new<kiv_cell>(p, KIV_TAG_CELL);
        c->item = part;
        c->next = at->next;
        at->next = c;
        if (list->tail == at) list->tail = c;
        ++list->count;
    }
    return part;
}

// The text is checked before anything is stored, so a refused call leaves the part as it was. A
// null text removes the part.
int kiv_part_set(kiv_pattern_edit *ed, kiv_entry *e, const char *partition, const char *text) {
    if (!ed || !e || e->kind < KIV_INPUT_PART || e->kind > KIV_COMMAND_PART) return KIV_ERR_REFUSED;
    kiv_project *p = ed->project;
    kiv_list *list = &ed->parts[e->kind - KIV_INPUT_PART];
    if (!text) {
        // The part stays in its list, unlisted, until the edit ends.
        if (e->listed && kiv_list_holds(list, e)) --list->count;
        e->listed = 0;
        return KIV_OK;
    }
    if (e->kind == KIV_INPUT_PART && (!partition || !*partition)) return KIV_ERR_REFUSED;
    unsigned mode = e->kind == KIV_INPUT_PART    ? KIV_PARSE_INPUT
                    : e->kind == KIV_OUTPUT_PART ? KIV_PARSE_OUTPUT
                                                 : KIV_PARSE_COMMAND;
    // A checking parse: the records are made in a scratch pool.
    kiv_project scratch{};
    // Only the verdict of this parse is used; kiv_pattern_end_edit parses the stored text again in
    // the project's pool. The records go with the scratch pool, so parsed must not be read after
    // that.
    scratch.pool = kiv_pool_create("part");
    kiv_parsed_part parsed;
    bool ok = kiv_parse_part(&scratch, mode, text, &parsed);
    kiv_pool_free(scratch.pool);
    if (!ok) return KIV_ERR_REFUSED;
    const char *pname = partition ? partition : "";
    if (!nocase_equal(e->name, pname) || !nocase_equal(e->value.text, text)) e->flags |= KIV_F_CHANGED;
    // The new texts are copied before the old ones go: a caller may hand
    // back the part's own name or text.
    char *name = kiv_text(p, pname);
    char *value = kiv_text(p, text);
    kiv_free_text(p, e->name);
    e->name = name;
    kiv_free_text(p, e->value.text);
    e->value.text = value;
    return KIV_OK;
}

// Frees cells, parts and their texts but not the origins, which belong to the pattern.
static void free_edit(kiv_pattern_edit *ed) {
    kiv_project *p = ed->project;
    for (kiv_list &l : ed->parts) {
        for (kiv_cell *c = l.head; c;) {
            kiv_cell *next = c->next;
            if (auto *part = static_cast<kiv_part *>(c->item)) {
                kiv_free_text(p, part->name);
                kiv_free_text(p, part->value.text);
                kiv_release(p->pool, part, sizeof(kiv_part), KIV_TAG_ENTRY);
            }
            kiv_delete_record(p, c, KIV_TAG_CELL);
            c = next;
        }
    }
    kiv_delete_record(p, ed, KIV_TAG_PATTERN_EDIT);
}

// Rebuilds a pattern's list of outputs or inputs from the edit's parts, in part order.
template <class Item, class Make>
Item *rebuild_list(kiv_project *p, kiv_list &parts, Item *old, Make make, void (*free_item)(kiv_project *, Item *)) {
    std::vector<Item *> keep;
    Item *head = nullptr;
    Item **tail = &head;
    for (kiv_cell *c = parts.head; c; c = c->next) {
        auto *part = static_cast<kiv_part *>(c->item);
        if (!part || !part->listed) continue;
        Item *s = nullptr;
        // An unchanged part gives back its original record, so pointers to it stay good. Others go
        // through make, and a null from make leaves the part out of the new list.
        if (!(part->flags & KIV_F_CHANGED) && part->origin) s = static_cast<Item *>(part->origin);
        else s = make(part);
        if (!s) continue;
        keep.push_back(s);
        *tail = s;
        tail = &s->next;
    }
    *tail = nullptr;
    std::vector<Item *> olds;
    for (Item *s = old; s; s = s->next) olds.push_back(s);
    for (Item *s : olds)
        if (std::find(keep.begin(), keep.end(), s) == keep.end()) free_item(p, s);
    return head;
}

int kiv_pattern_end_edit(kiv_pattern_edit *ed, const char *new_name, int apply) {
    if (!ed) return KIV_ERR_REFUSED;
    kiv_project *p = ed->project;
    kiv_entry *e = ed->pattern;
    kiv_pattern_info *pat = e->value.pattern;
    // Nothing needs undoing, since only the parts were edited. An unlisted entry also loses its
    // record, which kiv_pattern_begin_edit may just have made.
    if (!apply) {
        free_edit(ed);
        if (!e->listed && pat) {
            e->value.pattern = nullptr;
            free_pattern_record(p, pat);
        }
        return KIV_OK;
    }
    // A rename moves the record to the entry of the new name. A pattern already there is deleted
    // first, and because that unlists its entry, the name is looked up a second time.
    if (new_name && !kiv_name_equal(e->name, new_name)) {
        e->value.pattern = nullptr;
        kiv_entry_unlist(p, e);
        kiv_entry *other = kiv_entry_find(p, new_name, KIV_PATTERN);
        if (other->value.pattern) kiv_delete_pattern(p, other);
        other = kiv_entry_find(p, new_name, KIV_PATTERN);
        other->value.pattern = pat;
        pat->entry = other;
        e = other;
    }
    // Links of other patterns point at this pattern's output records, which the rebuild may free,
    // so they go first. kiv_link_patterns makes them again.
    clear_all_links(p);
    pat->inputs = rebuild_list<kiv_input_spec>(
        p, ed->parts[0], pat->inputs,
        [&](kiv_part *part) -> kiv_input_spec * {
            kiv_parsed_part pp{};
            // A text can parse and still give no program. kiv_parse_part cleans up only after a
            // syntax error, so the tokens are freed here.
            if (!part->value.text || !kiv_parse_part(p, KIV_PARSE_INPUT, part->value.text, &pp) || !pp.program) {
                kiv_free_tokens(p, pp.tokens);
                return nullptr;
            }
            auto *in = kiv_new<kiv_input_spec>(p, KIV_TAG_INPUT_SPEC);
            in->partition = kiv_partition(p, part->name);
            in->tokens = pp.tokens;
            in->program = pp.program;
            return in;
        },
        free_input);
    pat->outputs = rebuild_list<kiv_output_spec>(
        p, ed->parts[1], pat->outputs,
        [&](kiv_part *part) -> kiv_output_spec * {
            kiv_parsed_part pp{};
            if (!part->value.text || !kiv_parse_part(p, KIV_PARSE_OUTPUT, part->value.text, &pp) || !pp.tokens)
                return nullptr;
            auto *o = kiv_new<kiv_output_spec>(p, KIV_TAG_OUTPUT_SPEC);
            o->partition = *part->name ? kiv_partition(p, part->name) : nullptr;
            o->tokens = pp.tokens;
            o->pattern = pat;
            return o;
        },
        free_output);
    pat->commands = rebuild_list<kiv_command>(
        p, ed->parts[2], pat->commands,
        [&](kiv_part *part) -> kiv_command * {
            kiv_parsed_part pp{};
            if (!part->value.text || !kiv_parse_part(p, KIV_PARSE_COMMAND, part->value.text, &pp) || !pp.groups)
                return nullptr;
            auto *c = kiv_new<kiv_command>(p, KIV_TAG_COMMAND);
            c->groups = pp.groups;
            insert_tool_reference(p, c->groups);
            if (is_start_word(c->groups)) insert_tool_reference(p, c->groups->next);
            return c;
        },
        free_command);
    free_edit(ed);
    // An output that its own pattern would take again feeds itself.
    for (kiv_output_spec *o = pat->outputs; o; o = o->next)
        for (kiv_input_spec *in = pat->inputs; in; in = in->next)
            if (in->partition == o->partition && kiv_match(p, in->program, part_text(o->tokens).c_str(), 0, nullptr)) {
                kiv_entry_list(p, e);
                kiv_delete_pattern(p, e);
                return 1;
            }
    // The order counts: the scope must be rebuilt before files are matched into it, and
    // set_path_flags looks only at inputs that kiv_link_patterns has linked.
    rebuild_binding_scope(p, pat);
    decide_collecting(pat);
    kiv_entry_list(p, e);
    kiv_link_patterns(p);
    std::vector<const kiv_pattern_info *> seen;
    // Finds loops through other patterns, such as this one feeding a second that feeds it back.
    // kiv_link_patterns never links a pattern to itself, so the direct case is checked above.
    if (reaches(pat, pat, seen)) return 1;
    set_path_flags(pat);
    // Files already in the input partitions get their steps now. kiv_match leaves the file's
    // bindings in the pattern's scope, so make_step must follow before the next match empties it.
    // KIV_F_HAS_STEPS keeps a later input from taking the same file again.
    for (kiv_input_spec *in = pat->inputs; in; in = in->next) {
        if (!in->partition || !in->partition->value.partition) continue;
        for (kiv_cell *c = in->partition->value.partition->files.head; c; c = c->next) {
            auto *f = static_cast<kiv_entry *>(c->item);
            if (!f || !f->value.file || (f->flags & KIV_F_HAS_STEPS)) continue;
            if (!kiv_match(p, in->program, f->name, f->flags, &pat->bindings)) continue;
            f->flags |= KIV_F_HAS_STEPS;
            make_step(p, pat, f);
        }
    }
    kiv_mark_modified(p);
    return KIV_OK;
}
