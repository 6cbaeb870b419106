// Opcode tables of the four instruction vocabularies and their recognisers.
#include "opcodes.h"

#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include "asm_state.h"
#include "diag.h"
#include "name_word.h"

// Rows hold the mnemonic, its length, the 16-bit pattern, the class and optional flags, which are
// 0 when left out. The length must match the text, because the lookups use it as the place where
// suffixes begin. Conditional branches are separate rows with the condition in bits 8-11. A BN
// name branches on the opposite condition: BNGE has the pattern 0xDB00 of BLT.
const opcode_row quill_opcode_table[QUILL_OPCODE_ROWS] = {
    {"ADC", 3, 0x4140, OPC_DATA},
    {"ADD", 3, 0x1800, OPC_DATA},
    {"ADR", 3, 0xA000, OPC_ADR},
    {"AND", 3, 0x4000, OPC_DATA},
    {"ASL", 3, 0x4080, OPC_DATA},
    {"ASR", 3, 0x4100, OPC_DATA},
    {"B", 1, 0xE000, OPC_BRANCH},
    {"BCC", 3, 0xD300, OPC_BRANCH},
    {"BCS", 3, 0xD200, OPC_BRANCH},
    {"BEQ", 3, 0xD000, OPC_BRANCH},
    {"BGE", 3, 0xDA00, OPC_BRANCH},
    {"BGT", 3, 0xDC00, OPC_BRANCH},
    {"BHI", 3, 0xD800, OPC_BRANCH},
    {"BHS", 3, 0xD200, OPC_BRANCH},
    {"BIC", 3, 0x4380, OPC_DATA},
    {"BL", 2, 0xF800, OPC_BRANCH},
    {"BLE", 3, 0xDD00, OPC_BRANCH},
    {"BLO", 3, 0xD300, OPC_BRANCH},
    {"BLS", 3, 0xD900, OPC_BRANCH},
    {"BLT", 3, 0xDB00, OPC_BRANCH},
    {"BLX", 3, 0xE800, OPC_BLX},
    {"BMI", 3, 0xD400, OPC_BRANCH},
    {"BNCC", 4, 0xD200, OPC_BRANCH},
    {"BNCS", 4, 0xD300, OPC_BRANCH},
    {"BNE", 3, 0xD100, OPC_BRANCH},
    {"BNEQ", 4, 0xD100, OPC_BRANCH},
    {"BNGE", 4, 0xDB00, OPC_BRANCH},
    {"BNGT", 4, 0xDD00, OPC_BRANCH},
    {"BNHI", 4, 0xD900, OPC_BRANCH},
    {"BNHS", 4, 0xD300, OPC_BRANCH},
    {"BNLE", 4, 0xDC00, OPC_BRANCH},
    {"BNLO", 4, 0xD200, OPC_BRANCH},
    {"BNLS", 4, 0xD800, OPC_BRANCH},
    {"BNLT", 4, 0xDA00, OPC_BRANCH},
    {"BNMI", 4, 0xD500, OPC_BRANCH},
    {"BNNE", 4, 0xD000, OPC_BRANCH},
    {"BNPL", 4, 0xD400, OPC_BRANCH},
    {"BNVC", 4, 0xD600, OPC_BRANCH},
    {"BNVS", 4, 0xD700, OPC_BRANCH},
    {"BPL", 3, 0xD500, OPC_BRANCH},
    {"BVC", 3, 0xD700, OPC_BRANCH},
    {"BVS", 3, 0xD600, OPC_BRANCH},
    {"BX", 2, 0x4700, OPC_DATA},
    {"CMN", 3, 0x42C0, OPC_DATA},
    {"CMP", 3, 0x4280, OPC_DATA},
    {"EOR", 3, 0x4040, OPC_DATA},
    {"LDA", 3, 0x0000, OPC_LDA},
    {"LDM", 3, 0xC800, OPC_BLOCK},
    {"LDMIA", 5, 0xC800, OPC_BLOCK},
    {"LDR", 3, 0x5800, OPC_TRANSFER},
    {"LDRB", 4, 0x5C00, OPC_TRANSFER, QUILL_ROW_BYTE},
    {"LDRH", 4, 0x5A00, OPC_TRANSFER, QUILL_ROW_HALF},
    {"LDRSB", 5, 0x5600, OPC_TRANSFER, QUILL_ROW_BYTE | QUILL_ROW_SIGNED},
    {"LDRSH", 5, 0x5E00, OPC_TRANSFER, QUILL_ROW_HALF | QUILL_ROW_SIGNED},
    {"LDSB", 4, 0x5600, OPC_TRANSFER, QUILL_ROW_BYTE | QUILL_ROW_SIGNED},
    {"LDSH", 4, 0x5E00, OPC_TRANSFER, QUILL_ROW_HALF | QUILL_ROW_SIGNED},
    {"LEA", 3, 0xA000, OPC_ADR},
    {"LSL", 3, 0x4080, OPC_DATA},
    {"LSR", 3, 0x40C0, OPC_DATA},
    {"MOV", 3, 0x1C00, OPC_DATA},
    {"MUL", 3, 0x4340, OPC_DATA},
    {"MVN", 3, 0x43C0, OPC_DATA},
    {"NEG", 3, 0x4240, OPC_DATA},
    {"NOP", 3, 0x46C0, OPC_NOP},
    {"ORR", 3, 0x4300, OPC_DATA},
    {"POP", 3, 0xBC00, OPC_PUSH_POP},
    {"PUSH", 4, 0xB400, OPC_PUSH_POP},
    {"ROR", 3, 0x41C0, OPC_DATA},
    {"SBC", 3, 0x4180, OPC_DATA},
    {"STM", 3, 0xC000, OPC_BLOCK},
    {"STMIA", 5, 0xC000, OPC_BLOCK},
    {"STR", 3, 0x5000, OPC_TRANSFER},
    {"STRB", 4, 0x5400, OPC_TRANSFER, QUILL_ROW_BYTE},
    {"STRH", 4, 0x5200, OPC_TRANSFER, QUILL_ROW_HALF},
    {"SUB", 3, 0x1A00, OPC_DATA},
    {"SWI", 3, 0xDF00, OPC_SWI},
    {"TST", 3, 0x4200, OPC_DATA},
};

// Bits 28-31 are left clear for the condition that the lookup adds; NOP is the exception and
// carries its own. Sizes, the S bit and block addressing modes are suffixes, not rows, so LDRB is
// found as LDR plus B. LDS, LDM and STM are stems that need a suffix. Synonyms such as MUL and QML
// repeat the same opcode.
const opcode_row zel_opcode_table[ZEL_OPCODE_ROWS] = {
    {"ADC", 3, 0x00A00000, OPC_DATA},
    {"ADD", 3, 0x00800000, OPC_DATA},
    {"AND", 3, 0x00000000, OPC_DATA},
    {"BIC", 3, 0x01C00000, OPC_DATA},
    {"CMN", 3, 0x01700000, OPC_DATA},
    {"CMP", 3, 0x01500000, OPC_DATA},
    {"EOR", 3, 0x00200000, OPC_DATA},
    {"MOV", 3, 0x01A00000, OPC_DATA},
    {"MVN", 3, 0x01E00000, OPC_DATA},
    {"ORR", 3, 0x01800000, OPC_DATA},
    {"RSB", 3, 0x00600000, OPC_DATA},
    {"RSC", 3, 0x00E00000, OPC_DATA},
    {"SBC", 3, 0x00C00000, OPC_DATA},
    {"SUB", 3, 0x00400000, OPC_DATA},
    {"TEQ", 3, 0x01300000, OPC_DATA},
    {"TST", 3, 0x01100000, OPC_DATA},
    {"LDR", 3, 0x04100000, OPC_TRANSFER},
    {"LDS", 3, 0x001000D0, OPC_TRANSFER},
    {"STR", 3, 0x04000000, OPC_TRANSFER},
    {"SWI", 3, 0x0F000000, OPC_SWI},
    {"LDM", 3, 0x08100000, OPC_BLOCK},
    {"STM", 3, 0x08000000, OPC_BLOCK},
    {"B", 1, 0x0A000000, OPC_BRANCH},
    {"BL", 2, 0x0B000000, OPC_BRANCH},
    {"ADR", 3, 0x02000000, OPC_ADR},
    {"LEA", 3, 0x02000000, OPC_ADR},
    {"NOP", 3, 0xE1A00000, OPC_NOP},
    {"CLZ", 3, 0x01600010, OPC_CLZ},
    {"LDC", 3, 0x0C100000, OPC_CP_TRANSFER},
    {"STC", 3, 0x0C000000, OPC_CP_TRANSFER},
    {"CDP", 3, 0x0E000000, OPC_CP_DATA},
    {"MCR", 3, 0x0E000010, OPC_CP_REGISTER},
    {"MRC", 3, 0x0E100010, OPC_CP_REGISTER},
    {"MUL", 3, 0x00000090, OPC_MUL},
    {"QML", 3, 0x00000090, OPC_MUL},
    {"MLA", 3, 0x00200090, OPC_MLA},
    {"QMA", 3, 0x00200090, OPC_MLA},
    {"SWP", 3, 0x01000090, OPC_SWP},
    {"MRS", 3, 0x01000000, OPC_PSR},
    {"MSR", 3, 0x01200000, OPC_PSR},
    {"UMULL", 5, 0x00800090, OPC_UMULL},
    {"SMULL", 5, 0x00C00090, OPC_SMULL},
    {"UMLAL", 5, 0x00A00090, OPC_UMLAL},
    {"SMLAL", 5, 0x00E00090, OPC_SMLAL},
    {"SMULBB", 6, 0x01600080, OPC_SMUL_HALF},
    {"SMULBT", 6, 0x016000C0, OPC_SMUL_HALF},
    {"SMULTB", 6, 0x016000A0, OPC_SMUL_HALF},
    {"SMULTT", 6, 0x016000E0, OPC_SMUL_HALF},
    {"SMULWB", 6, 0x012000A0, OPC_SMUL_HALF},
    {"SMULWT", 6, 0x012000E0, OPC_SMUL_HALF},
    {"SMLABB", 6, 0x01000080, OPC_SMLA_HALF},
    {"SMLABT", 6, 0x010000C0, OPC_SMLA_HALF},
    {"SMLATB", 6, 0x010000A0, OPC_SMLA_HALF},
    {"SMLATT", 6, 0x010000E0, OPC_SMLA_HALF},
    {"SMLAWB", 6, 0x01200080, OPC_SMLA_HALF},
    {"SMLAWT", 6, 0x012000C0, OPC_SMLA_HALF},
    {"SMLALBB", 7, 0x01400080, OPC_SMLAL_HALF},
    {"SMLALBT", 7, 0x014000C0, OPC_SMLAL_HALF},
    {"SMLALTB", 7, 0x014000A0, OPC_SMLAL_HALF},
    {"SMLALTT", 7, 0x014000E0, OPC_SMLAL_HALF},
    {"QADD", 4, 0x01000050, OPC_QADD},
    {"QSUB", 4, 0x01200050, OPC_QADD},
    {"QDADD", 5, 0x01400050, OPC_QDADD},
    {"QDSUB", 5, 0x01600050, OPC_QDADD},
    {"BX", 2, 0x012FFF10, OPC_BX},
    {"BLX", 3, 0x012FFF30, OPC_BLX},
};

// Precision and rounding are suffixes whose bits gwy_suffix adds. ADFDZ is the ADF row 0x0E000100
// plus 0x80 for D and 0x60 for Z, which gives 0x0E0001E0. CMFE and CNFE are rows of their own
// although CMF and CNF can also be followed by a condition that starts with E; gwy_mnemonic_lookup
// settles that clash.
const opcode_row gwy_opcode_table[GWY_OPCODE_ROWS] = {
    {"LDF", 3, 0x0C100100, OPC_GWY_TRANSFER},  {"STF", 3, 0x0C000100, OPC_GWY_TRANSFER},
    {"ADF", 3, 0x0E000100, OPC_GWY_DYADIC},    {"DVF", 3, 0x0E400100, OPC_GWY_DYADIC},
    {"FDV", 3, 0x0EA00100, OPC_GWY_DYADIC},    {"FML", 3, 0x0E900100, OPC_GWY_DYADIC},
    {"FRD", 3, 0x0EB00100, OPC_GWY_DYADIC},    {"MUF", 3, 0x0E100100, OPC_GWY_DYADIC},
    {"POL", 3, 0x0EC00100, OPC_GWY_DYADIC},    {"POW", 3, 0x0E600100, OPC_GWY_DYADIC},
    {"RDF", 3, 0x0E500100, OPC_GWY_DYADIC},    {"RMF", 3, 0x0E800100, OPC_GWY_DYADIC},
    {"RPW", 3, 0x0E700100, OPC_GWY_DYADIC},    {"RSF", 3, 0x0E300100, OPC_GWY_DYADIC},
    {"SUF", 3, 0x0E200100, OPC_GWY_DYADIC},    {"ABS", 3, 0x0E208100, OPC_GWY_MONADIC},
    {"ACS", 3, 0x0EC08100, OPC_GWY_MONADIC},   {"ASN", 3, 0x0EB08100, OPC_GWY_MONADIC},
    {"ATN", 3, 0x0ED08100, OPC_GWY_MONADIC},   {"COS", 3, 0x0E908100, OPC_GWY_MONADIC},
    {"EXP", 3, 0x0E708100, OPC_GWY_MONADIC},   {"LGN", 3, 0x0E608100, OPC_GWY_MONADIC},
    {"LOG", 3, 0x0E508100, OPC_GWY_MONADIC},   {"MNF", 3, 0x0E108100, OPC_GWY_MONADIC},
    {"MVF", 3, 0x0E008100, OPC_GWY_MONADIC},   {"RND", 3, 0x0E308100, OPC_GWY_MONADIC},
    {"SIN", 3, 0x0E808100, OPC_GWY_MONADIC},   {"SQT", 3, 0x0E408100, OPC_GWY_MONADIC},
    {"TAN", 3, 0x0EA08100, OPC_GWY_MONADIC},   {"CMF", 3, 0x0E90F110, OPC_GWY_COMPARE},
    {"CNF", 3, 0x0EB0F110, OPC_GWY_COMPARE},   {"CMFE", 4, 0x0ED0F110, OPC_GWY_COMPARE},
    {"CNFE", 4, 0x0EF0F110, OPC_GWY_COMPARE},  {"FLT", 3, 0x0E000110, OPC_GWY_FLT},
    {"FIX", 3, 0x0E100110, OPC_GWY_FIX},       {"RFC", 3, 0x0E500110, OPC_GWY_STATUS},
    {"RFS", 3, 0x0E300110, OPC_GWY_STATUS},    {"WFC", 3, 0x0E400110, OPC_GWY_STATUS},
    {"WFS", 3, 0x0E200110, OPC_GWY_STATUS},    {"LFM", 3, 0x0C100200, OPC_GWY_MULTIPLE},
    {"SFM", 3, 0x0C000200, OPC_GWY_MULTIPLE},  {"NRM", 3, 0x0EF08100, OPC_GWY_NORMALISE},
    {"URD", 3, 0x0EE08100, OPC_GWY_NORMALISE},
};

// The precision letter is part of the mnemonic here, so a condition is all that may follow a row.
// Pairs that differ only in a final S or D differ in bit 8, which is set for D: FADDS is
// 0x0E300A00 and FADDD 0x0E300B00. FCPY and FMOV are synonyms with equal opcodes.
const opcode_row kuj_opcode_table[KUJ_OPCODE_ROWS] = {
    {"FADDD", 5, 0x0E300B00, OPC_KUJ_ARITH},
    {"FADDS", 5, 0x0E300A00, OPC_KUJ_ARITH},
    {"FDIVD", 5, 0x0E800B00, OPC_KUJ_ARITH},
    {"FDIVS", 5, 0x0E800A00, OPC_KUJ_ARITH},
    {"FMACD", 5, 0x0E000B00, OPC_KUJ_ARITH},
    {"FMACS", 5, 0x0E000A00, OPC_KUJ_ARITH},
    {"FMSCD", 5, 0x0E100B00, OPC_KUJ_ARITH},
    {"FMSCS", 5, 0x0E100A00, OPC_KUJ_ARITH},
    {"FMULD", 5, 0x0E200B00, OPC_KUJ_ARITH},
    {"FMULS", 5, 0x0E200A00, OPC_KUJ_ARITH},
    {"FNMACD", 6, 0x0E000B40, OPC_KUJ_ARITH},
    {"FNMACS", 6, 0x0E000A40, OPC_KUJ_ARITH},
    {"FNMSCD", 6, 0x0E100B40, OPC_KUJ_ARITH},
    {"FNMSCS", 6, 0x0E100A40, OPC_KUJ_ARITH},
    {"FNMULD", 6, 0x0E200B40, OPC_KUJ_ARITH},
    {"FNMULS", 6, 0x0E200A40, OPC_KUJ_ARITH},
    {"FSUBD", 5, 0x0E300B40, OPC_KUJ_ARITH},
    {"FSUBS", 5, 0x0E300A40, OPC_KUJ_ARITH},
    {"FABSD", 5, 0x0EB00BC0, OPC_KUJ_TWO},
    {"FABSS", 5, 0x0EB00AC0, OPC_KUJ_TWO},
    {"FCMPD", 5, 0x0EB40B40, OPC_KUJ_TWO},
    {"FCMPED", 6, 0x0EB40BC0, OPC_KUJ_TWO},
    {"FCMPES", 6, 0x0EB40AC0, OPC_KUJ_TWO},
    {"FCMPS", 5, 0x0EB40A40, OPC_KUJ_TWO},
    {"FCPYD", 5, 0x0EB00B40, OPC_KUJ_TWO},
    {"FCPYS", 5, 0x0EB00A40, OPC_KUJ_TWO},
    {"FCVTDS", 6, 0x0EB70AC0, OPC_KUJ_TWO},
    {"FCVTSD", 6, 0x0EB70BC0, OPC_KUJ_TWO},
    {"FMOVD", 5, 0x0EB00B40, OPC_KUJ_TWO},
    {"FMOVS", 5, 0x0EB00A40, OPC_KUJ_TWO},
    {"FNEGD", 5, 0x0EB10B40, OPC_KUJ_TWO},
    {"FNEGS", 5, 0x0EB10A40, OPC_KUJ_TWO},
    {"FSITOD", 6, 0x0EB80BC0, OPC_KUJ_TWO},
    {"FSITOS", 6, 0x0EB80AC0, OPC_KUJ_TWO},
    {"FSQRTD", 6, 0x0EB10BC0, OPC_KUJ_TWO},
    {"FSQRTS", 6, 0x0EB10AC0, OPC_KUJ_TWO},
    {"FTOSID", 6, 0x0EBD0B40, OPC_KUJ_TWO},
    {"FTOSIS", 6, 0x0EBD0A40, OPC_KUJ_TWO},
    {"FTOSIZD", 7, 0x0EBD0BC0, OPC_KUJ_TWO},
    {"FTOSIZS", 7, 0x0EBD0AC0, OPC_KUJ_TWO},
    {"FTOUID", 6, 0x0EBC0B40, OPC_KUJ_TWO},
    {"FTOUIS", 6, 0x0EBC0A40, OPC_KUJ_TWO},
    {"FTOUIZD", 7, 0x0EBC0BC0, OPC_KUJ_TWO},
    {"FTOUIZS", 7, 0x0EBC0AC0, OPC_KUJ_TWO},
    {"FUITOD", 6, 0x0EB80B40, OPC_KUJ_TWO},
    {"FUITOS", 6, 0x0EB80A40, OPC_KUJ_TWO},
    {"FCMPEZD", 7, 0x0EB50BC0, OPC_KUJ_COMPARE_ZERO},
    {"FCMPEZS", 7, 0x0EB50AC0, OPC_KUJ_COMPARE_ZERO},
    {"FCMPZD", 6, 0x0EB50B40, OPC_KUJ_COMPARE_ZERO},
    {"FCMPZS", 6, 0x0EB50A40, OPC_KUJ_COMPARE_ZERO},
    {"FMDHR", 5, 0x0E200B10, OPC_KUJ_TO_FP},
    {"FMDLR", 5, 0x0E000B10, OPC_KUJ_TO_FP},
    {"FMSR", 4, 0x0E000A10, OPC_KUJ_TO_FP},
    {"FMXR", 4, 0x0EE00A10, OPC_KUJ_TO_SYSTEM},
    {"FMRDH", 5, 0x0E300B10, OPC_KUJ_FROM_FP},
    {"FMRDL", 5, 0x0E100B10, OPC_KUJ_FROM_FP},
    {"FMRS", 4, 0x0E100A10, OPC_KUJ_FROM_FP},
    {"FMRX", 4, 0x0EF00A10, OPC_KUJ_FROM_SYSTEM},
    {"FLDD", 4, 0x0D100B00, OPC_KUJ_TRANSFER},
    {"FLDS", 4, 0x0D100A00, OPC_KUJ_TRANSFER},
    {"FSTD", 4, 0x0D000B00, OPC_KUJ_TRANSFER},
    {"FSTS", 4, 0x0D000A00, OPC_KUJ_TRANSFER},
    {"FLDMD", 5, 0x0C900B00, OPC_KUJ_MULTIPLE},
    {"FLDMDBD", 7, 0x0D300B00, OPC_KUJ_MULTIPLE},
    {"FLDMDBS", 7, 0x0D300A00, OPC_KUJ_MULTIPLE},
    {"FLDMIAD", 7, 0x0CB00B00, OPC_KUJ_MULTIPLE},
    {"FLDMIAS", 7, 0x0CB00A00, OPC_KUJ_MULTIPLE},
    {"FLDMS", 5, 0x0C900A00, OPC_KUJ_MULTIPLE},
    {"FSTMD", 5, 0x0C800B00, OPC_KUJ_MULTIPLE},
    {"FSTMDBD", 7, 0x0D200B00, OPC_KUJ_MULTIPLE},
    {"FSTMDBS", 7, 0x0D200A00, OPC_KUJ_MULTIPLE},
    {"FSTMIAD", 7, 0x0CA00B00, OPC_KUJ_MULTIPLE},
    {"FSTMIAS", 7, 0x0CA00A00, OPC_KUJ_MULTIPLE},
    {"FSTMS", 5, 0x0C800A00, OPC_KUJ_MULTIPLE},
};

namespace {

// A mnemonic tree over the upper-case letters, built once from a table: the
// longest mnemonic that prefixes a text is found reading each character once.
class MnemonicTree {
  public:
    template <size_t N>
    explicit MnemonicTree(const opcode_row (&table)[N]) {
        // Node 0 is the root. No edge leads back to it, so 0 in a next array can mean that there
        // is no child.
        nodes_.push_back(Node{});
        for (size_t row = 0; row < N; ++row) {
            size_t node = 0;
            for (const char *c = table[row].mnemonic; *c; ++c) {
                // Mnemonics must consist of A to Z; another character would index outside the 26
                // children.
                const size_t letter = static_cast<size_t>(*c - 'A');
                if (!nodes_[node].next[letter]) {
                    // The child's index is stored before the node is appended. Nodes are addressed
                    // by index throughout because push_back may move them.
                    nodes_[node].next[letter] = static_cast<int16_t>(nodes_.size());
                    nodes_.push_back(Node{});
                }
                node = static_cast<size_t>(nodes_[node].next[letter]);
            }
            // If two rows had the same mnemonic, the later one would win.
            nodes_[node].row = static_cast<int16_t>(row);
        }
    }

    // Returns the row index, or -1 when no mnemonic starts the text. In ADDEQ the walk ends at E
    // with ADD as the answer. In SMLALS it goes through SMLA and SMLAL and returns SMLAL, leaving
    // the S for the suffix code.
    int longest_prefix(size_t length, const char *text) const {
        int best = -1;
        size_t node = 0;
        for (size_t i = 0; i < length; ++i) {
            // A character below 'A' wraps to a large unsigned number, so the one comparison
            // rejects both sides of the range. Lower-case text therefore finds nothing.
            const unsigned c = static_cast<unsigned char>(text[i]) - 'A';
            if (c >= 26) break;
            node = static_cast<size_t>(nodes_[node].next[c]);
            if (!node) break;
            // The best row so far is kept because a longer path may end without reaching another
            // mnemonic.
            if (nodes_[node].row >= 0) best = nodes_[node].row;
        }
        return best;
    }

  private:
    struct Node {
        std::array<int16_t, 26> next{};
        // -1 marks a node that is only a step on the way to longer mnemonics.
        int16_t row = -1;
    };
    std::vector<Node> nodes_;
};

// An empty slot has first equal to 0. The value cannot mark it, because EQ has the value 0.
struct condition_slot {
    char first, second;
    uint32_t value;
};
// Indexed by condition_slot_of, whose mask gives indexes from 0 to 63.
condition_slot condition_table[CONDITION_SLOTS];
std::once_flag opcodes_ready;

// The low three bits of the first letter choose a group of eight and the second letter a place
// near it. EQ gives 552 + 20 - 16 = 556, which is slot 44. The eighteen names in
// condition_table_init all get different slots, but other pairs can land on them: EP also gives
// 44, so the lookup has to compare both letters.
int condition_slot_of(int first, int second) { return (first * 8 + (second >> 2) - 16) & 63; }

// Every row's length is the length of its mnemonic: a compare of known size.
template <size_t N>
bool is_row(const opcode_row &row, const char (&name)[N]) {
    // N counts the terminating zero of the literal, hence N - 1.
    return row.length == int32_t(N - 1) && std::memcmp(row.mnemonic, name, N - 1) == 0;
}
bool has_feature(uint32_t bit) { return (asm_state.processor.features & bit) != 0; }

template <size_t N>
int row_index(const opcode_row (&table)[N], const char *name) {
    for (size_t i = 0; i < N; ++i)
        if (std::strcmp(table[i].mnemonic, name) == 0) return static_cast<int>(i);
    return -1;
}
// These rows are found by name, so the tables can be reordered without changing the special cases
// that use them.
const int zel_row_b = row_index(zel_opcode_table, "B");
const int zel_row_bl = row_index(zel_opcode_table, "BL");
const int gwy_row_cmf = row_index(gwy_opcode_table, "CMF");
const int gwy_row_cnf = row_index(gwy_opcode_table, "CNF");

// One-character suffix of a Zel mnemonic: the status, opcode and class
// changed in place.
int zel_suffix1(const opcode_row &row, char suffix, uint32_t *op, int *cls) {
    // Returns 0 when the class does not take the suffix, 1 when it does, and 2 when the form is
    // known but the processor lacks FEATURE_HALFWORD. With 2 the opcode is still delivered.
    switch (row.op_class) {
    case OPC_DATA: {
        // The four compares already have bit 20 set in their rows, so S is accepted but adds
        // nothing; adding it again would carry and turn CMP's 0x01500000 into 0x01600000. For the
        // other operations S adds the bit: ADDS is 0x00900000. P is accepted on compares only and
        // fills bits 12-15.
        const bool compare = is_row(row, "CMN") || is_row(row, "CMP") || is_row(row, "TEQ") || is_row(row, "TST");
        if (compare && suffix == 'P') *op += 0x0000F000;
        else if (suffix == 'S') *op += compare ? 0 : 0x00100000;
        else return 0;
        return 1;
    }
    case OPC_TRANSFER:
        // Halfword transfers have a different layout from the word forms, so the opcode is
        // replaced and not added to.
        if (suffix == 'H') {
            *op = is_row(row, "LDR") ? 0x001000B0 : is_row(row, "LDS") ? 0x001000F0 : 0x000000B0;
            return has_feature(FEATURE_HALFWORD) ? 1 : 2;
        }
        if (suffix == 'B') {
            // The LDS row already holds the signed byte form, so LDSB leaves the opcode unchanged.
            if (is_row(row, "LDS")) return has_feature(FEATURE_HALFWORD) ? 1 : 2;
            *op = is_row(row, "LDR") ? 0x04500000 : 0x04400000;
            return 1;
        }
        if (suffix == 'T') {
            *op += 0x00200000;
            return 1;
        }
        return 0;
    case OPC_ADR:
        // The long form gets a class of its own as well as a new opcode, so that later stages can
        // tell it from ADR.
        if (suffix != 'L') return 0;
        *op = 0x020F0000;
        *cls = OPC_ADRL;
        return 1;
    case OPC_CP_TRANSFER:
        if (suffix != 'L') return 0;
        *op += 0x00400000;
        return 1;
    case OPC_MUL:
    case OPC_MLA:
    case OPC_UMULL:
    case OPC_SMULL:
    case OPC_UMLAL:
    case OPC_SMLAL:
        // MULS becomes 0x00100090. The flag bit is clear in all the rows of these classes, so the
        // addition cannot carry.
        if (suffix != 'S') return 0;
        *op += 0x00100000;
        return 1;
    case OPC_SWP:
        if (suffix != 'B') return 0;
        *op = 0x01400090;
        return 1;
    default: return 0;
    }
}

struct stack_suffix {
    // Two letters and the terminating zero.
    char name[3];
    uint32_t ldm, stm;
};
// Block-transfer addressing: the P and U bits each suffix gives a load and a
// store (the stack names mean opposite directions for the two).
const stack_suffix block_suffixes[] = {
    {"DA", 0, 0},
    {"DB", 0x01000000, 0x01000000},
    {"EA", 0x01000000, 0x00800000},
    {"ED", 0x01800000, 0},
    {"FA", 0, 0x01800000},
    {"FD", 0x00800000, 0x01000000},
    {"IA", 0x00800000, 0x00800000},
    {"IB", 0x01800000, 0x01800000},
};

int zel_suffix2(const opcode_row &row, const char *suffix, uint32_t *op) {
    if (row.op_class == OPC_TRANSFER) {
        // BT joins the bits of B and T, 0x00400000 and 0x00200000, so LDRBT is 0x04700000. SB and
        // SH are accepted after LDR alone and give the same opcodes as LDSB and LDSH.
        const bool ldr = is_row(row, "LDR");
        if ((ldr || is_row(row, "STR")) && suffix[0] == 'B' && suffix[1] == 'T') {
            *op += 0x00600000;
            return 1;
        }
        if (!ldr || suffix[0] != 'S' || (suffix[1] != 'B' && suffix[1] != 'H')) return 0;
        *op = suffix[1] == 'B' ? 0x001000D0 : 0x001000F0;
        return has_feature(FEATURE_HALFWORD) ? 1 : 2;
    }
    if (row.op_class != OPC_BLOCK) return 0;
    // LDMFD gives 0x08900000, the same as LDMIA, and STMFD gives 0x09000000, the same as STMDB, so
    // a store and a load with the same stack name undo each other.
    for (const auto &s : block_suffixes)
        if (s.name[0] == suffix[0] && s.name[1] == suffix[1]) {
            *op += is_row(row, "LDM") ? s.ldm : s.stm;
            return 1;
        }
    return 0;
}

// The condition after a row that takes one: read when two characters follow.
uint32_t row_condition(const opcode_row &row, size_t length, const char *text, size_t *position) {
    // A row with bits set at 28 or above, here NOP, already has its condition. Nothing is added
    // and the position stays put, so NOPEQ keeps EQ as a suffix and is then rejected.
    if (row.opcode >= 0x10000000u) return 0;
    // Two letters that are not a condition leave the position alone and give COND_AL. In LDRBT the
    // BT therefore remains for the suffix code.
    if (length - *position >= 2) return condition_lookup(position, text);
    return COND_AL;
}

bool is_precision(char c) { return c == 'S' || c == 'D' || c == 'E'; }
// Any letter other than S and D counts as E here, so callers test is_precision first.
uint32_t precision_bits(char c) { return c == 'S' ? 0 : c == 'D' ? 0x80 : 0x80000; }
// -1 stands for a letter that is not a rounding mode; 0 is not among the results.
int rounding_bits(char c) { return c == 'P' ? 0x20 : c == 'M' ? 0x40 : c == 'Z' ? 0x60 : -1; }

// rest is the number of characters at s, after the condition. Returns 0 when they do not form a
// suffix of the row's class, and changes the opcode and class only on success.
int gwy_suffix(const opcode_row &row, size_t rest, const char *s, uint32_t *op, int *cls) {
    switch (row.op_class) {
    case OPC_GWY_TRANSFER: {
        if (rest != 1) return 0;
        static const char letters[] = "SDEP";
        // The bits stand in the order of the letters: LDFE is 0x0C100100 + 0x400000 = 0x0C500100.
        // P is accepted by this class only.
        static const uint32_t bits[] = {0, 0x8000, 0x400000, 0x408000};
        const char *at = std::strchr(letters, s[0]);
        // strchr also finds the terminating zero of letters, which would index past bits; the
        // second test excludes it.
        if (!at || !s[0]) return 0;
        *op += bits[at - letters];
        return 1;
    }
    case OPC_GWY_DYADIC:
    case OPC_GWY_MONADIC:
    case OPC_GWY_FLT:
    case OPC_GWY_NORMALISE: {
        // The precision letter is required and the rounding letter may follow it; without one no
        // rounding bits are added.
        if (rest < 1 || rest > 2 || !is_precision(s[0])) return 0;
        uint32_t add = precision_bits(s[0]);
        if (rest == 2) {
            int r = rounding_bits(s[1]);
            if (r < 0) return 0;
            add += static_cast<uint32_t>(r);
        }
        *op += add;
        return 1;
    }
    case OPC_GWY_FIX: {
        size_t i = 0;
        // A precision letter after FIX is accepted but adds no bits. The warning is tied to pass 1
        // so that it does not appear again in pass 2. FIXSZ encodes as FIXZ, 0x0E100170.
        if (rest >= 1 && is_precision(s[0])) {
            if (asm_state.pass == 1) report_error(DIAG_WARNING, "warnings_FPFIXPrecision");
            i = 1;
        }
        if (rest - i > 1) return 0;
        if (rest - i == 1) {
            int r = rounding_bits(s[i]);
            if (r < 0) return 0;
            *op += static_cast<uint32_t>(r);
        }
        return 1;
    }
    case OPC_GWY_MULTIPLE: {
        if (rest != 2) return 0;
        // As with LDM and STM, the stack names EA and FD give opposite bits for load and store:
        // LFMFD is 0x0C900200 and SFMFD 0x0D000200. The changed class separates these forms from
        // LFM and SFM without a suffix.
        const bool load = is_row(row, "LFM");
        uint32_t add;
        if (s[0] == 'D' && s[1] == 'B') add = 0x1000000;
        else if (s[0] == 'I' && s[1] == 'A') add = 0x800000;
        else if (s[0] == 'E' && s[1] == 'A') add = load ? 0x1000000 : 0x800000;
        else if (s[0] == 'F' && s[1] == 'D') add = load ? 0x800000 : 0x1000000;
        else return 0;
        *op += add;
        *cls = OPC_GWY_MULTIPLE_STACK;
        return 1;
    }
    default: return 0;
    }
}

// A floating-point mnemonic counts only while floating point is allowed.
int fp_recognised() {
    if (!asm_state.fp_allowed) return 0;
    // Called as the last test of a lookup, so fp_used is set only by a mnemonic that was
    // recognised completely.
    asm_state.fp_used = 1;
    return 1;
}

}  // namespace

int quill_mnemonic_index(size_t length, const char *text) {
    // The tree is built on the first call and kept; initialisation of a local static runs once
    // even if several threads arrive together.
    static const MnemonicTree tree(quill_opcode_table);
    return tree.longest_prefix(length, text);
}
int zel_mnemonic_index(size_t length, const char *text) {
    static const MnemonicTree tree(zel_opcode_table);
    return tree.longest_prefix(length, text);
}
int gwy_mnemonic_index(size_t length, const char *text) {
    static const MnemonicTree tree(gwy_opcode_table);
    return tree.longest_prefix(length, text);
}
int kuj_mnemonic_index(size_t length, const char *text) {
    static const MnemonicTree tree(kuj_opcode_table);
    return tree.longest_prefix(length, text);
}

int quill_mnemonic_lookup(size_t length, const char *text, int *op_class, uint32_t *opcode, uint32_t *flags) {
    // Quill mnemonics take no condition suffix, since the conditional branches are rows. A result
    // of 0 leaves the three outputs untouched.
    const int index = quill_mnemonic_index(length, text);
    if (index < 0) return 0;
    const opcode_row &row = quill_opcode_table[index];
    const size_t n = static_cast<size_t>(row.length);
    // The 16-bit ALU forms always set the flags: an S changes nothing.
    if (length != n && !(length == n + 1 && row.op_class == OPC_DATA && text[n] == 'S')) return 0;
    *op_class = row.op_class;
    *opcode = row.opcode;
    *flags = row.flags;
    return 1;
}

namespace {

// The Zel answer depends on nothing but the text and the processor's
// features: the answers of recent words are kept, one per slot of a hash
// of the word, so that a word seen before costs one hash and one compare.
struct ZelAnswer {
    // Up to 16 characters, the first eight in text[0] and the rest in text[1]. Valid only while
    // length is not 0.
    uint64_t text[2];     // the word packed, zero-filled
    uint32_t length = 0;  // 0: an empty slot
    // Part of the key, because the halfword forms give status 1 or 2 depending on the features.
    uint32_t features;
    // 0 is kept as well, so a word that is not a mnemonic is also answered from the slot the next
    // time.
    int status;
    int op_class;
    uint32_t opcode;
    uint32_t flags;
};
// The slot index has nine bits, which matches the 512 slots.
std::array<ZelAnswer, 512> zel_answers;

int zel_mnemonic_answer(size_t length, const char *text, int *op_class, uint32_t *opcode, uint32_t *flags);

}  // namespace

namespace {

// The answer of the recent words, or a new one kept for the next time.
inline int zel_cached_answer(size_t length, const char *text, int *op_class, uint32_t *opcode, uint32_t *flags) {
    // Words over 16 characters do not fit the packed key. Empty text must also go past the cache,
    // because a length of 0 would match an empty slot.
    if (length == 0 || length > sizeof zel_answers[0].text)
        return zel_mnemonic_answer(length, text, op_class, opcode, flags);
    const uint64_t low = name_word(length, text), high = length > 8 ? name_word(length - 8, text + 8) : 0;
    // The multiplication mixes the word into the high bits, and the shift by 55 keeps the top
    // nine, an index from 0 to 511.
    ZelAnswer &a = zel_answers[((low ^ high * 31 ^ length) * 0x9E3779B97F4A7C15ull) >> 55];
    const uint32_t features = asm_state.processor.features;
    // The whole key is compared, so two words that hash alike only replace each other and never
    // give a wrong answer.
    if (a.length != length || a.text[0] != low || a.text[1] != high || a.features != features) {
        // Locals take the result so that a word which is not recognised is stored with zeros and
        // the caller's outputs stay as they were.
        int cls = 0;
        uint32_t op = 0, row_flags = 0;
        a.status = zel_mnemonic_answer(length, text, &cls, &op, &row_flags);
        a.op_class = cls;
        a.opcode = op;
        a.flags = row_flags;
        a.features = features;
        a.length = uint32_t(length);
        a.text[0] = low;
        a.text[1] = high;
    }
    if (!a.status) return 0;
    *op_class = a.op_class;
    *opcode = a.opcode;
    *flags = a.flags;
    return a.status;
}

}  // namespace

int zel_mnemonic_lookup(size_t length, const char *text, int *op_class, uint32_t *opcode, uint32_t *flags) {
    // Answers for the Zel table alone; zel_state_lookup adds the floating-point vocabularies.
    return zel_cached_answer(length, text, op_class, opcode, flags);
}

namespace {

int zel_mnemonic_answer(size_t length, const char *text, int *op_class, uint32_t *opcode, uint32_t *flags) {
    // For BLT the tree finds BL, and the leftover T would be no suffix. As B it leaves LT, so the
    // result is 0x0A000000 + 0xB0000000 = 0xBA000000. BLEQ has four letters and stays BL on EQ,
    // while BLX has a row of its own.
    int index = zel_mnemonic_index(length, text);
    if (index < 0) return 0;
    // BLE, BLS, BLT and BLO are B with a condition.
    if (index == zel_row_bl && length == 3) index = zel_row_b;
    const opcode_row &row = zel_opcode_table[index];
    uint32_t op = row.opcode;
    int cls = row.op_class;
    size_t position = static_cast<size_t>(row.length);
    // The condition stands between the stem and the suffix. It is added only at the end because
    // some suffixes replace the whole opcode: LDRNEB takes 0x04500000 from the B and then
    // 0x10000000 from NE, giving 0x14500000.
    const uint32_t condition = row_condition(row, length, text, &position);
    const size_t rest = length - position;
    int status = 1;
    if (rest == 0) {
        // These stems are incomplete without a suffix, with or without a condition: LDMEQ is
        // rejected just as LDM is.
        if (is_row(row, "LDM") || is_row(row, "LDS") || is_row(row, "STM")) return 0;
    } else if (rest == 1) {
        status = zel_suffix1(row, text[position], &op, &cls);
    } else if (rest == 2) {
        status = zel_suffix2(row, text + position, &op);
    } else {
        return 0;
    }
    if (!status) return 0;
    *op_class = cls;
    *opcode = op + condition;
    *flags = row.flags;
    return status;
}

}  // namespace

int gwy_mnemonic_lookup(size_t length, const char *text, int *op_class, uint32_t *opcode, uint32_t *flags) {
    if (asm_state.processor.fpu != 3) return 0;
    // In CMFEQ the tree takes CMFE and leaves a Q that is no suffix. Going back to CMF leaves EQ
    // to be read as the condition. CMFEEQ has six letters and remains CMFE on EQ.
    int index = gwy_mnemonic_index(length, text);
    if (index < 0) return 0;
    // CMFEQ is CMF on EQ.
    if (length == 5 && is_row(gwy_opcode_table[index], "CMFE")) index = gwy_row_cmf;
    if (length == 5 && is_row(gwy_opcode_table[index], "CNFE")) index = gwy_row_cnf;
    const opcode_row &row = gwy_opcode_table[index];
    uint32_t op = row.opcode;
    int cls = row.op_class;
    size_t position = static_cast<size_t>(row.length);
    const uint32_t condition = row_condition(row, length, text, &position);
    const size_t rest = length - position;
    if (rest == 0) {
        // These classes need at least a precision letter, so ADF and ADFEQ are not mnemonics while
        // ADFS and ADFEQS are. Compares, FIX, the status transfers and LFM or SFM can stand
        // without a suffix.
        switch (cls) {
        case OPC_GWY_TRANSFER:
        case OPC_GWY_DYADIC:
        case OPC_GWY_MONADIC:
        case OPC_GWY_FLT:
        case OPC_GWY_NORMALISE: return 0;
        default: break;
        }
    } else if (!gwy_suffix(row, rest, text + position, &op, &cls)) {
        return 0;
    }
    if (!fp_recognised()) return 0;
    *op_class = cls;
    *opcode = op + condition;
    *flags = row.flags;
    return 1;
}

int kuj_mnemonic_lookup(size_t length, const char *text, int *op_class, uint32_t *opcode, uint32_t *flags) {
    if (asm_state.processor.fpu != 16) return 0;
    const int index = kuj_mnemonic_index(length, text);
    if (index < 0) return 0;
    const opcode_row &row = kuj_opcode_table[index];
    size_t position = static_cast<size_t>(row.length);
    uint32_t condition = COND_AL;
    if (length - position == 2) {
        // COND_AL is also the answer for letters that are no condition, so the position tells
        // whether they were accepted. FADDSNE gives 0x0E300A00 + 0x10000000 = 0x1E300A00.
        condition = condition_lookup(&position, text);
        if (position != length) return 0;
    } else if (length != position) {
        return 0;
    }
    if (!fp_recognised()) return 0;
    *op_class = row.op_class;
    *opcode = row.opcode + condition;
    *flags = row.flags;
    return 1;
}

int zel_state_lookup(size_t length, const char *text, int *op_class, uint32_t *opcode, uint32_t *flags) {
    // The first vocabulary that knows the word wins, so a Zel mnemonic takes precedence over a
    // floating-point one. At most one of the other two can answer, as they require different fpu
    // values. Their answers stay out of the cache because they depend on fp_allowed and have to
    // set fp_used.
    if (int status = zel_cached_answer(length, text, op_class, opcode, flags)) return status;
    if (int status = gwy_mnemonic_lookup(length, text, op_class, opcode, flags)) return status;
    return kuj_mnemonic_lookup(length, text, op_class, opcode, flags);
}

uint32_t condition_lookup(size_t *position, const char *text) {
    // Reads two characters without a length, so the caller must make sure that both are there. The
    // position moves only when a condition is found.
    const char first = text[*position], second = text[*position + 1];
    const condition_slot &slot =
        condition_table[condition_slot_of(static_cast<unsigned char>(first), static_cast<unsigned char>(second))];
    if (!slot.first || slot.first != first || slot.second != second) return COND_AL;
    *position += 2;
    return slot.value;
}

void opcode_initcond(const char *name, uint32_t value) {
    condition_slot &slot =
        condition_table[condition_slot_of(static_cast<unsigned char>(name[0]), static_cast<unsigned char>(name[1]))];
    // Reports two names that hash to one slot; the newer then replaces the older, which the lookup
    // would no longer find.
    if (slot.first) report_error(DIAG_INFO, "opcode_initcond_internal_err", name);
    slot = {name[0], name[1], value};
}

void condition_table_init() {
    // The first sixteen names stand in the order of their codes, so the index shifted into bits
    // 28-31 is the value: NE is 0x10000000 and LT 0xB0000000. HS and LO come last as second names
    // for CS and CC.
    static const char *const names[] = {"EQ", "NE", "CS", "CC", "MI", "PL", "VS", "VC", "HI",
                                        "LS", "GE", "LT", "GT", "LE", "AL", "NV", "HS", "LO"};
    for (auto &slot : condition_table) slot = {0, 0, 0};
    for (auto &answer : zel_answers) answer.length = 0;  // they were read through the old table
    for (uint32_t i = 0; i < 16; ++i) opcode_initcond(names[i], i << 28);
    opcode_initcond(names[16], 0x20000000);
    opcode_initcond(names[17], 0x30000000);
}

// Must run before the first lookup that matters: with the table still empty, ADDEQ would not be
// recognised. Later calls do nothing, so installing the dispatch again keeps the table and the
// cached answers.
void opcode_init() { std::call_once(opcodes_ready, condition_table_init); }
