// The outside editor: its bridge library CWRIDDE (loaded by name through
// the platform layer, never linked), the document of a file edited there
// and its status window (dialog 186) with Show File, Close File and Close
// All.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gui/core/dialog_model.h"
#include "projman/core/documents.h"

namespace zel::tav {

class CKIVProjectDoc;

// The eight calls of the bridge; without the library every call fails.
class CWRIDDE {
  public:
    explicit CWRIDDE(const char *name = "CWRIDDE.dll");
    ~CWRIDDE();
    CWRIDDE(const CWRIDDE &) = delete;
    bool loaded() const { return module_ != nullptr; }

    int32_t Register(const std::string &location);
    int32_t LoadFileHandle(const std::string &path);
    void LoadFile(const std::string &path);
    void SaveFile(const std::string &path);
    void CloseFileHandle(int32_t handle, const std::string &path);
    void GotoLine(const std::string &path, int32_t line, int32_t column);
    // Copied at once; a null text counts as empty.
    std::string GetVersion();
    std::string GetAppName();

  private:
    void *module_ = nullptr;
    int32_t (*register_)(const char *) = nullptr;
    int32_t (*load_handle_)(const char *) = nullptr;
    int32_t (*load_)(const char *) = nullptr;
    int32_t (*save_)(const char *) = nullptr;
    int32_t (*close_)(int32_t, const char *) = nullptr;
    int32_t (*goto_)(const char *, int32_t, int32_t) = nullptr;
    const char *(*version_)() = nullptr;
    const char *(*name_)() = nullptr;
};

// The process's bridge, loaded when first asked; tests may put another.
CWRIDDE &Bridge();
void UseBridge(std::unique_ptr<CWRIDDE> bridge);

// Work a window's own button cannot do at once (closing its window): it
// runs once the button's handler has returned.
void PostCommand(std::function<void()> work);
void RunPostedCommands();

class CTAVCWDoc : public CDocument {
  public:
    std::string file_path;
    CDocument *owning_project = nullptr;
    int connected = 0;
    int32_t handle = 0;
    kiv_entry *file_entry = nullptr, *variant = nullptr;

    bool IsOutsideEditor() const override { return true; }
    bool OnOpenDocument(const std::string &path) override;
    bool OnSaveDocument();
    void OnClosing() override { CloseInEditor(); }
    bool SaveModified() override;
    std::string WorkspaceOwner() const override;
    void AttachToProject(CDocument *project, kiv_entry *file, kiv_entry *variant) override;
    std::unique_ptr<CView> CreateView() override;
    std::unique_ptr<CChildFrame> CreateFrame() override;

    void ConnectEditor();
    void SaveInEditor();
    void CloseInEditor();
    void GotoLine(int32_t line, int32_t column);
    int IsConnected() const { return connected; }
    CKIVProjectDoc *GetOwningProject() const;
    kiv_entry *GetVariant() const { return variant; }
    void UpdateAllViews();

    bool OnCommand(int id) override;
    bool OnUpdate(CmdUI &ui) override;
};

// Dialog 186, the status window's form.
class CTAVCWForm : public gui::DialogModel {
  public:
    enum {
        IDD = 186,
        IDC_CLOSE_FILE = 1185,
        IDC_CONNECTED = 1186,
        IDC_SHOW_FILE = 1187,
        IDC_STATUS = 1188,
        IDC_HELP = 1189,
        IDC_CLOSE_ALL = 1190
    };
    CTAVCWForm();
    std::function<void(int)> on_button;

  protected:
    void OnButton(int id) override;
};

class CTAVCWView : public CView {
  public:
    explicit CTAVCWView(CDocument &doc) : CView(doc) {}
    CTAVCWDoc &doc() const { return static_cast<CTAVCWDoc &>(*document); }
    void OnInitialUpdate() override;
    void OnUpdate(CView *, int) override;
    using CView::OnUpdate;
    void GotoMessage(const CBuildLogItem &item) override;
    void UpdateTitle();
    void OnShowFile();
    void OnCloseFile();
    void OnCloseAll();
    bool OnCommand(int id) override;
    bool OnUpdate(CmdUI &ui) override;

    CTAVCWForm form;
    bool minimised = false;  // the frame shows as an icon
    // The window layer redraws the form.
    std::function<void()> on_refill;
    // Held by the window layer while the view lives.
    std::shared_ptr<int> alive = std::make_shared<int>(0);

  private:
    void Refill(bool with_name);
};

// Closes every document of the outside editor's templates.
void CloseAllOutsideEditorDocuments(CTAVApp &app);

}  // namespace zel::tav
