// The vocabulary the assembler's configuration pages share: the option
// table keys each page edits, the dot lists of values a key may take (in
// the order of the page's controls), the single values the pages compare
// against, the predefinition texts and the listing limits. Built once per
// sheet and only read afterwards; the members keep their fixed order.
#pragma once
#include <cstdint>
#include <string>

namespace zel::asmpages {

struct AssemblerOptionModel {
    uint32_t little_endian_index = 0;  // of "=-li" in the byte-order list
    uint32_t big_endian_index = 1;
    uint32_t quill_code_index = 1;  // of "=-16" in the code-size list
    uint32_t zel_code_index = 0;
    std::string little_endian = "=-li";
    std::string big_endian = "=-bi";
    std::string pcs_32bit_values = "#/32.#/26.";
    std::string pcs_32bit_key = "-zpcs.32bit";
    std::string bytesex_values = "=-li.=-bi.";
    std::string bytesex_key = ".bytesex";
    std::string arch_values = "#3.#3M.#4.#4T.";
    std::string arch_key = "-arch";
    std::string cpu_key = "-cpu";
    std::string codesize_key = ".codesize";
    std::string codesize_values = "=-32.=-16.";
    std::string fpu_key = "-fpu";
    std::string generic_cpu = "generic";  // makes -arch editable
    std::string quill_code = "=-16";
    std::string zel_code = "=-32";
    uint32_t unused_20 = 0;
    uint32_t position_21 = 0, position_22 = 1, position_23 = 0, position_24 = 1;
    uint32_t pcs3_index = 0;              // of "#3" in the -zpcs list
    uint32_t regnames_callstd_index = 0;  // in the -regnames list
    uint32_t regnames_none_index = 1;
    std::string fp_values = "#/nofp.#/fp.";
    std::string fp_key = "-zpcs.fp";
    std::string fpr_key = "-zpcs.fpr";
    std::string fpr_values = "#/nofpregargs.#/fpregargs.";
    std::string inter_key = "-zpcs.inter";
    std::string inter_values = "#/nointerwork.#/interwork.";
    std::string swst_values = "#/noswst.#/swst.";
    std::string swst_key = "-zpcs.swst";
    std::string pcs_values = "#3.#none.";
    std::string pcs_key = "-zpcs";
    // The option parser knows the call standard's names as "callstd".
    std::string regnames_values = "#callstd.#none.";
    std::string regnames_key = "-regnames";
    std::string pcs_none = "#none";
    std::string pcs3 = "#3";
    std::string regnames_callstd = "#callstd";
    std::string regnames_none = "#none";
    std::string fp_on = "#/fp";
    std::string fp_off = "#/nofp";
    std::string reent_on = "#/reent";
    std::string reent_off = "#/noreent";
    std::string swst_on = "#/swst";
    std::string swst_off = "#/noswst";
    std::string checkr_values = "=-nocheckreglist.=-checkreglist.";
    std::string debug_values = "=.=-g.";
    std::string warn_values = "=-warn.=-nowarn.";
    std::string keep_values = "=-nokeep.=-keep.";
    std::string checkr_key = ".checkr";
    std::string debug_key = ".debug";
    std::string warn_key = ".warn";
    std::string keep_key = ".keep";
    std::string debugtable_key = ".debugtable";
    std::string debugtable_values = "=-dwarf1.=-dwarf2.=-wik.";
    uint32_t wik_index = 2;
    uint32_t dwarf1_index = 0;
    uint32_t dwarf2_index = 1;
    std::string wik = "=-wik";
    std::string dwarf1 = "=-dwarf1";
    std::string dwarf2 = "=-dwarf2";
    std::string etc_key = ".etc";
    std::string predefine_prefix = "-PD";
    std::string seta = "SETA";
    std::string setl = "SETL";
    std::string sets = "SETS";
    std::string numeric_label = "Numeric V&alue";
    std::string logical_label = "Logical V&alue";
    std::string string_label = "String V&alue";
    std::string true_text = "{TRUE}";
    std::string false_text = "{FALSE}";
    uint32_t length_min = 1;
    uint32_t length_max = 254;
    uint32_t width_min = 60;
    uint32_t width_max = 254;
    std::string list_values = "=off.=on.";
    std::string xref_values = "=-noxref.=-xref.";
    std::string terse_values = "=-noterse.=-terse.";
    std::string list_key = "-list";
    std::string unused_84;
    std::string xref_key = ".xref";
    std::string terse_key = ".terse";
    std::string width_key = "-width";
    std::string length_key = "-length";
    std::string include_prefix = "-I.";
    uint32_t include_step = 0x100000;  // index shifted left by 20
};

}  // namespace zel::asmpages
