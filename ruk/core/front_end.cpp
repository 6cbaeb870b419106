/*
 * Links the debugger's window layer to the user interface in both directions. The constructor
 * fills a table of host functions and registers the object with the layer, which then calls back
 * to open, refresh and close windows, report target failures and do console input and output.
 * Plain function slots find the object through one static pointer. A window is a heap record tied
 * to a WindowHolder, and a callback goes from record to holder to view to find what it must
 * redraw.
 */
#include "ruk/core/front_end.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dbg/target/dbg_errors.h"
#include "gui/core/helpers.h"
#include "ruk/core/app.h"
#include "ruk/core/exceptions.h"
#include "ruk/core/host.h"
#include "ruk/core/message_box.h"

namespace zel::ruk {

// Null before a front end is built and after the current one goes. Output slots then return 0, and
// a character read returns -1, which HostReadLine treats as the end of input.
RukFrontEnd *RukFrontEnd::current = nullptr;

namespace {

// The host record's slots: the one front end behind them.
int32_t DebugPrintSlot(void *, const char *format, va_list args) {
    return RukFrontEnd::current ? RukFrontEnd::current->HostDebugPrint(format, args) : 0;
}
int32_t PollSlot(void *) { return PollMessages(10); }
int32_t WriteCharSlot(void *, int32_t c) { return RukFrontEnd::current ? RukFrontEnd::current->HostWriteChar(c) : 0; }
int32_t ReadCharSlot(void *) { return RukFrontEnd::current ? RukFrontEnd::current->HostReadChar() : -1; }
int32_t WriteSlot(void *, const char *buffer, int32_t n) {
    return RukFrontEnd::current ? RukFrontEnd::current->HostWrite(buffer, n) : 0;
}
char *ReadLineSlot(void *, char *buffer, int32_t size) {
    if (RukFrontEnd::current) return RukFrontEnd::current->HostReadLine(buffer, size);
    // Leaves a terminated empty line when there is no front end, so the caller does not read old
    // bytes; a size of 0 leaves the buffer untouched.
    if (buffer && size > 0) buffer[0] = 0;
    return buffer;
}

// Saves the busy flag, clears it for a refresh, and puts it back on every exit.
struct BusyCleared {
    int *flag;
    int saved;
    explicit BusyCleared(int *f) : flag(f), saved(f ? *f : 0) {
        if (flag) *flag = 0;
    }
    // Anything written to the flag during the refresh is lost, since the saved value replaces it.
    ~BusyCleared() {
        if (flag) *flag = saved;
    }
};

bool AllocLineBuffer(VntLineBuffer &buffer, size_t n) {
    // At least one byte is requested because malloc(0) may return null, which would look like
    // running out of memory. The end pointer still follows n, so a size of 0 gives start equal to
    // end.
    buffer.start = static_cast<char *>(std::malloc(n ? n : 1));
    if (!buffer.start) return false;
    buffer.end = buffer.start + n;
    buffer.longest = 0;
    Vnt_EmptyBuffer(&buffer);
    return true;
}

}  // namespace

// The cast holds because OpenWindowRecord stores a WindowHolder in owner. A record not yet opened,
// or a holder without a view, gives null, so callers test the result.
LineViewPort *ViewOf(VntWindow *record) {
    if (!record || !record->owner) return nullptr;
    return static_cast<WindowHolder *>(record->owner)->view;
}

// Despite the name, this finds the first mark in the VntMark_Current state, which UpdateExecution
// draws as the current position.
VntMark *FirstFreeMark(VntWindow *record) {
    for (VntMark *m = record ? record->marks : nullptr; m; m = m->next)
        if (m->state == VntMark_Current) return m;
    return nullptr;
}

// Returns true only if each line read ended in a newline. With a non-null start it yields exactly
// count lines, padding with empty ones: "a", CR, LF, "b" with count 3 gives "a", "b", "" and
// false.
bool SplitBufferLines(const VntLineBuffer &buffer, std::vector<std::string> &lines, std::vector<int> *attributes,
                      int count) {
    lines.clear();
    if (attributes) attributes->clear();
    const char *p = buffer.start;
    // last points at the final character, not past it, hence the added 1; null means the buffer
    // holds no text.
    const char *end = buffer.last ? buffer.last + 1 : buffer.start;
    bool whole = true;
    for (int i = 0; i < count && p; ++i) {
        const char *nl = p < end ? static_cast<const char *>(std::memchr(p, '\n', size_t(end - p))) : nullptr;
        if (!nl) {
            whole = false;
            nl = end;  // the line is taken as ending with the text
        }
        // The test nl > p keeps an empty line from looking at the byte before its start.
        const char *stop = nl > p && nl[-1] == '\r' ? nl - 1 : nl;
        int attribute = 0;
        const char *from = p;
        // The prefix is read only when the caller asks for attributes: "%2abc" gives attribute 2
        // and text "abc". Otherwise, or when "%" stands alone, it stays in the text.
        if (attributes && stop - from >= 2 && from[0] == '%') {
            attribute = from[1] - '0';
            from += 2;
        }
        lines.emplace_back(from, size_t(stop - from));
        if (attributes) attributes->push_back(attribute);
        p = nl < end ? nl + 1 : end;
    }
    return whole;
}

// Does not stop at a zero byte, so n must not exceed the bytes readable at text.
const char *FindCharInBytes(const char *text, char c, size_t n) {
    return text ? static_cast<const char *>(std::memchr(text, c, n)) : nullptr;
}

// Source shown from main.c on processor kind 1 gives "Ossia - Executing main.c". Kinds other than
// 0 and 1, such as the 3 stored for choice 2, give "Invalid - ".
std::string ExecutionTitle(bool shows_source, const std::string &name, int processor_kind) {
    std::string title = shows_source ? "Executing " + gui::GetFileNameAndExt(name) : "Execution Window";
    const char *prefix = processor_kind == 0 ? "ZEL - " : processor_kind == 1 ? "Ossia - " : "Invalid - ";
    return prefix + title;
}

RukFrontEnd::RukFrontEnd(gui::UiServices &ui) : ui_(ui) {
    host.DebugPrint = DebugPrintSlot;
    host.DebugPause = PollSlot;
    host.WriteChar = WriteCharSlot;
    host.ReadChar = ReadCharSlot;
    host.Write = WriteSlot;
    host.ReadLine = ReadLineSlot;
    // Set before registration, so a slot called from then on finds the object. A front end built
    // later takes over both places.
    current = this;
    Vnt_SetFrontEnd(this);
}

RukFrontEnd::~RukFrontEnd() {
    // Only the object still in force clears the registration, so destroying an older one leaves
    // its successor connected.
    if (current == this) {
        current = nullptr;
        Vnt_SetFrontEnd(nullptr);
    }
}

int RukFrontEnd::InitialiseWindowLayer(VntInitParams *params) {
    // The console is read at this moment, so it has to be set before the call. The slots ignore
    // this argument and use the current front end's console.
    host.HostArg = console;
    int code = 0;
    GuardedCall(ui_, "Vnt_Initialise", __FILE__, __LINE__, [&] { code = Vnt_Initialise(params, &host); });
    return code;
}

int RukFrontEnd::ShowErrorBox(const std::string &text, const std::string &caption) {
    return ui_.MessageBox(text, caption, gui::MB_OK | gui::MB_ICONSTOP);
}

int RukFrontEnd::ReportToolboxError(int code, const std::string &caption) {
    if (code == 0) return 0;
    char text[255] = {};
    TextBuffer buffer{};
    buffer.text = text;
    buffer.capacity = sizeof text;
    GuardedCall(ui_, "Dbg_ErrorText", __FILE__, __LINE__, [&] { Dbg_ErrorText(Vnt_ToolboxState(), code, &buffer); });
    // Forces a terminator in case the message filled the buffer, because it is read as a C string
    // next.
    text[sizeof text - 1] = 0;
    ShowErrorBox(text, caption);
    return code;
}

std::string RukFrontEnd::WindowLayerErrorText() {
    char text[256] = {};
    VntTextSpan span{text, text + sizeof text, nullptr, 0};
    GuardedCall(ui_, "Vnt_LastError", __FILE__, __LINE__, [&] { Vnt_LastError(&span); });
    text[sizeof text - 1] = 0;
    return text;
}

// The text comes from the layer's last error and not from code, so this must follow the failing
// call directly; code is only handed back for the caller to return.
int RukFrontEnd::ReportWindowLayerError(int code, const std::string &caption) {
    ShowErrorBox(WindowLayerErrorText(), caption);
    return code;
}

VntWindow *RukFrontEnd::AllocWindowRecord(WindowType kind, int32_t argument, size_t name_size, size_t value_size) {
    auto fail = [this](const char *text) -> VntWindow * {
        ShowErrorBox(text, "Debugger Error");
        // Out of memory ends the program with a failure status, never 0.
        if (exit_program) exit_program(1);
        else std::exit(1);
        // Reached only when the exit_program hook returns. NewDebugWindow then turns the null into
        // WErrMess_OutOfHeap.
        return nullptr;
    };
    VntWindow *record = new (std::nothrow) VntWindow;
    if (!record) return fail("Vantor_New macro Failure");
    record->kind = kind;
    record->argument = argument;
    record->title.clear();
    // A name size of 0 means the window has no names column and gets no buffer for one; the values
    // buffer is always allocated.
    if (name_size != 0 && !AllocLineBuffer(record->names, name_size)) {
        FreeWindowRecord(record);
        return fail("Vantor_Malloc macro Failure");
    }
    if (!AllocLineBuffer(record->values, value_size)) {
        FreeWindowRecord(record);
        return fail("Vantor_Malloc macro Failure");
    }
    return record;
}

// The buffers came from malloc and the record from new, so each is released in its own way. A
// holder still pointing here must be cleared by the caller, as CloseDebugWindow does.
void RukFrontEnd::FreeWindowRecord(VntWindow *record) {
    if (!record) return;
    std::free(record->names.start);
    std::free(record->values.start);
    delete record;
}

int RukFrontEnd::NewDebugWindow(WindowHolder &holder, WindowType kind, int32_t argument, const std::string &title,
                                int choice, VntContent *content) {
    VntWindow *record = AllocWindowRecord(kind, argument, holder.name_size, holder.value_size);
    if (!record) return WErrMess_OutOfHeap;
    record->content = content;
    if (choice == 0) {
        record->processor_index = 0;
        record->processor_kind = 0;
    } else if (choice == 1) {
        record->processor_index = 1;
        record->processor_kind = 1;
    } else if (choice == 2) {
        record->processor_kind = 3;
        // The index follows the window kind: 0 for the range from WT_CPURegs to WT_CoProRegs_Raw,
        // 1 for WT_OSARegs and -1 otherwise. The range test depends on the order of the enum.
        record->processor_index = (kind >= WT_CPURegs && kind <= WT_CoProRegs_Raw) ? 0 : kind == WT_OSARegs ? 1 : -1;
    }
    record->title = title;
    record->display_mode = 0;
    return OpenWindowRecord(holder, record);
}

int RukFrontEnd::OpenWindowRecord(WindowHolder &holder, VntWindow *record) {
    // Both links are made before the layer sees the record, because a callback during
    // Vnt_NewWindow reaches the view through owner. On a failing code the record stays in the
    // holder, and CloseDebugWindow frees it.
    holder.record = record;
    record->owner = &holder;
    int code = 0;
    GuardedCall(ui_, "Vnt_NewWindow", __FILE__, __LINE__, [&] { code = Vnt_NewWindow(record); });
    return code;
}

void RukFrontEnd::CloseDebugWindow(WindowHolder &holder) {
    VntWindow *record = holder.record;
    if (!record) return;
    // The layer lets go of the record while its memory is still valid, and only then is it freed.
    // The cleared holder makes a second close do nothing.
    GuardedCall(ui_, "Vnt_CloseWindow", __FILE__, __LINE__, [&] { Vnt_CloseWindow(record); });
    holder.record = nullptr;
    FreeWindowRecord(record);
}

int RukFrontEnd::CommandWindowKeyPoll() {
    const auto now = std::chrono::steady_clock::now();
    // Key dispatch is limited to once per interval, while the interrupt request is checked at
    // every call. The time is stored before dispatching, so a poll nested inside the dispatch does
    // not start another at once.
    if (seams.dispatch_one_key && now - last_key_poll_ >= kKeyPollInterval) {
        last_key_poll_ = now;
        seams.dispatch_one_key();
    }
    return command && command->InterruptRequested() ? 1 : 0;
}

int RukFrontEnd::CommandWindowOutput(void *window, const char *text) {
    // Null selects the command window. Any other value is cast straight back, so it must have been
    // a LineViewPort pointer when it was handed out.
    LineViewPort *view = window ? static_cast<LineViewPort *>(window) : command;
    if (view && text) view->Append(text);
    return 0;
}

int RukFrontEnd::ShowSourceAtAddress(uint32_t address) {
    if (!execution) return 0;
    WindowHolder &holder = execution->Holder();
    int32_t line = 0;
    int code = 0;
    // Source and disassembly number their lines differently, so the lookup must match what the
    // window shows now.
    if (holder.shows_source)
        GuardedCall(ui_, "Vnt_AddrToSourceLine", __FILE__, __LINE__,
                    [&] { code = Vnt_AddrToSourceLine(address, &line); });
    else
        GuardedCall(ui_, "Vnt_AsmAddrToLine", __FILE__, __LINE__,
                    [&] { code = Vnt_AsmAddrToLine(holder.record, address, &line); });
    if (code != 0) return ReportWindowLayerError(code, "Debugger Error");
    if (execution->GoToLine(line - 1) == 0) execution->Refill();
    return 0;
}

// --- the WFE_ hooks -------------------------------------------------------------

int RukFrontEnd::OpenWindow(int32_t kind, int32_t argument, const char *title, VntContent *content) {
    std::string name = title ? title : "";
    if (name.empty()) {
        name = WindowTitleForKind(kind);
        // Windows at an address say which, as the menu's Memory and
        // Disassembly commands name theirs.
        if (kind == WT_Memory || kind == WT_Disass) {
            char address[16];
            // The cast prints a negative argument as its unsigned bits, so -1 becomes 0xffffffff.
            // The longest result takes 11 bytes with its terminator.
            std::snprintf(address, sizeof address, "0x%x", uint32_t(argument));
            name += address;
        }
    }
    if (name.empty()) {
        ui_.MessageBox("WFE_OpenWindow couldn't create the window", "Open Window Failed",
                       gui::MB_OK | gui::MB_ICONEXCLAMATION);
        // The user has been told, but the layer still receives 0, as it does after a window was
        // opened.
        return 0;
    }
    if (seams.open_debug_window) seams.open_debug_window(kind, name, true, argument, content);
    return 0;
}

int RukFrontEnd::CloseWindow(VntWindow *record) {
    // Only asks the view to close its frame. The record stays with its holder until
    // CloseDebugWindow frees it.
    if (LineViewPort *view = ViewOf(record)) view->CloseFrame();
    return 0;
}

int RukFrontEnd::DisplayValue(const char *text) {
    std::string value = text ? text : "";
    ui_.MessageBox(value, "Expression Value", gui::MB_OK | gui::MB_ICONINFORMATION);
    if (command) {
        command->Append(value);
        // The prompt is repeated only when no operation is running, since a busy command window is
        // not waiting for input.
        if (!(busy && *busy)) command->Append("Debug: ");
    }
    return 0;
}

void RukFrontEnd::MarkView(LineViewPort &view, VntWindow *record) {
    view.DeleteHighlights(kMarkKeyBit);
    for (VntMark *m = record->marks; m; m = m->next) {
        // Other marks are skipped; the current position has its own key and is drawn by
        // UpdateExecution.
        if (m->state != VntMark_Break && m->state != VntMark_OtherBreak) continue;
        // Each highlight needs its own key, so a running 28-bit number is joined to the mark bit:
        // 5 is followed by 6, and 0x0FFFFFFF by 0.
        uint32_t key = kMarkKeyBit | (mark_counter_ & 0x0FFFFFFF);
        mark_counter_ = (mark_counter_ + 1) & 0x0FFFFFFF;
        // Both positions go from counting from 1 to counting from 0. A sub-line of 0 or 1 gives 0,
        // and 3 gives 2.
        view.AddHighlight(key, m->line - 1, std::max(0, m->sub_line - 1), m->state == VntMark_Break ? kRed : kDarkRed);
    }
    view.Repaint();
}

int RukFrontEnd::MarkLines(VntWindow *record) {
    if (LineViewPort *view = ViewOf(record)) MarkView(*view, record);
    return 0;
}

int RukFrontEnd::UpdateExecution(VntWindow *record, LineViewPort &view, int32_t line, int32_t show) {
    WindowHolder &holder = view.Holder();
    const std::string old_title = view.FrameTitle().substr(0, 200);
    const bool was_source = holder.shows_source;
    // Source counts as shown only with a file name in the title and a line count other than -1;
    // otherwise the window is treated as showing code.
    holder.shows_source = (record->kind == WT_Execution || record->kind == WT_Source) && !record->title.empty() &&
                          record->line_count != -1;
    // A page position from disassembly means nothing in source text, or the reverse, so the view
    // goes back to its start.
    if (holder.shows_source != was_source) view.SetPageFromLine(0);
    const std::string name = record->title;
    const std::string title = ExecutionTitle(holder.shows_source, name, record->processor_kind);
    const bool title_changed = title != old_title;
    if (title_changed) {
        view.SetFrameTitle(title);
        if (holder.interleave && holder.shows_source) {
            int code = 0;
            GuardedCall(ui_, "Vnt_FormatDisplay", __FILE__, __LINE__,
                        [&] { code = Vnt_FormatDisplay(record, 0, 0, name.empty() ? 0 : 1); });
            // A failing code switches interleaving off, so the holder does not claim a display
            // that was not built.
            holder.interleave = code == 0;
            return 0;  // the layer calls again for the rebuilt lines
        }
    }
    // A given line means that only the position moved: the green highlight is replaced and the
    // breakpoint highlights stay as they are.
    if (line > 0) {
        if (VntMark *mark = FirstFreeMark(record)) {
            view.DeleteHighlight(kCurrentPositionKey);
            view.AddHighlight(kCurrentPositionKey, line - 1, std::max(0, mark->sub_line - 1), kGreen);
        }
        // Another file (or source instead of code): its text replaces the
        // old one even when the line needs no scroll.
        view.GoToLine(line - 1);
        if (title_changed || holder.shows_source != was_source) view.Refill();
        view.Repaint();
        return 0;
    }
    // Without a line the highlights are rebuilt from the record: breakpoints first, then the
    // current position.
    view.ClearHighlights();
    MarkView(view, record);
    if (VntMark *mark = FirstFreeMark(record)) {
        view.AddHighlight(kCurrentPositionKey, mark->line - 1, std::max(0, mark->sub_line - 1), kGreen);
        view.Refill();
        // An explicit line to show takes precedence, so the view goes to the current position only
        // when show is 0 or less.
        if (show <= 0) view.GoToLine(mark->line - 1);
    }
    view.CollapseSelection();
    if (show > 0) view.GoToLine(show - 1);
    if (holder.shows_source != was_source || title_changed) view.Refill();
    return 0;
}

int RukFrontEnd::UpdateWindow(VntWindow *record, int32_t line, int32_t show) {
    LineViewPort *view = ViewOf(record);
    if (!view) return 0;
    ui_.SetWaitCursor(true);
    // A local object restores the cursor, because the switch below returns from several places.
    struct WaitEnds {
        gui::UiServices &ui;
        ~WaitEnds() { ui.SetWaitCursor(false); }
    } wait{ui_};
    BusyCleared cleared(busy);
    switch (record->kind) {
    case WT_Execution: return UpdateExecution(record, *view, line, show);
    case WT_Source:
        view->Refill();
        if (show > 0) view->GoToLine(show - 1);
        return 0;
    case WT_FileNames:
    case WT_Functions:
    case WT_LLSyms:
    case WT_None:
    case WT_Max: return 0;
    default: break;
    }
    if (record->kind < WT_None || record->kind >= WT_Max) return 0;
    // Property data is refreshed before the window is filled, and only for variable windows that
    // hold at least one line.
    if ((record->kind == WT_Locals || record->kind == WT_Globals || record->kind == WT_Variable ||
         record->kind == WT_DebuggerInternals) &&
        record->line_count > 0 && seams.update_variable_properties)
        seams.update_variable_properties();
    int first = 0, count = 0;
    view->VisibleLines(first, count);
    // Only the visible lines are requested. A failure is reported and ends the update here, with
    // the earlier lines and highlights left in place.
    if (int code = view->Fill(first, count)) return ReportWindowLayerError(code, "Debugger Error");
    if (show > 0) {
        view->GoToLine(show - 1);
        view->Refill();
    }
    view->LoadLines();
    MarkView(*view, record);
    return 0;
}

int32_t RukFrontEnd::TargetCommsFailure(uintptr_t, int32_t code, uintptr_t) {
    // In quiet mode the code goes straight back with no dialog and no restart request.
    if (quiet) return code;
    if (code == 274) {
        CMessageDlg box(ui_.Metrics(), "Debugger Error", "A Timeout has occurred during\nHost <-> Target Communications!",
                        gui::MB_ICONEXCLAMATION, 3,
                        {"Restart in Dozuvoriz", "Reload Current Image", "Retry Last Operation"});
        int answer = box.DoModal(ui_);
        // Answers 1 and 2 record what to do and return the failure. Any other answer, including
        // the third button's retry, returns 0.
        if (answer == 1 || answer == 2) {
            restart_request = answer;
            return 274;
        }
        return 0;
    }
    if (code == 275) {
        CMessageDlg box(ui_.Metrics(), "Debugger Error", "The target system has been rebooted\nduring an operation!",
                        gui::MB_ICONEXCLAMATION, 2, {"Restart in Dozuvoriz", "Reload Current Image"});
        // Unlike a timeout this offers no retry, and any answer but 1 counts as a reload.
        restart_request = box.DoModal(ui_) == 1 ? 1 : 2;
        return 275;
    }
    ui_.MessageBox("Unknown Error : " + std::to_string(code), "Debugger Error", gui::MB_OK | gui::MB_ICONEXCLAMATION);
    return code;
}

int RukFrontEnd::SelectProcessor(int32_t kind) {
    // A refused kind never returns 0, since kind - 1 is zero only for the accepted kind 1; kind 2
    // returns 1.
    if (kind != 0 && kind != 1) return kind - 1;
    if (seams.select_processor_context) seams.select_processor_context(kind);
    return 0;
}

// --- the host record ----------------------------------------------------------

int RukFrontEnd::HostDebugPrint(const char *format, va_list args) {
    char text[2000];
    va_list copy;
    // Formatting uses a copy, so the caller's argument list is not consumed.
    va_copy(copy, args);
    int n = std::vsnprintf(text, sizeof text, format ? format : "", copy);
    va_end(copy);
    if (qev_log) qev_log->Append(text);
    // vsnprintf returns the length it wanted, not what fitted: a text of 2500 characters is
    // reported as 1999, the number kept. A formatting error counts as 0.
    return n < 0 ? 0 : std::min(n, int(sizeof text) - 1);
}

int RukFrontEnd::HostWriteChar(int character) {
    if (console) console->PutChar(character);
    return character;
}

int RukFrontEnd::HostWrite(const char *buffer, int n) {
    if (console && buffer && n > 0) console->Append(std::string(buffer, size_t(n)));
    // The full length is returned even without a console, so the caller sees no short write.
    return n;
}

int RukFrontEnd::HostReadChar() {
    if (!console) return -1;
    int c = console->ReadChar();
    console->ShowConsole();
    return c;
}

char *RukFrontEnd::HostReadLine(char *buffer, int size) {
    if (!buffer) return buffer;
    if (size <= 1) {
        // No room for a character: an empty line.
        if (size == 1) buffer[0] = 0;
        return buffer;
    }
    if (seams.refresh_command_states) seams.refresh_command_states();
    if (console) console->ShowConsole();
    int i = 0;
    // One byte is kept for the terminator. With size 4 the line ends after three characters
    // without a newline, and the rest waits for the next call.
    while (i < size - 1) {
        // As a signed char, -1 from a missing console is kept, and bytes from 128 to 254 turn
        // negative and are ignored. Byte 255 equals -1 and ends the input.
        const signed char c = static_cast<signed char>(HostReadChar());
        if (c >= 32) {
            HostWriteChar(c);
            buffer[i++] = c;
        } else if (c == 8) {
            // A backspace at the start is not echoed, so it cannot erase what was printed before.
            // Typing a, b, backspace, c and newline stores "ac" and the newline.
            if (i > 0) {
                HostWriteChar(c);
                --i;
            }
        } else if (c == 10 || c == 3) {
            HostWriteChar(c);
            // The ending character is stored too, so the caller can tell a newline from an
            // interrupt with code 3.
            buffer[i++] = c;
            break;
        } else if (c == 4 || c == 26 || c == -1) {
            HostWriteChar(-1);
            // End of input is stored as the byte 0xFF, whichever of the three codes caused it, and
            // the terminator follows it.
            buffer[i++] = char(0xFF);
            break;
        }
    }
    buffer[i] = 0;
    if (seams.refresh_command_states) seams.refresh_command_states();
    return buffer;
}

}  // namespace zel::ruk
