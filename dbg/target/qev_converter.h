// Drives a target library of the older QEV 1.0 generation through the
// current procedure vector: each procedure adapts its arguments and
// forwards to the older vector, logging while the log mask has bit 0x80.
#pragma once
#include <string>

#include "dbg/target/qev.h"

namespace zel {
struct toolconf_table;
}  // namespace zel

struct QEVConverterState {
    QEV10Config config{};  // first: a state's address is its block's
    int closed = 0;
    const QEV10ProcVec *older = nullptr;
    const QEVHostOSInterface *host = nullptr;
    int log_mask = 0;
    std::string texts[4];  // owned copies behind the block's text words
};

// Makes a state for the older vector, fills its block from the store and
// keeps its address under CONVERTERSTATE; null without memory.
QEVConverterState *QEVConv_Create(const QEV10ProcVec *older, const QEVProcVec **out_vector,
                                  zel::toolconf_table *config);
QEV10Config *QEVConv_ConfigOf(QEVConverterState *state);
void QEVConv_WriteConfig(QEVConverterState *state, zel::toolconf_table *config);
void QEVConv_Delete(QEVConverterState *state);

void QEVConv_ReadConfig(const QEV10ProcVec *older, zel::toolconf_table *config, QEV10Config *block);
void QEVConv_ConfigToTable(const QEV10ProcVec *older, zel::toolconf_table *config, const QEV10Config *block);
typedef const QEVNameList *(*QEVConv_NameListFn)(void);
uint32_t QEVConv_NameIndex(QEVConv_NameListFn list, const char *text);
const char *QEVConv_NameAt(QEVConv_NameListFn list, uint32_t index);
// The converter's vector ("QEV150t100").
const QEVProcVec *QEVConv_Vector();
