// Memory windows: one target word per line from a start address, shown as
// a word, two halfwords or four bytes with their characters (the record's
// display mode), and a word overwritten from an edited line.
#include <cstdio>
#include <cstring>

#include "dbg/run/expressions.h"
#include "dbg/run/value_print.h"
#include "dbg/run/memory.h"
#include "ruk/layer/vnt_value_kinds.h"

namespace vnt {

// Free space starts after the newline at last. With start at 0, end at 10 and last at 3, positions
// 4 to 9 are free and the result is 6. A null or empty buffer gives 0.
size_t buffer_room(const VntLineBuffer &buffer) {
    if (!buffer.start || buffer.end <= buffer.start) return 0;
    const char *from = buffer.last ? buffer.last + 1 : buffer.start;
    return from < buffer.end ? size_t(buffer.end - from) : 0;
}

// Tests both columns, newline included, before writing to either, so a refusal leaves the two with
// equal numbers of lines. A window without a names buffer gets the value alone.
bool append_pair(VntWindow *record, const std::string &name, const char *value, size_t n) {
    if (record->names.start && buffer_room(record->names) < name.size() + 1) return false;
    if (buffer_room(record->values) < n + 1) return false;
    if (record->names.start) Vnt_AppendLine(&record->names, name);
    Vnt_AppendLine(&record->values, value, n);
    return true;
}

std::string error_text(ProcessorState *processor, int code) {
    char text[512] = {};
    TextBuffer b{text, sizeof text, 0, nullptr, 0};
    Dbg_ErrorText(processor, code, &b);
    // strnlen keeps the read inside the array even if the text fills it without a closing 0.
    return std::string(text, strnlen(text, sizeof text));
}

std::string error_line(ProcessorState *processor, int code) { return " *** " + error_text(processor, code) + " *** "; }

// Describes a host variable as an unsigned int of the debugger, so that Dbg_AssignValue can store
// into it. The descriptor holds the variable's address, which must therefore stay good while the
// descriptor is in use.
ValueDescriptor host_word(uint32_t *word) {
    ValueDescriptor d{};
    d.type = TypeWord{TypeKind_Base, 0, BaseType_UnsignedInt};
    d.storage = Storage_DebuggerVariable;
    d.location[0] = reinterpret_cast<uintptr_t>(word);
    return d;
}

int evaluate_word(Session &s, const char *text, size_t length, uint32_t *out) {
    // The text comes with a length and need not end in 0, so it is copied into a string that does.
    // Null text becomes an empty expression.
    const std::string copy(text ? text : "", text ? length : 0);
    refresh_scope(s);
    ValueDescriptor value{};
    if (int r = Dbg_EvaluateString(s.toolbox, s.scope.get(), copy.c_str(), 0, &value)) return translate(r);
    uint32_t word = 0;
    const ValueDescriptor into = host_word(&word);
    // Assigning to an unsigned int leaves the conversion from the expression's own type to the
    // debugger. *out is set only after both steps succeed.
    if (int r = Dbg_AssignValue(s.toolbox, &into, &value, 0)) return translate(r);
    *out = word;
    return 0;
}

int update_line(VntView *view, int32_t line) { return view->update ? view->update(view->window, line, 0) : 0; }

void copy_line_name(char *name, size_t capacity, const char *text) {
    if (!name || !capacity) return;
    // strncpy adds no closing 0 when the text fills the space, so the last byte is set by hand. A
    // capacity of 8 holds at most 7 characters.
    std::strncpy(name, text ? text : "", capacity - 1);
    name[capacity - 1] = 0;
}

}  // namespace vnt

using namespace vnt;

namespace vnt_memory {

// The start word index of the window.
struct MemoryData : VntKindData {
    uint32_t start_word = 0;
};

enum : int32_t { Unit_Words = 0, Unit_Halves = 1, Unit_Bytes = 2 };

// The longest value text of each unit, with its newline.
size_t value_width(int32_t unit) { return unit == Unit_Bytes ? 26 : unit == Unit_Halves ? 14 : 11; }

// The core counts a memory window's lines from address 0 (line 1), page
// base included, as for disassembly: a line's address does not move with
// the last fill.
uint32_t line_address(const VntView *, int32_t line) { return uint32_t(line - 1) * 4; }

// The value column of one word whose bytes lie in `bytes` as in memory.
std::string value_text(ProcessorState *processor, int32_t unit, const uint8_t bytes[4]) {
    char text[32];
    if (unit == Unit_Halves) {
        std::snprintf(text, sizeof text, "0x%.4x 0x%.4x", Dbg_LoadTargetHalf(processor, bytes),
                      Dbg_LoadTargetHalf(processor, bytes + 2));
    } else if (unit == Unit_Bytes) {
        // Each byte takes five characters, as in "0x41 ", which makes 20. One more space and four
        // characters bring it to 25, plus the closing 0.
        int n = 0;
        for (int i = 0; i < 4; ++i) n += std::snprintf(text + n, sizeof text - size_t(n), "0x%.2x ", bytes[i]);
        text[n++] = ' ';
        // Bytes below a space become '.'. A newline byte written as it is would split the line in
        // the buffer.
        for (int i = 0; i < 4; ++i) text[n++] = bytes[i] < ' ' ? '.' : char(bytes[i]);
        text[n] = 0;
    } else {
        std::snprintf(text, sizeof text, "0x%.8lx", static_cast<unsigned long>(Dbg_LoadTargetWord(processor, bytes)));
    }
    return text;
}

// Reads n words from an address in the unit's form, their bytes as they
// lie in memory.
int read_block(ProcessorState *processor, int32_t unit, uint32_t address, uint32_t n, uint8_t *out) {
    // The caller must keep n at 8 or less, the size of the local arrays below, and give room for 4
    // * n bytes. Halves and words arrive as values and are stored back in target order, so all
    // three forms leave the same layout in out.
    if (unit == Unit_Bytes) return Dbg_ReadBytes(processor, out, address, 4 * n, 1);
    if (unit == Unit_Halves) {
        uint16_t halves[16];
        if (int r = Dbg_ReadHalves(processor, halves, address, 2 * n)) return r;
        for (uint32_t i = 0; i < 2 * n; ++i) Dbg_StoreTargetHalf(processor, out + 2 * i, halves[i]);
        return 0;
    }
    uint32_t words[8];
    if (int r = Dbg_ReadWords(processor, words, address, n)) return r;
    for (uint32_t i = 0; i < n; ++i) Dbg_StoreTargetWord(processor, out + 4 * i, words[i]);
    return 0;
}

int create(VntContent *content, int32_t argument, const char *) {
    auto data = std::make_unique<MemoryData>();
    // The argument is a byte address and is rounded down to a word: 0x8003 gives word 0x2000,
    // which is address 0x8000. The cast keeps addresses above 0x7fffffff from being divided as
    // negative numbers.
    data->start_word = uint32_t(argument) / 4;
    content->data = std::move(data);
    content->line_count = -1;  // memory has no end
    return 0;
}

int attach(VntView *view) {
    const auto *data = static_cast<const MemoryData *>(view->content->data.get());
    view->first_line = int32_t(data->start_word + 1);
    view->window->first_filled = view->first_line;
    view->window->line_count = -1;
    return 0;
}

int fill(VntView *view, int32_t first, int32_t *count) {
    Session &s = *session();
    VntWindow *record = view->window;
    ProcessorState *processor = content_processor(s, view->content);
    const int32_t unit = record->display_mode;
    // Estimates how many lines fit, so that memory is not read for lines with no room: 60 free
    // characters hold 5 words of 11. A name takes 9, eight for the address and one for the
    // newline.
    int32_t fits = int32_t(buffer_room(record->values) / value_width(unit));
    if (record->names.start) fits = std::min(fits, int32_t(buffer_room(record->names) / 9));
    int answer = 0;
    int32_t wanted = std::max(*count, 0);
    if (fits < wanted) {
        // Running short is no reason to stop: the lines that fit are still filled, and the answer
        // reports the cut.
        wanted = fits;
        answer = WErrMess_Truncated;
    }
    int32_t done = 0;
    int failure = 0;
    while (done < wanted && !failure) {
        // Reads at most 8 words at a time, which is what read_block and bytes can hold.
        const uint32_t n = uint32_t(std::min(wanted - done, 8));
        const uint32_t address = uint32_t(first + done) * 4;
        uint8_t bytes[32];
        // One read covers the block. If it fails, the words are read one by one, so a single
        // unreadable word does not hide its neighbours.
        bool whole = read_block(processor, unit, address, n, bytes) == 0;
        for (uint32_t i = 0; i < n && !failure; ++i) {
            const uint32_t at = address + 4 * i;
            char name[16];
            std::snprintf(name, sizeof name, "0x%.6lx", static_cast<unsigned long>(at));
            std::string value;
            int r = whole ? 0 : read_block(processor, unit, at, 1, bytes + 4 * i);
            if (r == 0) {
                value = value_text(processor, unit, bytes + 4 * i);
            } else if (r == QEVError_DataAbort || r == ErrMess_BadStack) {
                // An unreadable address becomes an error text on its own line and the fill goes
                // on. Other errors end it, and the lines before them stay counted.
                value = error_line(processor, r);
            } else {
                failure = translate(r);
                break;
            }
            // The estimate above can be too low, since an address over 0xffffff or an error text
            // takes more room. Setting wanted to done then ends the outer loop as well.
            if (!append_pair(record, name, value.data(), value.size())) {
                answer = WErrMess_Truncated;
                wanted = done;
                break;
            }
            ++done;
        }
    }
    record->filled = done;
    record->first_filled = first + 1;
    view->first_line = first + 1;
    *count = done;
    return failure ? failure : answer;
}

int update_object(VntView *view, int32_t line, const char *text, size_t length, int32_t refresh) {
    Session &s = *session();
    uint32_t word = 0;
    if (int r = evaluate_word(s, text, length, &word)) return r;
    ProcessorState *processor = content_processor(s, view->content);
    // busy covers just the write and is cleared before the result is tested, so a failed write
    // does not leave it set.
    view->busy = 1;
    int r = Dbg_WriteWords(processor, line_address(view, line), &word, 1);
    view->busy = 0;
    if (r) return translate(r);
    if (refresh == 1) {
        char shown[16];
        std::snprintf(shown, sizeof shown, "0x%.8lx", static_cast<unsigned long>(word));
        // With refresh 1 the line is redrawn only if the text differs from the full word form.
        // Typing 16 redraws it as 0x00000010, while typing 0x00000010 needs no redraw. With
        // refresh 2 it is redrawn either way.
        if (std::string(text ? text : "", text ? length : 0) == shown) return 0;
        return update_line(view, line);
    }
    return refresh == 2 ? update_line(view, line) : 0;
}

int line_value(VntView *view, int32_t line, ValueDescriptor *out, char *name, size_t capacity) {
    Session &s = *session();
    char text[16];
    std::snprintf(text, sizeof text, "0x%.6lx", static_cast<unsigned long>(line_address(view, line)));
    // The same address text serves as the line's name and as the expression evaluated below.
    copy_line_name(name, capacity, text);
    refresh_scope(s);
    return translate(Dbg_EvaluateString(s.toolbox, s.scope.get(), text, 0, out));
}

int values_changed(VntView *view, const VntValueChange *change) {
    if (change->kind != ValueChange_Memory) return 0;
    const VntWindow *record = view->window;
    // The range is worked out in 64 bits so that a block at the top of the address space does not
    // wrap. With first_line 8193 and 4 lines filled it runs from 0x8000 to 0x800f.
    const uint64_t first = uint64_t(view->first_line - 1) * 4;
    const uint64_t last = first + uint64_t(std::max(record->filled, 1)) * 4 - 1;
    const uint64_t a = change->address_or_mode, n = change->length_or_index;
    // Changes outside the shown lines are ignored. The test for n == 0 is needed because a + n - 1
    // wraps to a huge value when both are 0.
    if (a + n - 1 < first || a > last || n == 0) return 0;
    // One whole word changed: its line; else the whole window.
    const int32_t line = n == 4 && a % 4 == 0 ? int32_t(a / 4) + 1 : 0;
    return view->update ? view->update(view->window, line, 0) : 0;
}

VntWindowOps make_ops() {
    VntWindowOps ops = Vnt_DefaultOps;
    ops.AttachView = attach;
    ops.UpdateObject = update_object;
    ops.FillLines = fill;
    ops.LineValue = line_value;
    ops.ValuesChanged = values_changed;
    return ops;
}

}  // namespace vnt_memory

const VntWindowOps Vnt_MemoryOps = vnt_memory::make_ops();

int Vnt_MemoryCreate(VntContent *content, int32_t argument, const char *title) {
    return vnt_memory::create(content, argument, title);
}

// Reads the word from the target again instead of parsing the shown text, so the display mode does
// not matter. *out_word is set only when the read succeeds, and a null pointer is accepted.
int Vnt_MemoryLineWord(VntWindow *record, int32_t line, uint32_t *out_word) {
    return guarded([&](Session &s) {
        VntView *view = find_view(s, record);
        if (!view) return int(WErrMess_WindowInvalid);
        uint32_t word = 0;
        int r = Dbg_ReadWords(content_processor(s, view->content), &word, vnt_memory::line_address(view, line), 1);
        if (r == 0 && out_word) *out_word = word;
        return r;
    });
}
