// Where the program is and what its memory holds: where, backtrace,
// examine, list, type and find. A command without arguments goes on where
// the previous display ended (nextAddress, typeLine).
#include <algorithm>
#include <cstring>
#include <string>

#include "dbg/cmd/cmd_internal.h"
#include "dbg/image/contexts.h"
#include "dbg/image/frames.h"
#include "dbg/run/context_text.h"
#include "dbg/target/host_hooks.h"
#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/image/source_files.h"
#include "dbg/run/memory.h"

namespace cmd {
namespace {

// Both range checks subtract unsigned, so an end slightly below its start wraps to a huge length
// and is refused too: start 0x2000 with end 0x1000 gives 0xFFFFF000. A length of exactly half the
// address space still passes.
constexpr uint32_t LongestRange = 0x80000000u;

// For examine and list the end is exclusive, while type prints the end line as well. The flags
// record which bounds the user typed, because list treats a typed bound differently from a default
// one.
struct Range {
    uint32_t start = 0, end = 0;
    bool explicit_start = false, explicit_end = false;
};

// [<expr1>][,[+|-]<expr2>] with a default start and length; *rest is the
// text after it, blanks skipped.
int read_range(const char *a, uint32_t default_start, uint32_t default_length, Range &range, const char **rest) {
    a = skip_blanks(a);
    range.start = default_start;
    if (*a && *a != ',') {
        if (int r = address_value(a, &a, &range.start)) return r;
        range.explicit_start = true;
    }
    // The default length counts from the start just read, so a typed start alone moves the end
    // along with it.
    range.end = range.start + default_length;
    if (*a == ',') {
        const char *p = skip_blanks(a + 1);
        // A second separator straight after the comma leaves the default end in place, and *rest
        // then points at that separator. This lets type accept a file name without an end line, as
        // in 10,,name.
        if (*p && *p != ',' && *p != ':') {
            char sign = *p == '+' || *p == '-' ? *p : 0;
            if (sign) p = skip_blanks(p + 1);
            uint32_t value = 0;
            if (int r = address_value(p, &p, &value)) return r;
            if (sign == '+') {
                range.end = range.start + value;
            } else if (sign == '-') {
                range.end = range.start;
                range.start -= value;
            } else {
                // An unsigned second value below the start is taken as a length: 0x8000,0x9000
                // ends at 0x9000, but 0x8000,0x20 ends at 0x8020. With a minus sign, 0x8000,-0x20
                // covers 0x7FE0 up to 0x8000.
                range.end = value >= range.start ? value : range.start + value;
            }
            range.explicit_end = true;
        }
        a = p;
    }
    *rest = skip_blanks(a);
    return 0;
}

// A range of addresses followed by nothing.
int read_address_range(const char *a, uint32_t default_start, uint32_t default_length, Range &range) {
    const char *rest = nullptr;
    if (int r = read_range(a, default_start, default_length, range, &rest)) return r;
    if (*rest) return Cmd_BadEnd;
    if (range.end - range.start > LongestRange) return Cmd_SillyRange;
    return 0;
}

// Looks only at the first two characters of the area name. Callers ask again for each address,
// since a listing may cross from one area into another.
bool area16_at(uint32_t address) {
    if (!ctx->image) return false;
    const AreaInfo area = Dbg_AreaAtAddress(ctx->image, address);
    return area.name && std::strncmp(area.name, "$T", 2) == 0;
}

}  // namespace

int where(char *a) {
    ProcessorState *p = ctx->processor;
    a = skip_blanks(a);
    // Filled before any parsing, so that an empty argument shows the current frame.
    Dbg_CurrentFrame(p, ctx->scratchFrame);
    if (*a)
        if (int r = Dbg_ParseContext(p, a, ctx->scratchFrame, 0, ctx->contextFrame)) return r;
    show_context(ctx->scratchFrame, 3);
    return 0;
}

int backtrace(char *a) {
    a = skip_blanks(a);
    // Without an argument the count is in effect unlimited, and the walk ends at the stack base
    // instead.
    uint32_t count = 2147483647;
    if (*a && !Cmd_ParsePositive(a, &count, 0)) return Cmd_CommandSyntax;
    ProcessorState *p = ctx->processor;
    Dbg_CurrentFrame(p, ctx->traceFrame);
    for (uint32_t i = 0; i < count; ++i) {
        show_context(ctx->traceFrame, 1);
        if (Host_PollInterrupt(ctx->host)) return ErrMess_Interrupted;
        int r = Dbg_FrameUp(p, ctx->traceFrame);
        // Running out of frames is the normal end of a backtrace, not an error; any other failure
        // goes back to the caller.
        if (r == ErrMess_AtStackBase) return 0;
        if (r) return r;
    }
    return 0;
}

int examine(char *a) {
    if (ctx->contextShown) {
        // Steps back half of the default length, so that the address lands in the middle: with
        // examineLines 8 the display starts 64 bytes earlier and covers 128. Address zero stays
        // put, as subtracting would wrap to the top of memory.
        if (ctx->nextAddress) ctx->nextAddress -= ctx->examineLines * 8;
        ctx->contextShown = 0;
    }
    Range range;
    if (int r = read_address_range(a, ctx->nextAddress, ctx->examineLines * 16, range)) return r;
    uint32_t address = range.start & ~3u;
    // Rounds up so that a partly covered last word is shown: 0x1002 to 0x1009 starts at 0x1000 and
    // gives (9 + 3) / 4 = 3 words. The sum is 64 bits wide, so adding 3 cannot overflow.
    uint32_t words = uint32_t((uint64_t(range.end - address) + 3) / 4);
    while (words) {
        uint32_t n = words < 4 ? words : 4, values[4] = {};
        if (int r = Dbg_ReadWords(ctx->processor, values, address, n)) return r;
        char head[16];
        std::snprintf(head, sizeof head, "0x%.8lx: ", (unsigned long)address);
        std::string line = head;
        std::string characters;
        for (uint32_t i = 0; i < n; ++i) {
            char word[12];
            std::snprintf(word, sizeof word, "0x%.8lx ", (unsigned long)values[i]);
            line += word;
            // The character column is built from the word as Dbg_TargetWord returns it, not from
            // the value printed in hex.
            uint32_t raw = Dbg_TargetWord(ctx->processor, values[i]);
            uint8_t bytes[4];
            std::memcpy(bytes, &raw, 4);
            for (uint8_t b : bytes) characters += shown(b);
        }
        // Each word takes 11 columns, so a last row with one word gets 33 blanks and its
        // characters still line up with the rows above.
        line.append(11 * (4 - n), ' ');
        Cmd_PrintText((line + "  \"" + characters + "\"\n").c_str());
        address += 4 * n;
        words -= n;
        // Advanced row by row, so that after an interrupt or a failed read the next examine
        // resumes behind the last row printed.
        ctx->nextAddress = address;
        if (words && Host_PollInterrupt(ctx->host)) return ErrMess_Interrupted;
    }
    return 0;
}

int list(char *a) {
    char *rest = nullptr;
    int size = size_option(skip_blanks(a), &rest);
    if (size < 0) return size;
    Range range;
    if (int r = read_address_range(rest, ctx->nextAddress, 0, range)) return r;
    // A typed start is where the listing begins; only a default start is centred.
    if (range.explicit_start) ctx->contextShown = 0;
    ImageRecord *image = ctx->image;
    if (size) {
        // The size is in bits: 16 gives a unit of 2 bytes, and 10 lines then span 20 bytes.
        uint32_t unit = uint32_t(size / 8), span = ctx->listLines * unit;
        if (ctx->contextShown) {
            range.start -= span / 2;
            if (range.explicit_end) range.end -= span / 2;
        }
        // The mask needs a unit that is a power of two. Aligning comes before the default end is
        // worked out, so the end is counted from the aligned start.
        range.start &= ~(unit - 1);
        if (!range.explicit_end) range.end = range.start + span;
    } else {
        // Without a size, distances are counted in instruction numbers and converted back to
        // addresses, not computed as bytes.
        int32_t half = int32_t(ctx->listLines / 2);
        if (ctx->contextShown) {
            range.start = Dbg_InstructionToAddress(image, Dbg_AddressToInstruction(image, range.start) - half);
            if (range.explicit_end)
                range.end = Dbg_InstructionToAddress(image, Dbg_AddressToInstruction(image, range.end) - half);
        }
        if (!range.explicit_end)
            range.end =
                Dbg_InstructionToAddress(image, Dbg_AddressToInstruction(image, range.start) + int32_t(ctx->listLines));
    }
    ctx->contextShown = 0;
    uint32_t address = range.start, end = range.end;
    bool first = true;
    // Counted as a distance so that a range up to the top of memory ends.
    while (address - range.start < end - range.start) {
        int length = 0;
        int r = instruction_line(address, size, first, 1, area16_at(address), &length);
        if (r) return r;
        first = false;
        // A line that reports no length must still move the address on, or the loop would never
        // end.
        if (length <= 0) length = size == 16 ? 2 : 4;
        // A 4-byte line uses up two 2-byte units, so a default end moves on to keep the line
        // count: for 10 lines, one such line makes the span 22 bytes, which is 4 + 9 * 2. A typed
        // end stays fixed.
        if (size == 16 && length == 4 && !range.explicit_end) end += 2;
        address += uint32_t(length);
        ctx->nextAddress = address;
        if (Host_PollInterrupt(ctx->host)) return ErrMess_Interrupted;
    }
    return 0;
}

int type(char *a) {
    if (ctx->typeCentre) {
        uint32_t half = ctx->typeLines / 2;
        ctx->typeLine = ctx->typeLine > half + 1 ? ctx->typeLine - half : 1;
        ctx->typeCentre = 0;
    }
    if (ctx->typeLine == 0) ctx->typeLine = 1;
    std::string file;
    // A failure here is no error yet, because the arguments may still name a file; Cmd_NoFile
    // follows only if neither source gives one.
    FrameDescription d{};
    if (Dbg_DescribeFrame(ctx->processor, ctx->contextFrame, &d) == 0 && d.kind == 0 && d.source.file)
        file = d.source.file;
    Range range;
    const char *rest = nullptr;
    // The end line is printed too: a count of n lines ends n - 1 after the start.
    uint32_t length = ctx->typeLines ? ctx->typeLines - 1 : 0;
    if (int r = read_range(a, ctx->typeLine, length, range, &rest)) return r;
    if (*rest == ',' || *rest == ':') {
        // The name is everything up to the end of the text, blanks included.
        const char *name = skip_blanks(rest + 1);
        if (*name) file = name;
    } else if (*rest) {
        return Cmd_CommandSyntax;
    }
    if (file.empty()) return Cmd_NoFile;
    uint32_t next = range.start;
    int r = print_source_lines(file.c_str(), range.start, range.end, &next, nullptr);
    ctx->typeLine = next;
    if (r == ErrMess_FileNotFound) Cmd_PrintText((Dbg_SourceSearchText(ctx->image, file.c_str()) + "\n").c_str());
    return r;
}

int find(char *a) {
    ProcessorState *p = ctx->processor;
    a = skip_blanks(a);
    uint32_t low = 0, high = 0;
    // The image's code and data, wherever either lies.
    if (const ImageDescription *d = ctx->image ? ctx->imageDescription : nullptr) {
        low = d->ro_base;
        high = d->ro_limit;
        // Widens the span to cover both regions and whatever lies between them: 0x8000-0x9000 and
        // 0x20000-0x21000 give 0x8000-0x21000. An empty writable region is left out, so its base
        // cannot stretch the search.
        if (d->rw_limit > d->rw_base) {
            low = std::min(low, d->rw_base);
            high = std::max(high, d->rw_limit);
        }
    }
    std::string text;
    uint32_t word = 0;
    const char *rest = nullptr;
    bool is_text = *a == '"';
    if (is_text) {
        const char *open = a + 1, *close = std::strchr(open, '"');
        // The closing quote may be missing; the text then runs to the end of the line and no range
        // can follow.
        text.assign(open, close ? close : open + std::strlen(open));
        if (text.empty()) return Cmd_CommandSyntax;
        rest = skip_blanks(close ? close + 1 : a + std::strlen(a));
    } else if (int r = address_value(a, &rest, &word)) {
        return r;
    }
    if (*rest == ',') {
        rest = skip_blanks(rest + 1);
        // An empty field keeps its default, so the upper bound can be given alone by writing two
        // commas.
        if (*rest && *rest != ',')
            if (int r = address_value(rest, &rest, &low)) return r;
        if (*rest == ',') {
            rest = skip_blanks(rest + 1);
            if (*rest)
                if (int r = address_value(rest, &rest, &high)) return r;
        }
    }
    if (*rest) return Cmd_BadEnd;
    if (high - low > LongestRange) return Cmd_SillyRange;
    low &= ~3u;
    high &= ~3u;
    int hits = 0;
    auto report = [&](uint32_t address) {
        if (hits == 0) {
            Cmd_PrintTag("Misc_FoundAt");
        } else {
            Cmd_PrintChar(',');
            // Four hits go on a row: the fifth finds hits at 4 and starts a new one.
            if (hits % 4 == 0) {
                Cmd_PrintChar('\n');
                Cmd_PrintTag("Misc_FoundAtBlank");
            }
        }
        Cmd_PrintFormatted("   0x%.8lx", (unsigned long)address);
        ++hits;
    };
    auto failed = [&](int error, uint32_t address) {
        if (hits) Cmd_PrintChar('\n');
        Cmd_PrintMessage("Misc_StrAtLoc", Cmd_ErrorText(p, error).c_str(), (unsigned long)address);
        // An unreadable address ends the search but counts as handled, since the message is
        // already printed; hits reported before it stand.
        return 0;
    };
    // Strings: every byte address up to high itself; words: below high.
    const uint64_t stop = is_text ? uint64_t(high) + 1 : uint64_t(high), step = is_text ? 1 : 4;
    for (uint64_t at = low; at < stop; at += step) {
        uint32_t address = uint32_t(at);
        // Polls only once every 256 bytes of address, to keep host calls out of most steps.
        if ((address & 0xFF) == 0 && Host_PollInterrupt(ctx->host)) return ErrMess_Interrupted;
        if (is_text) {
            size_t i = 0;
            for (; i < text.size(); ++i) {
                uint8_t b = 0;
                if (int r = Dbg_ReadByte(p, &b, address + uint32_t(i))) return failed(r, address + uint32_t(i));
                // The top bit is ignored on both sides, so a byte 0xC1 in memory matches the
                // letter A (0x41). Reading stops at the first mismatch, but a match that starts
                // near the upper bound may read past it.
                if ((b & 0x7F) != (uint8_t(text[i]) & 0x7F)) break;
            }
            if (i == text.size()) report(address);
        } else {
            uint32_t value = 0;
            if (int r = Dbg_ReadWord(p, &value, address)) return failed(r, address);
            if (value == word) report(address);
        }
    }
    if (hits == 0) Cmd_PrintTag("Misc_NotFound");
    Cmd_PrintChar('\n');
    return 0;
}

}  // namespace cmd
