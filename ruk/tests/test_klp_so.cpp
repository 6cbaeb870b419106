// The tests' extension component, built once per behaviour (KLP_VARIANT):
// 0 a working component that adds the popup "Co&mponent" with a command
// (first id + 1, F12) opening a window of the target's memory and a
// button on the Zel mini toolbar; 1 no CheckExtension; 2 InitExtension
// answers none; 3 Initialise answers 0 after adding an item; 4 Initialise
// throws; 5 Initialise faults; 6 its command faults.  Every call is noted
// under KLP_NAME.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "ruk/tests/test_extension_log.h"

#ifndef KLP_VARIANT
#define KLP_VARIANT 0
#endif
#ifndef KLP_NAME
#define KLP_NAME "klp"
#endif

namespace {

using ruk_test_ext::Note;

int32_t first = 0;
RukFrame *frame = nullptr;
RukWindow *window = nullptr;
const KlpServices *services = nullptr;
KlpExtension table = {};

void Command(int32_t id) {
    Note(KLP_NAME, "Command %d", id);
    if (KLP_VARIANT == 6) ruk_test_ext::WriteAt(ruk_test_ext::NullPointer());
    if (id != first + 1 || !frame) return;
    std::string text = "Memory at 0x8000 through the component's services:\n";
    uint8_t bytes[8] = {};
    int32_t code = services ? services->ReadMemory(bytes, 0x8000, sizeof bytes) : -1;
    char line[128];
    std::snprintf(line, sizeof line, "  %02X %02X %02X %02X %02X %02X %02X %02X (answer %d)\n", bytes[0], bytes[1],
                  bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], code);
    text += line;
    std::snprintf(line, sizeof line, "  toolbox %s\n", services && services->ToolboxState() ? "running" : "not running");
    text += line;
    // The window's own service: the execution window shows the address.
    std::snprintf(line, sizeof line, "  show source %d\n", services ? services->ShowSourceAtAddress(0x8000) : -1);
    text += line;
    if (window && frame->ui->SetWindowText(window, text.c_str())) return;
    window = frame->ui->OpenWindow(frame, "Component Window", text.c_str());
}

void Update(RukCmdUI *cmd) { cmd->ui->Enable(cmd, 1); }

void AttachFrame(RukFrame *f, RukToolbar *const *bars, int32_t count) {
    frame = f;
    Note(KLP_NAME, "AttachFrame %d", count);
    if (count > 0) bars[0]->ui->AddButton(bars[0], first + 1, "utilities-system-monitor", "Show component window");
}

int32_t Initialise(const KlpServices *s, RukMenu *menu) {
    services = s;
    Note(KLP_NAME, "Initialise");
    RukMenu *popup = menu->ui->InsertPopup(menu, -1, "Co&mponent");
    if (popup) popup->ui->InsertItem(popup, -1, first + 1, "Show Component &Window\tF12");
    if (KLP_VARIANT == 3) return 0;
    if (KLP_VARIANT == 4) throw std::runtime_error("the component could not start");
    if (KLP_VARIANT == 5) ruk_test_ext::WriteAt(ruk_test_ext::NullPointer());
    RukAccelerators *keys = frame ? frame->ui->CreateAccelerators(frame) : nullptr;
    if (keys && keys->ui->AddAccelerator(keys, RukKey_Virtual, RukVk_F1 + 11, first + 1)) table.accelerators = keys;
    return 1;
}

void TargetReady() { Note(KLP_NAME, "TargetReady"); }
void StopNotice() { Note(KLP_NAME, "StopNotice"); }

}  // namespace

RUK_TEST_EXPORT KlpExtension *InitExtension(int32_t first_id, RukFrame *main_window) {
    Note(KLP_NAME, "InitExtension %d %s", first_id, main_window ? "frame" : "none");
    first = first_id;
    if (KLP_VARIANT == 2) return nullptr;
    table.Command = Command;
    table.Update = Update;
    table.AttachFrame = AttachFrame;
    table.Initialise = Initialise;
    table.TargetReady = TargetReady;
    table.StopNotice = StopNotice;
    return &table;
}

#if KLP_VARIANT != 1
RUK_TEST_EXPORT void CheckExtension(KlpExtension *t) { Note(KLP_NAME, "CheckExtension %s", t == &table ? "own" : "other"); }
#endif
