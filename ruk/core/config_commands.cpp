/*
 * Hooks the configuration commands into the frame and moves values between the settings and a
 * modal property sheet. RunConfigurationSheet copies the settings into pages on its stack, runs
 * the sheet, and copies them back only on IDOK; it can then reload the current image. The tool
 * configuration store is edited in place while the sheet is open, so a copy made beforehand is
 * needed to undo it. The log level command bypasses the sheet and sends its number straight to the
 * processors.
 */
#include "ruk/core/config_commands.h"

#include <memory>

#include "dbg/run/memory_map.h"
#include "gui/core/small_dialogs.h"
#include "platform/help.h"
#include "ruk/core/app.h"
#include "ruk/core/command_ids.h"
#include "ruk/core/config_sheet.h"
#include "ruk/core/corvex_page.h"
#include "ruk/core/exceptions.h"
#include "ruk/core/input_dialogs.h"
#include "ruk/core/main_frame.h"
#include "ruk/core/target_page.h"
#include "ruk/layer/vnt.h"
#include "runtime/toolconf.h"

namespace zel::ruk {

ConfigCommands::ConfigCommands(CMainFrame &frame) : frame_(frame) {
    // The handlers capture this, so the object must stay at its address for as long as the frame
    // can run them. The 1 asks for a restart after OK.
    frame.handlers[ID_CONFIGURE_DEBUGGER] = [this](int) { RunConfigurationSheet(1); };
    frame.handlers[ID_CONFIGURE_CORVEX] = [this](int) { OnConfigureCorvex(); };
    frame.handlers[ID_SET_QEV_LOG_LEVEL] = [this](int) { OnSetQevLogLevel(); };
}

int ConfigCommands::RunSheet(CDebugConfig &sheet) {
    CVantorApp &app = frame_.app;
    // A page's own topics are the debugger's; the framework's help for a
    // page is its dialog's help id in the same file.
    for (CPropertyPage *p : sheet.pages)
        p->help = [&app](unsigned topic) {
            // CPropertyPage::OnCommandHelp adds 0x20000 to the dialog id, so dialog 200 arrives
            // here as 0x200C8; smaller topics go to ShowHelp.
            if (topic >= 0x20000u) app.ui.Help(app.program_directory + "RUK.hlp", HELP_CONTEXT, topic, "");
            else app.ShowHelp(topic, HELP_CONTEXT);
        };
    if (!run_sheet) {
        app.ui.MessageBox("This command is not implemented.", "Debugger Error", gui::MB_OK | gui::MB_ICONSTOP);
        // Answering IDCANCEL makes RunConfigurationSheet restore the store and leave the settings
        // alone.
        return gui::IDCANCEL;
    }
    return run_sheet(sheet);
}

int ConfigCommands::RunConfigurationSheet(int restart) {
    CVantorApp &app = frame_.app;
    gui::UiServices &ui = app.ui;
    RukSettings &s = app.settings;

    CDebugConfig sheet(app, "Debugger Configuration");
    CQEVConnect target(ui, app);
    CDebuggerConfig debugger(ui);
    CConfigMemMaps maps(ui, s.map_type);
    CContextConfigure context(ui);
    COssiaConfigure ossia(ui);
    // Keep this order: CDebugConfig::OnApplyNow finds the pages by position, debugger at 1, maps
    // at 2, context at 3 and ossia at 4.
    sheet.AddPage(target);
    sheet.AddPage(debugger);
    sheet.AddPage(maps);
    if (app.ossia_present) {
        sheet.AddPage(context);
        sheet.AddPage(ossia);
    }
    // A driver's own dialog writes into the application's store (drivers
    // keep its address); Cancel puts back what it held.
    target.store = app.store;
    // The copy must be taken before the sheet runs; the deleter frees it on both return paths.
    std::unique_ptr<toolconf_table, void (*)(toolconf_table *)> kept(CopyStore(app.store), toolconf_free);
    target.selected_index = s.saved_connection;
    debugger.profile_interval = uint32_t(s.profile_interval);
    debugger.tab_length = uint32_t(s.tab_length);
    debugger.disable_start_warning = s.disable_start_warning;
    debugger.disable_splash = s.disable_splash;
    debugger.big_endian = s.endian == 1 ? 1 : 0;
    maps.global_list = s.global_maps;
    maps.local_list = s.local_maps;
    maps.global_index = s.global_index;
    maps.local_index = s.local_index;
    maps.map_text = s.default_map;
    // The settings say "disable" where the check boxes say "enable", so the value is inverted here
    // and again after OK: a stored 1 shows as unchecked.
    context.auto_switching = s.disable_auto_context ? 0 : 1;
    context.mini_toolbars = s.disable_other_minis ? 0 : 1;
    ossia.background_colours = s.disable_shading ? 0 : 1;

    const int result = RunSheet(sheet);
    if (result != gui::IDOK) {
        // Only the store is put back; settings already written by OnApplyNow stay.
        ReplaceStoreContents(app.store, kept.get());
        return result;
    }

    // The store the page holds, and what the target page may have changed in it.
    toolconf_table *t = target.store;
    auto text = [t](const char *name) {
        const char *v = toolconf_lookup(t, name);
        return std::string(v ? v : "");
    };
    // The bit argument is a mask, not a position. A name missing from the store leaves its bit as
    // it was; with flags 3, a false RESET gives 2.
    auto flag = [t, &s](const char *name, int bit) {
        if (!toolconf_lookup(t, name)) return;
        if (toolconf_get_bool(t, name, 0)) s.flags |= bit;
        else s.flags &= ~bit;
    };
    s.memory_size = int(toolconf_get_int(t, "MEMORYSIZE", 0));
    s.serial_speed = int(toolconf_get_int(t, "SERIALLINESPEED", 0));
    s.serial_port = int(toolconf_get_int(t, "SERIALPORT", 0));
    s.processor_name = text("PROCESSOR");
    s.driver_name = text("DRIVER");
    s.parallel_speed = int(toolconf_get_int(t, "PARALLELLINESPEED", 0));
    s.parallel_port = int(toolconf_get_int(t, "PARALLELPORT", 0));
    s.processor_clock = int(toolconf_get_int(t, "CPUSPEED", 0));
    s.config_to_load = text("CONFIGTOLOAD");
    s.ethernet_target = text("ETHERNETTARGET");
    s.heartbeat = toolconf_get_bool(t, "HEARTBEAT", 0);
    s.default_map = text("MEMCONFIGTOLOAD");
    flag("LLSYMSNEEDPREFIX", 2);
    flag("RESET", 1);
    s.fpe = toolconf_get_bool(t, "FPE", 1);

    // A position that is no entry of the list (none chosen) is the first driver.
    int chosen = target.selected_index;
    // The negative test must come before the cast to size_t. An empty driver list also gives 0, so
    // the index alone does not prove that a driver exists.
    if (chosen < 0 || size_t(chosen) >= target.driver_names.size()) chosen = 0;
    s.connection = s.saved_connection = chosen;
    s.drivers = target.driver_names;
    app.driver_descriptions = target.driver_descriptions;

    s.profile_interval = int(debugger.profile_interval);
    s.tab_length = int(debugger.tab_length);
    s.disable_start_warning = debugger.disable_start_warning;
    s.disable_splash = debugger.disable_splash;
    s.endian = debugger.big_endian ? 1 : 0;
    s.global_maps = maps.global_list;
    s.local_maps = maps.local_list;
    s.global_index = maps.global_index;
    s.local_index = maps.local_index;
    s.default_map = maps.map_text;
    s.map_type = maps.map_type;
    if (app.ossia_present) {
        s.disable_auto_context = context.auto_switching ? 0 : 1;
        s.disable_other_minis = context.mini_toolbars ? 0 : 1;
        s.disable_shading = ossia.background_colours ? 0 : 1;
    }
    // Needs the new map_type, so it follows the assignments above.
    DeriveMapFolder(app);

    if (restart) {
        ui.SetWaitCursor(true);
        app.ShowStatus("Restarting . . .", "Restarting", false);
        int code = frame_.LoadImageFile(app.current_image, app.current_args,
                                        kLoadNoStatus | kLoadRestartFirst | kLoadBreakAtMain);
        // Code 8202 skips this whole block, CloseStatus included; 0 skips only the error report.
        if (code != 8202) {
            if (code != 0) app.front_end.ReportWindowLayerError(code, "Debugger Error");
            if (frame_.window.activate_execution_window) frame_.window.activate_execution_window(0);
            frame_.SelectProcessorContext(0);
            app.CloseStatus();
        }
        ui.SetWaitCursor(false);
    }
    return result;
}

void ConfigCommands::OnConfigureCorvex() {
    CVantorApp &app = frame_.app;
    CDebugConfig sheet(app, "Corvex Configuration");
    CConfigSelect page(app.ui, app);
    // With a single page at position 0, OnApplyNow finds nothing to write for this sheet.
    sheet.AddPage(page);
    RunSheet(sheet);
}

void ConfigCommands::OnSetQevLogLevel() {
    CVantorApp &app = frame_.app;
    // The dialog edits a copy, so cancelling leaves qev_log_level unchanged.
    int level = qev_log_level;
    if (CLabelledInputDlg::AskNumber(app.ui, level, "Specify QEV Log Level:", "QEV Log Level", 0,
                                     [&app](unsigned topic) { app.ShowHelp(topic, HELP_CONTEXT); }) != gui::IDOK)
        return;
    qev_log_level = level;
    auto send = [&app, level](ProcessorState *p) {
        uint32_t value = uint32_t(level), second = 0;
        int r = 0;
        // Each call gets the addresses of fresh locals, so one processor's call cannot change the
        // level sent to the next.
        GuardedCall(app.ui, "Dbg_QEVInfo", __FILE__, __LINE__, [&] { r = Dbg_QEVInfo(p, 2049, &value, &second); });
        if (r != 0) app.front_end.ReportToolboxError(r, "Debugger Error");
    };
    // Null starts the walk and null ends it. Before the layer has started the level is only
    // remembered.
    ProcessorState *p = nullptr;
    if (app.layer_started) {
        while ((p = Vnt_NextProcessor(p)) != nullptr) send(p);
        if (ProcessorState *toolbox = Vnt_ToolboxState()) send(toolbox);
    }
}

}  // namespace zel::ruk
