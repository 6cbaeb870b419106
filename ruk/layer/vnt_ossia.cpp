// The Ossia register windows. Every fill and edit reads the coprocessor's
// whole state, seven banks of the Ossia module read directly by bank, and
// an edit writes the changed bank back word by word. Where the fields sit
// inside the banks is the module's (dbg/module/ossia_module.cpp):
//   bank 0: id, status, pc;  bank 1: the 16 general registers;
//   bank 2: a state byte per general register (bit 0 high half empty,
//     bit 1 low half empty, bit 2 renamed, bits 7-4 the register it stands for);
//   bank 3: reorder-buffer states (bit 3 in use, bits 0/1 high/low half
//     present, bit 2 short, bits 15-8 the register written);
//   bank 4: reorder-buffer and output values, words 0-3 bits 31-24 the
//     accumulators' extension bytes;
//   bank 5: word 0 bits 7-0 the output entries in use, bits 18-16 the
//     X, Y, Z latches set; word 1 the hold latch; words 2-4 the latches;
//     words 5-7 rmovx, rmovy, rmovz;
//   bank 6: the four loops' start, end and count.
#include "ruk/layer/vnt_ossia.h"

#include <bit>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dbg/image/type_records.h"
#include "dbg/run/memory_map.h"
#include "dbg/target/procmod.h"
#include "ruk/layer/vnt_value_kinds.h"

using namespace vnt;

namespace vnt_ossia {

constexpr int block_count = 7;
// Each offset is the sum of the sizes before it in block_words: 0, 3, 3+16=19, 19+4=23 and so on,
// up to 47+12=59, which is state_words. A change to one bank's size means changing the later
// offsets and the total with it.
constexpr int block_word[block_count] = {0, 3, 19, 23, 31, 39, 47};
constexpr int block_words[block_count] = {3, 16, 4, 8, 8, 8, 12};
constexpr int state_words = 59;  // 236 bytes
// The bank number is added to this to form the mode passed to the debug calls, so bank 5 is read
// and written as 0x0F05.
constexpr uint32_t block_mode = 0x0F00;
// Only write_block consults this table. Banks 0 and 4 are refused there and can be changed only
// word by word through write_word.
constexpr bool block_writable[block_count] = {false, true, true, true, false, true, true};

// A snapshot of the seven banks laid end to end. An edit changes this copy first and then sends
// the touched bank or word to the target. block() does no range check, so callers must keep the
// bank number and the word index within the tables above.
struct State {
    uint32_t word[state_words] = {};
    uint32_t *block(int n) { return &word[block_word[n]]; }
};

const char *const general_names[16] = {"a0", "a1", "a2", "a3", "x0", "x1", "x2", "x3",
                                       "y0", "y1", "y2", "y3", "z0", "z1", "z2", "z3"};
const char *const special_names[19] = {"id",     "flag",   "status", "pc",     "start1", "end1",  "count1",
                                       "start2", "end2",   "count2", "start3", "end3",   "count3", "start4",
                                       "end4",   "count4", "rmovx",  "rmovy",  "rmovz"};

struct Group {
    const char *title;
    int32_t count;
};
// Indexed by the VntOssia_ group number, so the order must follow that enum. The counts bound
// every register index: 11 is eight entries and three latches, 9 is eight entries and one latch,
// 19 is id, flag, status, pc, twelve loop words and three rmov words.
const Group groups[5] = {{"Ossia Private Registers", 3},
                         {"Ossia General Registers", 16},
                         {"Ossia Reorder Buffer", 11},
                         {"Ossia Output FIFO", 9},
                         {"Ossia Special Registers", 19}};

enum Shape : int32_t { Shape_Word = 0, Shape_Paired = 1, Shape_Accumulator = 2, Shape_Half = 3, Shape_Flags = 4 };

// In the special group, 5, 8, 11 and 14 are end1 to end4. Like the latches, they get Shape_Half,
// which makes value_text show only the low 16 bits.
int32_t shape_of(int32_t group, int32_t i) {
    switch (group) {
    case VntOssia_General: return i < 4 ? Shape_Accumulator : Shape_Paired;
    case VntOssia_Reorder:
    case VntOssia_Fifo: return i >= 8 ? Shape_Half : Shape_Word;
    case VntOssia_Special:
        if (i == 1 || i == 2 || i >= 16) return Shape_Flags;
        if (i == 5 || i == 8 || i == 11 || i == 14) return Shape_Half;
        return Shape_Word;
    default: return Shape_Word;
    }
}

// Belongs to the content, so its views share it. The style, parts and point here are the starting
// values that attach copies into each line of a new view.
struct KindData : VntKindData {
    int32_t group = 0, count = 0;
    int32_t style = VntOssiaStyle_Hex, parts = VntOssiaParts_Halves, point = 15;
};

struct Setting {
    int32_t style, parts, shape, point;
};

// One setting per register, where settings[i] belongs to window line i + 1. attach sizes it to the
// group's count, which lets the other methods index it after checking the line alone.
struct ViewData : VntViewData {
    std::vector<Setting> settings;
};

// Valid only when content->data is set and was made by create. attach and ossia_view test the
// pointer before they come here.
KindData &kind_data(VntContent *content) { return static_cast<KindData &>(*content->data); }

// Reads the banks in order and stops at the first failure. The state is then only partly filled,
// and callers drop it and return the error.
int read_state(ProcessorState *p, State *state) {
    for (int n = 0; n < block_count; ++n) {
        uint32_t words[16] = {};  // the module may fill 16 words whatever the bank holds
        if (int r = Dbg_ReadModeRegisters(p, words, block_mode + uint32_t(n), block_mode + uint32_t(n)))
            return translate(r);
        // Copies just the words the bank owns, three of the sixteen for bank 0. Copying the whole
        // buffer would run into the next bank's part of the state, and past the end of the array
        // for bank 6.
        std::memcpy(state->block(n), words, size_t(block_words[n]) * 4);
    }
    return 0;
}

// The words go out one at a time and nothing is rolled back, so a failure midway leaves the
// earlier words already changed on the target.
int write_block(ProcessorState *p, State &state, int n) {
    if (!block_writable[n]) return WErrMess_CPRegNotWritable;
    for (int i = 0; i < block_words[n]; ++i)
        if (int r = Dbg_WriteRegister(p, i, &state.block(n)[i], block_mode + uint32_t(n))) return translate(r);
    return 0;
}

// One word of a bank that is not written whole: the status and the pc in
// bank 0 (its id is not ours to write), the guard bits in bank 4 (which
// also holds the reorder buffer's values).
int write_word(ProcessorState *p, State &state, int n, int i) {
    // Skips the block_writable test on purpose, since its callers aim at single words in banks 0
    // and 4 that write_block would refuse.
    if (int r = Dbg_WriteRegister(p, i, &state.block(n)[i], block_mode + uint32_t(n))) return translate(r);
    return 0;
}

// Where a stored register goes back: a whole block, or one word of it.
struct WriteBack {
    // A default WriteBack therefore names the whole of bank 0, which write_block refuses.
    // store_register relies on this: returning {} turns into WErrMess_CPRegNotWritable.
    int block = 0;
    int word = -1;  // -1: the whole block
};

// For a general register the values in bank 1 go first and the state bytes in bank 2 follow only
// if that worked, so a failed value write does not alter the empty flags.
int write_back(ProcessorState *p, State &state, WriteBack w) {
    int r = w.word >= 0 ? write_word(p, state, w.block, w.word) : write_block(p, state, w.block);
    if (!r && w.block == 1) r = write_block(p, state, 2);  // the halves' empty flags
    return r;
}

// One register as the window and the dialogs see it.
struct Register {
    // The defaults describe a plain register with both halves present and no extension byte.
    // register_of overrides only what the register's bank says otherwise.
    uint32_t word = 0;  // high half in bits 31-16
    bool high_valid = true, low_valid = true;
    bool has_extra = false, extra_valid = false;
    uint32_t extra = 0;
    bool in_use = true;  // reorder buffer and output entries
    bool long_flag = false;
    int32_t target = 0;
    int block = 0;  // where the value lives
};

// Four state bytes share a word, lowest register in the lowest byte: register 6 is in word 1, bits
// 23-16.
uint8_t general_state(State &s, int32_t n) { return uint8_t(s.block(2)[n / 4] >> (8 * (n % 4))); }

// Decodes one register from the snapshot without touching the target. The index is not checked
// here, so callers must have held it against the group's count.
Register register_of(State &s, int32_t group, int32_t i) {
    Register r;
    switch (group) {
    case VntOssia_Private: r.word = s.block(0)[i]; break;
    case VntOssia_General: {
        const uint8_t st = general_state(s, i);
        r.word = s.block(1)[i];
        r.block = 1;
        // The stored bits mean empty, so they are inverted to give valid.
        r.high_valid = !(st & 1);
        r.low_valid = !(st & 2);
        r.target = st >> 4;
        if (i < 4) {
            r.has_extra = true;
            // The extension byte has no flag of its own and counts as present when the high half
            // is.
            r.extra_valid = r.high_valid;
            r.extra = s.block(4)[i] >> 24;
        }
        break;
    }
    case VntOssia_Reorder:
        if (i < 8) {
            // A state of 0x060B, for example, has bits 3, 1 and 0 set and bit 2 clear: in use,
            // both halves present, long, writing register 6. When bit 3 is clear both halves count
            // as missing, whatever bits 0 and 1 hold.
            const uint32_t st = s.block(3)[i];
            r.word = s.block(4)[i];
            r.block = 4;
            r.in_use = st & 8;
            r.high_valid = r.in_use && (st & 1);
            r.low_valid = r.in_use && (st & 2);
            r.long_flag = !(st & 4);
            r.target = int32_t(st >> 8 & 0xFF);
        } else {
            r.word = s.block(5)[2 + i - 8] & 0xFFFF;
            r.block = 5;
            r.low_valid = r.in_use = s.block(5)[0] >> (16 + i - 8) & 1;
        }
        break;
    case VntOssia_Fifo:
        if (i < 8) {
            r.word = s.block(4)[i];
            r.block = 4;
            // The output entries show the same bank 4 words as the reorder buffer. Bit i of the
            // in-use mask alone decides whether entry i counts as present.
            r.in_use = r.high_valid = r.low_valid = s.block(5)[0] >> i & 1;
        } else {
            r.word = s.block(5)[1] & 0xFFFF;
            r.block = 5;
        }
        break;
    case VntOssia_Special:
        if (i < 4) {
            // Index 0 is the id and 3 the pc; 1 and 2 both read word 1, from which value_text
            // shows different bits as flag and status.
            r.word = s.block(0)[i == 0 ? 0 : i == 3 ? 2 : 1];
        } else if (i < 16) {
            r.word = s.block(6)[i - 4];
            r.block = 6;
        } else {
            r.word = s.block(5)[5 + i - 16];
            r.block = 5;
        }
        break;
    default: break;
    }
    return r;
}

// Puts a register's word back into the state; answers what to write.
WriteBack store_register(State &s, int32_t group, int32_t i, uint32_t word, bool high_valid, bool low_valid) {
    // Changes only the snapshot; nothing reaches the target until the caller passes the answer to
    // write_back. Registers that cannot be stored leave the snapshot as it was and answer with a
    // bank that write_block refuses, so the refusal comes out of the write step.
    switch (group) {
    case VntOssia_General: {
        s.block(1)[i] = word;
        uint32_t &states = s.block(2)[i / 4];
        const int shift = 8 * (i % 4);
        // Replaces just the two empty bits and keeps the renaming. For register 6 with only its
        // high half valid, the shift is 16, bits 17-16 are cleared and bit 17 is set.
        states &= ~(3u << shift);
        states |= uint32_t((high_valid ? 0 : 1) | (low_valid ? 0 : 2)) << shift;
        return {1};
    }
    case VntOssia_Reorder:
        // Bank 4 is not writable as a whole, so this answer makes write_back fail with
        // WErrMess_CPRegNotWritable.
        if (i < 8) return {4};
        // A latch is 16 bits wide; the upper half of its word is kept. Its set bit in word 0
        // follows low_valid, and high_valid plays no part.
        s.block(5)[2 + i - 8] = (s.block(5)[2 + i - 8] & ~0xFFFFu) | (word & 0xFFFF);
        if (low_valid) s.block(5)[0] |= 1u << (16 + i - 8);
        else s.block(5)[0] &= ~(1u << (16 + i - 8));
        return {5};
    case VntOssia_Fifo:
        if (i < 8) return {4};
        s.block(5)[1] = (s.block(5)[1] & ~0xFFFFu) | (word & 0xFFFF);
        return {5};
    case VntOssia_Special:
        // The id is refused through the default WriteBack.
        if (i == 0) return {};
        if (i < 4) {
            // flag and status are two views of one word
            const int w = i == 3 ? 2 : 1;
            s.block(0)[w] = word;
            return {0, w};
        }
        if (i < 16) {
            s.block(6)[i - 4] = word;
            return {6};
        }
        s.block(5)[5 + i - 16] = word;
        return {5};
    default: return {};
    }
}

std::string printf_text(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string printf_text(const char *format, ...) {
    // Longer text is cut to 127 characters. The result is copied into a string before the buffer
    // goes out of scope.
    char text[128];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    return text;
}

// The half is signed in the decimal and fraction styles. With point 15, 0x4000 is 16384 / 32768 =
// 0.5 and 0x8000 is -1. A missing half gives six dashes, the minimum width of the numbers, to keep
// the columns in line.
std::string half_text(int32_t style, int32_t point, uint16_t half, bool valid) {
    switch (style) {
    case VntOssiaStyle_Decimal: return valid ? printf_text("% 6d", int(int16_t(half))) : "------";
    case VntOssiaStyle_Fraction:
        return valid ? printf_text("% 6g", double(int16_t(half)) / std::ldexp(1.0, point)) : "------";
    default: return valid ? printf_text("0x%04x", unsigned(half)) : "------";
    }
}

// Outside the hex style the byte is shown as a signed integer, so 0xFF reads -1; the binary point
// is not applied to it.
std::string extra_text(int32_t style, uint32_t extra, bool valid) {
    if (style == VntOssiaStyle_Hex) return valid ? printf_text("0x%02x", unsigned(extra & 0xFF)) : "----";
    return valid ? printf_text("% 3d", int(int8_t(extra))) : "---";
}

// A word needs both halves. The fraction style scales all 32 bits by the same point as a half, so
// 0x00008000 with point 15 is 1 here, whereas half_text would show 0 and -1.
std::string word_text(int32_t style, int32_t point, const Register &r) {
    if (!r.high_valid && !r.low_valid) return style == VntOssiaStyle_Hex ? " ----------" : "-----------";
    if (!r.high_valid || !r.low_valid) return style == VntOssiaStyle_Hex ? " ----------" : " not a word";
    switch (style) {
    case VntOssiaStyle_Decimal: return printf_text("% 11d", int(int32_t(r.word)));
    case VntOssiaStyle_Fraction: return printf_text("% 11g", double(int32_t(r.word)) / std::ldexp(1.0, point));
    default: return printf_text("0x%04x%04x", unsigned(r.word >> 16), unsigned(r.word & 0xFFFF));
    }
}

// Letters of a flag word from its top letter's bit down; upper case when set.
std::string flag_text(uint32_t word, const char *letters, int top_bit, const std::vector<int> &blanks_after) {
    std::string text;
    const int n = int(std::strlen(letters));
    for (int k = 0; k < n; ++k) {
        // Letter k stands for bit top_bit - k. With eight letters from bit 7, a word of 0x81 gives
        // "PbdauhsE".
        const bool set = word >> (top_bit - k) & 1;
        text += set ? letters[k] : char(letters[k] - 'A' + 'a');
        // The numbers in blanks_after count letters, so {4, 8} splits nine letters as 4, 4 and 1.
        // The second test prevents a blank at the end.
        for (int b : blanks_after)
            if (b == k + 1 && k + 1 < n) text += ' ';
    }
    return text;
}

// The order of the tests matters: flag and status ignore the number style, then half-wide
// registers ignore the parts setting, and only the rest choose between a word and two halves.
std::string value_text(int32_t group, int32_t i, const Setting &setting, const Register &r) {
    if (group == VntOssia_Special && i == 1) return flag_text(r.word, "PBDAUHSE", 7, {});
    if (group == VntOssia_Special && i == 2) return flag_text(r.word, "NZCVNZCVV", 31, {4, 8});
    if (setting.shape == Shape_Half)
        return printf_text("    %s", half_text(setting.style, setting.point, uint16_t(r.word), r.low_valid).c_str());
    const std::string high = half_text(setting.style, setting.point, uint16_t(r.word >> 16), r.high_valid);
    const std::string low = half_text(setting.style, setting.point, uint16_t(r.word), r.low_valid);
    if (r.has_extra) {
        const std::string extra = extra_text(setting.style, r.extra, r.extra_valid);
        if (setting.parts == VntOssiaParts_Word)
            return printf_text("%s  %s", extra.c_str(), word_text(setting.style, setting.point, r).c_str());
        return printf_text("%s  %s %s", extra.c_str(), high.c_str(), low.c_str());
    }
    if (setting.parts == VntOssiaParts_Word) return word_text(setting.style, setting.point, r);
    return printf_text("%s %s", high.c_str(), low.c_str());
}

// The range check is needed because a reorder entry's target is a full byte and can exceed 15.
const char *register_name(int32_t n) { return n >= 0 && n < 16 ? general_names[n] : "??"; }

// The name column; `attribute` keeps the "%1" prefix.
std::string name_text(State &s, int32_t group, int32_t i, bool attribute) {
    // fill_line asks for the prefix; line_value does not, so the name it hands out is plain.
    const char *prefix = attribute ? "%1" : "";
    switch (group) {
    case VntOssia_Private: {
        const char *names[3] = {"S0", "S1", "PC"};
        return names[i];
    }
    case VntOssia_General: {
        // Marks x0-x3 and z0-z3, so every second bank of four stands out. Renaming is shown for
        // these alone.
        const bool marked = (i >= 4 && i < 8) || i >= 12;
        std::string name = marked ? printf_text("%s%s", prefix, general_names[i]) : general_names[i];
        const uint8_t st = general_state(s, i);
        // With a state byte of 0x94, x0 (index 4) reads " (+y1, +y1)" after its name: bit 2 says
        // renamed, the top four bits give 9, and both halves are present. A register standing for
        // itself shows "[none]".
        if (marked && (st & 4)) {
            const Register r = register_of(s, group, i);
            const int32_t t = st >> 4;
            if (t == i) {
                name += " - [none]";
            } else {
                name += " " + printf_text("(%c%s, %c%s)", r.high_valid ? '+' : '-', register_name(t),
                                          r.low_valid ? '+' : '-', register_name(t));
            }
        }
        return name;
    }
    case VntOssia_Reorder: {
        if (i >= 8) return printf_text("%s%cLatch", prefix, "XYZ"[i - 8]);
        const Register r = register_of(s, group, i);
        if (!r.in_use) return "----";
        return std::string(register_name(r.target)) + (r.long_flag ? ".l" : "");
    }
    case VntOssia_Fifo: {
        if (i >= 8) return printf_text("%sLatch", prefix);
        const int fill = std::popcount(s.block(5)[0] & 0xFF);
        return i < fill ? printf_text("%u", unsigned(i)) : "-";
    }
    case VntOssia_Special: {
        // Marks the words of loops 1 and 3, so neighbouring loops can be told apart.
        const bool marked = (i >= 4 && i <= 6) || (i >= 10 && i <= 12);
        return marked ? printf_text("%s%s", prefix, special_names[i]) : special_names[i];
    }
    default: return {};
    }
}

// Null until attach has run, so callers test the result before using it.
ViewData *view_data(VntView *view) { return static_cast<ViewData *>(view->data.get()); }

// The register a window line shows, or -1. The core names a line from the
// list's top, wherever the last fill (after a write, the top visible line)
// began.
int32_t register_at(VntView *view, int32_t line) {
    // Lines count from 1, registers from 0.
    const int32_t index = line - 1;
    return index >= 0 && index < kind_data(view->content).count ? index : -1;
}

// Whether a content shows an Ossia of the processor table.
bool shows_ossia(Session &s, VntContent *content) {
    ProcessorState *p = content_processor(s, content);
    for (const ProcessorEntry &e : s.processors)
        if (e.processor == p) return e.kind == VntProc_Ossia;
    return false;
}

int create(VntContent *content, int32_t group) {
    // This check must precede the use of groups[group]. Both checks come before the content is
    // changed, so a refused create leaves it untouched.
    if (group < 0 || group > 4) return WErrMess_BadWindowType;
    // Another processor has none of these registers.
    if (!shows_ossia(*session(), content)) return WErrMess_BadWindowType;
    auto data = std::make_unique<KindData>();
    data->group = group;
    data->count = groups[group].count;
    content->title = groups[group].title;
    content->line_count = data->count;
    content->data = std::move(data);
    return 0;
}

// Each view gets its own copy of the settings, so changing one line's format does not affect other
// views of the content. A window title that is already set is kept.
int attach(VntView *view) {
    if (!view->content->data) return WErrMess_BadWindowType;
    const KindData &k = kind_data(view->content);
    auto data = std::make_unique<ViewData>();
    for (int32_t i = 0; i < k.count; ++i) data->settings.push_back({k.style, k.parts, shape_of(k.group, i), k.point});
    view->data = std::move(data);
    view->first_line = 1;
    view->window->line_count = k.count;
    if (view->window->title.empty()) view->window->title = view->content->title;
    return 0;
}

// Carries one snapshot through generic_fill to fill_line, so the lines of a fill share it and the
// banks are not read again for each line.
struct FillArgument {
    State state;
    ViewData *view;
};

int fill_line(VntContent *content, int32_t line, void *argument, FillSpan &name, FillSpan &value) {
    auto &fill = *static_cast<FillArgument *>(argument);
    const KindData &k = kind_data(content);
    const int32_t i = line - 1;
    if (i < 0 || i >= k.count) return WErrMess_NoSuchLine;
    put(name, name_text(fill.state, k.group, i, true));
    const std::string text = value_text(k.group, i, fill.view->settings[size_t(i)], register_of(fill.state, k.group, i));
    put(value, text.empty() ? std::string("ERROR") : text);
    return 0;
}

int fill(VntView *view, int32_t first, int32_t *count) {
    Session &s = *session();
    if (!view_data(view)) return WErrMess_BadWindowType;
    FillArgument argument{{}, view_data(view)};
    // The read comes before generic_fill, so a failed read returns its error without any line
    // being filled.
    if (int r = read_state(content_processor(s, view->content), &argument.state)) return r;
    return generic_fill(view, first, count, fill_line, &argument);
}

int update_object(VntView *view, int32_t line, const char *text, size_t length, int32_t refresh) {
    Session &s = *session();
    const int32_t i = register_at(view, line);
    if (i < 0 || !view_data(view)) return WErrMess_NoSuchLine;
    const KindData &k = kind_data(view->content);
    uint32_t word = 0;
    // The expression is evaluated before the target is read, so bad input ends the edit with
    // nothing written. Null text is passed on as an empty expression.
    if (int r = evaluate_word(s, text ? text : "", text ? length : 0, &word)) return r;
    ProcessorState *p = content_processor(s, view->content);
    State state;
    if (int r = read_state(p, &state)) return r;
    // An edit sets the whole word, hence both halves valid. Entries and registers that cannot be
    // stored are refused later, by write_back.
    const WriteBack back = store_register(state, k.group, i, word, true, true);
    view->busy = 1;
    int r = write_back(p, state, back);  // a general register's halves are no longer empty
    // Lowered before the error check, so a failed write does not leave the view marked busy.
    view->busy = 0;
    if (r) return r;
    return refresh == 1 || refresh == 2 ? update_line(view, line) : 0;
}

int line_value(VntView *view, int32_t line, ValueDescriptor *out, char *name, size_t capacity) {
    Session &s = *session();
    const int32_t i = register_at(view, line);
    if (i < 0) return WErrMess_NoSuchLine;
    const KindData &k = kind_data(view->content);
    State state;
    if (int r = read_state(content_processor(s, view->content), &state)) return r;
    // The name is optional, but the banks are read either way because a name can depend on
    // renaming and on entries in use.
    if (name && capacity) copy_line_name(name, capacity, name_text(state, k.group, i, false).c_str());
    *out = ValueDescriptor{};
    out->type = TypeWord{TypeKind_Base, 0, BaseType_UnsignedInt};
    out->storage = Storage_Register;
    // The location holds the register's index, its group and the processor pointer as an integer,
    // not a memory address.
    out->location[0] = uintptr_t(i);
    out->location[1] = uintptr_t(k.group);
    out->location[2] = reinterpret_cast<uintptr_t>(content_processor(s, view->content));
    return 0;
}

// Whether the target lets a register be changed: asked of the target, then
// the register's place decides.
int32_t read_only(Session &s, VntContent *content, int32_t group, int32_t i) {
    uint32_t question[2] = {uint32_t(group), uint32_t(i)};
    int32_t modifiable = 0;
    // A failed query counts as not modifiable. The answer is only reported through
    // settings->read_only; whether a write goes through is decided by store_register and
    // write_block.
    if (Dbg_QEVInfo(content_processor(s, content), 29, question, &modifiable) != 0 || !modifiable) return 1;
    switch (group) {
    case VntOssia_Reorder: return i > 8 ? 1 : 0;
    case VntOssia_Fifo: return 1;
    case VntOssia_General: return 0;
    case VntOssia_Special: return i >= 2 && i <= 4 ? 0 : 1;
    default: return 1;
    }
}

int set_line_format(VntView *view, int32_t line, const char *format) {
    Session &s = *session();
    // The format pointer really carries a VntOssiaSettings. The const is cast away because a read
    // request writes its answers into the caller's struct.
    auto *settings = reinterpret_cast<VntOssiaSettings *>(const_cast<char *>(format));
    ViewData *v = view_data(view);
    if (!settings || !v) return WErrMess_BadWindowType;
    KindData &k = kind_data(view->content);
    const int32_t i = line == 0 ? -1 : register_at(view, line);
    if (line != 0 && i < 0) return WErrMess_NoSuchLine;
    if (settings->read) {
        if (i < 0) {
            settings->parts = k.parts;
            settings->style = k.style;
            settings->point = k.point;
            settings->read_only = 1;
        } else {
            const Setting &own = v->settings[size_t(i)];
            settings->parts = own.parts;
            settings->style = own.style;
            settings->point = own.point;
            settings->read_only = read_only(s, view->content, k.group, i);
        }
        return 0;
    }
    auto apply = [&](int32_t &parts, int32_t &style, int32_t &point) {
        if (!settings->keep_parts) parts = settings->parts;
        if (!settings->keep_style) style = settings->style;
        if (!settings->keep_point) point = settings->point;
    };
    if (i < 0) {
        // Changes the content's defaults and this view's lines. Other views already attached keep
        // their settings; views attached later start from the new defaults.
        apply(k.parts, k.style, k.point);
        for (Setting &own : v->settings) apply(own.parts, own.style, own.point);
    } else {
        Setting &own = v->settings[size_t(i)];
        apply(own.parts, own.style, own.point);
    }
    return settings->keep_point;
}

VntWindowOps ops() {
    VntWindowOps o = Vnt_DefaultOps;
    o.AttachView = attach;
    o.UpdateObject = update_object;
    o.FillLines = fill;
    o.LineValue = line_value;
    o.SetLineFormat = set_line_format;
    return o;
}

// The Ossia content behind a record, or null.
VntView *ossia_view(Session &s, VntWindow *record) {
    // The comparison of ops is what makes the cast in kind_data valid, as it ties the content to
    // this kind of window.
    VntView *view = find_view(s, record);
    if (!view || view->content->kind->ops != &Vnt_OssiaOps || !view->content->data) return nullptr;
    return view;
}

int get_register(VntWindow *record, int32_t index, VntOssiaValue *out, int32_t *out_extra) {
    return guarded([&](Session &s) -> int {
        VntView *view = ossia_view(s, record);
        if (!view || !out) return WErrMess_WindowInvalid;
        const KindData &k = kind_data(view->content);
        // The index is checked before the banks are read, because register_of does not check it.
        if (index < 0 || index >= k.count) return WErrMess_NoSuchLine;
        State state;
        if (int r = read_state(content_processor(s, view->content), &state)) return r;
        const Register r = register_of(state, k.group, index);
        *out = VntOssiaValue{uint16_t(r.word >> 16), uint16_t(r.word), r.high_valid, r.low_valid, 0, 0, 0};
        if (k.group == VntOssia_Reorder && index < 8) {
            out->long_flag = r.long_flag;
            out->target = r.target;
        }
        // The extension byte is copied out even when it is not valid, so a caller needs out_extra
        // to tell the two cases apart.
        if (out_extra) *out_extra = r.has_extra && r.extra_valid;
        if (r.has_extra) out->extra = r.extra;
        return 0;
    });
}

int set_register(VntWindow *record, int32_t index, const VntOssiaValue *value) {
    return guarded([&](Session &s) -> int {
        VntView *view = ossia_view(s, record);
        if (!view || !value) return WErrMess_WindowInvalid;
        const KindData &k = kind_data(view->content);
        // A private register that exists gives a different error from an index past the group.
        if (k.group == VntOssia_Private) return index >= 0 && index < 3 ? WErrMess_BadWindowType : WErrMess_NoSuchLine;
        if (index < 0 || index >= k.count) return WErrMess_NoSuchLine;
        if (k.group == VntOssia_Special && index == 0) return WErrMess_NoSuchLine;
        ProcessorState *p = content_processor(s, view->content);
        State state;
        if (int r = read_state(p, &state)) return r;
        const uint32_t word = uint32_t(value->high) << 16 | value->low;
        if (k.group == VntOssia_Reorder && index < 8) {
            // The entry's state can be written; its value is in a bank that cannot.
            if (register_of(state, k.group, index).word != word) return WErrMess_CPRegNotWritable;
            uint32_t &st = state.block(3)[index];
            // Clears bits 3-0 and 15-8 and keeps the rest. In use is not given by the caller but
            // follows from either half being valid: both halves, not long, target 5 gives 0x050F.
            st &= ~0xFF0Fu;
            st |= (value->high_valid ? 1u : 0u) | (value->low_valid ? 2u : 0u) | (value->long_flag ? 0u : 4u) |
                  (value->high_valid || value->low_valid ? 8u : 0u) | uint32_t(value->target & 0xFF) << 8;
            view->busy = 1;
            const int r = write_block(p, state, 3);
            view->busy = 0;
            return r;
        }
        const Register before = register_of(state, k.group, index);
        const WriteBack back = store_register(state, k.group, index, word, value->high_valid, value->low_valid);
        view->busy = 1;
        int r = write_back(p, state, back);
        // The extension byte lies in another bank and needs a write of its own. It is skipped when
        // the value write failed, the high half is marked empty or the byte is unchanged.
        if (!r && before.has_extra && value->high_valid && (value->extra & 0xFF) != before.extra) {
            uint32_t &top = state.block(4)[index];
            // The lower 24 bits belong to the value of a reorder entry in the same word and must
            // survive: 0x12345678 with extension 0xFF becomes 0xFF345678.
            top = (top & 0x00FFFFFFu) | uint32_t(value->extra & 0xFF) << 24;
            r = write_word(p, state, 4, index);
        }
        view->busy = 0;
        return r;
    });
}

}  // namespace vnt_ossia

// ossia_view recognises Ossia contents by this object's address, so a kind that uses a copy of the
// table would not be accepted by the dialog calls.
const VntWindowOps Vnt_OssiaOps = vnt_ossia::ops();

// The last argument is ignored; the title comes from the group table.
int Vnt_OssiaCreate(VntContent *content, int32_t group, const char *) { return vnt_ossia::create(content, group); }

int Vnt_GetOssiaRegister(VntWindow *record, int32_t index, VntOssiaValue *out, int32_t *out_extra) {
    return vnt_ossia::get_register(record, index, out, out_extra);
}

int Vnt_SetOssiaRegister(VntWindow *record, int32_t index, const VntOssiaValue *value) {
    return vnt_ossia::set_register(record, index, value);
}
