// Test fixture of the assembler core: a fresh run state, store and
// diagnostics, with every message the host would receive recorded.
#ifndef ZEL_ASM_TESTS_ASM_FIXTURE_H
#define ZEL_ASM_TESTS_ASM_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "asm_state.h"
#include "condasm.h"
#include "diag.h"
#include "line_process.h"
#include "lines.h"
#include "store.h"
#include "symbols.h"

struct RecordedMessage {
    std::string tool;
    std::string file;
    std::string text;
    int severity;
    uint32_t column;
    int32_t line;
};

// Catalogue texts used by the tests: "tag|arguments" so a check can see
// which tag was reported with which arguments. A few context tags format
// their arguments as the real catalogue would.
inline int test_formatter(char *buffer, size_t size, const char *tag, va_list args) {
    std::string t = tag;
    const char *format = nullptr;
    if (t == "zel_errors_macroline") format = "macroline %d %.*s";
    else if (t == "zel_errors_getlines") format = "getlines %s %d";
    else if (t == "zel_errors_showinputline") format = "input %d %08X %.*s";
    else if (t == "zel_errors_mainline_nocol") format = "%s:%d: %s: %s\n";
    else if (t == "zel_errors_mainline_col") format = "%s:%d:%d: %s: %s\n";
    else if (t == "zel_errors_infoline") format = "%s: %s\n";
    else if (t == "errors_telleandw_errors" || t == "errors_telleandw_warns") format = t == "errors_telleandw_errors" ? " %d errors" : " %d warnings";
    else if (t == "errors_telleandw_error1") format = " 1 error";
    else if (t == "errors_telleandw_error0") format = " 0 errors";
    else if (t == "errors_telleandw_warn0") format = " 0 warnings";
    else if (t == "errors_telleandw_warn1") format = " 1 warning";
    else if (t == "errors_telleandw_suppressed") format = " (suppressed)";
    else if (t == "zel_errors_telleandw") format = "Totals:";
    else if (t == "formatio_writech_header") format = "Page %d\n";
    else if (t == "asm_dispatch_missing") format = "asm_dispatch_missing|%s";
    else if (t == "errors_UnexpectedChar") format = "errors_UnexpectedChar|%c";
    if (format) return std::vsnprintf(buffer, size, format, args);
    return std::snprintf(buffer, size, "%s", tag);
}

class AsmTest : public ::testing::Test {
  protected:
    std::vector<RecordedMessage> messages;

    static int record(int, const asm_message *m, void *user) {
        auto *self = static_cast<AsmTest *>(user);
        self->messages.push_back({m->tool ? m->tool : "", m->file ? m->file : "", m->text, m->severity,
                                  m->column, m->line});
        return 0;
    }

    std::string source;

    // Makes text the current source, read from memory.
    void set_source(const std::string &text) {
        source = text;
        getline_set_memory_source(source.data(), source.size());
        asm_state.line_number = 0;
    }

    // Diagnostic texts (severity above 0) in order.
    std::vector<std::string> diagnostics() const {
        std::vector<std::string> out;
        for (auto &m : messages)
            if (m.severity > 0) out.push_back(m.text);
        return out;
    }

    void SetUp() override {
        messages.clear();
        sym_clear_all();
        asm_state = AsmState();
        asm_diag = AsmDiagState();
        asm_dispatch = AsmDispatch();
        store_set_limit(0);
        store_init();
        condasm_reset();
        diag_set_sink(record, this);
        diag_set_formatter(test_formatter);
    }
    void TearDown() override {
        diag_set_formatter(nullptr);
        store_release();
    }

    // Texts of the messages of one severity (-1: all).
    std::vector<std::string> texts(int severity = -1) const {
        std::vector<std::string> out;
        for (auto &m : messages)
            if (severity < 0 || m.severity == severity) out.push_back(m.text);
        return out;
    }
};

#endif
