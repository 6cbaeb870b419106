// Register windows: the integer registers of one processor mode (or of
// whichever mode is current), and the floating-point or coprocessor
// registers, formatted or raw. Names, sizes and texts come from the
// processor module's register descriptions.
#include <cstdio>
#include <cstring>
#include <vector>

#include "dbg/run/expressions.h"
#include "dbg/run/regfmt.h"
#include "dbg/target/procmod.h"
#include "ruk/layer/vnt_value_kinds.h"

using namespace vnt;

namespace vnt_registers {

// The modes of the argument: 0 to 5 fixed, 6 to 11 the current mode.
constexpr uint32_t mode_numbers[6] = {0x10, 0x11, 0x12, 0x13, 0x17, 0x1B};
// Entries pair with mode_numbers by position, so both arrays must keep the same order: index 3
// gives 0x13 here and "SVC" for the title.
constexpr const char *mode_names[6] = {"User", "FIQ", "IRQ", "SVC", "Abort", "Undef"};
constexpr size_t max_registers = 40;

// The index belongs to the content, so all windows showing it share one mode. After the first
// attach, an index from 6 on names the mode last seen on the processor, not the argument the
// window was opened with.
struct ModeData : VntKindData {
    int32_t index = 0;
};

// Rounds a byte size up to whole words: 4 gives 1, 10 gives 3 and 12 gives 3. A size of 0 gives no
// words at all.
uint32_t words_of(const RegisterDesc &row) { return (row.size + 3) / 4; }

// The register rows a view shows and where each one's words start.
struct RegisterTable {
    // Borrowed, not copied: the description table must stay alive and unmoved for as long as the
    // view uses it.
    const RegisterDesc *rows = nullptr;
    int count = 0;
    std::vector<uint32_t> offsets;
    uint32_t words = 0;
    void take(const RegisterDesc *table, int n) {
        rows = table;
        // Rows past the fortieth are dropped, so 45 descriptions leave 40 lines. The dropped rows
        // also add nothing to `words`, which is why buffer() allocates more than the sum of the
        // shown rows.
        count = std::min(n, int(max_registers));
        offsets.assign(size_t(count), 0);
        words = 0;
        for (int i = 0; i < count; ++i) {
            // Each offset is the total of the words before it. Rows of 4, 12 and 4 bytes start at
            // words 0, 1 and 4, and `words` ends at 5. This must match the layout in which the
            // read functions deliver the values.
            offsets[size_t(i)] = words;
            words += words_of(rows[i]);
        }
    }
    // Room for the values, with slack for modules that write a little more.
    std::vector<uint32_t> buffer() const { return std::vector<uint32_t>(words + 32, 0); }
};

// The mode pair used to describe the registers is kept here and passed again when reading them, so
// that names and values follow the same layout. Only cpu_describe changes the pair, together with
// the table.
struct CPUViewData : VntViewData {
    RegisterTable table;
    uint32_t mode = 0x10, base_mode = 0x10;
};

// Attach fixes the register set once and for all; there is no mode to follow. The values stay in
// the view between calls, whereas the integer windows read into a fresh vector each time.
struct CoProViewData : VntViewData {
    int32_t coprocessor = 0;
    bool floating = false, raw = false;
    RegisterTable table;
    std::vector<uint32_t> values;
};

// The formatter's text of a register's words; empty without a formatter.
std::string register_text(ProcessorState *processor, const RegisterDesc &row, uint32_t *words) {
    if (!row.formatter) return {};
    char text[RegFmt_TextMax] = {};
    // The second argument picks the direction: 1 turns words into text, and 0, as used by
    // parse_register_text, turns text into words.
    row.formatter(processor, 1, text, words, row.argument);
    // Ends the text even if the formatter filled the whole array, since the return builds a string
    // from it.
    text[sizeof text - 1] = 0;
    return text;
}

bool fixed_mode(int32_t index) { return index >= 0 && index < 6; }

// The processor's current mode as an index of the table, from 6 on.
int32_t current_index(ProcessorState *processor) {
    // Setting bit 0x10 lets a mode given without it match the table: 0x3 becomes 0x13, found at i
    // = 3, so the answer is 9. A mode missing from the table, such as 0x1F, ends at 6, the User
    // row.
    const uint32_t mode = Dbg_CurrentMode(processor) | 0x10;
    for (int32_t i = 0; i < 6; ++i)
        if (mode_numbers[i] == mode) return 6 + i;
    return 6;
}

int cpu_create(VntContent *content, int32_t argument, const char *) {
    if (argument < 0 || argument > 11) return ErrMess_BadMode;
    auto data = std::make_unique<ModeData>();
    data->index = argument;
    // Only a fixed mode gets a title here. A current-mode content is left untitled, since a mode
    // name would go stale once the processor changes mode.
    if (fixed_mode(argument)) content->title = std::string(mode_names[argument]) + " Registers";
    content->data = std::move(data);
    return 0;
}

// The descriptions of the mode the content's index names, into a view.
int cpu_describe(Session &s, VntView *view) {
    auto &data = static_cast<ModeData &>(*view->content->data);
    auto &v = static_cast<CPUViewData &>(*view->data);
    ProcessorState *processor = content_processor(s, view->content);
    // Fixed and current indexes share the table through the remainder: 3 and 9 both give 0x13. The
    // base mode then tells them apart, being 0x10 for a fixed window and the mode itself for a
    // current-mode one.
    v.mode = mode_numbers[data.index % 6];
    v.base_mode = fixed_mode(data.index) ? 0x10 : v.mode;
    const RegisterDesc *table = nullptr;
    int count = 0;
    if (int r = Dbg_RegisterNames(processor, &table, &count, nullptr, v.mode, v.base_mode)) return translate(r);
    v.table.take(table, count);
    return 0;
}

// A current-mode window follows the processor into another mode; answers
// 1 when the mode changed (every view then has the new list).
int cpu_follow_mode(Session &s, VntContent *content, int *changed) {
    *changed = 0;
    auto &data = static_cast<ModeData &>(*content->data);
    if (fixed_mode(data.index)) return 0;
    const int32_t index = current_index(content_processor(s, content));
    if (index == data.index) return 0;
    // Must be stored before the loop, because cpu_describe takes the mode from the content and not
    // from a parameter.
    data.index = index;
    *changed = 1;
    int32_t count = 0;
    for (VntView *view = content->views; view; view = view->next) {
        // A view without data has not been through cpu_attach yet and has no table to renew.
        if (!view->data) continue;
        if (int r = cpu_describe(s, view)) return r;
        count = static_cast<CPUViewData &>(*view->data).table.count;
    }
    // Every view was described for the same processor and mode, so the count of the last one holds
    // for the content and all its windows.
    content->line_count = count;
    for (VntView *view = content->views; view; view = view->next) view->window->line_count = count;
    return 0;
}

int cpu_attach(VntView *view) {
    Session &s = *session();
    auto &data = static_cast<ModeData &>(*view->content->data);
    // Replaces whatever index from 6 to 11 was asked for by the one that matches the processor
    // now. It has to come before cpu_describe, which would otherwise list the registers of the
    // wrong mode.
    if (!fixed_mode(data.index)) data.index = current_index(content_processor(s, view->content));
    view->data = std::make_unique<CPUViewData>();
    if (int r = cpu_describe(s, view)) return r;
    const int32_t count = static_cast<CPUViewData &>(*view->data).table.count;
    view->first_line = 1;
    view->content->line_count = count;
    view->window->line_count = count;
    return 0;
}

// The values of a view's registers.
int cpu_read(Session &s, VntView *view, std::vector<uint32_t> *values) {
    auto &v = static_cast<CPUViewData &>(*view->data);
    *values = v.table.buffer();
    // The vector is sized from the view's current table, so a mode change must be followed before
    // this call. Word positions in it are those of the table's offsets.
    return translate(Dbg_ReadModeRegisters(content_processor(s, view->content), values->data(), v.mode, v.base_mode));
}

// Carries the fill's state through the void pointer of generic_fill. It owns nothing: the table
// and values must outlive the fill, which they do as view data or as locals of the caller.
struct RegisterLines {
    ProcessorState *processor;
    const RegisterTable *table;
    uint32_t *values;
};

int register_line(VntContent *, int32_t line, void *argument, FillSpan &name, FillSpan &value) {
    auto &lines = *static_cast<RegisterLines *>(argument);
    if (line < 1 || line > lines.table->count) return WErrMess_NoSuchLine;
    const RegisterDesc &row = lines.table->rows[line - 1];
    put(name, std::string(row.name ? row.name : ""));
    put(value, register_text(lines.processor, row, lines.values + lines.table->offsets[size_t(line - 1)]));
    return 0;
}

int cpu_fill(VntView *view, int32_t first, int32_t *count) {
    Session &s = *session();
    int changed = 0;
    // Comes before the read, because a mode change replaces the table and with it the size and
    // layout of the values.
    if (int r = cpu_follow_mode(s, view->content, &changed)) return r;
    std::vector<uint32_t> values;
    if (int r = cpu_read(s, view, &values)) return r;
    auto &v = static_cast<CPUViewData &>(*view->data);
    RegisterLines lines{content_processor(s, view->content), &v.table, values.data()};
    return generic_fill(view, first, count, register_line, &lines);
}

// The row a window line shows, or null. The core names a line from the
// list's top, wherever the last fill (after a write, the top visible line)
// began.
const RegisterDesc *row_of(const RegisterTable &table, int32_t line, uint32_t *offset) {
    const int32_t index = line - 1;
    if (index < 0 || index >= table.count) return nullptr;
    if (offset) *offset = table.offsets[size_t(index)];
    return &table.rows[index];
}

// Uses the register's value as the argument of a new window, a memory window when no kind is
// given. Only the first word counts, even for a register of several words.
int cpu_indirect(VntView *view, int32_t line, int32_t kind) {
    Session &s = *session();
    auto &v = static_cast<CPUViewData &>(*view->data);
    uint32_t offset = 0;
    if (!row_of(v.table, line, &offset)) return WErrMess_NoSuchLine;
    std::vector<uint32_t> values;
    if (int r = cpu_read(s, view, &values)) return r;
    return WFE_OpenWindow(kind ? kind : WT_Memory, int32_t(values[offset]), nullptr, nullptr);
}

// A value text: '%' texts through the register's formatter from its
// current value, others evaluated to a word.
int parse_register_text(Session &s, ProcessorState *processor, const RegisterDesc &row, const std::string &text,
                        uint32_t *words) {
    if (!text.empty() && text[0] == '%') {
        if (!row.formatter) return WErrMess_NotImplemented;
        // The formatter takes a writable character pointer, so it gets its own copy, without the
        // leading '%'. `words` should hold the register's present value on entry, as a text may
        // describe only part of it.
        std::string copy = text.substr(1);
        return translate(row.formatter(processor, 0, copy.data(), words, row.argument));
    }
    // A plain text sets the first word only; further words of a wider register keep what the
    // caller put there.
    return evaluate_word(s, text.data(), text.size(), &words[0]);
}

int cpu_update_object(VntView *view, int32_t line, const char *text, size_t length, int32_t refresh) {
    // Texts of 50 characters or more are turned away before anything is read or written.
    if (length > 49) return WErrMess_NotImplemented;
    Session &s = *session();
    auto &v = static_cast<CPUViewData &>(*view->data);
    uint32_t offset = 0;
    const RegisterDesc *row = row_of(v.table, line, &offset);
    if (!row) return WErrMess_NoSuchLine;
    ProcessorState *processor = content_processor(s, view->content);
    std::vector<uint32_t> values;
    // Reads the present values first, so that a '%' text starts from the register as it is and the
    // words the text does not touch are written back unchanged.
    if (int r = cpu_read(s, view, &values)) return r;
    const std::string given(text ? text : "", text ? length : 0);
    uint32_t *words = values.data() + offset;
    if (int r = parse_register_text(s, processor, *row, given, words)) return r;
    view->busy = 1;
    // The register is addressed by its description's number and the view's mode, not by its line.
    // The busy mark surrounds just this call and is cleared before the result is tested, so a
    // failed write cannot leave it set.
    int r = Dbg_WriteRegister(processor, int(row->number), words, v.mode);
    view->busy = 0;
    if (r) return translate(r);
    if (refresh == 1) {
        // With refresh 1 the line is redrawn only if its new text, cut to 20 characters, differs
        // from what was typed; an expression such as "4+4" would normally differ from the
        // formatted result. Refresh 2 always redraws and other values never do.
        std::string shown = register_text(processor, *row, words).substr(0, 20);
        return shown == given ? 0 : update_line(view, line);
    }
    return refresh == 2 ? update_line(view, line) : 0;
}

int cpu_line_value(VntView *view, int32_t line, ValueDescriptor *out, char *name, size_t capacity) {
    Session &s = *session();
    auto &v = static_cast<CPUViewData &>(*view->data);
    const int32_t index = line - 1;
    if (index > 16 || index < 0 || index >= v.table.count) return WErrMess_BadWindowType;
    const RegisterDesc &row = v.table.rows[index];
    *out = ValueDescriptor{};
    out->type = TypeWord{TypeKind_Base, 0, BaseType_UnsignedInt};
    out->storage = Storage_Register;
    out->location[0] = row.number;
    out->location[1] = 0;
    out->location[2] = reinterpret_cast<uintptr_t>(s.toolbox);
    copy_line_name(name, capacity, row.name);
    return 0;
}

int cpu_values_changed(VntView *view, const VntValueChange *change) {
    if (change->kind != ValueChange_Register || !view->data) return 0;
    Session &s = *session();
    int changed = 0;
    if (int r = cpu_follow_mode(s, view->content, &changed)) return r;
    if (changed) return update_line(view, 0);
    auto &data = static_cast<ModeData &>(*view->content->data);
    auto &v = static_cast<CPUViewData &>(*view->data);
    // A fixed window other than User ignores changes made in other modes: for SVC, 0x3 becomes
    // 0x13 and passes, while 0x11 is dropped. The User window and current-mode windows go on
    // whatever the mode.
    if (fixed_mode(data.index) && data.index != 0 && (change->address_or_mode | 0x10) != v.mode) return 0;
    for (int i = 0; i < v.table.count; ++i)
        if (v.table.rows[i].number == change->length_or_index) {
            const int32_t line = i - view->first_line + 2;
            if (line >= 1 && line <= view->window->filled) return update_line(view, line);
            return 0;
        }
    return 0;
}

// Floating-point and coprocessor registers.

int copro_attach(VntView *view) {
    Session &s = *session();
    const VntWindow *record = view->window;
    // Built aside and moved into the view only at the end, so a failed attach leaves view->data
    // null. The other coprocessor operations test for that before they use it.
    auto data = std::make_unique<CoProViewData>();
    data->coprocessor = record->argument;
    data->raw = record->kind == WT_CoProRegs_Raw;
    const char *option = data->raw ? "/raw" : nullptr;
    ProcessorState *processor = content_processor(s, view->content);
    const RegisterDesc *table = nullptr;
    int count = 0;
    char title[64];
    const int32_t n = data->coprocessor;
    // Numbers 1 and 2 select the floating-point set; 0 and 3 to 15 are read as general
    // coprocessors. The flag set here later decides how values are read, written and evaluated.
    if (n == 1 || n == 2) {
        data->floating = true;
        if (int r = Dbg_FPRegisterNames(processor, &table, &count, option)) return translate(r);
        std::snprintf(title, sizeof title, "%sFP Registers", data->raw ? "Raw " : "");
    } else if (n == 0 || (n >= 3 && n <= 15)) {
        if (int r = Dbg_CoprocessorDescription(processor, &table, &count, option, n)) return translate(r);
        std::snprintf(title, sizeof title, "%sCoprocessor %ld Registers", data->raw ? "Raw " : "", long(n));
    } else {
        return WErrMess_BadCoProNo;
    }
    data->table.take(table, count);
    data->values = data->table.buffer();
    view->content->title = title;
    // A window that already has a title keeps it; only the content's title is always set.
    if (view->window->title.empty()) view->window->title = title;
    view->first_line = 1;
    view->content->line_count = data->table.count;
    view->window->line_count = data->table.count;
    view->data = std::move(data);
    return 0;
}

int copro_read(Session &s, VntView *view) {
    auto &v = static_cast<CoProViewData &>(*view->data);
    // Clears the previous read, so a word that this read does not deliver shows as zero and not as
    // an old value.
    std::fill(v.values.begin(), v.values.end(), 0);
    ProcessorState *processor = content_processor(s, view->content);
    int r = v.floating ? Dbg_ReadFPRegisters(processor, v.values.data())
                       : Dbg_ReadCoprocessor(processor, v.values.data(), v.coprocessor);
    return translate(r);
}

int copro_fill(VntView *view, int32_t first, int32_t *count) {
    Session &s = *session();
    if (!view->data) return WErrMess_BadWindowType;
    if (int r = copro_read(s, view)) return r;
    auto &v = static_cast<CoProViewData &>(*view->data);
    RegisterLines lines{content_processor(s, view->content), &v.table, v.values.data()};
    return generic_fill(view, first, count, register_line, &lines);
}

int copro_update_object(VntView *view, int32_t line, const char *text, size_t length, int32_t refresh) {
    Session &s = *session();
    if (!view->data) return WErrMess_BadWindowType;
    auto &v = static_cast<CoProViewData &>(*view->data);
    uint32_t offset = 0;
    const RegisterDesc *row = row_of(v.table, line, &offset);
    if (!row) return WErrMess_NoSuchLine;
    ProcessorState *processor = content_processor(s, view->content);
    const std::string given(text ? text : "", text ? length : 0);
    if (v.floating) {
        // Floating-point registers shown raw cannot be changed; the formatted window must be used.
        if (v.raw) return WErrMess_NotImplemented;
        if (int r = copro_read(s, view)) return r;
        uint32_t *words = v.values.data() + offset;
        refresh_scope(s);
        // A '%' text goes through the register's layout to the value it means.
        std::string value_text = given;
        if (!given.empty() && given[0] == '%') {
            if (int r = parse_register_text(s, processor, *row, given, words)) return r;
            value_text = register_text(processor, *row, words);
        }
        ValueDescriptor source{};
        if (int r = Dbg_EvaluateString(s.toolbox, s.scope.get(), value_text.c_str(), 0, &source)) return translate(r);
        // The register is named as an expression, "#" and its name, so evaluating it yields a
        // descriptor that the new value can be stored through. The store then handles any
        // conversion between the two types.
        const std::string variable = std::string("#") + (row->name ? row->name : "");
        ValueDescriptor destination{};
        if (int r = Dbg_EvaluateString(s.toolbox, s.scope.get(), variable.c_str(), 0, &destination))
            return translate(r);
        view->busy = 1;
        int r = Dbg_StoreValue(s.toolbox, &destination, &source);
        view->busy = 0;
        if (r) return translate(r);
        if (refresh == 1) {
            // The store went to the target and not into v.values, so the registers are read again
            // before the new text is compared with the typed one.
            if (int e = copro_read(s, view)) return e;
            return register_text(processor, *row, v.values.data() + offset) == given ? 0 : update_line(view, line);
        }
        return refresh == 2 ? update_line(view, line) : 0;
    }
    if (!(row->flags & RegFlag_Writable)) return WErrMess_CPRegNotWritable;
    // One word per blank-separated text.
    std::vector<uint32_t> words(std::max<uint32_t>(words_of(*row), 1), 0);
    size_t at = 0;
    for (uint32_t i = 0; i < words_of(*row); ++i) {
        while (at < given.size() && given[at] == ' ') ++at;
        size_t end = given.find(' ', at);
        // The last word takes all the remaining text, blanks included. For two words, "1 2 + 3"
        // gives "1" and "2 + 3"; a one-word register takes the whole text as one expression. The
        // write follows only after every word has evaluated.
        if (end == std::string::npos || i + 1 == words_of(*row)) end = given.size();
        if (int r = evaluate_word(s, given.data() + at, end - at, &words[i])) return r;
        at = end;
    }
    view->busy = 1;
    int r = Dbg_WriteCoprocessorRegister(processor, int(row->number), words.data(), v.coprocessor);
    view->busy = 0;
    if (r) return translate(r);
    return refresh == 1 || refresh == 2 ? update_line(view, line) : 0;
}

int copro_line_value(VntView *view, int32_t line, ValueDescriptor *out, char *name, size_t capacity) {
    Session &s = *session();
    if (!view->data) return WErrMess_BadWindowType;
    auto &v = static_cast<CoProViewData &>(*view->data);
    // Only floating-point registers can be named in an expression here, so the other coprocessors
    // offer no value.
    if (!v.floating) return WErrMess_NotImplemented;
    const RegisterDesc *row = row_of(v.table, line, nullptr);
    if (!row) return WErrMess_NoSuchLine;
    const std::string variable = std::string("#") + (row->name ? row->name : "");
    copy_line_name(name, capacity, variable.c_str());
    refresh_scope(s);
    return translate(Dbg_EvaluateString(s.toolbox, s.scope.get(), variable.c_str(), 0, out));
}

int copro_values_changed(VntView *view, const VntValueChange *change) {
    if (change->kind != 2 || !view->data) return 0;
    auto &v = static_cast<CoProViewData &>(*view->data);
    // The change must name the number the window was opened with, so a window opened as 1 ignores
    // changes reported for 2.
    if (int32_t(change->address_or_mode) != v.coprocessor) return 0;
    for (int i = 0; i < v.table.count; ++i)
        if (v.table.rows[i].number == change->length_or_index) {
            const int32_t line = i - view->first_line + 2;
            if (line >= 1 && line <= view->window->filled) return update_line(view, line);
        }
    return 0;
}

VntWindowOps cpu_ops() {
    // Starts from the default table, so each slot not set below keeps its default operation. A new
    // slot in VntWindowOps therefore needs no change here unless registers treat it specially.
    VntWindowOps ops = Vnt_DefaultOps;
    ops.AttachView = cpu_attach;
    ops.Indirect = cpu_indirect;
    ops.UpdateObject = cpu_update_object;
    ops.FillLines = cpu_fill;
    ops.LineValue = cpu_line_value;
    ops.ValuesChanged = cpu_values_changed;
    return ops;
}

VntWindowOps copro_ops() {
    VntWindowOps ops = Vnt_DefaultOps;
    ops.AttachView = copro_attach;
    ops.UpdateObject = copro_update_object;
    ops.FillLines = copro_fill;
    ops.LineValue = copro_line_value;
    ops.ValuesChanged = copro_values_changed;
    return ops;
}

}  // namespace vnt_registers

// Both tables are filled by a function call at start-up that copies Vnt_DefaultOps, so that table
// must already hold its values at that moment.
const VntWindowOps Vnt_CPURegsOps = vnt_registers::cpu_ops();
const VntWindowOps Vnt_CoProRegsOps = vnt_registers::copro_ops();

int Vnt_CPURegsCreate(VntContent *content, int32_t argument, const char *title) {
    return vnt_registers::cpu_create(content, argument, title);
}
