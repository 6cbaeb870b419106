// A dialog as data: its id, caption and controls with their ids, plus the
// behaviour of its buttons.  The Qt view draws it; tests drive it directly.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "gui/core/ui_services.h"

namespace zel::gui {

enum class ControlKind { Label, Edit, Check, Radio, Button, DefaultButton, Group, Image, Icon, Combo, List, CheckList };

struct DialogControl {
    int id = 0;
    ControlKind kind = ControlKind::Label;
    std::string text;
    int check = 0;
    int group = 0;  // radio buttons of one group exclude each other
    bool enabled = true;
    bool visible = true;
    std::vector<std::string> items;  // combo or list box rows
    std::vector<int> selected;       // list box: 1 for each selected row
    std::vector<int> checks;         // check list box: 1 for each checked row
    std::vector<uint8_t> image;      // PNG bytes of an image or icon
    bool single = false;             // list box: one row at a time
    bool editable = true;            // combo: false for a drop-down list, whose text is the chosen row
    bool read_only = false;          // edit
    bool multi_line = false;         // edit: lines end with CR LF
    int max_length = 0;              // edit: characters taken, 0 for any
    int span = 0;                    // group: how many of the following controls it holds (0: its radio buttons)
};

class DialogModel {
  public:
    DialogModel(int id, std::string caption) : id_(id), caption_(std::move(caption)) {}
    virtual ~DialogModel() = default;

    int id() const { return id_; }
    const std::string &caption() const { return caption_; }
    void set_caption(std::string c) { caption_ = std::move(c); }
    std::vector<DialogControl> &controls() { return controls_; }
    const std::vector<DialogControl> &controls() const { return controls_; }
    DialogControl *control(int id);
    const DialogControl *control(int id) const;

    std::string text(int id) const;
    void set_text(int id, const std::string &text);
    int check(int id) const;
    // A click on a check box flips it, on a radio button selects it; the
    // dialog is told.
    void toggle(int id);
    // A click on a button: runs the dialog's handler.
    void press(int id);
    // The focus reaching (gained) or leaving a control; the dialog is told
    // and answers whether its controls changed.
    bool focus_changed(int id, bool gained) { return OnFocus(id, gained); }
    // The user typed into an edit: its text changes and the dialog is told
    // (a text set by the dialog itself tells nobody).
    void edit(int id, const std::string &text);
    // The user changed a list box's selection (1 for each selected row).
    void select(int id, std::vector<int> rows);
    // The user chose a row of a drop-down list: its text changes and the
    // dialog is told.
    void choose(int id, const std::string &text);
    // A double-click on a list box's row (its selection already made).
    void double_click(int id);
    // The index of the first selected row, or -1.
    int selected_row(int id) const;
    // Called once when the dialog opens.
    virtual void OnInit() {}
    // F1 in the dialog: a dialog with a help topic shows it.
    virtual void OnHelpRequest() {}

    bool ended() const { return ended_; }
    int result() const { return result_; }
    void reset() {
        ended_ = false;
        result_ = 0;
    }
    // A modeless dialog (find, replace) is shown and driven without ending.
    virtual bool modeless() const { return false; }
    // The id of the control that has the focus when the dialog opens.
    int focus() const { return focus_; }
    // Called by the view after the user changed something and the view
    // was brought up to date (a frame around the dialog follows it).
    std::function<void()> view_changed;

  protected:
    DialogControl &add(int id, ControlKind kind, std::string text);
    virtual void OnCheck(int id) {}
    virtual bool OnFocus(int id, bool gained) { return false; }
    virtual void OnEditChange(int id) {}
    virtual void OnSelChange(int id) {}
    virtual void OnDoubleClick(int id) {}
    // OK and Cancel end the dialog by default.
    virtual void OnButton(int id);
    void end(int result) {
        ended_ = true;
        result_ = result;
    }
    int focus_ = 0;

  private:
    int id_;
    std::string caption_;
    std::vector<DialogControl> controls_;
    bool ended_ = false;
    int result_ = 0;
};

}  // namespace zel::gui
