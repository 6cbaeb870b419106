// The context display after stops and moves of the context, and the
// one-instruction line it and the listing share.
#include <cctype>
#include <cstring>
#include <string>

#include "dbg/cmd/cmd_internal.h"
#include "dbg/image/contexts.h"
#include "dbg/module/modules.h"
#include "dbg/run/execution.h"
#include "dbg/image/frames.h"
#include "dbg/target/host_hooks.h"
#include "dbg/image/low_symbols.h"
#include "dbg/run/memory.h"
#include "dbg/image/source_files.h"
#include "dbg/image/symbols.h"

namespace cmd {

// Prints where the program stands: source lines, one disassembled instruction, or the whole
// context of a frame. show_context describes the frame, prints its position and, if asked, tries
// the source line through source_line and print_source_lines; instruction_line serves when no
// source line was printed. They all work on the global ctx, which must be set first, and
// show_context records there the address and line it showed.
char shown(uint8_t c) { return std::isprint(c) ? char(c) : '.'; }

// A range that runs past the end of the file is no error: printing stops and the result is 0.
// next_line ends one past the last line printed and stays untouched when none was, which is how
// source_line tells the two apart.
int print_source_lines(const char *file, uint32_t first, uint32_t last, uint32_t *next_line, std::string *first_text) {
    ProcessorState *p = ctx->processor;
    SourceFileRequest request{ctx->image, file};
    SourceFileInfo info{};
    int r = Dbg_OpenSourceFile(p, &request, &info);
    // A source newer than the image only earns this one warning; the read loop below accepts the
    // same code without a word.
    if (r == ErrMess_FileNewerThanImage) Cmd_PrintError("Misc_Warning", Cmd_ErrorText(p, r).c_str());
    else if (r) return r;
    if (!info.handle) return ErrMess_FileNotFound;
    r = 0;
    char text[SourceLineMax + 1];
    for (uint32_t line = first; line <= last; ++line) {
        SourceLineRecord record{text, sizeof text, 0};
        int read = Dbg_ReadSourceLine(p, info.handle, line, &record);
        if (read == ErrMess_FileLineNotFound) break;
        if (read && read != ErrMess_FileNewerThanImage) {
            r = read;
            break;
        }
        std::string s(text, record.length);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        Cmd_PrintFormatted("%5ld %s\n", long(line), s.c_str());
        if (line == first && first_text) *first_text = s;
        if (next_line) *next_line = line + 1;
        // Leaving before the increment matters when last is 0xFFFFFFFF: line would wrap to 0 and
        // the loop would never end.
        if (line == last) break;
        if (Host_PollInterrupt(ctx->host)) {
            r = ErrMess_Interrupted;
            break;
        }
    }
    Dbg_ReleaseSourceFile(p, info.handle);
    return r;
}

namespace {

// The source line and its column marker; false when nothing was printed.
bool source_line(const char *file, uint32_t line, uint32_t column) {
    std::string s;
    uint32_t next = 0;
    print_source_lines(file, line, line, &next, &s);
    if (next != line + 1) return false;
    if (column >= 2) {
        // Six blanks match the width of "%5ld ". Column 5 adds four more characters, so the caret
        // stands under the fifth; tabs are copied from the source text so that both lines widen
        // alike.
        std::string marker(6, ' ');
        for (uint32_t i = 0; i + 1 < column && i < 256; ++i) marker += i < s.size() && s[i] == '\t' ? '\t' : ' ';
        Cmd_PrintText((marker + "^------\n").c_str());
    }
    return true;
}

}  // namespace

int instruction_line(uint32_t address, int size, int name_symbol, int mark_pc, int area16, int *out_size) {
    ProcessorState *p = ctx->processor;
    // Bit 0 is no part of the location: 0x8001 is read and shown as 0x8000.
    address &= ~1u;
    SymbolOffset at{};
    int kind = 0;
    Dbg_AddressToSymbolOffset(p, address, &at, &kind, 0);
    if (at.name && (at.offset == 0 || name_symbol)) {
        Cmd_PrintText(at.name);
        if (at.offset) Cmd_PrintFormatted(" + 0x%lx", (unsigned long)at.offset);
        Cmd_PrintChar('\n');
    }
    uint8_t bytes[4] = {};
    uint32_t count = size == 16 && !area16 ? 2 : 4;
    // A word read needs a word boundary: a 32-bit instruction at 0x8002 is fetched as two
    // halfwords.
    uint32_t access = size == 16 || area16 || address % 4 ? QEVAccess_Halfword : QEVAccess_Word;
    if (int r = Dbg_ReadBytes(p, bytes, address, count, access)) return r;
    char text[128];
    TextBuffer b{text, sizeof text, 0, nullptr, 0};
    text[0] = 0;
    int length = 0;
    ImageRecord *image = Dbg_ImageAtAddress(p, address);
    // The module counts the size in bytes.
    int bytes_size = size == 16 ? 2 : size == 32 ? 4 : 0;
    if (int r = Dbg_DisassembleLine(p, address, bytes_size, bytes, image, nullptr, &b, &length)) return r;
    // The listing's own column marks the pc; the breakpoint mark goes.
    const char *line = std::strlen(text) >= 2 ? text + 2 : text;
    if (at.name) Cmd_PrintFormatted("+%.4x", unsigned(at.offset));
    else Cmd_PrintText("     ");
    // The length decoded picks the layout, not the size asked for. Both layouts fill sixteen
    // characters after the address, so the instruction text lines up.
    if (length == 2) {
        uint16_t half;
        std::memcpy(&half, bytes, 2);
        half = Dbg_TargetHalf(p, half);
        Cmd_PrintFormatted(" 0x%.8lx: 0x%.4x      %c%c  ", (unsigned long)address, unsigned(half), shown(bytes[0]),
                           shown(bytes[1]));
    } else {
        uint32_t word;
        std::memcpy(&word, bytes, 4);
        word = Dbg_TargetWord(p, word);
        Cmd_PrintFormatted(" 0x%.8lx: 0x%.8lx  %c%c%c%c", (unsigned long)address, (unsigned long)word, shown(bytes[0]),
                           shown(bytes[1]), shown(bytes[2]), shown(bytes[3]));
    }
    bool pc = mark_pc && address == (Dbg_CurrentPC(p) & ~1u);
    Cmd_PrintFormatted(" : %c%s\n", pc ? '>' : ' ', line);
    if (out_size) *out_size = length;
    return 0;
}

// Bit 0 of flags asks for the position, bit 1 for the instruction, and both together for the
// source line, with the instruction as the fallback.
void show_context(const FrameRecord *frame, int flags) {
    ProcessorState *p = ctx->processor;
    FrameDescription d{};
    // A frame that can't be described is shown as kind 2 at the current pc: the address without a
    // symbol, even when the language is known.
    if (Dbg_DescribeFrame(p, frame, &d)) d = FrameDescription{2, Dbg_CurrentPC(p), {}, nullptr, nullptr, 0};
    ctx->nextAddress = d.address;
    ctx->contextShown = 1;
    bool source_printed = false;
    if (ctx->language != 0 && d.kind == 0) {
        Cmd_PrintChar('#');
        if (d.source.procedure) Cmd_PrintText(d.source.procedure);
        const SourcePosition &s = d.source;
        if (s.file) {
            if (s.line) {
                ctx->typeLine = s.line;
                ctx->typeCentre = 1;
            }
            if ((flags & 1) && s.line) {
                bool statement = s.statement >= 2, column = s.column >= 2;
                if (statement && column)
                    Cmd_PrintMessage("Misc_Line4", long(s.line), long(s.statement), long(s.column));
                else if (statement) Cmd_PrintMessage("Misc_Line3", long(s.line), long(s.statement));
                else if (column) Cmd_PrintMessage("Misc_Line2", long(s.line), long(s.column));
                else Cmd_PrintMessage("Misc_Line1", long(s.line));
                uint32_t address = 0;
                // The difference is signed: stopped at 0x8004 in a statement that begins at 0x8000
                // gives 4, and an address before the statement gives a negative number.
                if (Dbg_PositionToAddress(p, &s, &address) == 0 && address != d.address)
                    Cmd_PrintMessage("Misc_Offset", long(int32_t(d.address - address)));
                Cmd_PrintTag("Misc_Of");
            } else {
                Cmd_PrintChar(' ');
            }
            Cmd_PrintFormatted("%s\n", s.file);
            if ((flags & 3) == 3 && s.line) {
                source_printed = source_line(s.file, s.line, s.column);
                if (source_printed) return;
            }
        } else {
            Cmd_PrintChar('\n');
        }
    } else if (flags & 1) {
        if (Dbg_IsCallReturnAddress(p, d.address)) {
            Cmd_PrintText("------------------------------------\n");
        } else {
            Cmd_PrintFormatted("PC = 0x%.8lx", (unsigned long)d.address);
            SymbolOffset at{nullptr, d.symbol, d.offset};
            // A source position shown without its source still names its symbol.
            int kind = 0;
            if (d.kind == 0) Dbg_AddressToSymbolOffset(p, d.address, &at, &kind, 0);
            if (d.kind != 2 && at.name) Cmd_PrintFormatted(" (%s + %#lx)", at.name, (unsigned long)at.offset);
            Cmd_PrintChar('\n');
        }
    }
    if (flags & 2) {
        int width = p->ops.InstructionWidth ? p->ops.InstructionWidth(p) : 32;
        // When the memory can't be read or disassembled, the stars take the instruction's place
        // and the display still ends normally.
        if (instruction_line(d.address, width, 0, 1, 0, nullptr)) Cmd_PrintText("********\n");
    }
}

}  // namespace cmd
