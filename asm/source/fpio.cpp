// Floating-point literals of the directives and operands, converted with the
// software floating point so an assembled constant has the same bits on
// every host.
#include "fpio.h"

#include "asm_state.h"
#include "diag.h"
#include "expr.h"
#include "lexer.h"
#include "runtime/softfp.h"

int fpio_read(const char *line, int *position, int double_wanted, uint32_t *first, uint32_t *second) {
    lex_skip_blanks(line, position);
    // The converter reads a zero-ended text; the line ends at its carriage return.
    char text[LEX_BUFFER_SIZE];
    size_t n = 0;
    for (const char *p = line + *position; *p && *p != '\r' && n < sizeof text - 1; p++) text[n++] = *p;
    text[n] = 0;

    zel::softfp_double d{};
    const char *end = text;
    int status = zel::softfp_atod(text, &d, &end);
    if (status == zel::SOFTFP_NO_NUMBER) {
        report_error(DIAG_INFO, "fpio_read_scanf_failed_fp");
        return FPIO_NO_NUMBER;
    }
    *position += static_cast<int>(end - text);
    lex_skip_blanks(line, position);
    bool overflow = status == zel::SOFTFP_OVERFLOW;
    if (double_wanted) {
        *first = d.word[0];
        *second = d.word[1];
    } else {
        zel::softfp_single s = 0;
        if (zel::softfp_dtos(&d, &s) == zel::SOFTFP_SINGLE_OVERFLOW) overflow = true;
        *first = s;
    }
    return overflow ? FPIO_OVERFLOW : FPIO_OK;
}
