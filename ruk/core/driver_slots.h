// RUK's two QEV driver slots (the connection's and the one the Target page
// configures), bound by name with RUK's version rule (1 to 150; 1 through
// the QEV 1.0 converter), and the wrappers of the driver's optional
// exports that the connection, the idle loop and the commands call.
#pragma once
#include <cstdint>
#include <string>

#include "dbg/target/target_binding.h"
#include "gui/core/ui_services.h"

namespace zel {
struct toolconf_table;
}  // namespace zel
struct QEVConverterState;
struct QEV10Config;

namespace zel::ruk {

// The record a driver's progress function receives.
extern "C" {
struct DriverProgress {
    uintptr_t context;
    uint32_t read;
    uint32_t written;
};
typedef void (*DriverProgressFn)(DriverProgress *progress);
// The host's yield function a driver calls while the program runs.
typedef void (*DriverYieldFn)(uintptr_t context);
}

struct DriverSlot {
    QevDriver driver;                         // the module and the driver's own vector
    QEVConverterState *converter = nullptr;   // for a version-1 driver
    const QEVProcVec *vector = nullptr;       // what the toolbox runs on
    std::string file;                         // as it was loaded, to take a second reference
    bool empty() const { return driver.module == nullptr; }
};

enum : int { kConfigurationSlot = 0, kConnectionSlot = 1 };

// RUK's rule: versions 1 to 150; none without the export.
int RukVersionRule(int exported, int32_t version);

class DriverSlots {
  public:
    DriverSlots(gui::UiServices &ui, std::string program_directory)
        : ui_(ui), program_directory_(std::move(program_directory)) {}
    ~DriverSlots() { FreeAll(); }
    DriverSlots(const DriverSlots &) = delete;
    DriverSlots &operator=(const DriverSlots &) = delete;

    // 1 bound, 0 not loaded, -1 version refused or no procedure vector
    // (each with its box).  The store is what a converter reads its block from.
    int BindQevDriver(const std::string &file, int slot, toolconf_table *store);

    DriverSlot connection, configuration;
    DriverSlot &Slot(int slot) { return slot == kConnectionSlot ? connection : configuration; }

    // The configuration slot's module, converter and vector become the
    // connection's (each slot keeps its own reference to the module).
    void TakeOverConfiguration();
    // The connection slot's converter is freed (after the layer stopped).
    void FreeConverter(DriverSlot &slot);
    void Release(DriverSlot &slot);
    void FreeAll();

    // The wrappers.  window: the main window's handle for the driver.
    int QevDriverInitialise(void *window, toolconf_table *store);
    int QevDriverIdle();
    uintptr_t QevDriverSetProgressFunc(DriverProgressFn fn, uintptr_t context);
    void QevDriverZeroProgressValues();
    // The connection's driver calls fn while a program runs; false when it
    // takes none.
    bool QevDriverRegisterYield(DriverYieldFn fn, uintptr_t context);
    int QevDriverIsProcessingSWI();
    void QevDriverSetStopping(int flag);
    // 0 failure, else 1; symbols_only is set from the driver's answer.
    int QevDriverDownload(const std::string &image, int &symbols_only);
    int AciCommand(const char *text);

    // The text a remote link without WinQEV_Initialise is started with, or
    // "" when it did not say why it failed.
    std::string remote_link_answer;

  private:
    void LookUpKept(void *module);
    void ClearKept();

    gui::UiServices &ui_;
    std::string program_directory_;
    // The entries of the most recent binding, with their module.
    void *kept_module_ = nullptr;
    void *aci_ = nullptr, *initialise_ = nullptr, *idle_ = nullptr, *set_progress_ = nullptr, *zero_progress_ = nullptr;
};

}  // namespace zel::ruk
