// A project's stored settings for zelasm, whatever they hold, shown on
// every page and then edited by a fixed run of stores.
#include <cstddef>
#include <cstdint>
#include <string>

#include "asm/pages/assembler_pages.h"
#include "asm/tool/tool_configure.h"
#include "asm/tool/tool_options.h"

namespace {

// Answers every box with Yes and chooses a fixed folder.
class QuietUi : public zel::gui::UiServices {
  public:
    int MessageBox(const std::string &, const std::string &, unsigned) override { return zel::gui::IDYES; }
    // Cancels modal dialogs at once, so the run never waits for input.
    int RunDialog(zel::gui::DialogModel &) override { return zel::gui::IDCANCEL; }
    void ShowDialog(zel::gui::DialogModel &) override {}
    std::optional<std::string> ChooseFile(const zel::gui::FileChoice &) override { return std::nullopt; }
    // The only chooser here that returns a value, which gives the Browse click below a path to
    // work with.
    std::optional<std::string> ChooseFolder(const std::string &, const std::string &) override { return "/inc/"; }
    std::optional<zel::gui::FontChoice> ChooseFont(const zel::gui::FontChoice &) override { return std::nullopt; }
    void SetStatusText(const std::string &) override {}
    void Help(const std::string &, unsigned, uintptr_t, const std::string &) override {}
    void SetClipboardText(const std::string &) override {}
    std::string ClipboardText() override { return ""; }
    void Beep() override {}
    // A constant clock keeps time from making two runs of the same input differ.
    uint64_t TickCount() override { return 0; }
    void Pump(bool) override {}
};

}  // namespace

// Only the stored settings vary between runs; the clicks and texts are fixed, so a given input can
// be replayed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace zel::asmpages;
    toolenv *env = toolenv_new_with_defaults();
    if (!env) return 0;
    std::string text(reinterpret_cast<const char *>(data), size);
    // A text holding a NUL is skipped because c_str() would end there: "a", NUL, "b" would merge
    // as "a" alone. A skipped text leaves the defaults in place and the run goes on.
    if (text.find('\0') == std::string::npos && (text.empty() || text[0] != '*')) toolenv_merge(env, text.c_str());
    QuietUi ui;
    CAssembler_Sheet sheet(zelasm_page_services_table(), env, ui);
    sheet.OnInit();
    // Visits every page before the first edit, so each one has to show the merged settings as they
    // were stored.
    for (int i = 0; i < sheet.GetPageCount(); ++i) sheet.SetActivePage(i);
    sheet.SetActivePage(0);
    sheet.target.Click(CAssembler1::IDC_BIG);
    sheet.target.Click(CAssembler1::IDC_ARCHITECTURE);
    // Row 1 exists only when the combo has at least two items.
    if (sheet.target.control(CAssembler1::IDC_CPU)->items.size() > 1) {
        sheet.target.SetCurSel(CAssembler1::IDC_CPU, 1);
        sheet.target.OnSelect(CAssembler1::IDC_CPU);
    }
    sheet.call_standard.Click(CAssembler2::IDC_ZPCS_NONE);
    sheet.call_standard.Click(CAssembler2::IDC_FP);
    sheet.options.Click(CAssembler3::IDC_DEBUG);
    // The spaces at both ends and between the options exercise the handling of blanks when focus
    // leaves the edit.
    sheet.options.set_text(CAssembler3::IDC_ETC, " -g -noesc ");
    sheet.options.OnKillFocus(CAssembler3::IDC_ETC);
    sheet.predefines.set_text(CAssembler4::IDC_NAME, "X");
    sheet.predefines.set_text(CAssembler4::IDC_VALUE, "1");
    sheet.predefines.Click(CAssembler4::IDC_ADD);
    // Row 0 need not be the X just added if the input already held predefinitions.
    sheet.predefines.SetCurSel(CAssembler4::IDC_LIST, 0);
    sheet.predefines.OnSelect(CAssembler4::IDC_LIST);
    sheet.predefines.Click(CAssembler4::IDC_DELETE);
    // 120 lies within the option model's width limits of 60 to 254.
    sheet.listing.set_text(CAssembler5::IDC_WIDTH, "120");
    sheet.listing.OnKillFocus(CAssembler5::IDC_WIDTH);
    sheet.listing.Click(CAssembler5::IDC_CONTINUOUS);
    sheet.listing.OnSpin(CAssembler5::IDC_WIDTH_SPIN, 1);
    CAssembler6 &inc = sheet.include_paths;
    inc.Click(CAssembler6::IDC_BROWSE);
    inc.Click(CAssembler6::IDC_ADD);
    // Counted after the Add, so the drops use the current list. With three rows they are
    // Dropped(2, 0), last row to the front, then Dropped(0, 3), first row to one past the end.
    int n = int(inc.control(CAssembler6::IDC_LIST)->items.size());
    inc.Dropped(n - 1, 0);
    inc.Dropped(0, n);
    inc.SetCurSel(CAssembler6::IDC_LIST, 0);
    inc.OnChar(46);
    // OK comes last, so it acts on the result of all the edits above.
    sheet.press(zel::gui::IDOK);
    toolenv_destroy(env);
    return 0;
}
