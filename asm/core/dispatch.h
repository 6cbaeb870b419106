// The statement record and the table of handlers through which the line
// processors reach directives, instructions, macros, local labels, object
// output, listing and self-test, and GET reaches the driver, so that none
// of those includes the line processors or the driver.
#ifndef ZEL_ASM_DISPATCH_H
#define ZEL_ASM_DISPATCH_H

#include <cstddef>
#include <cstdint>

struct asm_symbol;

// The fields of the statement being processed, for the directive handlers.
struct asm_statement {
    char *line;
    int start;         // offset of the statement in the line
    int label_length;  // 0: no label
    const char *label;
    int label_colon;      // the label was followed by ':'
    int opcode_position;  // offset of the opcode field, -1 when none
    int opcode_length;
    int operand_position;  // behind the opcode field and its blanks
};

// Handlers the line processors dispatch to, filled by asm_install_dispatch
// at the start of every run; tests put fakes in single slots.
struct AsmDispatch {
    // The driver: assembles one file in the current pass, nested in the
    // file being read (GET) or not; always 1.
    int (*run_pass)(const char *name, int nested, int pass);
    // Directives: 1 when the statement was a directive. Sets *end_flag for
    // END, *link_request and link_name (256 bytes) for LNK, and
    // asm_state.directive_end to where the directive's text ended.
    int (*p1dir)(asm_statement *statement, int *link_request, int *end_flag, char *link_name);
    int (*p2dir)(asm_statement *statement, int *link_request, int *end_flag, char *link_name);
    // Instruction recognisers: 1 found, 2 not on this processor, 0 unknown;
    // the class, opcode and row flags found.
    int (*zel_mnemonic_lookup)(size_t length, const char *text, int *op_class, uint32_t *opcode, uint32_t *flags);
    int (*quill_mnemonic_lookup)(size_t length, const char *text, int *op_class, uint32_t *opcode, uint32_t *flags);
    // Pass-1 sizing and checks, pass-2 encoding, from the operand position,
    // which they move behind the operands: 0 when it failed.
    int (*p1_check_zel)(char *line, int *position, int op_class, uint32_t opcode, uint32_t flags);
    int (*p1_check_quill)(char *line, int *position, int op_class, uint32_t opcode, uint32_t flags);
    int (*p2_encode_zel)(char *line, int *position, int op_class, uint32_t opcode, uint32_t flags);
    int (*p2_encode_quill)(char *line, int *position, int op_class, uint32_t opcode, uint32_t flags);
    // Macros.
    void (*macro_invoke)(char *line, size_t name_length, const char *name);
    // Next body line of the innermost expansion into line (256 bytes);
    // 1 when it holds a "$" to substitute.
    int (*macro_next_line)(char *line);
    asm_symbol *(*macro_local_lookup)(size_t length, const char *name);
    // Leaves the innermost expansion (its frame and local variables).
    void (*macro_exit)();
    // Numeric local label in column 1: 0 when it reported an error.
    int (*local_label_define)(char *line, int *position);
    // Object output.
    int (*code_fakefirstareadecl)();
    void (*sym_assign_object_index)(asm_symbol *symbol);
    void (*code_add_symbol)(asm_symbol *symbol);
    void (*write_import)(asm_symbol *symbol);
    // Debug tables: an area was opened in pass 1.
    void (*debug_note_area)();
    // Symbols: enters the register names when the a.out style is chosen.
    void (*predeclare_registers)();
    // Self-test comparison of the statement just encoded.
    void (*selftest_check)(char *line, int comment_position);
    // Listing: line number and location before a line; the current listing
    // line (also produced before the run is abandoned); per-line reset.
    void (*listing_line_start)();
    void (*listing_line)();
    void (*listing_reset_line)();
};

extern AsmDispatch asm_dispatch;

#endif
