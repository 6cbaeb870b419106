// The tests' ruk_cpp extension: notes every call, adds the popup
// "&Extension" with one command (40001, Ctrl+Shift+E) that opens a window
// of its own, a button for it on the Zel mini toolbar, and a checked item
// (40002) whose state it decides.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "ruk/tests/test_extension_log.h"

namespace {

using ruk_test_ext::Note;

// Null until AttachFrame runs; Command returns early while it is, so no window can be opened
// before that.
RukFrame *frame = nullptr;
RukWindow *window = nullptr;
const RukCppServices *services = nullptr;
std::set<int32_t> updated;  // noted once each: updates come at every refresh
int commands = 0;

void Command(int32_t id) {
    Note("ruk_cpp", "Command %d", id);
    if (id != 40001 || !frame) return;
    // Counted before the text is built, so the first window already reads "commands 1".
    ++commands;
    std::string text = "The ruk_cpp extension's own window.\nIt was told:\n";
    char line[128];
    std::snprintf(line, sizeof line, "  services version %ld\n  commands %d\n",
                  services ? long(services->version) : -1L, commands);
    text += line;
    // A window opened earlier is refilled; when SetWindowText answers 0, or none was opened yet, a
    // new one is opened and its pointer replaces the old.
    if (window && frame->ui->SetWindowText(window, text.c_str())) return;
    window = frame->ui->OpenWindow(frame, "Extension Window", text.c_str());
}

void Initialise(const RukCppServices *s, RukMenu *menu) {
    services = s;
    // The count is taken before InsertPopup, so it leaves out the popup added below.
    Note("ruk_cpp", "Initialise version=%ld items=%d", s ? long(s->version) : -1L, menu->ui->MenuItemCount(menu));
    RukMenu *popup = menu->ui->InsertPopup(menu, -1, "&Extension");
    if (!popup) return;
    popup->ui->InsertItem(popup, -1, 40001, "Show &Extension Window\tCtrl+Shift+E");
    popup->ui->InsertSeparator(popup, -1);
    popup->ui->InsertItem(popup, -1, 40002, "Extension &Checked");
    // Outside its range: refused.
    Note("ruk_cpp", "foreign id %d", popup->ui->InsertItem(popup, -1, 32804, "Go"));
}

void ImageLoaded(const char *path) {
    const char *leaf = std::strrchr(path, '/');
    // "/a/b.elf" is noted as "b.elf", which keeps the log free of folders; a path without a slash
    // is noted whole.
    Note("ruk_cpp", "ImageLoaded %s", leaf ? leaf + 1 : path);
}

// Declared ahead of AttachFrame, which stores the accelerators in it once the key has been
// accepted.
RukCppExtension table = {};

void AttachFrame(RukFrame *f, RukToolbar *const *bars, int32_t count) {
    frame = f;
    Note("ruk_cpp", "AttachFrame %d", count);
    // bars[0] is read only when at least one toolbar was passed.
    if (count > 0) bars[0]->ui->AddButton(bars[0], 40001, "help-about", "Show extension window");
    RukAccelerators *keys = f->ui->CreateAccelerators(f);
    if (keys && keys->ui->AddAccelerator(keys, RukKey_Virtual | RukKey_Control | RukKey_Shift, 'E', 40001))
        table.accelerators = keys;
}

void Update(RukCmdUI *cmd) {
    int32_t id = cmd->ui->CommandId(cmd);
    if (updated.insert(id).second) Note("ruk_cpp", "Update %d", id);
    // Only 40002 gets a check mark, but the Enable below applies to every id asked about.
    if (id == 40002) cmd->ui->SetCheck(cmd, 1);
    cmd->ui->Enable(cmd, 1);
}

void ExecutionStopped() { Note("ruk_cpp", "ExecutionStopped"); }
void TargetReady() { Note("ruk_cpp", "TargetReady"); }

}  // namespace

// The answer points at a static table, so it stays valid after the return, and CheckInitialisation
// can recognise it by its address.
RUK_TEST_EXPORT RukCppExtension *InitialiseExternally(void) {
    Note("ruk_cpp", "InitialiseExternally");
    table.Command = Command;
    table.Initialise = Initialise;
    table.ImageLoaded = ImageLoaded;
    table.AttachFrame = AttachFrame;
    table.Update = Update;
    table.ExecutionStopped = ExecutionStopped;
    table.TargetReady = TargetReady;
    return &table;
}

RUK_TEST_EXPORT void CheckInitialisation(RukCppExtension *t) {
    Note("ruk_cpp", "CheckInitialisation %s", t == &table ? "own" : "other");
}
