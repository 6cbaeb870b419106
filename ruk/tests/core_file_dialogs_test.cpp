// The file dialogs' models: the Load Image dialog's filter and fields, the
// Get file and Put file address checks that keep the dialog open, and the
// plain dialog's Browse.
#include <gtest/gtest.h>

#include "gui/tests/scripted_ui.h"
#include "ruk/core/main_frame.h"

namespace zel::ruk {
namespace {

// Numbers evaluate; "%..." passes with no value; anything else fails.
bool Parse(const std::string &text, uint32_t &value, bool &has) {
    has = false;
    if (!text.empty() && text[0] == '%') return true;
    char *end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (text.empty() || *end) return false;
    value = uint32_t(v);
    has = true;
    return true;
}

TEST(FileDialogs, LoadImageDialog) {
    FileFieldsDialog d = MakeOpenFileDialog("/w/hello.elf", "PYB Image (*.pyb)|*.pyb|All Files (*.*)|*.*||");
    EXPECT_EQ(d.choice.caption, "Load Image");
    EXPECT_EQ(d.choice.file_name, "/w/hello.elf");
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(d.choice.filters, (std::vector<P>{{"PYB Image", "*.pyb"}, {"All Files", "*.*"}}));
    EXPECT_EQ(d.arguments, "");
    EXPECT_EQ(d.arguments_enabled, 1);
    EXPECT_EQ(d.help_topic, 23u);
    EXPECT_FALSE(d.check);
}

TEST(FileDialogs, PutFileRefusesAnEmptyOrReversedRange) {
    gui::ScriptedUi ui;
    struct Case {
        const char *from, *to;
        bool ok;
        bool message;
    };
    const Case cases[] = {
        {"0x1000", "0x2000", true, false},
        {"0x2000", "0x2000", false, true},              // equal ends
        {"0x2000", "0x1000", false, true},              // reversed
        {"0x80000000", "0x90000000", true, false},      // unsigned: top bits set
        {"0x90000000", "0x10", false, true},
        {"nonsense", "0x10", false, false},             // the evaluator's own message
        {"0x10", "nonsense", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + ".." + c.to);
        ui.boxes.clear();
        FileFieldsDialog d = MakePutFileDialog(ui, Parse);
        EXPECT_EQ(d.choice.caption, "Put file");
        EXPECT_FALSE(d.choice.open);
        d.from_text = c.from;
        d.to_text = c.to;
        EXPECT_EQ(d.check(d), c.ok);
        EXPECT_EQ(d.valid, c.ok ? 1 : 0);
        ASSERT_EQ(ui.boxes.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(ui.boxes[0].text, "Address 'From' must be less than 'To'");
            EXPECT_EQ(ui.boxes[0].caption, "Debugger Error");
        }
        if (c.ok) {
            EXPECT_EQ(d.from, std::strtoul(c.from, nullptr, 0));
            EXPECT_EQ(d.to, std::strtoul(c.to, nullptr, 0));
        }
    }
}

TEST(FileDialogs, GetFileKeepsTheDialogOpenOnABadAddress) {
    gui::ScriptedUi ui;
    FileFieldsDialog d = MakeGetFileDialog(ui, Parse);
    EXPECT_EQ(d.choice.caption, "Get file");
    EXPECT_TRUE(d.choice.open);
    d.address_text = "wrong";
    EXPECT_FALSE(d.check(d));
    EXPECT_EQ(d.valid, 0);
    d.address_text = "0x8000";
    EXPECT_TRUE(d.check(d));
    EXPECT_EQ(d.valid, 1);
    EXPECT_EQ(d.address, 0x8000u);
    // "%" passes without a value: the address stays as it was.
    d.address_text = "%r0";
    EXPECT_TRUE(d.check(d));
    EXPECT_EQ(d.address, 0x8000u);
}

TEST(FileDialogs, BrowseKeepsTheFileNameOnly) {
    gui::ScriptedUi ui;
    ui.file_answers = {std::string("/home/u/progs/demo.pyb"), std::nullopt};
    OpenFileNameDialog d;
    d.OnBrowse(ui);
    EXPECT_EQ(d.file_name, "demo.pyb");
    d.OnBrowse(ui);  // cancelled: unchanged
    EXPECT_EQ(d.file_name, "demo.pyb");
}

}  // namespace
}  // namespace zel::ruk
