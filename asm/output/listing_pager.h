// The listing pager: everything the listing and the symbol dump print goes
// through formatio_writech, which breaks lines at the page width and starts
// a page, with its header, title and subtitle, when one is full.
#ifndef ZEL_ASM_LISTING_PAGER_H
#define ZEL_ASM_LISTING_PAGER_H

#include <cstddef>

#include "diag.h"

struct AsmPagerState {
    int paging = 0;
    int page_number = 0;
    int page_line = 0;
    int page_wanted = 0;  // the next character starts a page
    int page_column = 0;
    int page_width = 131;
    int page_length = 60;
    char title[DIAG_TEXT_MAX] = "";
    char subtitle[DIAG_TEXT_MAX] = "";
};

extern AsmPagerState asm_pager;

// The pager of a fresh run: off, with the default page size and no titles.
void listing_pager_reset();

void formatio_writech(int c);
void listing_printf(const char *format, ...);
void listing_start();
void listing_stop();
void listing_new_page();
void listing_set_title(size_t length, const char *text);
void listing_set_subtitle(size_t length, const char *text);

#endif
