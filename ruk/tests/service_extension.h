/* What the test extension (service_extension_so.cpp) saw when it called
   every entry of the two service tables; the layer's test reads it. */
#pragma once
#include <stdint.h>

#include "ruk/layer/vnt_services.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Carries plain answers from the extension back to the test, which share only this layout, so both
   must be built from the same definition. The extension only adds to its counters
   (format_elements, procedures_seen, filtered_out, listener_calls), so the caller has to pass a
   zeroed structure. parse_bad_cleared and its like are 1 when an output pointer preset to non-null
   came back null. */
typedef struct ExtResults {
    intptr_t version;
    /* RukCppServices */
    int32_t parse, parse_bad, parse_bad_cleared;
    int32_t evaluate, evaluate_stale, evaluate_stale_cleared;
    int32_t category_count, category;
    int32_t format, format_elements, format_last;
    char formatted[VntFormatTextSize];
    int32_t struct_count, struct_category;
    int32_t pointer_count, pointer_category;
    int32_t dereference, dereference_category;
    uint32_t dereference_value;
    int32_t dereference_scalar, dereference_scalar_cleared;
    int32_t element, element_bad, element_bad_cleared;
    int32_t assign, assign_bad, stored;
    int32_t check_good, check_bad;
    int32_t enumerate, procedures_seen, filtered_out;
    char add_parameters[VntParameterTextSize];
    int32_t add_parameter_count, add_line, add_with_line;
    uint32_t add_address;
    char wide_parameters[VntParameterTextSize];
    int32_t wide_parameter_count;
    int32_t free_expression, free_stale;
    int32_t on_break, on_break_null;
    /* is_cleared is the table's own answer when asked about the address point again after clearing
       it, so a point that is gone reads as not set. */
    int32_t set_source, set_address, is_source, is_address, clear_source, clear_address, is_cleared;
    int32_t listener_calls;
    int32_t open_source, open_missing;
    /* KlpServices */
    int32_t read, read_empty, read_null;
    /* The four-byte read goes to the first half; the zero-length read is pointed at the second
       half. */
    uint8_t read_bytes[8];
    int32_t write;
    int32_t info2560, info2563;
    int32_t to_position, from_position;
    uint32_t position_line, position_address;
    int32_t klp_set, klp_is, klp_clear, klp_is_cleared;
    int32_t open_disassembly;
    int32_t evaluate_word, evaluate_word_bad;
    uint32_t word, word_bad;
    int32_t go, step;
    int32_t show_source;
    VntProcessor *toolbox;
    int32_t null_processor_category;
} ExtResults;

/* The extension's one export: calls every entry, fills the results. */
typedef void (*ExtExercise)(const RukCppServices *cpp, const KlpServices *klp, ExtResults *out);

#ifdef __cplusplus
}
#endif
