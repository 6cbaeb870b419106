// The directive rows: every directive code with what pass 1 and pass 2 do
// for it. Each pass's source takes its own column of DIRECTIVE_ROWS, so
// the actions stay private to the pass that runs them.
#ifndef ZEL_ASM_DIRECTIVE_ROWS_H
#define ZEL_ASM_DIRECTIVE_ROWS_H

#include <array>
#include <cstddef>

#include "directives.h"
#include "lines.h"

// What an action works on: the directive line and the requests it may
// make of the line reader (END, LNK), with the predefinition flag of pass 1.
struct DirectiveStep {
    DirectiveLine &d;
    int *link_request;
    int *end_flag;
    char *link_name;
    int predefine;
    // Left at 1 when the statement end is to be checked; pass 1 sets 2 when
    // the action ended the line itself and 0 when the line is no directive
    // after all; pass 2 sets 0 when the action ended the line itself.
    int result;
};

using DirectiveAction = void (*)(DirectiveStep &);

// clang-format off
#define DIRECTIVE_ROWS(ROW)                                 \
    /*  code            pass 1          pass 2         */  \
    ROW(DIR_IF,         pass1_if,       pass2_if)          \
    ROW(DIR_ELSE,       pass1_else,     pass2_else)        \
    ROW(DIR_ENDIF,      pass1_endif,    pass2_endif)       \
    ROW(DIR_INFO_CHAR,  pass1_info,     pass2_info_char)   \
    ROW(DIR_FIELD,      pass1_field,    pass2_field)       \
    ROW(DIR_EQU,        pass1_equ,      pass2_equ)         \
    ROW(DIR_DCB,        pass1_dcb,      pass2_dcb)         \
    ROW(DIR_SPACE,      pass1_space,    pass2_space)       \
    ROW(DIR_DCD,        pass1_dcd,      pass2_dcd)         \
    ROW(DIR_MAP,        pass1_map,      pass2_map)         \
    ROW(DIR_END,        pass1_end,      pass2_end)         \
    ROW(DIR_LNK,        pass1_end,      pass2_lnk)         \
    ROW(DIR_GET,        pass1_get,      pass2_get)         \
    ROW(DIR_INCBIN,     pass1_incbin,   pass2_incbin)      \
    ROW(DIR_OPT,        pass1_opt,      pass2_opt)         \
    ROW(DIR_TTL,        pass1_title,    pass2_title)       \
    ROW(DIR_SUBT,       pass1_title,    pass2_title)       \
    ROW(DIR_RN,         pass1_rn,       pass2_register)    \
    ROW(DIR_WHILE,      pass1_while,    pass2_while)       \
    ROW(DIR_WEND,       pass1_wend,     pass2_wend)        \
    ROW(DIR_MACRO,      pass1_macro,    pass2_macro)       \
    ROW(DIR_MEXIT,      pass1_mexit,    pass2_mexit)       \
    ROW(DIR_MEND,       pass1_mend,     pass2_mend)        \
    ROW(DIR_GBLA,       pass1_gbla,     pass2_gbla)        \
    ROW(DIR_GBLL,       pass1_gbll,     pass2_gbll)        \
    ROW(DIR_GBLS,       pass1_gbls,     pass2_gbls)        \
    ROW(DIR_LCLA,       pass1_local,    pass2_lcla)        \
    ROW(DIR_LCLL,       pass1_local,    pass2_lcll)        \
    ROW(DIR_LCLS,       pass1_local,    pass2_lcls)        \
    ROW(DIR_SETA,       pass1_seta,     pass2_seta)        \
    ROW(DIR_SETL,       pass1_setl,     pass2_setl)        \
    ROW(DIR_SETS,       pass1_sets,     pass2_sets)        \
    ROW(DIR_ASSERT,     pass1_assert,   pass2_assert)      \
    ROW(DIR_INFO,       pass1_info,     pass2_info)        \
    ROW(DIR_ROUT,       pass1_rout,     pass2_rout)        \
    ROW(DIR_ALIGN,      pass1_align,    pass2_align)       \
    ROW(DIR_LTORG,      pass1_ltorg,    pass2_ltorg)       \
    ROW(DIR_DCW,        pass1_dcw,      pass2_dcw)         \
    ROW(DIR_FN,         pass1_fn,       pass2_register)    \
    ROW(DIR_DCFS,       pass1_dcfs,     pass2_dcfs)        \
    ROW(DIR_DCFSU,      pass1_dcfsu,    pass2_dcfsu)       \
    ROW(DIR_DCFD,       pass1_dcfd,     pass2_dcfd)        \
    ROW(DIR_DCFDU,      pass1_dcfdu,    pass2_dcfdu)       \
    ROW(DIR_NOFP,       pass1_nofp,     pass2_skip)        \
    ROW(DIR_CN,         pass1_cn,       pass2_register)    \
    ROW(DIR_CP,         pass1_cp,       pass2_register)    \
    ROW(DIR_AREA,       pass1_area,     pass2_area)        \
    ROW(DIR_ENTRY,      pass1_entry,    pass2_skip)        \
    ROW(DIR_IMPORT,     pass1_import,   pass2_import)      \
    ROW(DIR_EXPORT,     pass1_export,   pass2_export)      \
    ROW(DIR_STRONG,     pass1_strong,   pass2_strong)      \
    ROW(DIR_KEEP,       pass1_keep,     pass2_keep)        \
    ROW(DIR_AOUT,       pass1_style,    pass2_skip)        \
    ROW(DIR_TEV,        pass1_style,    pass2_skip)        \
    ROW(DIR_RLIST,      pass1_rlist,    pass2_rlist)       \
    ROW(DIR_LEAF,       pass1_leaf,     pass2_leaf)        \
    ROW(DIR_CODE16,     pass1_code,     pass2_code)        \
    ROW(DIR_CODE32,     pass1_code,     pass2_code)        \
    ROW(DIR_DATA,       pass1_data,     pass2_skip)        \
    ROW(DIR_DCDU,       pass1_dcdu,     pass2_dcdu)        \
    ROW(DIR_DCWU,       pass1_dcwu,     pass2_dcwu)
// clang-format on

// One column of the rows.
struct DirectivePassRow {
    int code;
    DirectiveAction action;
};

// A column as a table by code; codes without a row have no action.
template <size_t N>
constexpr std::array<DirectiveAction, DIR_CODE_COUNT> directive_actions(const DirectivePassRow (&rows)[N]) {
    std::array<DirectiveAction, DIR_CODE_COUNT> actions{};
    for (const DirectivePassRow &row : rows) actions[size_t(row.code)] = row.action;
    return actions;
}

inline DirectiveAction directive_action(const std::array<DirectiveAction, DIR_CODE_COUNT> &actions, int code) {
    return code >= 0 && code < DIR_CODE_COUNT ? actions[size_t(code)] : nullptr;
}

#endif
