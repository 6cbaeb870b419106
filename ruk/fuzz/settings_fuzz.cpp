// A profile of any shape read into RUK's settings: every value takes its
// default or what it holds, never a crash; what is written reads back the
// same; every value read as a placement writes back to itself.
#include <cstddef>
#include <cstdint>

#include "gui/core/ui_services.h"
#include "platform/profile.h"
#include "ruk/core/settings.h"

namespace {

// Each request is answered at once, OK for a message box and cancel or nothing for the other
// dialogs, and the clock stands at 0, so a run depends on the input bytes alone.
struct QuietUi : zel::gui::UiServices {
    int MessageBox(const std::string &, const std::string &, unsigned) override { return zel::gui::IDOK; }
    int RunDialog(zel::gui::DialogModel &) override { return zel::gui::IDCANCEL; }
    void ShowDialog(zel::gui::DialogModel &) override {}
    std::optional<std::string> ChooseFile(const zel::gui::FileChoice &) override { return {}; }
    std::optional<std::string> ChooseFolder(const std::string &, const std::string &) override { return {}; }
    std::optional<zel::gui::FontChoice> ChooseFont(const zel::gui::FontChoice &) override { return {}; }
    void SetStatusText(const std::string &) override {}
    void Help(const std::string &, unsigned, uintptr_t, const std::string &) override {}
    void SetClipboardText(const std::string &) override {}
    std::string ClipboardText() override { return ""; }
    void Beep() override {}
    uint64_t TickCount() override { return 0; }
    void Pump(bool) override {}
};

// A field left out of this comparison goes unchecked in the round trip, so a new member of
// WindowSettings belongs here too.
bool SamePlacement(const zel::ruk::WindowSettings &a, const zel::ruk::WindowSettings &b) {
    return a.placement.length == b.placement.length && a.placement.show == b.placement.show &&
           a.placement.normal == b.placement.normal && a.open_at_exit == b.open_at_exit && a.extra == b.extra &&
           a.text == b.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace zel::ruk;
    zel::Profile p;
    // The size is passed because the input has no terminator and may hold zero bytes.
    p.parse(std::string(reinterpret_cast<const char *>(data), size));
    // Both loads and both saves share these names, so the second load looks in the sections the
    // first save wrote.
    SectionNames s;
    s.Prefix("Default");
    SettingsHooks hooks;
    hooks.program_directory = "/nonexistent/";
    // Accepts "abc" but refuses "xbc" and the empty name, so the input can reach both outcomes;
    // the empty test comes first.
    hooks.validate_driver = [](const std::string &n) { return !n.empty() && n[0] != 'x'; };
    QuietUi ui;
    RukSettings st;
    // The answer is ignored, since arbitrary input may fail to load; whatever st then holds must
    // still survive the round trip.
    LoadSettings(p, s, st, hooks, ui);
    for (const std::string &sec : p.section_names())
        for (const std::string &n : p.value_names(sec)) {
            WindowSettings w = PlacementFromText(p.get_string(sec, n, ""));
            // Length 0 is skipped as no placement.
            if (w.placement.length && !SamePlacement(PlacementFromText(PlacementToText(w)), w)) __builtin_trap();
        }
    zel::Profile out;
    SaveSettings(out, s, st);
    zel::Profile again;
    again.parse(out.text());
    RukSettings back;
    // A failed reload is tolerated only when the first load left no drivers.
    if (LoadSettings(again, s, back, hooks, ui) != 0 && !st.drivers.empty()) __builtin_trap();
    zel::Profile out2;
    SaveSettings(out2, s, back);
    // Compared with the first save, not the input, which may lack values or hold unusable ones.
    if (out2.text() != out.text()) __builtin_trap();
    return 0;
}
