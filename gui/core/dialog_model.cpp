/*
 * Finds controls by id and turns user actions into state changes followed by a virtual hook. The
 * action methods store the new state before they call the hook, so a handler that reads the model
 * sees the result. A missing or disabled control ends an action silently.
 */
#include "gui/core/dialog_model.h"

namespace zel::gui {

DialogControl *DialogModel::control(int id) {
    for (DialogControl &c : controls_)
        if (c.id == id) return &c;
    return nullptr;
}

const DialogControl *DialogModel::control(int id) const { return const_cast<DialogModel *>(this)->control(id); }

std::string DialogModel::text(int id) const {
    const DialogControl *c = control(id);
    return c ? c->text : std::string();
}

void DialogModel::set_text(int id, const std::string &text) {
    if (DialogControl *c = control(id)) c->text = text;
}

int DialogModel::check(int id) const {
    const DialogControl *c = control(id);
    return c ? c->check : 0;
}

void DialogModel::toggle(int id) {
    DialogControl *c = control(id);
    if (!c || !c->enabled) return;
    if (c->kind == ControlKind::Check) {
        c->check = !c->check;
    } else if (c->kind == ControlKind::Radio) {
        for (DialogControl &o : controls_)
            if (o.kind == ControlKind::Radio && o.group == c->group) o.check = &o == c;
    } else {
        return;
    }
    OnCheck(id);
}

void DialogModel::press(int id) {
    const DialogControl *c = control(id);
    // An id without a control still passes, so IDCANCEL can end a dialog that has no Cancel
    // button.
    if (c && !c->enabled) return;
    OnButton(id);
}

void DialogModel::edit(int id, const std::string &text) {
    DialogControl *c = control(id);
    if (!c || !c->enabled) return;
    c->text = text;
    OnEditChange(id);
}

void DialogModel::select(int id, std::vector<int> rows) {
    DialogControl *c = control(id);
    if (!c || !c->enabled) return;
    // Keeps one entry per item: with three items, {1} becomes {1, 0, 0}.
    rows.resize(c->items.size(), 0);
    c->selected = std::move(rows);
    OnSelChange(id);
}

void DialogModel::choose(int id, const std::string &text) {
    DialogControl *c = control(id);
    if (!c || !c->enabled || c->text == text) return;
    c->text = text;
    OnSelChange(id);
}

void DialogModel::double_click(int id) {
    const DialogControl *c = control(id);
    if (c && c->enabled) OnDoubleClick(id);
}

int DialogModel::selected_row(int id) const {
    const DialogControl *c = control(id);
    if (!c) return -1;
    for (size_t i = 0; i < c->selected.size() && i < c->items.size(); ++i)
        if (c->selected[i]) return int(i);
    return -1;
}

DialogControl &DialogModel::add(int id, ControlKind kind, std::string text) {
    // The reference returned is good only until the next add, which may move the vector's storage.
    controls_.push_back({});
    DialogControl &c = controls_.back();
    c.id = id;
    c.kind = kind;
    c.text = std::move(text);
    return c;
}

void DialogModel::OnButton(int id) {
    if (id == IDOK || id == IDCANCEL) end(id);
}

}  // namespace zel::gui
