// The register commands, the processor choice and aci: register tables
// shown through the processor's formatters, coprocessor descriptions and
// field formats typed as text.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "dbg/cmd/cmd_internal.h"
#include "dbg/cmd/register_grammar.h"
#include "dbg/target/dbg_errors.h"
#include "dbg/image/frames.h"
#include "dbg/target/host_hooks.h"
#include "dbg/run/regfmt.h"
#include "runtime/strutil.h"

namespace cmd {
namespace {

constexpr int LineWidth = 80;
constexpr int AlignColumn = 18;
// Room beyond a table's own words: the Ossia reads a bank-marked mode
// with a full 16-register mask.
constexpr size_t MinimumWords = 32;

// The interpreter's value buffer is freed with it.
void release_values(InterpreterContext *context, void *) {
    auto *self = static_cast<Interpreter *>(context);
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<uint32_t>().swap(self->register_values);
    // Reset so that a later value_buffer call registers the finaliser again.
    self->register_values_owned = false;
}

// Rounds up to whole words: 12 bytes take 3 words, and so do 10.
uint32_t words_of(const RegisterDesc &row) { return row.size / 4 + (row.size % 4 ? 1 : 0); }

// Returns a zeroed buffer with room for all rows of the table plus the spare words. Every command
// shares this one buffer, so the pointer holds only until the next call, which may move it or
// clear it.
uint32_t *value_buffer(const RegisterDesc *table, int count) {
    size_t words = MinimumWords;
    for (int i = 0; i < count; ++i) words += words_of(table[i]);
    std::vector<uint32_t> &values = self().register_values;
    // The buffer only grows, so a small table after a large one needs no allocation.
    if (values.size() < words) {
        try {
            values.resize(words);
        } catch (const std::bad_alloc &) {
            // Turns the C++ exception into the interpreter's own error, so the command ends with a
            // code the user sees.
            Cmd_Throw(ErrMess_OutOfStore);
        }
    }
    // The flag keeps the finaliser to one registration, however many tables are shown.
    if (!self().register_values_owned) {
        Cmd_AddFinaliser(ctx, release_values, nullptr);
        self().register_values_owned = true;
    }
    // Clears what the previous table left, so a word the read does not fill shows as zero.
    std::fill(values.begin(), values.end(), 0);
    return values.data();
}

// The table layout: rows of "  name = value" wrapped before column 80,
// some aligned to 18 columns, some starting their own line.
void print_table(ProcessorState *p, const RegisterDesc *table, int count, uint32_t *value, bool after_heading) {
    int column = 0;
    // After a heading the first row is forced onto a new line; without one it starts where the
    // output stands.
    bool first = after_heading;
    for (int i = 0; i < count; ++i) {
        const RegisterDesc &row = table[i];
        // Skipped before value moves on: a row that cannot be read has no words in the buffer, and
        // the rows after it rely on that.
        if (!(row.flags & RegFlag_Readable)) continue;
        char text[RegFmt_TextMax] = {};
        if (row.formatter) row.formatter(p, 1, text, value, row.argument);
        // Ends the text whatever the formatter wrote, since strlen runs over it next.
        text[sizeof text - 1] = 0;
        value += words_of(row);
        const char *name = row.name ? row.name : "";
        // Two blanks, the name, " = " and the text: r0 with eight digits takes 2 + 2 + 3 + 8 = 15
        // columns.
        const int width = 2 + int(std::strlen(name)) + 3 + int(std::strlen(text));
        // Fills up to the next multiple of 18: from column 15 the pad is 3. With rows 15 wide four
        // fit on a line, as a fifth would end at 72 + 15 = 87.
        int pad = (row.flags & RegFlag_Pad18) && column % AlignColumn ? AlignColumn - column % AlignColumn : 0;
        if ((row.flags & RegFlag_NewLine) || first || column + pad + width > LineWidth) {
            Cmd_PrintText("\n");
            // A new line is aligned already, so the pad worked out for the old column is dropped.
            column = pad = 0;
        }
        // An empty string printed with width pad yields exactly that many blanks.
        Cmd_PrintFormatted("%*s  %s = %s", pad, "", name, text);
        column += pad + width;
        first = false;
    }
    Cmd_PrintText("\n");
}

// The table comes first because its rows decide the size of the buffer that the read then fills.
// Both calls get the same mode and reference, so rows and values match.
int show_mode(ProcessorState *p, const char *view, uint32_t mode, uint32_t reference, bool after_heading) {
    const RegisterDesc *table = nullptr;
    int count = 0;
    if (int r = Dbg_RegisterNames(p, &table, &count, view, mode, reference)) return r;
    uint32_t *buffer = value_buffer(table, count);
    if (int r = Dbg_ReadModeRegisters(p, buffer, mode, reference)) return r;
    print_table(p, table, count, buffer, after_heading);
    return 0;
}

// "/<format>" up to the first blank, or none.
std::string view_option(char *&a) {
    a = skip_blanks(a);
    std::string view;
    // The slash stays in the view: for "/x 3" it is "/x", and a is left at the 3.
    if (*a == '/')
        while (*a && !blank(*a)) view += *a++;
    a = skip_blanks(a);
    return view;
}

// The pointer belongs to the string, so callers keep view in a local variable for as long as it is
// used.
const char *view_or_null(const std::string &view) { return view.empty() ? nullptr : view.c_str(); }

int number_of(char *&a, uint32_t *out) {
    const char *t = a;
    int r = read_number(t, out);
    // The cast is sound because t still points into the command's own writable text. On an error
    // read_number leaves it where it was.
    a = const_cast<char *>(t);
    return r;
}

int install_formats(ProcessorState *p, int cp, uint32_t first, uint32_t last, const TypedFormat &format) {
    // Both ends are included. The first failure stops the loop, and registers before it keep the
    // new format.
    for (uint32_t r = first; r <= last; ++r)
        if (int e = Dbg_SetCoprocessorFormat(p, cp, int(r), format.items.data())) return e;
    return 0;
}

// The interpreter's processor, with the context following it.
void select_processor(ProcessorState *p) {
    ctx->processor = p;
    // A frame belongs to one processor, so the context is taken afresh and never carried over.
    Dbg_CurrentFrame(p, ctx->contextFrame);
}

}  // namespace

int registers(char *a) {
    ProcessorState *p = ctx->processor;
    const std::string view = view_option(a);
    // Passed as the reference even when another mode is shown.
    const uint32_t current = Dbg_CurrentMode(p);
    if (!*a) return show_mode(p, view_or_null(view), current, current, false);
    char *rest = nullptr;
    const char *word = take_word(a, &rest);
    // Only one word is allowed after the view.
    if (*rest) return Cmd_CommandSyntax;
    if (zel::text_compare_nocase(word, "all") == 0) {
        const ModeTableRow *modes = nullptr;
        int count = 0;
        if (int r = Dbg_ModeTable(p, &modes, &count)) return r;
        for (int i = 0; i < count; ++i) {
            Cmd_PrintText(modes[i].name);
            // The true flag puts each table on the line below its mode's name, printed just
            // before.
            if (int r = show_mode(p, view_or_null(view), modes[i].number, current, true)) return r;
        }
        return 0;
    }
    const int32_t mode = Dbg_RegisterIndex(p, word);
    // A negative index means the word names no mode of this processor.
    if (mode < 0) return Cmd_CommandSyntax;
    return show_mode(p, view_or_null(view), uint32_t(mode), current, false);
}

int fpregisters(char *a) {
    ProcessorState *p = ctx->processor;
    const std::string view = view_option(a);
    if (*a) return Cmd_CommandSyntax;
    const RegisterDesc *table = nullptr;
    int count = 0;
    if (int r = Dbg_FPRegisterNames(p, &table, &count, view_or_null(view))) return r;
    uint32_t *buffer = value_buffer(table, count);
    if (int r = Dbg_ReadFPRegisters(p, buffer)) return r;
    print_table(p, table, count, buffer, false);
    return 0;
}

int cregisters(char *a) {
    ProcessorState *p = ctx->processor;
    const std::string view = view_option(a);
    uint32_t cp = 0;
    if (int r = number_of(a, &cp)) return r;
    if (*a) return Cmd_CommandSyntax;
    const RegisterDesc *table = nullptr;
    int count = 0;
    if (int r = Dbg_CoprocessorDescription(p, &table, &count, view_or_null(view), int(cp))) return r;
    uint32_t *buffer = value_buffer(table, count);
    if (int r = Dbg_ReadCoprocessor(p, buffer, int(cp))) return r;
    print_table(p, table, count, buffer, false);
    return 0;
}

int cwrite(char *a) {
    ProcessorState *p = ctx->processor;
    uint32_t cp = 0;
    if (int r = number_of(a, &cp)) return r;
    const RegisterDesc *table = nullptr;
    int count = 0;
    if (int r = Dbg_CoprocessorDescription(p, &table, &count, nullptr, int(cp))) return r;
    const RegisterDesc *found = nullptr;
    // A leading digit selects the register by number, anything else by name. In both cases the
    // first matching row wins, and names must match in case.
    if (*a >= '0' && *a <= '9') {
        uint32_t number = 0;
        if (int r = number_of(a, &number)) return r;
        for (int i = 0; i < count && !found; ++i)
            if (table[i].number == number) found = &table[i];
    } else {
        char *rest = nullptr;
        const char *name = take_word(a, &rest);
        // A name with nothing behind it has no value to write.
        if (!*rest) return Cmd_CommandSyntax;
        for (int i = 0; i < count && !found; ++i)
            if (table[i].name && std::strcmp(table[i].name, name) == 0) found = &table[i];
        a = rest;
    }
    if (!found) return Cmd_BadCoProReg;
    // At least one word, so that data() points to real storage even for a register of size 0.
    std::vector<uint32_t> words(std::max<uint32_t>(words_of(*found), 1));
    // One number is needed for each word of the register; a missing one ends the command before
    // anything is written.
    for (uint32_t i = 0; i < words_of(*found); ++i)
        if (int r = number_of(a, &words[i])) return r;
    return Dbg_WriteCoprocessorRegister(p, int(found->number), words.data(), int(cp));
}

int coproc(char *a) {
    ProcessorState *p = ctx->processor;
    uint32_t cp = 0;
    if (int r = number_of(a, &cp)) return r;
    if (cp > 15) return Cmd_UnknownCoPro;
    std::vector<TypedCoprocessorItem> items;
    // The whole line is parsed before the coprocessor is described, so a syntax error leaves the
    // old description in place.
    if (int r = parse_coprocessor_description(a, &items)) return r;
    std::vector<uint32_t> block;
    try {
        block = description_block(items);
    } catch (const std::bad_alloc &) {
        return ErrMess_OutOfStore;
    }
    if (int r = Dbg_DescribeCoprocessor(p, int(cp), block.data())) return r;
    // The end marker is always in the list, so a size of 1 means no format was typed and the
    // registers keep the one they have. A failure here does not take back the description or the
    // formats already set.
    for (const TypedCoprocessorItem &item : items)
        if (item.format.items.size() > 1)
            if (int r = install_formats(p, int(cp), item.entry.first_register, item.entry.last_register, item.format))
                return r;
    return 0;
}

int cregdef(char *a) {
    ProcessorState *p = ctx->processor;
    uint32_t cp = 0, number = 0;
    if (int r = number_of(a, &cp)) return r;
    const RegisterDesc *table = nullptr;
    int count = 0;
    if (int r = Dbg_CoprocessorDescription(p, &table, &count, nullptr, int(cp))) return r;
    if (int r = number_of(a, &number)) return r;
    const RegisterDesc *row = nullptr;
    for (int i = 0; i < count && !row; ++i)
        if (table[i].number == number) row = &table[i];
    if (!row) return ErrMess_BadReg;
    TypedFormat format;
    const char *t = a;
    // The register's size limits the word numbers the formats may use: for 8 bytes only w0 and w1
    // pass.
    if (int r = parse_field_formats(t, words_of(*row), &format)) return r;
    // The text must be used up and hold at least one format besides the end marker.
    if (*skip_blanks(t) || format.items.size() < 2) return Cmd_CommandSyntax;
    return install_formats(p, int(cp), number, number, format);
}

// Lists the processors, switches to one for good, or runs the rest of the line on another one and
// then switches back.
int processor(char *a) {
    a = skip_blanks(a);
    ProcessorState *current = ctx->processor;
    // Without an agent the walk starts from the current processor itself.
    ProcessorState *first = current->agent ? current->agent->processors : current;
    if (!*a) {
        for (ProcessorState *p = first; p; p = p->next)
            Cmd_PrintFormatted(" %c%-8s\n", p == current ? '*' : ' ', Dbg_ProcessorName(p));
        return 0;
    }
    char *rest = nullptr;
    const char *name = take_word(a, &rest);
    const size_t n = std::strlen(name);
    ProcessorState *chosen = nullptr;
    // The typed word may be a beginning of the name in either case. If it fits several processors,
    // the first in the list is taken.
    for (ProcessorState *p = first; p && !chosen; p = p->next)
        if (std::strlen(Dbg_ProcessorName(p)) >= n && zel::text_compare_nocase_n(Dbg_ProcessorName(p), name, n) == 0)
            chosen = p;
    if (!chosen) return ErrMess_DeviceNotFound;
    select_processor(chosen);
    if (!*rest) return 0;
    // Back to the processor there was however the command ends (quit unwinds).
    struct Restore {
        ProcessorState *processor;
        ~Restore() { select_processor(processor); }
    } restore{current};
    // The command reports its own result, as any line does.
    run_command_line(rest);
    return 0;
}

int aci(char *a) {
    a = skip_blanks(a);
    if (!*a) return Cmd_CommandSyntax;
    // Any non-zero answer is reported as a syntax error.
    return Host_ACICommand(a) ? Cmd_CommandSyntax : 0;
}

}  // namespace cmd
