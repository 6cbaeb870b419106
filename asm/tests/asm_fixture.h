// Test fixture of the assembler core: a fresh run state, store and
// diagnostics, with every message the host would receive recorded.
#ifndef ZEL_ASM_TESTS_ASM_FIXTURE_H
#define ZEL_ASM_TESTS_ASM_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "asm_run.h"
#include "asm_state.h"
#include "condasm.h"
#include "diag.h"
#include "dispatch.h"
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

// Catalogue texts used by the tests: a tag without a text here reads as
// the tag itself, so that checks see which tag was reported.
inline int test_formatter(char *buffer, size_t size, const char *tag, va_list args) {
    static const std::map<std::string, const char *> texts = {
        {"zel_errors_macroline", "macroline %d %.*s"},
        {"zel_errors_getlines", "getlines %s %d"},
        {"zel_errors_showinputline", "input %d %08X %.*s"},
        {"zel_errors_mainline_nocol", "%s:%d: %s: %s\n"},
        {"zel_errors_mainline_col", "%s:%d:%d: %s: %s\n"},
        {"zel_errors_infoline", "%s: %s\n"},
        {"zel_errors_telleandw", "Totals:"},
        {"errors_telleandw_error0", " 0 errors"},
        {"errors_telleandw_error1", " 1 error"},
        {"errors_telleandw_errors", " %d errors"},
        {"errors_telleandw_warn0", " 0 warnings"},
        {"errors_telleandw_warn1", " 1 warning"},
        {"errors_telleandw_warns", " %d warnings"},
        {"errors_telleandw_suppressed", " (suppressed)"},
        {"formatio_writech_header", "Page %d\n"},
        {"errors_UnexpectedChar", "errors_UnexpectedChar|%c"},
    };
    auto it = texts.find(tag);
    if (it != texts.end()) return std::vsnprintf(buffer, size, it->second, args);
    return std::snprintf(buffer, size, "%s", tag);
}

class AsmTest : public ::testing::Test {
  protected:
    std::vector<RecordedMessage> messages;

    static int record(int, const asm_message *m, void *user) {
        auto *self = static_cast<AsmTest *>(user);
        self->messages.push_back(
            {m->tool ? m->tool : "", m->file ? m->file : "", m->text, m->severity, m->column, m->line});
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
        asm_run_reset(record, this);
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
