// The kinds that show and change values: memory, registers, variables
// and the display list, breakpoints and watchpoints. Their records are
// entered in the kind table (vnt_kinds.cpp); the helpers are shared by
// their files.
#pragma once
#include <cstdint>
#include <string>

#include "ruk/layer/vnt_code.h"
#include "ruk/layer/vnt_state.h"

// Memory (kind 7).
extern const VntWindowOps Vnt_MemoryOps;
int Vnt_MemoryCreate(VntContent *content, int32_t argument, const char *title);
// One word of a memory window's line.
int Vnt_MemoryLineWord(VntWindow *record, int32_t line, uint32_t *out_word);

// Integer registers of a processor mode (kind 8), floating-point and
// coprocessor registers (kinds 9 and 10).
extern const VntWindowOps Vnt_CPURegsOps;
extern const VntWindowOps Vnt_CoProRegsOps;
int Vnt_CPURegsCreate(VntContent *content, int32_t argument, const char *title);

namespace vnt {

// Free bytes of a line buffer behind its last line; a buffer without
// storage has none.
size_t buffer_room(const VntLineBuffer &buffer);
// Appends a name line (when the record has names) and a value line, both
// or neither.
bool append_pair(VntWindow *record, const std::string &name, const char *value, size_t n);
// The toolbox's text of a result code, and as a window line shows it in
// place of a value.
std::string error_text(ProcessorState *processor, int code);
std::string error_line(ProcessorState *processor, int code);
// A description of a host word of base type 8, for conversions to a
// target word through the toolbox's store.
ValueDescriptor host_word(uint32_t *word);
// A value text evaluated in the current scope and converted to a word.
int evaluate_word(Session &s, const char *text, size_t length, uint32_t *out);
// The view's update callback for one line (0: all).
int update_line(VntView *view, int32_t line);
// Copies a line's name into the caller's buffer (if any), cut to fit.
void copy_line_name(char *name, size_t capacity, const char *text);

}  // namespace vnt

// Locals, globals, internals (kinds 3, 4, 18), one value (kind 5) and the
// display list (kind 17).
extern const VntWindowOps Vnt_SymbolListOps;
extern const VntWindowOps Vnt_VariableOps;
extern const VntWindowOps Vnt_ExpressionOps;
int Vnt_SymbolListCreate(VntContent *content, int32_t argument, const char *title);
int Vnt_SymbolListStateChanged(VntContent *content, int32_t reason);
int Vnt_VariableSetLength(VntContent *content, int32_t n);
int Vnt_ExpressionCreate(VntContent *content, int32_t argument, const char *title);
int Vnt_ExpressionStateChanged(VntContent *content, int32_t reason);
int Vnt_ExpressionAddItem(VntContent *content, const char *text, size_t length);
int Vnt_ExpressionRemoveItem(VntContent *content, const char *text, size_t length);

// A line's name, type and value texts (each buffer 256 bytes).
int Vnt_TypeOf(VntWindow *record, int32_t line, char *name, char *type, char *value);
// Evaluates a text and shows "text = value" through the view.
int Vnt_DisplayValue(intptr_t unused, const char *text, size_t length);
// Adds an expression to the display list of the record's content.
int Vnt_AddToDisplayList(VntWindow *record, const char *text, size_t length);

namespace vnt {
// Start-up of the display memory (forgotten on a new image and at shut-down).
void start_variables(Session &s);
}  // namespace vnt
