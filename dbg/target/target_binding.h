// Binding a QEV target driver: the shared object loaded by name through
// the platform loader, its WinQEV_ exports, the interface version judged by
// the front end's own rule, and the name lists of either generation. The
// front ends keep their tables and messages; this holds what they share.
#pragma once
#include <string>

#include "dbg/target/qev.h"

namespace zel {
struct toolconf_table;
}  // namespace zel
struct QEVConverterState;

// The generation a driver is used as. A rule may also leave a driver
// without a version export unjudged (0): it is then used as it is, like a
// QEV 1.5 one.
enum : int {
    QevDriver_Refused = -1,
    QevDriver_Unversioned = 0,
    QevDriver_QEV10 = 100,  // through the protocol converter
    QevDriver_QEV15 = 150,  // as it is
};

// The front end's version rule: exported tells whether the driver has
// WinQEV_GetVersion, version is its answer then. Answers one of the above.
typedef int (*QevVersionRule)(int exported, int32_t version);

// One bound driver.
struct QevDriver {
    void *module = nullptr;              // none when nothing is loaded
    const QEVProcVec *vector = nullptr;  // as the driver gave it (QEV 1.0 layout for QevDriver_QEV10)
    int generation = QevDriver_Unversioned;
};

enum QevBindResult : int {
    QevBind_Bound = 1,
    QevBind_NotLoaded = 0,  // the loader found or loaded nothing
    QevBind_NoVector = -1,  // no WinQEV_GetQEVProcVec, or it gave none
    QevBind_Refused = -2,   // the rule refused the version
};

// Loads the named driver into the record, releasing what it held first.
// A driver without a vector or refused by the rule stays loaded (the
// record's module), with no vector.
int Dbg_BindDriver(const char *file, QevVersionRule rule, QevDriver *driver);
void Dbg_ReleaseDriver(QevDriver *driver);

// An export of the bound module; none without one.
void *Dbg_DriverExport(const QevDriver *driver, const char *name);

// The QEV type name at the start of the vector ("" without a vector).
std::string Dbg_DriverTypeName(const QevDriver *driver);

// The driver's list of driver and processor names, through the slots of
// the vector's own generation; none without a vector or the slot.
const QEVNameList *Dbg_DriverNames(const QevDriver *driver);
const QEVNameList *Dbg_DriverProcessorNames(const QevDriver *driver);

// The vector the toolbox runs on: the driver's own, or for a QEV 1.0 driver
// the converter's, put in front of it here; *converter is then the state
// to free with QEVConv_Delete after Dbg_Finalise (else none). None without
// a vector, or when the converter found no memory.
const QEVProcVec *Dbg_DriverToolboxVector(const QevDriver *driver, zel::toolconf_table *config,
                                          QEVConverterState **converter);
