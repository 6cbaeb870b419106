// The listing pager.
#include "listing_pager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Turns a stream of characters into numbered pages. formatio_writech starts a page when one is
// due, wraps at the page width and counts the lines, all in asm_pager; with paging off, characters
// go straight to output_char. listing_start only requests a page, so page 1 begins with the first
// character written after it.
AsmPagerState asm_pager;

namespace {

void output_text(const char *text, size_t max) {
    for (size_t i = 0; i < max && text[i]; ++i) output_char(static_cast<unsigned char>(text[i]));
}

void page_break_line() {
    output_newline();
    if (asm_pager.paging) {
        asm_pager.page_column = 0;
        ++asm_pager.page_line;
    }
}

void copy_title(char *to, size_t length, const char *text) {
    // Longer titles are cut to leave room for the end mark.
    if (length > DIAG_TEXT_MAX - 1) length = DIAG_TEXT_MAX - 1;
    std::memcpy(to, text, length);
    to[length] = 0;
}

}  // namespace

void listing_pager_reset() { asm_pager = AsmPagerState(); }

void listing_printf(const char *format, ...) {
    char buffer[DIAG_TEXT_MAX];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    for (const char *p = buffer; *p; ++p) formatio_writech(static_cast<unsigned char>(*p));
}

void formatio_writech(int c) {
    AsmPagerState &d = asm_pager;
    // A page holds the 7 header lines and at least one more: a shorter length
    // (0 is the continuous page) breaks only where a page is asked for.
    if (d.paging && (d.page_wanted || (d.page_length > 7 && d.page_line >= d.page_length))) {
        d.page_wanted = 0;
        ++d.page_number;
        output_char(12);
        char header[DIAG_TEXT_MAX];
        diag_format(header, sizeof header, "formatio_writech_header", d.page_number);
        // Header and titles go directly to output_char, so they are neither counted nor wrapped.
        output_text(header, sizeof header);
        output_text(d.title, DIAG_TEXT_MAX);
        output_newline();
        output_text(d.subtitle, DIAG_TEXT_MAX);
        output_newline();
        output_newline();
        // At the default length of 60 this leaves 53 lines, 7 to 59, before the next break.
        d.page_line = 7;
        d.page_column = 0;
    }
    if (c == '\r' || c == '\n') {
        page_break_line();
        return;
    }
    if (!d.paging) {
        output_char(c);
        return;
    }
    if (d.page_column >= d.page_width) {
        page_break_line();
        // The second call passes the page check again, so a character wrapped off the last line
        // lands on the new page.
        formatio_writech(c);
        return;
    }
    output_char(c);
    ++d.page_column;
}

void listing_start() {
    asm_pager.page_number = 0;
    asm_pager.page_line = asm_pager.page_length;
    // Needed besides the full line count, which starts no page when page_length is 7 or less.
    asm_pager.page_wanted = 1;
    asm_pager.paging = 1;
}

void listing_stop() { asm_pager.paging = 0; }

void listing_new_page() {
    asm_pager.page_line = asm_pager.page_length;
    asm_pager.page_wanted = 1;
}

void listing_set_title(size_t length, const char *text) { copy_title(asm_pager.title, length, text); }
void listing_set_subtitle(size_t length, const char *text) { copy_title(asm_pager.subtitle, length, text); }
