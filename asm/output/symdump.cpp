// Symbol tables at the end of a run.
#include "symdump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "diag.h"
#include "listing.h"
#include "listing_pager.h"
#include "object_output.h"
#include "symbols.h"

namespace {

// Compares byte by byte up to the shorter length, then puts the shorter name first. The signed
// cast fixes the order whatever the sign of plain char: byte 0xE9 counts as -23 and sorts before
// 'A' (65).
int compare_names(const asm_symbol *a, const asm_symbol *b) {
    size_t n = std::min(a->name_length, b->name_length);
    for (size_t i = 0; i < n; ++i) {
        signed char x = static_cast<signed char>(a->name[i]), y = static_cast<signed char>(b->name[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a->name_length < b->name_length ? -1 : a->name_length > b->name_length ? 1 : 0;
}

uint32_t vkind(const asm_symbol *s) { return (s->flags & SYM_VKIND_MASK) >> SYM_VKIND_SHIFT; }

// Labels and constants that are not register lists.
bool is_value_label(const asm_symbol *s) {
    // A register list shows itself by its value kind or by a set reglist, so both have to be
    // tested.
    return sym_kind(s) == SYM_KIND_LABEL && vkind(s) != SYM_VKIND_REGLIST && !s->reglist;
}

enum Table { TABLE_RELOCATABLE, TABLE_ABSOLUTE, TABLE_REGREL, TABLE_EXTERN };

// Only TABLE_RELOCATABLE looks at area; the other tables ignore it, so symdump_print passes 0 for
// them.
bool belongs(const asm_symbol *s, Table table, uint32_t area) {
    switch (table) {
    case TABLE_RELOCATABLE: return is_value_label(s) && vkind(s) == SYM_VKIND_RELATIVE && s->area_number == area;
    case TABLE_ABSOLUTE: return is_value_label(s) && vkind(s) == SYM_VKIND_ABSOLUTE;
    case TABLE_REGREL: return is_value_label(s) && vkind(s) == SYM_VKIND_REGREL;
    default: return sym_kind(s) == SYM_KIND_IMPORT;
    }
}

// State for the sym_for_each callback, which captures nothing and reaches the table, area and
// result through its void pointer.
struct Collect {
    Table table;
    uint32_t area;
    std::vector<asm_symbol *> found;
};

// Formats the tag with the name's length before the name, then cuts trailing line ends so that the
// subtitle stays on one line.
void set_subtitle_tag(const char *tag, const char *area_name, size_t area_length) {
    char text[DIAG_TEXT_MAX];
    diag_format(text, sizeof text, tag, static_cast<int>(area_length), area_name);
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
    listing_set_subtitle(n, text);
}

void symdump_table(Table table, uint32_t area, const char *subtitle_tag, const asm_symbol *area_symbol) {
    Collect c{table, area, {}};
    sym_for_each(
        [](asm_symbol *s, void *arg) {
            auto *c = static_cast<Collect *>(arg);
            if (belongs(s, c->table, c->area)) c->found.push_back(s);
        },
        &c);
    // An empty table leaves no trace: neither its subtitle nor its count line is printed.
    if (c.found.empty()) return;
    symdump_sort(&c.found);
    set_subtitle_tag(subtitle_tag, area_symbol ? area_symbol->name : "", area_symbol ? area_symbol->name_length : 0);
    listing_start();
    char value[16];
    for (const asm_symbol *s : c.found) {
        listing_put_text(s->name_length, s->name);
        // Blank, eight digits, newline and terminator take 11 of the 16 bytes; value 0x8000 prints
        // as " 00008000".
        std::snprintf(value, sizeof value, " %08lX\n", static_cast<unsigned long>(s->value));
        listing_put_text(std::strlen(value), value);
        occur_printres(s);
        formatio_writech('\n');
    }
    listing_put_tag(c.found.size() == 1 ? "symdump_xref_table_symbol" : "symdump_xref_table_symbols",
                    static_cast<int>(c.found.size()));
    formatio_writech('\n');
}

}  // namespace

// Each pass sorts the elements that lie gap apart. The gap shrinks to a third, rounded up, so 10
// symbols are sorted with gaps 4, 2 and 1; the last pass is a plain insertion sort and settles the
// order. Equal names may change places in the wider passes.
void symdump_sort(std::vector<asm_symbol *> *symbols) {
    std::vector<asm_symbol *> &v = *symbols;
    const size_t n = v.size();
    if (n < 2) return;
    size_t gap = n;
    do {
        gap = (gap + 2) / 3;
        for (size_t i = gap; i < n; ++i) {
            asm_symbol *s = v[i];
            size_t j = i;
            for (; j >= gap && compare_names(v[j - gap], s) > 0; j -= gap) v[j] = v[j - gap];
            v[j] = s;
        }
    } while (gap > 1);
}

void symdump_print() {
    int total = 0;
    // Counts every symbol, also those that belong to no table, so the closing total can exceed the
    // sum of the table counts.
    sym_for_each([](asm_symbol *, void *arg) { ++*static_cast<int *>(arg); }, &total);
    if (total == 0) {
        listing_put_tag("symdump_xref_table_no_syms");
        formatio_writech('\n');
        return;
    }
    char title[DIAG_TEXT_MAX];
    diag_format(title, sizeof title, "symdump_xref_table_alpha");
    size_t n = std::strlen(title);
    while (n > 0 && (title[n - 1] == '\n' || title[n - 1] == '\r')) --n;
    listing_set_title(n, title);

    // One table per area, in area order; the area's own symbol names it.
    std::vector<uint32_t> areas;
    // Passing the symbol's own area number makes the area test true, so this gathers the area of
    // each relocatable label once. An area without such labels gets no table.
    sym_for_each(
        [](asm_symbol *s, void *arg) {
            auto *a = static_cast<std::vector<uint32_t> *>(arg);
            if (belongs(s, TABLE_RELOCATABLE, s->area_number) &&
                std::find(a->begin(), a->end(), s->area_number) == a->end())
                a->push_back(s->area_number);
        },
        &areas);
    // The numbers were collected in the order the symbols were visited, which need not be area
    // order.
    std::sort(areas.begin(), areas.end());
    for (uint32_t area : areas) {
        // Stays null when no area has this number; symdump_table then formats the subtitle with an
        // empty name.
        const asm_symbol *name = nullptr;
        for (const code_area *a = code_object_info().first_area; a; a = a->next)
            if (a->number == area) name = a->name_symbol;
        symdump_table(TABLE_RELOCATABLE, area, "symdump_xref_table_reloc", name);
    }
    symdump_table(TABLE_ABSOLUTE, 0, "symdump_xref_table_abs", nullptr);
    symdump_table(TABLE_REGREL, 0, "symdump_xref_table_reg_rel", nullptr);
    symdump_table(TABLE_EXTERN, 0, "symdump_xref_table_extern", nullptr);

    listing_put_tag(total == 1 ? "symdump_xref_table_symtab" : "symdump_xref_table_symtabs", total);
    formatio_writech('\n');
    listing_stop();
}
