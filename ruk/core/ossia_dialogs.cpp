/*
 * Lets the user change one register of an Ossia register window by turning dialog text into 16-bit
 * parts and back. EditOssiaLine takes the record and line from the current view, and
 * EditOssiaRegister picks the dialog for that line. In the shared base, OnInit runs ReadRegister,
 * a loading Exchange and SetUp in that order, while OK runs a saving Exchange and goes on to
 * WriteRegister only when no field was refused. The dialog's members carry the values between
 * these steps, and a refused field is noted on the exchange so that the dialog stays open with the
 * focus on it. The Q notation dialog touches no register: it checks a number and keeps it in
 * fraction_bits.
 */
#include "ruk/core/ossia_dialogs.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "platform/help.h"
#include "ruk/core/app.h"
#include "ruk/core/frames.h"
#include "ruk/core/line_view.h"
#include "ruk/core/point_dialogs.h"

namespace zel::ruk {

using gui::ControlKind;
using gui::IDCANCEL;
using gui::IDOK;

namespace {

constexpr const char *kOssiaProgramName = "ZEL Debugger";

std::string ossia_strip_blanks(const std::string &text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    return text.substr(i);
}

// The length test comes first, so a text that ends right after the "0" is answered with false
// instead of being read past its end.
bool ossia_starts_hex(const std::string &t, size_t at) {
    return t.size() >= at + 2 && t[at] == '0' && (t[at + 1] == 'x' || t[at + 1] == 'X');
}

// The digits' value from `at` up to the first character that is not one.
uint64_t ossia_leading_number(const std::string &t, size_t at, int base) {
    // Text without a leading digit gives 0 and nothing reports it, so an empty field reads as
    // zero. The sum is not checked for overflow; callers keep it in 64 bits by limiting the text's
    // length first.
    uint64_t v = 0;
    for (size_t i = at; i < t.size(); ++i) {
        const char c = char(std::tolower(static_cast<unsigned char>(t[i])));
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else break;
        v = v * uint64_t(base) + uint64_t(d);
    }
    return v;
}

// Both refusals, this one and the length check below, must set failed and failed_id: failed stops
// the remaining value fields and the write, and failed_id becomes the focus.
void ossia_field_message(OssiaExchange &dx, int id, const std::string &text) {
    dx.ui.MessageBox(text, kOssiaProgramName, gui::MB_OK | gui::MB_ICONEXCLAMATION);
    dx.failed = true;
    dx.failed_id = id;
}

// The framework's length check, noted on the exchange.
bool ossia_field_fits(OssiaExchange &dx, int id, const std::string &text, int limit) {
    if (CheckFieldLength(dx.ui, text, limit)) return true;
    dx.failed = true;
    dx.failed_id = id;
    return false;
}

// A dialog may lack the control; then neither side changes and the member keeps its value. The
// check value is copied as it is, so the state 2 of a three-state box survives the trip both ways.
void ossia_exchange_check(OssiaExchange &dx, int id, int &value) {
    if (gui::DialogControl *c = dx.dialog.control(id)) {
        if (dx.save) value = c->check;
        else c->check = value;
    }
}

// A drop-down list's selected position (-1 for none).
void ossia_exchange_list(OssiaExchange &dx, int id, int &value) {
    gui::DialogControl *c = dx.dialog.control(id);
    if (!c) return;
    if (dx.save) {
        // The position is found again by comparing texts, so the item texts must differ from one
        // another. A text that matches no item leaves -1.
        value = -1;
        for (size_t i = 0; i < c->items.size(); ++i)
            if (c->items[i] == c->text) value = int(i);
    } else {
        // A position outside the list is shown as an empty text, which a later save turns into -1.
        // This also holds for a hidden list, since hiding does not take it out of the exchange.
        c->text = value >= 0 && size_t(value) < c->items.size() ? c->items[size_t(value)] : std::string();
    }
}

// The limit cuts only what is shown while loading; saving takes the label's text back into the
// member, so a title that was cut stays cut.
void ossia_exchange_title(OssiaExchange &dx, int id, std::string &value, size_t limit) {
    if (dx.save) value = dx.dialog.text(id);
    else dx.dialog.set_text(id, value.substr(0, limit));
}

void ossia_show(gui::DialogModel &d, int id, bool visible) {
    if (gui::DialogControl *c = d.control(id)) c->visible = visible;
}

void ossia_enable(gui::DialogModel &d, int id, bool enabled) {
    if (gui::DialogControl *c = d.control(id)) c->enabled = enabled;
}

}  // namespace

// --- value fields --------------------------------------------------------------------

std::string OssiaHalfWordText(uint32_t value, bool decimal) {
    char text[16];
    // The hexadecimal form is padded to four digits, so 5 becomes "0x0005". Even a full 32-bit
    // value needs only ten characters in either form, which the buffer holds.
    std::snprintf(text, sizeof text, decimal ? "%u" : "0x%04x", unsigned(value));
    return text;
}

uint32_t ParseOssiaHalfWord(const std::string &field) {
    // Eight characters allow six hexadecimal digits or eight decimal ones, so the number stays far
    // below the range of int64_t and can be negated without overflow.
    const std::string t = ossia_strip_blanks(field.substr(0, kOssiaHalfWordChars));
    int64_t v;
    if (ossia_starts_hex(t, 0)) {
        v = int64_t(ossia_leading_number(t, 2, 16));
    } else if (t.size() >= 1 && t[0] == '-' && ossia_starts_hex(t, 1)) {
        v = -int64_t(ossia_leading_number(t, 3, 16));
    } else {
        const bool negative = !t.empty() && t[0] == '-';
        const bool sign = !t.empty() && (t[0] == '-' || t[0] == '+');
        v = int64_t(ossia_leading_number(t, sign ? 1 : 0, 10));
        if (negative) v = -v;
    }
    // One wrap brings -1 to 65535 and -32768 to 32768. A number too far below zero stays negative,
    // for instance -70000 gives -4464, and the conversion to 32 unsigned bits makes it 4294962832,
    // which the caller's test against 0xFFFF refuses.
    if (v < 0) v += 0x10000;
    return uint32_t(v);
}

bool DDX_OssiaHalfWord(OssiaExchange &dx, int id, uint32_t &value, bool decimal) {
    // After one refused field the later ones do nothing, so the user sees a single message and the
    // noted id stays that of the first refusal.
    if (dx.failed) return false;
    if (!dx.save) {
        dx.dialog.set_text(id, OssiaHalfWordText(value, decimal));
        return true;
    }
    // A longer text is refused rather than read cut short.
    const std::string text = dx.dialog.text(id);
    if (!ossia_field_fits(dx, id, text, kOssiaHalfWordChars)) return false;
    // The member takes the parsed value before the range test, so after a refusal it may hold more
    // than 16 bits. That value must not be written; the next OK reads the field again and replaces
    // it.
    value = ParseOssiaHalfWord(text);
    if (value > 0xFFFF) {
        ossia_field_message(dx, id, "Value should be within a half word range");
        return false;
    }
    return true;
}

std::string OssiaContentsText(uint16_t low, uint16_t middle, uint16_t high, int width, bool decimal) {
    char text[32];
    if (decimal) {
        uint64_t v = uint64_t(high) << 32 | uint64_t(middle) << 16 | low;
        // A shift by 64 or more is undefined in C++, hence the limits on the width; outside them
        // the joined 48-bit number is printed unchanged.
        if (width > 0 && width < 64) {
            const uint64_t sign = uint64_t(1) << (width - 1);
            v &= (uint64_t(1) << width) - 1;
            // Flipping the sign bit and subtracting it again extends the sign without a branch. At
            // width 16, 0xFFFF becomes 0x7FFF, and taking away 0x8000 leaves -1; 0x0005 becomes
            // 0x8005 and returns to 5.
            v = (v ^ sign) - sign;  // sign-extended from the width
        }
        std::snprintf(text, sizeof text, "%" PRId64, int64_t(v));
    } else if (high == 0 && middle == 0) {
        std::snprintf(text, sizeof text, "0x%x", unsigned(low));
    } else if (high != 0) {
        std::snprintf(text, sizeof text, "0x%x%04x%04x", unsigned(high), unsigned(middle), unsigned(low));
    } else {
        std::snprintf(text, sizeof text, "0x%x%04x", unsigned(middle), unsigned(low));
    }
    return text;
}

bool ParseOssiaContents(const std::string &field, int width, uint64_t &value) {
    // Eighteen characters are "0x" and sixteen digits, exactly 64 bits, and eighteen decimal
    // digits also fit, so the magnitude cannot wrap.
    std::string t = ossia_strip_blanks(field.substr(0, kOssiaContentsChars));
    for (char &c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    bool negative = false;
    size_t at = 0;
    if (!t.empty() && t[0] == '-') negative = true, at = 1;
    else if (!t.empty() && t[0] == '+') at = 1;
    uint64_t magnitude;
    if (t.compare(at, 2, "0x") == 0) magnitude = ossia_leading_number(t, at + 2, 16);
    else magnitude = ossia_leading_number(t, at, 10);
    // Unsigned subtraction gives the two's complement in 64 bits, so "-1" becomes all ones. The
    // bits above the register's width remain set here and are the caller's to mask off.
    value = negative ? uint64_t(0) - magnitude : magnitude;
    // A number of more bits than the register holds would lose them.
    if (width <= 0 || width >= 64) return true;
    const uint64_t span = uint64_t(1) << width;
    // The range test uses the magnitude because the negated value would always look too large. At
    // width 16 the span is 65536: 65535 passes, 65536 is refused, -32768 passes and -32769 is
    // refused.
    return negative ? magnitude <= span / 2 : magnitude < span;
}

bool DDX_OssiaContents(OssiaExchange &dx, int id, uint16_t &low, uint16_t &middle, uint16_t &high, int width,
                       bool decimal) {
    if (dx.failed) return false;
    if (!dx.save) {
        dx.dialog.set_text(id, OssiaContentsText(low, middle, high, width, decimal));
        return true;
    }
    const std::string text = dx.dialog.text(id);
    if (!ossia_field_fits(dx, id, text, kOssiaContentsChars)) return false;
    // The number is parsed into a local and split only after it is accepted, so a refused text
    // leaves all three parts as they were.
    uint64_t v = 0;
    if (!ParseOssiaContents(text, width, v)) {
        ossia_field_message(dx, id, "Value should be within a " + std::to_string(width) + " bit range");
        return false;
    }
    // Masking is what keeps a narrow register from spilling into the upper parts: "-1" at width 32
    // gives low and middle 0xFFFF and high 0, where the unmasked number would set high to 0xFFFF
    // as well.
    if (width > 0 && width < 64) v &= (uint64_t(1) << width) - 1;  // a negative number's sign bits
    low = uint16_t(v);
    middle = uint16_t(v >> 16);
    high = uint16_t(v >> 32);
    return true;
}

// --- shared --------------------------------------------------------------------------

std::vector<std::string> OssiaDestinationNames(bool whole_register) {
    // The position in this list is the target number exchanged with the layer: four names for each
    // bank, so X1 is at 1 * 4 + 1 = 5. Both forms of the list must keep the same order, because
    // switching between them carries over only the position.
    std::vector<std::string> names;
    for (char bank : {'A', 'X', 'Y', 'Z'})
        for (int n = 0; n < 4; ++n) names.push_back(std::string(1, bank) + char('0' + n) + (whole_register ? "" : ".l"));
    return names;
}

COssiaRegisterDialog::COssiaRegisterDialog(int id, std::string caption, gui::UiServices &ui, VntWindow *record,
                                           int index, OssiaRegisterCalls calls)
    : DialogModel(id, std::move(caption)), ui_(ui), calls_(std::move(calls)), record_(record), index_(index) {}

// The order matters: Exchange shows what ReadRegister put into the members, and SetUp works on the
// loaded controls, such as the check boxes and the list's selected text. Resetting write_result
// keeps the answer of an earlier run from being returned for this one.
void COssiaRegisterDialog::OnInit() {
    write_result = 0;
    ReadRegister();
    OssiaExchange dx{*this, ui_, false};
    Exchange(dx);
    SetUp();
}

void COssiaRegisterDialog::OnButton(int id) {
    if (id == kOssiaHelpButton) return OnCommandHelp();
    if (id == IDOK) {
        OssiaExchange dx{*this, ui_, true};
        Exchange(dx);
        // Leaving without end() keeps the dialog open with the user's text in place, so it can be
        // corrected and OK pressed again.
        if (dx.failed) {
            focus_ = dx.failed_id;
            return;
        }
        // The dialog closes whatever the layer answers; a refused write is seen only through
        // write_result, which EditOssiaRegister returns.
        WriteRegister();
        end(IDOK);
        return;
    }
    DialogModel::OnButton(id);
}

bool COssiaRegisterDialog::LineIsDecimal() const {
    if (!calls_.display_format) return false;
    // The structure travels as a plain character pointer, and the layer's answer comes back in the
    // same memory, which is why style is read after the call. The line number is one more than the
    // index because lines count from 1 here. Any failure counts as hexadecimal.
    VntOssiaSettings s{1, 1, 1, 0, 0, 0, 1, 0};
    if (calls_.display_format(record_, index_ + 1, reinterpret_cast<const char *>(&s)) != 0) return false;
    return s.style == VntOssiaStyle_Decimal;
}

bool COssiaRegisterDialog::Get(VntOssiaValue &value, int32_t &has_guard) const {
    if (!calls_.get) return false;
    // The call fills locals, and the caller's variables are set only on success, so a failed read
    // cannot leave them half changed.
    VntOssiaValue v{};
    int32_t extra = 0;
    if (calls_.get(record_, index_, &v, &extra) != 0) return false;
    value = v;
    has_guard = extra;
    return true;
}

void COssiaRegisterDialog::Put(const VntOssiaValue &value) {
    // Without a set call the result is kNotImplemented rather than 0, so an edit that went nowhere
    // is not reported as written.
    write_result = calls_.set ? calls_.set(record_, index_, &value) : kNotImplemented;
}

void COssiaRegisterDialog::BuildDestinationList() {
    gui::DialogControl *list = control(1053);
    if (!list) return;
    // The position has to be found in the old items before they are replaced, since the texts
    // differ between the two forms. With "X1.l" selected and the box checked, position 5 is kept
    // and "X1" is shown; with nothing selected the text stays empty.
    int at = -1;
    for (size_t i = 0; i < list->items.size(); ++i)
        if (list->items[i] == list->text) at = int(i);
    list->items = OssiaDestinationNames(check(1070) != 0);
    list->text = at >= 0 ? list->items[size_t(at)] : std::string();
}

std::string COssiaRegisterDialog::Title(const std::string &name) const {
    switch (group()) {
    case OREG_GENERAL: return "Modify Register " + name.substr(0, 2);
    case OREG_ROB: return "Modify ROB Entry";
    case OREG_FIFO: return "Modify FIFO Entry";
    case OREG_SPECIAL: return "   Modify " + name;
    default: return "Modify Register";
    }
}

// --- halves ----------------------------------------------------------------------------

CModPRhw::CModPRhw(gui::UiServices &ui, VntWindow *record, int index, std::string name, OssiaRegisterCalls calls)
    : COssiaRegisterDialog(IDD, "Ossia - Modify Contents", ui, record, index, std::move(calls)),
      name_(std::move(name)) {
    add(IDC_TITLE, ControlKind::Label, "Modify Register");
    add(IDC_GUARD_LABEL, ControlKind::Label, "Guard Bits");
    add(IDC_GUARD, ControlKind::Edit, "").max_length = kOssiaHalfWordChars;
    add(IDC_HIGH_LABEL, ControlKind::Label, "High Half Word");
    add(IDC_HIGH, ControlKind::Edit, "").max_length = kOssiaHalfWordChars;
    add(IDC_HIGH_EMPTY, ControlKind::Check, "(empty)");
    add(IDC_LOW_LABEL, ControlKind::Label, "Low Half Word");
    add(IDC_LOW, ControlKind::Edit, "").max_length = kOssiaHalfWordChars;
    add(IDC_LOW_EMPTY, ControlKind::Check, "(empty)");
    add(IDC_DESTINATION_LABEL, ControlKind::Label, "Destination");
    gui::DialogControl &list = add(IDC_DESTINATION, ControlKind::Combo, "");
    list.editable = false;
    // The names start in the ".l" form and the loading Exchange selects among them by position;
    // SetUp then rebuilds the list to match the "Whole register" box where the list is shown.
    list.items = OssiaDestinationNames(false);
    add(IDC_WHOLE, ControlKind::Check, "Whole register");
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
    add(kOssiaHelpButton, ControlKind::Button, "Help");
    focus_ = IDC_HIGH;
}

unsigned CModPRhw::HelpTopic() const {
    switch (group()) {
    case OREG_GENERAL: return hide_guard ? 109 : 106;
    case OREG_ROB: return 112;
    default: return 105;
    }
}

void CModPRhw::ReadRegister() {
    VntOssiaValue v{};
    int32_t has_guard = 0;
    if (Get(v, has_guard)) {
        guard = v.extra & 0xFF;
        low = v.low;
        high = v.high;
        // The layer reports which halves are valid and the boxes show which are empty, so the flag
        // is inverted here and inverted back in WriteRegister.
        low_empty = !v.low_valid;
        high_empty = !v.high_valid;
        whole_register = v.long_flag;
        destination = v.target;
    }
    // These flags are worked out even when the read failed. has_guard is then still 0, so the
    // guard field is hidden.
    hide_destination = group() != OREG_ROB;
    hide_guard = !has_guard;
    hide_empties = group() == OREG_FIFO || group() == OREG_SPECIAL;
    decimal = LineIsDecimal();
    if (group() >= OREG_GENERAL && group() <= OREG_SPECIAL) title = Title(name_);
}

void CModPRhw::WriteRegister() {
    VntOssiaValue v{};
    v.extra = guard & 0xFF;
    v.low = uint16_t(low);
    v.high = uint16_t(high);
    v.low_valid = !low_empty;
    v.high_valid = !high_empty;
    v.long_flag = whole_register;
    v.target = destination;
    Put(v);
}

// Hidden fields take part too: their controls still hold the loaded text, so saving returns the
// same values. Each refusal returns at once, leaving the members further down untouched.
void CModPRhw::Exchange(OssiaExchange &dx) {
    ossia_exchange_title(dx, IDC_TITLE, title, 30);
    if (!DDX_OssiaHalfWord(dx, IDC_GUARD, guard, decimal)) return;
    // The field accepts a whole halfword but only eight guard bits are kept, so 0x1FF is stored as
    // 0xFF.
    guard &= 0xFF;
    if (!DDX_OssiaHalfWord(dx, IDC_HIGH, high, decimal)) return;
    ossia_exchange_check(dx, IDC_HIGH_EMPTY, high_empty);
    if (!DDX_OssiaHalfWord(dx, IDC_LOW, low, decimal)) return;
    ossia_exchange_check(dx, IDC_LOW_EMPTY, low_empty);
    ossia_exchange_list(dx, IDC_DESTINATION, destination);
    ossia_exchange_check(dx, IDC_WHOLE, whole_register);
}

void CModPRhw::SetUp() {
    if (hide_destination) {
        for (int id : {int(IDC_DESTINATION), int(IDC_DESTINATION_LABEL), int(IDC_WHOLE)}) ossia_show(*this, id, false);
    } else {
        BuildDestinationList();
    }
    if (hide_guard)
        for (int id : {int(IDC_GUARD), int(IDC_GUARD_LABEL)}) ossia_show(*this, id, false);
    if (hide_empties) {
        for (int id : {int(IDC_HIGH_EMPTY), int(IDC_LOW_EMPTY)}) ossia_show(*this, id, false);
    } else {
        // Runs only where the boxes are shown; with hidden boxes the user could never enable a
        // field that an empty flag had disabled.
        EnableRule();
    }
    if (hide_guard && focus_ == IDC_GUARD) focus_ = IDC_HIGH;
}

// Guard bits follow the high half, so both are disabled together. "Whole register" can be changed
// only while both halves are empty or both are filled.
void CModPRhw::EnableRule() {
    const bool high_empty_now = check(IDC_HIGH_EMPTY) != 0, low_empty_now = check(IDC_LOW_EMPTY) != 0;
    ossia_enable(*this, IDC_HIGH, !high_empty_now);
    ossia_enable(*this, IDC_GUARD, !high_empty_now);
    ossia_enable(*this, IDC_LOW, !low_empty_now);
    ossia_enable(*this, IDC_WHOLE, high_empty_now == low_empty_now);
}

void CModPRhw::OnCheck(int id) {
    if (id == IDC_HIGH_EMPTY || id == IDC_LOW_EMPTY) EnableRule();
    if (id == IDC_WHOLE) BuildDestinationList();
}

// --- contents --------------------------------------------------------------------------

CModOssiaEntryDlg::CModOssiaEntryDlg(gui::UiServices &ui, VntWindow *record, int index, std::string name,
                                     OssiaRegisterCalls calls)
    : COssiaRegisterDialog(IDD, "Ossia - Modify Contents", ui, record, index, std::move(calls)),
      name_(std::move(name)) {
    add(IDC_TITLE, ControlKind::Label, "Modify Register");
    add(IDC_CONTENTS_LABEL, ControlKind::Label, "Contents");
    add(IDC_CONTENTS, ControlKind::Edit, "").max_length = kOssiaContentsChars;
    add(IDC_EMPTY, ControlKind::Check, "(empty)");
    add(IDC_DESTINATION_LABEL, ControlKind::Label, "Destination");
    gui::DialogControl &list = add(IDC_DESTINATION, ControlKind::Combo, "");
    list.editable = false;
    list.items = OssiaDestinationNames(false);
    add(IDC_WHOLE, ControlKind::Check, "Whole register");
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
    add(kOssiaHelpButton, ControlKind::Button, "Help");
    focus_ = IDC_CONTENTS;
}

unsigned CModOssiaEntryDlg::HelpTopic() const {
    switch (group()) {
    case OREG_GENERAL: return 108;
    // The topic depends on width, which ReadRegister sets, so before the dialog opens the answer
    // is based on the initial 32.
    case OREG_ROB: return width == 16 ? 110 : 111;
    case OREG_FIFO: return width == 16 ? 110 : 113;
    case OREG_SPECIAL: return width == 16 ? 107 : 113;
    default: return 105;
    }
}

void CModOssiaEntryDlg::ReadRegister() {
    VntOssiaValue v{};
    int32_t guard_bits = 0;
    if (Get(v, guard_bits)) {
        has_guard = guard_bits;
        // The guard is the top part of the number shown. Clearing it when the register has none
        // keeps stray bits from appearing above a 32-bit value in hexadecimal.
        guard = has_guard ? v.extra & 0xFF : 0;
        low = v.low;
        high = v.high;
        low_empty = !v.low_valid;
        high_empty = !v.high_valid;
        whole_register = v.long_flag;
        destination = v.target;
    }
    // One box stands for two flags: equal flags give 0 or 1, and flags that differ give the
    // indeterminate 2. The flags themselves are kept, so OK without touching the box writes the
    // mixed state back.
    empty_state = low_empty == high_empty ? low_empty : 2;
    const int g = group();
    // In the reorder buffer, indices 0 to 7 are entries with a destination; from 8 on they are
    // latches of 16 bits, as the width below shows.
    hide_destination = !(g == OREG_ROB && index() < 8);
    hide_empty = (g == OREG_FIFO && index() < 8) || g == OREG_SPECIAL;
    decimal = LineIsDecimal();
    // The guard test goes first because guard bits add a third 16-bit part. The width sets how a
    // decimal is signed, which numbers are accepted and how many bits are saved, so it must be
    // known before Exchange.
    if (has_guard) width = 48;
    else if ((g == OREG_ROB || g == OREG_FIFO) && index() > 7) width = 16;
    else width = 32;
    if (g == OREG_GENERAL || g == OREG_SPECIAL) title = Title(name_);
    else if (g == OREG_ROB || g == OREG_FIFO) title = width == 16 ? "Modify Latch" : Title(name_);
}

void CModOssiaEntryDlg::WriteRegister() {
    VntOssiaValue v{};
    v.extra = guard & 0xFF;
    v.low = uint16_t(low);
    v.high = uint16_t(high);
    v.low_valid = !low_empty;
    v.high_valid = !high_empty;
    v.long_flag = whole_register;
    v.target = destination;
    Put(v);
}

void CModOssiaEntryDlg::Exchange(OssiaExchange &dx) {
    ossia_exchange_check(dx, IDC_WHOLE, whole_register);
    ossia_exchange_list(dx, IDC_DESTINATION, destination);
    ossia_exchange_check(dx, IDC_EMPTY, empty_state);
    ossia_exchange_title(dx, IDC_TITLE, title, 40);
    // The parts are passed as 16-bit locals because the members are 32 bits wide. They go back
    // only when saving; loading leaves the members alone.
    uint16_t l = uint16_t(low), m = uint16_t(high), h = uint16_t(guard);
    if (!DDX_OssiaContents(dx, IDC_CONTENTS, l, m, h, width, decimal)) return;
    if (dx.save) {
        low = l;
        high = m;
        guard = h;
    }
}

void CModOssiaEntryDlg::SetUp() {
    if (hide_destination) {
        for (int id : {int(IDC_DESTINATION), int(IDC_DESTINATION_LABEL), int(IDC_WHOLE)}) ossia_show(*this, id, false);
    } else {
        BuildDestinationList();
    }
    if (hide_empty) ossia_show(*this, IDC_EMPTY, false);
    else EmptyRule();
}

void CModOssiaEntryDlg::EmptyRule() {
    gui::DialogControl *box = control(IDC_EMPTY);
    if (!box) return;
    // Once the box has had a definite state, indeterminate is no longer offered and turns into
    // unchecked. A register that opens with mixed halves keeps 2 until the first click.
    if (empty_changed && box->check == 2) box->check = 0;
    ossia_enable(*this, IDC_CONTENTS, box->check == 0);
    if (box->check != 2) {
        empty_changed = 1;
        // A definite state applies to both halves at once. State 2 skips this, which preserves the
        // separate flags read from the register.
        low_empty = high_empty = box->check == 1;
    }
}

void CModOssiaEntryDlg::OnCheck(int id) {
    if (id == IDC_WHOLE) BuildDestinationList();
    if (id != IDC_EMPTY) return;
    // A three-state box goes unchecked, checked, indeterminate, unchecked.
    gui::DialogControl *box = control(IDC_EMPTY);
    // The next state comes from empty_state, not from the control. Starting at 2, clicks give 0,
    // then 1, then 2, which EmptyRule turns into 0. Storing box->check afterwards keeps the two in
    // step.
    box->check = empty_state == 0 ? 1 : empty_state == 1 ? 2 : 0;
    EmptyRule();
    empty_state = box->check;
}

// --- flags and status ----------------------------------------------------------------

namespace {

// Entries of one group must stand together, because the constructor opens a new group box whenever
// the name changes. The order also fixes the meaning of each position in checks.
const std::vector<OssiaBit> kOssiaFlagBits = {
    {15, 1102, 1114, 'N', "Primary"},   {14, 1059, 1115, 'Z', "Primary"},   {13, 1060, 1116, 'C', "Primary"},
    {12, 1061, 1117, 'V', "Primary"},   {11, 1062, 1118, 'N', "Secondary"}, {10, 1063, 1119, 'Z', "Secondary"},
    {9, 1064, 1120, 'C', "Secondary"},  {8, 1065, 1121, 'V', "Secondary"},  {7, 1058, 1149, 'V', "Latched"},
};

const std::vector<OssiaBit> kOssiaStatusBits = {
    {7, 1148, 1150, 'P', ""}, {6, 1099, 1109, 'B', ""}, {5, 1096, 1112, 'D', ""}, {4, 1097, 1111, 'A', ""},
    {3, 1100, 1108, 'U', ""}, {2, 1098, 1110, 'H', ""}, {1, 1095, 1113, 'S', ""}, {0, 1101, 1107, 'E', ""},
};

}  // namespace

COssiaBitsDialog::COssiaBitsDialog(int id, std::string caption, gui::UiServices &ui, VntWindow *record, int index,
                                   OssiaRegisterCalls calls, const std::vector<OssiaBit> &bits, bool high_half)
    : COssiaRegisterDialog(id, std::move(caption), ui, record, index, std::move(calls)),
      checks(bits.size(), 0),
      bits_(bits),
      high_half_(high_half) {
    std::string group;
    for (const OssiaBit &b : bits_) {
        if (*b.group && group != b.group) {
            group = b.group;
            add(0, ControlKind::Group, group);
        }
        add(b.check_id, ControlKind::Check, "");
        add(b.letter_id, ControlKind::Label, std::string(1, b.letter));
    }
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
    add(kOssiaHelpButton, ControlKind::Button, "Help");
    // The first bit gets the focus, so the table must not be empty.
    focus_ = bits_.front().check_id;
}

void COssiaBitsDialog::ReadRegister() {
    VntOssiaValue v{};
    int32_t has_guard = 0;
    if (!Get(v, has_guard)) return;
    // The whole value is kept because the dialog shows bits of one half only; WriteRegister starts
    // from this copy, so the other half, the guard bits and the flags return unchanged.
    value_ = v;
    word = high_half_ ? v.high : v.low;
    for (size_t i = 0; i < bits_.size(); ++i) checks[i] = word >> bits_[i].bit & 1;
}

void COssiaBitsDialog::WriteRegister() {
    for (size_t i = 0; i < bits_.size(); ++i) {
        const uint16_t mask = uint16_t(1u << bits_[i].bit);
        // Only bits named in the table are set or cleared; the others keep what was read. With
        // 0x8001 in the flags word, unchecking bit 15 writes 0x0001.
        word = uint16_t(checks[i] ? word | mask : word & ~mask);
    }
    VntOssiaValue v = value_;
    if (high_half_) v.high = word;
    else v.low = word;
    Put(v);
}

void COssiaBitsDialog::Exchange(OssiaExchange &dx) {
    for (size_t i = 0; i < bits_.size(); ++i) {
        ossia_exchange_check(dx, bits_[i].check_id, checks[i]);
        // The letter follows the control's state, so it is refreshed after the box is loaded.
        // Saving needs no refresh, since OnCheck updates the letter at each click.
        if (!dx.save) ShowLetter(i);
    }
}

void COssiaBitsDialog::ShowLetter(size_t i) {
    const char letter = bits_[i].letter;
    set_text(bits_[i].letter_id,
             std::string(1, check(bits_[i].check_id) ? letter : char(std::tolower(static_cast<unsigned char>(letter)))));
}

void COssiaBitsDialog::OnCheck(int id) {
    for (size_t i = 0; i < bits_.size(); ++i)
        if (bits_[i].check_id == id) ShowLetter(i);
}

COssiaFlagsDlg::COssiaFlagsDlg(gui::UiServices &ui, VntWindow *record, int index, OssiaRegisterCalls calls)
    : COssiaBitsDialog(IDD, "Ossia - Modify Flags", ui, record, index, std::move(calls), kOssiaFlagBits, true) {}

COssiaStatusDlg::COssiaStatusDlg(gui::UiServices &ui, VntWindow *record, int index, OssiaRegisterCalls calls)
    : COssiaBitsDialog(IDD, "Ossia - Modify Status", ui, record, index, std::move(calls), kOssiaStatusBits, false) {}

// --- Q notation ----------------------------------------------------------------------

CQNotationDlg::CQNotationDlg(gui::UiServices &ui) : DialogModel(IDD, "Format as Q Notation"), ui_(ui) {
    add(0, ControlKind::Label, "Fractional Bits");
    add(IDC_BITS, ControlKind::Edit, "");
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
    focus_ = IDC_BITS;
}

void CQNotationDlg::OnInit() { set_text(IDC_BITS, std::to_string(fraction_bits)); }

void CQNotationDlg::OnButton(int id) {
    if (id != IDOK) return DialogModel::OnButton(id);
    // The framework's reading of an unsigned field, then its range check.
    const std::string t = ossia_strip_blanks(text(IDC_BITS));
    char *stop = nullptr;
    const unsigned long long n = std::strtoull(t.c_str(), &stop, 10);
    // strtoull would accept a sign and wrap a negative number, so signs are refused beforehand.
    // stop tells whether any digit was read; after trailing blanks it must stand at the end, so
    // "12 " passes and "12a" does not.
    bool digits = !t.empty() && t[0] != '-' && t[0] != '+' && stop != t.c_str();
    while (digits && stop && *stop == ' ') ++stop;
    if (!digits || (stop && *stop)) {
        ui_.MessageBox("Please enter a positive integer.", kOssiaProgramName, gui::MB_OK | gui::MB_ICONEXCLAMATION);
        focus_ = IDC_BITS;
        return;
    }
    // A number too large for the type comes back from strtoull as its maximum value, so it is
    // refused here as well.
    if (n > 32) {
        ui_.MessageBox("Please enter an integer between 0 and 32.", kOssiaProgramName,
                       gui::MB_OK | gui::MB_ICONEXCLAMATION);
        focus_ = IDC_BITS;
        return;
    }
    fraction_bits = unsigned(n);
    end(IDOK);
}

// --- edit item -------------------------------------------------------------------------

int EditOssiaRegister(OssiaEditEnv &env, VntWindow *record, int c, const std::string &left_text) {
    if (!record || c < 0) return 0;
    // Every dialog goes through here, so help and redisplay are handled alike. Cancel gives 0 and
    // skips the redisplay; after OK the window is updated even when the write was refused, and the
    // layer's answer is returned.
    auto run = [&](COssiaRegisterDialog &dlg) {
        dlg.help = env.help;
        if (env.ui.RunDialog(dlg) != IDOK) return 0;
        if (env.update_window) env.update_window(record, 0, 0);
        return dlg.write_result;
    };
    if (record->argument == OREG_SPECIAL && c < 3) {
        if (c == 1) {
            COssiaFlagsDlg dlg(env.ui, record, c, env.calls);
            return run(dlg);
        }
        if (c == 2) {
            COssiaStatusDlg dlg(env.ui, record, c, env.calls);
            return run(dlg);
        }
        return 0;
    }
    // The line's format: its width and whether the register may change.
    struct {
        // Set to keep the present format and only query it, so that asking does not alter the
        // line. Without a display_format call the zeros stay, and the line counts as writable with
        // width 0.
        int32_t keep_width = 1, keep_radix = 1, keep_fraction = 1;
        int32_t width = 0, radix = 0, fraction_bits = 0;
        int32_t query = 1, read_only = 0;
    } format;
    if (env.calls.display_format) {
        const int r = env.calls.display_format(record, c + 1, reinterpret_cast<const char *>(&format));
        // An error from the format query is returned as it is, before any dialog opens.
        if (r != 0) return r;
    }
    if (format.read_only) {
        env.ui.MessageBox("Selected register is read only in this version", "Error", gui::MB_OK);
        return 0;
    }
    // The size test protects the subtraction, which would wrap for a text shorter than five
    // characters and make compare throw.
    const bool latch = left_text.size() >= 5 && left_text.compare(left_text.size() - 5, 5, "Latch") == 0;
    if (format.width == 1 || format.width == 2 || latch) {
        CModOssiaEntryDlg dlg(env.ui, record, c, left_text, env.calls);
        return run(dlg);
    }
    CModPRhw dlg(env.ui, record, c, left_text, env.calls);
    return run(dlg);
}

int EditOssiaLine(LineView &view) {
    LineView &rv = view.RecordView();
    VntWindow *record = rv.Record();
    if (!record || record->kind != WT_OSARegs || !rv.HasCurrentLine() || !view.env.ui) return 0;
    // The held lines start at the last fill; the register is counted from
    // the list's top.
    const int held = rv.CurrentLineIndex();
    std::string left;
    if (const LineView *pane = rv.document ? rv.document->left : nullptr)
        if (size_t(held) < pane->lines.size()) left = pane->lines[size_t(held)];
    // The layer counts lines from 1 and the register index from 0. This is separate from held,
    // which indexes only the lines the view holds and serves to find the name beside the register.
    const int c = rv.LayerLine() - 1;
    OssiaEditEnv env{*view.env.ui, {}, view.env.calls.update_window, nullptr};
    // The default calls stay in place unless the view brings its own format call; get and set are
    // the defaults in either case.
    if (view.env.calls.display_format) env.calls.display_format = view.env.calls.display_format;
    if (CVantorApp *app = view.env.app) env.help = [app](unsigned topic) { app->ShowHelp(topic, HELP_CONTEXT); };
    return EditOssiaRegister(env, record, c, left);
}

}  // namespace zel::ruk
