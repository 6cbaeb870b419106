/*
 * Connects the mnemonic lookups, pass-1 checks and pass-2 encoders to asm_dispatch, after
 * opcode_init has prepared the condition table that the Zel lookup reads.
 */
#include "instructions.h"

#include "dispatch.h"
#include "opcodes.h"
#include "quill_instructions.h"
#include "zel_instructions.h"

void instructions_install_dispatch() {
    opcode_init();
    asm_dispatch.zel_mnemonic_lookup = zel_state_lookup;
    asm_dispatch.quill_mnemonic_lookup = quill_mnemonic_lookup;
    asm_dispatch.p1_check_zel = p1line_check_zel;
    asm_dispatch.p2_encode_zel = p2zel_encode;
    asm_dispatch.p1_check_quill = p1line_check_quill;
    asm_dispatch.p2_encode_quill = p2line_encode_quill;
}
