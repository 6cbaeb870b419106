#include "diag.h"
#include "line_process.h"

AsmDispatch asm_dispatch;

void asm_dispatch_missing(const char *what) { report_error(DIAG_ERROR, "asm_dispatch_missing", what); }
