// The commands on the current item of the active debugger window: Edit
// item (in place, after the instruction-boundary check), the Variable
// Properties window that follows the current variable, Immediate
// Evaluation of the selection, the locals of a backtrace frame, the source
// of an item and the execution context; and the processor context
// commands with their check marks.
#pragma once
#include <functional>
#include <memory>
#include <string>

namespace zel::ruk {

class CMainFrame;
class LineView;
class CPropertyFrame;

// The one page of the properties sheet (dialog 159 "General").
struct CVarPropertyPage1 {
    enum { IDD = 159, IDC_NAME = 1032, IDC_TYPE = 1033, IDC_VALUE = 1034 };
    std::string name, type, value;
    bool modified = false;
};

// The modeless sheet "Variable Properties" with its one page.
class CVarPropertySheet {
  public:
    void SetValues(const std::string &name, const std::string &type, const std::string &value);
    CVarPropertyPage1 page;
    // The page's members to its controls.
    std::function<void(const CVarPropertyPage1 &)> exchange;
};

// What the property frame asks of its window.
struct PropertyFrameWindow {
    // Makes the pop-up window with the sheet and centres it: false when it
    // cannot be made.
    std::function<bool(CPropertyFrame &)> create;
    std::function<void(CPropertyFrame &)> show_no_activate, hide, destroy;
};

// The floating window of the Variable Properties; its close only hides it.
class CPropertyFrame {
  public:
    explicit CPropertyFrame(PropertyFrameWindow &w) : window(w) {}
    std::unique_ptr<CVarPropertySheet> sheet;
    PropertyFrameWindow &window;
    void *handle = nullptr;  // the window's own object
    bool shown = false;
    void OnClose() { shown = false; }
};

class ItemCommands {
  public:
    explicit ItemCommands(CMainFrame &frame);
    ~ItemCommands();

    // Edit item on a view (Enter, double click, ID_EDIT_ITEM_CONTENTS): 0, its failures
    // reported here.
    int EditItem(LineView &view);
    bool EditItemEnabled();
    void OnProperties();
    // 1 when the Variable Properties window shows the current item.
    int UpdateVariableProperties();
    void HideVariableProperties();
    void ImmediateEvaluation();
    bool ImmediateEvaluationEnabled() const;
    void ShowLocalVariables();
    void ShowSource();
    void ShowExecutionContext();

    PropertyFrameWindow property_window;
    std::unique_ptr<CPropertyFrame> properties;

  private:
    LineView *ActiveView() const;
    // The processor of the record is between two halves of an instruction.
    bool NotAtBoundary(LineView &view, int *index = nullptr) const;
    void Report(int code);
    CMainFrame &frame_;
};

}  // namespace zel::ruk
