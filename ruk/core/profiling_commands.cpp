#include "ruk/core/profiling_commands.h"

#include "dbg/run/agent_download.h"
#include "dbg/run/profile.h"
#include "ruk/core/app.h"
#include "ruk/core/command_ids.h"
#include "ruk/core/exceptions.h"
#include "ruk/core/main_frame.h"
#include "ruk/layer/vnt.h"

namespace zel::ruk {

ProfilingCommands::ProfilingCommands(CMainFrame &frame) : frame_(frame) {
    auto &h = frame_.handlers;
    h[ID_TOGGLE_PROFILING] = [this](int) { ToggleProfiling(); };
    h[ID_CALL_GRAPH_PROFILING] = [this](int) { ToggleCallGraph(); };
    h[ID_CLEAR_COLLECTED] = [this](int) { ClearCollected(); };
    h[ID_WRITE_TO_FILE] = [this](int) { WriteToFile(); };
    h[ID_LOAD_DEBUG_AGENT] = [this](int) { LoadAgent(); };
    if (!frame_.queries.profiling_on) frame_.queries.profiling_on = [this] { return frame_.profiling_enabled != 0; };
    if (!frame_.queries.call_graph_on)
        frame_.queries.call_graph_on = [this] { return frame_.call_graph_profiling != 0; };
}

template <class F>
int ProfilingCommands::Call(const char *name, int line, F &&f) {
    CVantorApp &app = frame_.app;
    CurrentCallName = name;
    int r = 0;
    faulted_ = !GuardedCall(app.ui, name, __FILE__, line, [&] {
        ProcessorState *s = Vnt_ToolboxState();
        r = s ? f(s) : kNotImplemented;
    });
    if (faulted_) return 0;
    if (r != 0) app.front_end.ReportToolboxError(r, "Debugger Error");
    return r;
}

void ProfilingCommands::ToggleProfiling() {
    if (frame_.app.busy) return;
    frame_.profiling_enabled = !frame_.profiling_enabled;
    if (frame_.profiling_enabled) {
        frame_.profile_interval = frame_.app.settings.profile_interval;
        const uint32_t interval = uint32_t(frame_.profile_interval);
        int r = Call("Dbg_ProfileStart", __LINE__, [interval](ProcessorState *s) { return Dbg_ProfileStart(s, interval); });
        if (r != 0) frame_.profiling_enabled = 0;
    } else {
        int r = Call("Dbg_ProfileStop", __LINE__, [](ProcessorState *s) { return Dbg_ProfileStop(s); });
        if (r != 0) frame_.profiling_enabled = 1;
    }
}

void ProfilingCommands::ToggleCallGraph() { frame_.call_graph_profiling = !frame_.call_graph_profiling; }

void ProfilingCommands::ClearCollected() {
    CVantorApp &app = frame_.app;
    if (app.busy) return;
    if (app.ui.MessageBox("Are you sure you want to clear the profile information collected?", "Clear Profile Data",
                          gui::MB_YESNO | gui::MB_ICONQUESTION) != gui::IDYES)
        return;
    Call("Dbg_ProfileClear", __LINE__, [](ProcessorState *s) { return Dbg_ProfileClear(s); });
}

void ProfilingCommands::WriteToFile() {
    CVantorApp &app = frame_.app;
    if (app.busy) return;
    gui::FileChoice c;
    c.open = false;
    c.default_ext = "prf";
    c.file_name = "*.prf";
    c.filters = {{"Profile Output", "*.prf"}, {"All Files", "*.*"}};
    std::optional<std::string> path = app.ui.ChooseFile(c);
    if (!path) return;
    const std::string file = *path;
    Call("Dbg_WriteProfile", __LINE__, [&file](ProcessorState *s) {
        return Dbg_WriteProfile(s, file.c_str(), "ZEL Debugger for Windows", nullptr);
    });
}

void ProfilingCommands::LoadAgent() {
    CVantorApp &app = frame_.app;
    if (app.busy) return;
    gui::FileChoice c;
    c.open = true;
    c.file_name = "*.*";
    c.filters = {{"All Files ", "*.*"}};
    std::optional<std::string> path = app.ui.ChooseFile(c);
    if (!path) return;
    const std::string file = *path;
    Call("Dbg_LoadAgent", __LINE__, [&file](ProcessorState *s) { return Dbg_LoadAgent(s, file.c_str()); });
}

}  // namespace zel::ruk
