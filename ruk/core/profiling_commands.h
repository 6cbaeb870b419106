// The Profiling pop-up of the Execute menu: the toolbox's sampling
// profiler switched on and off, its samples cleared and written to a
// profile file, the call-graph flag; and the command without a menu item
// that loads a new debug agent into the target.
#pragma once

namespace zel::ruk {

class CMainFrame;

class ProfilingCommands {
  public:
    explicit ProfilingCommands(CMainFrame &frame);

    void ToggleProfiling();
    void ToggleCallGraph();
    void ClearCollected();
    void WriteToFile();
    void LoadAgent();

  private:
    // The toolbox call guarded and its error shown: its answer; 0 when it
    // faulted (the fault reported, faulted_ set).
    template <class F>
    int Call(const char *name, int line, F &&f);
    CMainFrame &frame_;
    bool faulted_ = false;
};

}  // namespace zel::ruk
