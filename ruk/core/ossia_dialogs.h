// The Ossia register dialogs: a register's halves and guard bits
// (CModPRhw), its contents as one number (CModOssiaEntryDlg), the flag and
// the status bits of the special registers, and the Q notation's fraction
// bits. The register dialogs read their register when they open and write
// it on OK; Cancel leaves it untouched. Their value fields are exchanged
// by the two routines below, in hexadecimal or in unsigned decimal as the
// register line's number style asks.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/core/dialog_model.h"
#include "ruk/layer/vnt.h"
#include "ruk/layer/vnt_ossia.h"

namespace zel::ruk {

class LineView;

// --- value fields --------------------------------------------------------------------

// A dialog's data exchange: loading writes the members into the controls,
// saving reads them back; a field that is refused ends the saving with
// its message shown and the field noted.
struct OssiaExchange {
    gui::DialogModel &dialog;
    gui::UiServices &ui;
    bool save = false;
    bool failed = false;
    int failed_id = 0;
};

inline constexpr int kOssiaHalfWordChars = 8;
inline constexpr int kOssiaContentsChars = 18;

// A halfword field's text: "%u" or "0x%04x".
std::string OssiaHalfWordText(uint32_t value, bool decimal);
// The value a halfword field's text reads as (negative values as their
// 16-bit two's complement); above 0xFFFF when it does not fit.
uint32_t ParseOssiaHalfWord(const std::string &text);
// The field's exchange; false (the message shown) when the text does not
// hold a halfword.
bool DDX_OssiaHalfWord(OssiaExchange &dx, int id, uint32_t &value, bool decimal);

// A contents field's text: the three parts (bits 0-15, 16-31, 32-47) as
// one number, in decimal signed at the given width.
std::string OssiaContentsText(uint16_t low, uint16_t middle, uint16_t high, int width, bool decimal);
// The number a contents field's text reads as (64 bits, negated for a
// leading "-"); false when the text's number is not one of `width` bits,
// unsigned or signed.
bool ParseOssiaContents(const std::string &text, int width, uint64_t &value);
bool DDX_OssiaContents(OssiaExchange &dx, int id, uint16_t &low, uint16_t &middle, uint16_t &high, int width,
                       bool decimal);

// --- the dialogs ---------------------------------------------------------------------

// What the dialogs reach of the window layer.
struct OssiaRegisterCalls {
    std::function<int(VntWindow *, int32_t index, VntOssiaValue *, int32_t *has_guard)> get = Vnt_GetOssiaRegister;
    std::function<int(VntWindow *, int32_t index, const VntOssiaValue *)> set = Vnt_SetOssiaRegister;
    std::function<int(VntWindow *, int32_t line, const char *settings)> display_format = Vnt_DisplayFormat;
};

// Register groups as the window record's argument names them.
enum : int { OREG_PRIVATE = 0, OREG_GENERAL = 1, OREG_ROB = 2, OREG_FIFO = 3, OREG_SPECIAL = 4 };

inline constexpr int kOssiaHelpButton = 57670;

// The destination names in list order: "A0" ... "Z3", with ".l" appended
// unless the whole register is meant.
std::vector<std::string> OssiaDestinationNames(bool whole_register);

// What the four register dialogs share: the window record, the
// register's index in its group, the calls and the help.
class COssiaRegisterDialog : public gui::DialogModel {
  public:
    COssiaRegisterDialog(int id, std::string caption, gui::UiServices &ui, VntWindow *record, int index,
                         OssiaRegisterCalls calls);
    void OnInit() override;

    VntWindow *record() const { return record_; }
    int index() const { return index_; }
    int group() const { return record_ ? record_->argument : -1; }
    // The topic of the help button and of F1.
    virtual unsigned HelpTopic() const = 0;
    void OnCommandHelp() {
        if (help) help(HelpTopic());
    }
    std::function<void(unsigned topic)> help;
    // The layer's answer to the write of the last OK (0 before any).
    int write_result = 0;

  protected:
    void OnButton(int id) override;
    // Reading the register into the members (before loading the controls)
    // and writing it from them (after saving them).
    virtual void ReadRegister() = 0;
    virtual void WriteRegister() = 0;
    virtual void Exchange(OssiaExchange &dx) = 0;
    // After loading: what OnInitDialog does past the framework's part.
    virtual void SetUp() {}
    // The line's number style is decimal.
    bool LineIsDecimal() const;
    // The layer's read: false (members untouched) when it fails.
    bool Get(VntOssiaValue &value, int32_t &has_guard) const;
    void Put(const VntOssiaValue &value);
    // The destination list rule: rebuilt for the "Whole register" box,
    // its selected position kept.
    void BuildDestinationList();
    std::string Title(const std::string &name) const;

    gui::UiServices &ui_;
    OssiaRegisterCalls calls_;

  private:
    VntWindow *record_;
    int index_;
};

// Dialog 146: a register's halves, their empty flags, the guard bits and a
// reorder-buffer entry's destination.
class CModPRhw : public COssiaRegisterDialog {
  public:
    enum {
        IDD = 146,
        IDC_TITLE = 1061,
        IDC_GUARD = 1062,
        IDC_HIGH = 1063,
        IDC_HIGH_EMPTY = 1065,
        IDC_LOW = 1057,
        IDC_LOW_EMPTY = 1059,
        IDC_DESTINATION = 1053,
        IDC_WHOLE = 1070,
        // The labels beside the fields, hidden with them.
        IDC_GUARD_LABEL = 2062,
        IDC_HIGH_LABEL = 2063,
        IDC_LOW_LABEL = 2057,
        IDC_DESTINATION_LABEL = 2053,
    };
    CModPRhw(gui::UiServices &ui, VntWindow *record, int index, std::string name, OssiaRegisterCalls calls = {});
    unsigned HelpTopic() const override;

    int high_empty = 0, low_empty = 0;
    int destination = -1;
    uint32_t low = 0, high = 0, guard = 0;
    std::string title;
    int whole_register = 0;
    int hide_destination = 0, hide_guard = 0, hide_empties = 0, decimal = 0;

  protected:
    void ReadRegister() override;
    void WriteRegister() override;
    void Exchange(OssiaExchange &dx) override;
    void SetUp() override;
    void OnCheck(int id) override;

  private:
    void EnableRule();
    std::string name_;
};

// Dialog 147: a register's contents as one number of 48, 32 or 16 bits,
// with one three-state "(empty)" box for both halves.
class CModOssiaEntryDlg : public COssiaRegisterDialog {
  public:
    enum {
        IDD = 147,
        IDC_TITLE = 1061,
        IDC_CONTENTS = 1125,
        IDC_EMPTY = 1126,
        IDC_DESTINATION = 1053,
        IDC_WHOLE = 1070,
        IDC_CONTENTS_LABEL = 2125,
        IDC_DESTINATION_LABEL = 2053,
    };
    CModOssiaEntryDlg(gui::UiServices &ui, VntWindow *record, int index, std::string name,
                      OssiaRegisterCalls calls = {});
    unsigned HelpTopic() const override;

    uint32_t guard = 0, low = 0, high = 0;
    int low_empty = 0, high_empty = 0;
    int has_guard = 0;
    int hide_destination = 0, hide_empty = 0, decimal = 0;
    int width = 32;
    int empty_changed = 0;
    int whole_register = 0;
    int destination = -1;
    int empty_state = 0;  // 0 unchecked, 1 checked, 2 indeterminate
    std::string title;

  protected:
    void ReadRegister() override;
    void WriteRegister() override;
    void Exchange(OssiaExchange &dx) override;
    void SetUp() override;
    void OnCheck(int id) override;

  private:
    void EmptyRule();
    std::string name_;
};

// One flag bit of the flags or the status dialog: its bit, its check box,
// its letter and the group box it sits in (empty for none).
struct OssiaBit {
    int bit;
    int check_id;
    int letter_id;
    char letter;
    const char *group;
};

// Dialogs 162 and 163: bits of a special register's halfword as check
// boxes, each with its letter in upper case while set.
class COssiaBitsDialog : public COssiaRegisterDialog {
  public:
    COssiaBitsDialog(int id, std::string caption, gui::UiServices &ui, VntWindow *record, int index,
                     OssiaRegisterCalls calls, const std::vector<OssiaBit> &bits, bool high_half);
    const std::vector<OssiaBit> &bits() const { return bits_; }
    uint16_t word = 0;
    std::vector<int> checks;  // one per bit, in the table's order

  protected:
    void ReadRegister() override;
    void WriteRegister() override;
    void Exchange(OssiaExchange &dx) override;
    void OnCheck(int id) override;

  private:
    void ShowLetter(size_t i);
    std::vector<OssiaBit> bits_;
    bool high_half_;
    VntOssiaValue value_{};
};

class COssiaFlagsDlg : public COssiaBitsDialog {
  public:
    enum { IDD = 162 };
    COssiaFlagsDlg(gui::UiServices &ui, VntWindow *record, int index, OssiaRegisterCalls calls = {});
    unsigned HelpTopic() const override { return 114; }
};

class COssiaStatusDlg : public COssiaBitsDialog {
  public:
    enum { IDD = 163 };
    COssiaStatusDlg(gui::UiServices &ui, VntWindow *record, int index, OssiaRegisterCalls calls = {});
    unsigned HelpTopic() const override { return 115; }
};

// Dialog 174: the number of fractional bits of the Q notation, 0 to 32.
class CQNotationDlg : public gui::DialogModel {
  public:
    enum { IDD = 174, IDC_BITS = 1055, kHelpTopic = 103 };
    explicit CQNotationDlg(gui::UiServices &ui);
    void OnInit() override;
    unsigned fraction_bits = 0;
    std::function<void(unsigned topic)> help;
    void OnCommandHelp() {
        if (help) help(kHelpTopic);
    }

  protected:
    void OnButton(int id) override;

  private:
    gui::UiServices &ui_;
};

// --- edit item on an Ossia register window -------------------------------------------

struct OssiaEditEnv {
    gui::UiServices &ui;
    OssiaRegisterCalls calls;
    std::function<int(VntWindow *, int32_t line, int32_t show)> update_window;
    std::function<void(unsigned topic)> help;
};

// Line c (from 0) of an Ossia register window: the special registers'
// second and third lines open the flags and the status dialog, a
// read-only register is refused with a message, a register shown as a
// word (or a latch) opens the contents dialog, any other the halves
// dialog; OK redisplays the window. Answers the layer's error of a
// refused write, else 0.
int EditOssiaRegister(OssiaEditEnv &env, VntWindow *record, int c, const std::string &left_text);
// The same on a view's current line.
int EditOssiaLine(LineView &view);

}  // namespace zel::ruk
