// The first-format project window's core (template 6's CProjectView): the
// tool options it builds from the document, the build operations that no
// command reaches, and the dependency update with its temporary files.
#pragma once
#include <ctime>
#include <string>
#include <vector>

#include "projman/core/first_format_doc.h"
#include "projman/core/static_doc.h"

namespace zel::tav {

// 1 when the line is a tool's error, warning or zelmake message.
int ClassifyToolMessage(const std::string &line);
// The two classifications that nothing uses.
bool IsLinkerErrorLine(const std::string &line);
bool IsWarningLine(const std::string &line);
// The file opens for reading.
bool FileExists(const std::string &path);

// The message callback a tool run in process is handed: (window, severity,
// three values it ignores, text); answers 1 to go on, 0 to stop.
extern "C" typedef int (*FFToolMessageFn)(void *window, int32_t severity, int32_t, int32_t, int32_t, const char *text);
// The entry point of such a tool: (count, vector ending in a null, the
// callback, the window).
extern "C" typedef int (*FFToolEntryFn)(int32_t argc, char **argv, FFToolMessageFn message, void *window);

class CProjectView : public CStaticView, public IFirstFormatWindow {
  public:
    enum : int {
        ID_BUILD = 32786,
        ID_FORCE_BUILD = 32788,
        ID_EXECUTE = 32800,
        ID_DEBUG = 32801,
        ID_STOP_BUILD = 32802,
        ID_EXPORT_MAKEFILE = 32794,
        ID_SHOW = 32809,
        ID_UPDATE_DEPENDENCIES = 32810,
        ID_GO_TO_ERROR = 40002,
        ID_SAVE_OUTPUT = 40007,
    };

    explicit CProjectView(CProjectDoc &doc);
    ~CProjectView() override;
    CProjectDoc &Doc() const { return static_cast<CProjectDoc &>(*document); }
    bool IsOldProjectView() const override { return true; }

    std::vector<std::string> m_TempFiles;  // deleted on Stop Build and with the window
    int m_bForceBuild = 0;
    int m_bBusy = 0;
    int m_bStopRequested = 0;
    std::vector<std::string> m_ScanJournal;  // newest first

    // IFirstFormatWindow
    bool IsBusy() const override { return m_bBusy != 0; }
    int &ForceBuildFlag() override { return m_bForceBuild; }
    std::string BuildCompilerOptions(bool with_debug) override;
    std::string BuildAssemblerOptions() override;
    std::string BuildLinkerOptions(int stage) override;

    // The first project file with that extension, lower-cased; "" for none.
    std::string FindProjectFileByExtension(const std::string &extension) const;
    void BuildLinkerArguments(std::vector<std::string> &arguments, int stage);
    // Runs <tools folder><name>.so's entry <name> in process; false when
    // it cannot be found or loaded.
    bool CallToolDll(const std::string &name, const std::vector<std::string> &arguments);
    std::string ExpandProjectMacros(const std::string &text) const;
    int IsTargetOutOfDate(const CDependencyLists *lists, const std::string &output);
    int AreTargetsOutOfDate(const CDependencyLists *lists, const std::string &output);
    void CleanTargets(const CDependencyLists *lists, const std::string &output);
    void RunCustomCommands(const gui::CToolItemArray &commands);
    void EchoCustomCommands(const gui::CToolItemArray &commands);

    // The dependency update (command 32810).
    void OnUpdateDependencies();
    void UpdateOldProjectDependencies(CDependencyLists &lists, std::string &prebuilt, int check_only,
                                      int header_printed);
    void UpdateDependencyLists(CDependencyLists &lists, std::string &prebuilt);
    // Whether both the project's folder and the output's folder take a file.
    bool CanWriteOutputDirectory() const;
    // A required tool that is missing: none is ever reported.
    std::string FindMissingTool() const { return ""; }
    // A unique temporary file (the prefix upper-cased), remembered for
    // deletion; "" when none could be made.
    std::string MakeTempFileName(const std::string &prefix);
    // Runs a tool of the full scan: starts no program, so the capture file
    // gets no lines.
    virtual void RunToolCommand(const std::string &command_line, const std::string &output_file,
                                const std::string &directory = "", bool redirect = true) {}

    void OnStopBuild();
    void AppendOutputLine(const std::string &text) { AppendLine(text); }

    // A tool message's file (in the project's folder unless it names one),
    // or ""; its line number, or -1.
    std::string ParseMessageFile(const std::string &line) const;
    int ParseMessageLine(const std::string &line) const;
    // Opens the file (and line) that the selected line names.
    void GoToError();
    // The context menu (menu 127's first popup) and whether an item of it
    // is enabled when it opens; its Dependencies item has no command (id
    // 0) and stays greyed.
    static const std::vector<gui::MenuItem> &ContextMenu();
    bool ContextMenuEnabled(int id) const;

    void OnLButtonDblClk() override;
    void OnKeyDown(int key) override;

    using CStaticView::OnUpdate;
    bool OnUpdate(CmdUI &ui) override;
    bool OnCommand(int id) override;

    // The clock of the scan's header line; tests fix it.
    std::time_t (*clock)() = [] { return std::time(nullptr); };

  private:
    void DeleteTempFiles();
    void Status(const std::string &text);
    void Pump(int rounds);
    std::string ProjectFilePath(const std::string &entry) const { return Doc().HostPath(entry); }
    void AddToLists(CDependencyLists &lists, const std::string &target, const std::string &dependency, bool &found);
    void FullScan(CDependencyLists &lists, std::string &prebuilt, int header_printed);
};

}  // namespace zel::tav
