// Debugger variables, expressions and the toolbox's look-ups as the view
// asks for them.
#include <cctype>
#include <cstring>

#include "dbg/run/execution.h"
#include "dbg/run/expressions.h"
#include "dbg/image/images.h"
#include "dbg/run/memory_map.h"
#include "dbg/image/source_files.h"
#include "dbg/image/symbols.h"
#include "dbg/image/type_records.h"
#include "dbg/run/value_print.h"
#include "ruk/layer/vnt_state.h"

using namespace vnt;

int Vnt_SetCommandLine(const char *text) { return Vnt_SetVariable("$cmdline", text); }

int Vnt_SetVariable(const char *name, const char *value) {
    return guarded([&](Session &s) { return assign_variable(s, name, string_value(value ? value : "")); }, true);
}

int Vnt_GetVariable(const char *name, char *buffer) {
    return guarded([&](Session &s) {
        if (!name || !buffer) return int(WErrMess_NoSuchExprn);
        refresh_scope(s);
        ValueDescriptor value{};
        if (int r = Dbg_EvaluateString(s.toolbox, s.scope.get(), name, 0, &value)) return translate(r);
        char text[256] = {};
        TextBuffer b{text, sizeof text, 0, nullptr, 0};
        if (int r = Dbg_FormatValue(s.toolbox, &value, nullptr, nullptr, nullptr, &b)) return translate(r);
        std::memcpy(buffer, text, sizeof text);
        return 0;
    });
}

int Vnt_EvaluateAddress(char *text, uint32_t *out_word) {
    return guarded([&](Session &s) {
        if (!text || !out_word) return int(WErrMess_NoSuchExprn);
        const char *start = text;
        while (*start && std::isspace(static_cast<unsigned char>(*start))) ++start;
        refresh_scope(s);
        ExprNode *tree = nullptr;
        if (int r = Dbg_ParseExpression(s.toolbox, s.scope.get(), start, nullptr, &tree, 0)) return translate(r);
        ValueDescriptor descriptor{};
        if (int r = Dbg_EvaluateTree(s.toolbox, s.scope.get(), tree, &descriptor)) return translate(r);
        ValueRecord value{};
        if (int r = Dbg_FetchValue(s.toolbox, &descriptor, &value)) return translate(r);
        if (Dbg_IsIntegralType(&value.type)) {
            *out_word = value.value[0];
            text[0] = 0;
        }
        return 0;
    });
}

int Vnt_AddrToSourceLine(uint32_t address, int32_t *out_line) {
    return guarded([&](Session &s) {
        SourcePosition position{};
        if (int r = Dbg_AddressToPosition(s.current, address, &position)) return translate(r);
        if (out_line) *out_line = int32_t(position.line);
        return 0;
    });
}

uint32_t Vnt_Capabilities() { return Dbg_GetCapabilities(Vnt_ToolboxState()); }

int Vnt_CheckMemoryMap(const char *path) { return record(Dbg_CheckMemoryMap(path)); }

const char *Vnt_ImageDirectory() {
    Session *s = session();
    if (!s || !s->running) return nullptr;
    ImageRecord *image = Dbg_CurrentImage(s->toolbox);
    return image ? Dbg_ImageDirectory(s->toolbox, image) : nullptr;
}

int Vnt_Stop() {
    if (Session *s = session(); s && s->running) Dbg_Stop(s->current);
    return 0;
}
