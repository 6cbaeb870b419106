// The document of a current-format project: the engine's project handle
// behind the framework's new, open, save, save as and close; the documents
// linked to it (its files' text documents and its sub-projects); Add Files
// and Add Variant; and the New Project dialog with its templates.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gui/core/dialog_model.h"
#include "project/kiv_project.h"
#include "projman/core/documents.h"

namespace zel::tav {

// The project tree's selection, as the document asks it.
class IProjectSelection {
  public:
    virtual ~IProjectSelection() = default;
    virtual kiv_entry *GetSelectedPartition() = 0;
    virtual kiv_entry *GetSelectedFile() = 0;
    virtual kiv_entry *GetSelectedVariant() = 0;
    virtual kiv_entry *GetSelectedFileVariant() = 0;
    virtual kiv_entry *GetSelectedPartitionVariant() = 0;
    // Names of the selected variants joined by ">".
    virtual std::string GetSelectedVariantNames() = 0;
    virtual kiv_entry *GetCurrentVariant() = 0;
    virtual void ClearPartitionSelection() = 0;
    // Opens the shown branches of the file's partition, so it is seen.
    virtual void ShowFile(kiv_entry *) {}
};

// A project file's modification time; none when it cannot be examined
// (unequal to every time).
struct FileTime {
    bool valid = false;
    int64_t sec = 0, nsec = 0;
    bool operator==(const FileTime &o) const { return valid && o.valid && sec == o.sec && nsec == o.nsec; }
};
FileTime FileModificationTime(const std::string &path);

// A template the New Project dialog offers.
struct CTemplateInfo {
    kiv_project *project = nullptr;
    std::string title, description;
};
// The templates of a folder (files ending in .kiv in any case, sorted
// without case); files that do not open are skipped.
std::vector<CTemplateInfo> CollectTemplates(const std::string &folder);
void FreeTemplates(std::vector<CTemplateInfo> &templates);

// Dialog 130, "New Project".
class CNewProjectDlg : public gui::DialogModel {
  public:
    enum {
        IDD = 130,
        IDC_TYPE = 1087,
        IDC_DESCRIPTION = 1080,
        IDC_NAME = 1050,
        IDC_DIRECTORY = 1082,
        IDC_BROWSE = 1010,
        IDC_HELP = 1092
    };
    CNewProjectDlg(CTAVApp &app, const std::vector<CTemplateInfo> &templates, std::string name);
    void OnInit() override;
    // The type list's choice changed.
    void SelectType(const std::string &title);
    // The path for a directory and name (".kiv" added unless present).
    static std::string ProjectPath(std::string directory, const std::string &name);
    std::string name, directory, type;

  protected:
    void OnButton(int id) override;

  private:
    CTAVApp &app_;
    const std::vector<CTemplateInfo> &templates_;
};

class CBuildLogView;
class CBuildProgressCtrl;

// Between a build's worker and the window's thread: work the worker hands
// over (rows to append, boxes to show) and the worker's end.
class CBuildChannel {
  public:
    // The worker: queues work for the window's thread.
    void Post(std::function<void()> work);
    // The worker: the window's thread runs it; the worker waits for the answer.
    int Call(std::function<int()> work);
    void Finish();
    // The window's thread: runs what is queued (at most `most` items);
    // true once the worker has ended and nothing is left.
    bool Serve(size_t most = SIZE_MAX);
    // The window's thread: waits up to ms for work or the end; false on a
    // time-out.
    bool WaitFor(int ms);
    bool finished() const { return done_; }
    // Wakes the window layer's wait (any thread) for a call or the end.
    std::function<void()> wake;

  private:
    std::mutex mu_;
    static constexpr size_t kMaxQueued = 20000;
    std::condition_variable cv_, room_;
    std::deque<std::function<void()>> work_;
    std::atomic<bool> done_{false};
};

class CKIVProjectDoc : public CDocument {
  public:
    ~CKIVProjectDoc() override;
    kiv_project *project = nullptr;
    std::string project_path;
    CKIVProjectDoc *parent = nullptr;
    kiv_entry *entry_in_parent = nullptr, *variant_in_parent = nullptr;
    uint32_t add_variants = 0xFFFFFFFFu;       // -1: the engine chooses from the path
    std::map<std::string, CDocument *> links;  // normalised absolute path -> document
    std::string add_files_directory;
    FileTime recorded_time;
    // The selection seam; the tree view sets it.
    IProjectSelection *tree = nullptr;
    // The engine's file entry and variant of each linked file document.
    struct FileLink {
        kiv_entry *file = nullptr, *variant = nullptr;
    };
    std::map<CDocument *, FileLink> file_links;

    bool OnOpenDocument(const std::string &path) override;
    bool OnNewDocument() override;
    bool OnSaveDocument(const std::string &path) { return SaveProject(&path, 2); }
    void OnCloseDocument();
    bool SaveModified() override;
    std::string KeepUnsaved(const std::string &target) override;
    bool RestoreKept(const std::string &kept) override;
    std::string WorkspaceOwner() const override;
    bool LinkWorkspaceFile(CDocument &doc, const std::string &variant) override;

    bool LoadProject();
    bool SaveProject(const std::string *path, int level);
    void RecordFileTime();
    bool ProjectFileChangedOnDisk() const;
    void ReloadIfChangedOnDisk();
    bool NewFromTemplate();
    bool DoSaveAs(int level);
    bool DoFileSave();
    std::string GetProjectTitle() const;
    kiv_entry *GetDefaultVariant() const;

    void LinkDocument(CDocument &doc, kiv_entry *file, kiv_entry *variant);
    void UnlinkDocument(CDocument &doc);
    void UnlinkFileDocument(kiv_entry *file);
    void SetParentProject(CKIVProjectDoc *parent, kiv_entry *entry, kiv_entry *variant);
    void CloseLinkedDocuments();
    CDocument *OpenLinkedFile(const std::string &path, kiv_entry *file, kiv_entry *variant);
    IProjectSelection *FindProjectTreeView() const { return tree; }
    kiv_entry *FindFileEntry(const std::string &path) const;
    std::string GetFullPath(kiv_entry *file) const;

    void AddVariantLike(uint32_t variants, const std::string &name);
    int AssignPartition(kiv_entry *file, kiv_entry *partition);
    bool UnassignFile(kiv_entry *file, kiv_entry *partition, bool update);
    bool DeleteEntry(kiv_entry *entry, bool update);
    // The Add Files chooser's title ("Add Files to <partition>" or "... Project").
    std::string AddFilesTitle() const;
    gui::FileChoice PromptForFiles() const;
    void OnAddFiles();
    void OnAddVariant();
    std::vector<std::string> VariantNames() const;
    // 4 a file, 3 a partition, 2 a variant selected in the tree, else 1.
    int GetSelectionLevel(kiv_entry **entry) const;
    std::string GetSelectionScopeName() const;
    std::string GetBuildVariantsText() const;
    void AddFiles(const std::string &names, kiv_entry *partition);
    // Lists the last AddFiles left: files matching no or several partitions.
    std::vector<std::string> no_match, multi_match;
    // Views are told to refresh (hint 1 empties the build log).
    int updates = 0;
    void UpdateAllViews(int hint, CView *sender = nullptr);

    // The build's state; the flags are shared with the build's worker.
    std::atomic<int> build_running{0}, stop_requested{0};
    std::atomic<int> error_navigation{0};  // enables Next Error and Previous Error
    std::string build_title;
    uint32_t build_flags = 0;
    kiv_entry *build_target = nullptr;  // none: the target of "build_target"
    uint32_t build_variants = 0xFFFFFFFFu;
    int clear_log = 0;
    std::vector<CKIVProjectDoc *> sub_projects;
    CBuildChannel *channel = nullptr;  // while a threaded build runs
    // Taken on the window's thread for the build's thread.
    CBuildLogView *log_for_build = nullptr;
    CBuildProgressCtrl *progress_for_build = nullptr;
    std::atomic<int> out_of_memory{0};  // the build ran out of memory
    int close_after_build = 0;          // the frame went during the build
    // Menu facts taken before a build starts (no engine call while it runs).
    struct BuildFacts {
        int buildable = 0, execute = 0, debug = 0;
    } facts;
    int engine_result = 0;

    void BuildSelection(kiv_entry *variant);
    void ForceBuild(kiv_entry *variant);
    void BuildVariant(kiv_entry *variant);
    void BuildVariants(const std::string &names);
    void PerformBuildStep(const std::string &path, kiv_entry *file, kiv_entry *variant);
    void Execute(kiv_entry *variant);
    void Debug(kiv_entry *variant);
    void DoBuild(std::string title);
    void RunBuild();
    int CallEngineBuild();
    void StopBuild() { stop_requested = 1; }
    int PollBuildStop();
    CBuildLogView *FindBuildLogView() const;
    CBuildProgressCtrl *GetProgressCtrl() const;
    void AddLogText(const std::string &text, CBuildLogView *log);
    int RefreshBuildStates();
    bool SaveLinkedDocuments();
    void CollectSubProjects(std::vector<CKIVProjectDoc *> &out);
    void ReloadChangedSubProjects();
    // The frame asks before it closes.
    bool CanCloseFrame(CChildFrame &frame);
    // 1 the current message, 2 the next error, 3 the previous one.
    void ShowMessageSource(int kind);
    void OnBuildVariantsCommand();
    // 0 without a file entry, or when the only one is "debug_target".
    int HasBuildableFiles() const;
    std::string GetBuildTitle() const { return build_running ? build_title : ""; }
    void TakeBuildFacts();
    // The project file's name and extension.
    std::string ProjectFileName() const;
    void OnEditPaths();
    void OnEditVariables();
    void OnBuildLog();

    std::unique_ptr<CChildFrame> CreateFrame() override;
    std::unique_ptr<CView> CreateView() override;
    bool OnCommand(int id) override;
    bool OnUpdate(CmdUI &ui) override;

    bool Building() const;

  private:
    void ExecuteOrDebug(kiv_entry *variant, const char *target, const char *verb);
    void RegisterHooks();
};

// The engine's message callback of TAV2's builds; user is the document's
// build log or none.
extern "C" int32_t BuildMessageSink(void *user, int32_t code, const void *record);

// The non-empty pieces of a ">"-separated text.
std::vector<std::string> SplitNames(const std::string &text);
// The wildcards of a pattern's input text (its file-name part).
std::string InputWildcards(const std::string &text);
// A normalised absolute path, the link map's key.
std::string LinkKey(const std::string &path);
// The active project document: the active child's document, or the owning
// project of a text document; none otherwise.
CKIVProjectDoc *GetActiveProjectDoc(CTAVApp &app);

// The texts of the engine's open and save results.
std::string OpenResultText(int result);
std::string SaveResultText(int result);

}  // namespace zel::tav
