/*
 * Moves raw bytes between host files and target memory, and loads and runs the flash programming
 * program. The constructor fills a set of replaceable target access functions and registers the
 * commands with the frame. Each transfer first settles the path and addresses, then raises
 * app.busy while it copies block by block, and lowers it before the final message. The flash
 * download does not use those functions: it goes through the frame's image loading and execution.
 * Target calls run inside GuardedCall, so a fault there is told apart from an ordinary error code.
 */
#include "ruk/core/transfer_commands.h"

#include <cstdio>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#include "dbg/run/memory.h"
#include "dbg/run/memory_map.h"
#include "dbg/target/qev.h"
#include "platform/help.h"
#include "ruk/core/app.h"
#include "ruk/core/command_ids.h"
#include "ruk/core/exceptions.h"
#include "ruk/core/input_dialogs.h"
#include "ruk/core/line_view.h"
#include "ruk/core/main_frame.h"
#include "ruk/core/window_opening.h"
#include "ruk/layer/vnt.h"
#include "runtime/file_save.h"

namespace zel::ruk {

namespace {

// Offered for every address in both dialogs. Put starts with both ends equal to it, so the user
// must change at least one to get a range.
constexpr uint32_t kTransferFirstAddress = 0x8000;
// Used when the target names no load size, or when asking for that size fails.
constexpr uint32_t kGetBlock = 4096;
constexpr uint32_t kPutBlock = 256;
const std::vector<std::pair<std::string, std::string>> kTransferAllFiles = {{"All Files ", "*.*"}};

std::string TransferHex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

}  // namespace

TransferCommands::TransferCommands(CMainFrame &frame) : frame_(frame) {
    // The toolbox state is looked up on each call rather than captured, so these functions can be
    // set up before a state exists. Until there is one they answer kNotImplemented.
    memory.write = [](uint32_t address, const void *buffer, uint32_t count) {
        ProcessorState *s = Vnt_ToolboxState();
        return s ? Dbg_WriteBytes(s, address, buffer, count, 0) : kNotImplemented;
    };
    memory.read = [](void *buffer, uint32_t address, uint32_t count) {
        ProcessorState *s = Vnt_ToolboxState();
        return s ? Dbg_ReadBytes(s, buffer, address, count, 0) : kNotImplemented;
    };
    memory.info = [](uint32_t code, uint32_t *a1, uint32_t *a2) {
        ProcessorState *s = Vnt_ToolboxState();
        return s ? Dbg_QEVInfo(s, code, a1, a2) : kNotImplemented;
    };
    // The handlers capture this, so the object has to outlive the frame's use of them.
    auto &h = frame_.handlers;
    h[ID_GET_FILE] = [this](int) { GetFile(); };
    h[ID_PUT_FILE] = [this](int) { PutFile(); };
    h[ID_FLASH_DOWNLOAD] = [this](int) { FlashDownload(); };
    // Reload after a flash download repeats it.
    frame_.run.flash_download = [this] { FlashDownload(); };
}

void TransferCommands::Box(const std::string &text, const std::string &caption, unsigned icon) {
    frame_.app.ui.MessageBox(text, caption, gui::MB_OK | icon);
}

// Builds the reader for one address field. The result false means the parser refused the text. On
// true, has says whether v was set: "%x" succeeds with has false and v untouched.
std::function<bool(const std::string &, uint32_t &, bool &)> TransferCommands::AddressFields() {
    // A text starting with "%" is taken as typed and sets no value.
    return [this](const std::string &t, uint32_t &v, bool &has) {
        has = t.empty() || t[0] != '%';
        uint32_t value = 0;
        // The frame's windows member is followed when a field is read, not when the reader is
        // built, so it need only exist by then.
        if (!frame_.windows->ParseAddress(t, value)) return false;
        if (has) v = value;
        return true;
    };
}

// OS kinds 1 and 2 use one dialog holding both file and address; the others choose a file and then
// answer a number prompt. The path is written only on acceptance, while address gets its default
// at once.
bool TransferCommands::AskGetFile(std::string &path, uint32_t &address) {
    CVantorApp &app = frame_.app;
    address = kTransferFirstAddress;
    const int os = GetOsKind();
    if (os == 1 || os == 2) {
        if (!frame_.choose_file_fields) {
            frame_.app.ui.MessageBox("Get file is not implemented.", "Debugger Error",
                                     gui::MB_OK | gui::MB_ICONEXCLAMATION);
            return false;
        }
        FileFieldsDialog d = MakeGetFileDialog(app.ui, AddressFields());
        d.choice.file_name = "*.*";
        d.choice.filters = kTransferAllFiles;
        d.address = address;
        d.address_text = TransferHex(address);
        if (!frame_.choose_file_fields(d)) return false;
        path = d.path;
        address = d.address;
        return true;
    }
    gui::FileChoice c;
    c.open = true;
    c.file_name = "*.*";
    c.filters = kTransferAllFiles;
    std::optional<std::string> chosen = app.ui.ChooseFile(c);
    if (!chosen) return false;
    // The prompt works on an int, so an address of 0x80000000 or more turns negative here. The
    // cast back to uint32_t below restores the same bits.
    int value = int(address);
    if (CLabelledInputDlg::AskNumber(app.ui, value, "Address:", "GetFile Address", 1,
                                     [&app](unsigned t) { app.ShowHelp(t, HELP_CONTEXT); }) == gui::IDCANCEL)
        return false;
    path = *chosen;
    address = uint32_t(value);
    return true;
}

// Works as AskGetFile does, but with two addresses, where to is the first address not transferred.
bool TransferCommands::AskPutFile(std::string &path, uint32_t &from, uint32_t &to) {
    CVantorApp &app = frame_.app;
    from = to = kTransferFirstAddress;
    const int os = GetOsKind();
    if (os == 1 || os == 2) {
        if (!frame_.choose_file_fields) {
            frame_.app.ui.MessageBox("Put file is not implemented.", "Debugger Error",
                                     gui::MB_OK | gui::MB_ICONEXCLAMATION);
            return false;
        }
        FileFieldsDialog d = MakePutFileDialog(app.ui, AddressFields());
        d.choice.file_name = "*.*";
        d.choice.filters = kTransferAllFiles;
        d.from = from;
        d.to = to;
        d.from_text = d.to_text = TransferHex(from);
        if (!frame_.choose_file_fields(d)) return false;
        path = d.path;
        from = d.from;
        to = d.to;
        return true;
    }
    gui::FileChoice c;
    c.open = false;
    c.file_name = "*.*";
    c.filters = kTransferAllFiles;
    std::optional<std::string> chosen = app.ui.ChooseFile(c);
    if (!chosen) return false;
    int start = int(from), end = int(to);
    if (CLabelledInputDlg::AskNumber(app.ui, start, "Address:", "PutFile Start Address", 1,
                                     [&app](unsigned t) { app.ShowHelp(t, HELP_CONTEXT); }) == gui::IDCANCEL)
        return false;
    if (CLabelledInputDlg::AskNumber(app.ui, end, "Address:", "PutFile End Address", 1,
                                     [&app](unsigned t) { app.ShowHelp(t, HELP_CONTEXT); }) == gui::IDCANCEL)
        return false;
    // The address dialog's own rule: an empty or reversed range is refused.
    if (uint32_t(start) >= uint32_t(end)) {
        // The comparison is unsigned, so a range that crosses 0x80000000 is still seen as
        // ascending. Leaving both prompts at 0x8000 ends here as an empty range.
        app.ui.MessageBox("Address 'From' must be less than 'To'", "Debugger Error", gui::MB_OK | gui::MB_ICONSTOP);
        return false;
    }
    path = *chosen;
    from = uint32_t(start);
    to = uint32_t(end);
    return true;
}

// Scrolls the execution view to an address. It does nothing when that view is missing, is not a
// LineView or has no record.
void TransferCommands::ShowAddress(uint32_t address) {
    auto *view = dynamic_cast<LineView *>(frame_.app.execution_view);
    VntWindow *record = view ? view->Record() : nullptr;
    if (!record) return;
    int32_t line = 0;
    int r = 0;
    GuardedCall(frame_.app.ui, "Vnt_AsmAddrToLine", __FILE__, __LINE__,
                [&] { r = Vnt_AsmAddrToLine(record, address, &line); });
    // The layer counts lines from 1 and the view from 0.
    if (r == 0) view->GoToLine(line - 1);
}

void TransferCommands::GetFile() {
    CVantorApp &app = frame_.app;
    // A second transfer cannot start while another operation holds the flag.
    if (app.busy) return;
    std::string path;
    uint32_t address = 0;
    if (!AskGetFile(path, address)) return;

    // The deleter closes the file on every early return below.
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    struct stat st {};
    // Opening a directory for reading can succeed, so the file type is checked as well. The size
    // found here also serves the fit test that follows.
    if (!file || fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
        Box("File " + path + " would not open.", "File Open Failure", gui::MB_ICONEXCLAMATION);
        return;
    }
    // Memory ends at the top of the address space: a file that would run
    // past it is refused before anything is written.
    if (uint64_t(address) + uint64_t(st.st_size) > (uint64_t(1) << 32)) {
        // The sum is taken in 64 bits so that it cannot wrap. At 0xFFFFF000 a file of 4096 bytes
        // ends exactly at the top and is accepted; one of 4097 bytes is refused.
        Box("File " + path + " does not fit in memory at " + TransferHex(address) + ".", "File Read Failure",
            gui::MB_ICONEXCLAMATION);
        return;
    }
    // The loop advances address, so the start is kept for showing the loaded data afterwards.
    const uint32_t start = address;
    app.ShowStatus("Getting File . . .", "Get File", false);
    CurrentCallName = "Dbg_WriteBytes";

    uint32_t block = kGetBlock;
    uint32_t flags = 0, second = 0;
    int size_code = 0;
    GuardedCall(app.ui, "Dbg_QEVInfo", __FILE__, __LINE__, [&] {
        int r = memory.info(QEVInfo_Target, &flags, &second);
        if (r != 0) {
            app.front_end.ReportToolboxError(r, "Debugger Error");
            // With the flags cleared the load size is not asked for, and the transfer goes on with
            // the default block.
            flags = 0;
        }
    });
    if (flags & QEVTarget_LoadSize) {
        uint32_t size = 0;
        // A failure here does not stop the transfer. The code is kept and reported at the end, in
        // place of scrolling to the data.
        GuardedCall(app.ui, "Dbg_QEVInfo", __FILE__, __LINE__,
                    [&] { size_code = memory.info(QEVInfo_GetLoadSize, &size, nullptr); });
        if (size_code == 0) {
            // A block of nothing would never move, one past any sensible
            // size would not be had: neither is used.
            if (size == 0 || size > kLargestLoadBlock) {
                app.CloseStatus();
                Box("The target's load size of " + std::to_string(size) + " bytes cannot be used.",
                    "File Read Failure", gui::MB_ICONEXCLAMATION);
                return;
            }
            block = size;
        }
    }

    std::vector<unsigned char> buffer(block);
    app.drivers.QevDriverZeroProgressValues();
    // Raised only after the last early return above, as none of those returns would lower it.
    app.busy = 1;
    bool at_end = false, faulted = false;
    for (;;) {
        // A short count means end of file or a read error, and feof tells them apart after the
        // data is written. With 4096-byte blocks, 10000 bytes go as 4096, 4096 and 1808. A file of
        // 8192 bytes needs a third read, which returns 0 and writes nothing.
        const size_t got = std::fread(buffer.data(), 1, block, file.get());
        int r = 0;
        if (got > 0) {
            faulted = !GuardedCall(app.ui, "Dbg_WriteBytes", __FILE__, __LINE__,
                                   [&] { r = memory.write(address, buffer.data(), uint32_t(got)); });
            if (faulted) break;
            if (r != 0) app.front_end.ReportToolboxError(r, "Debugger Error");
        }
        address += uint32_t(got);
        if (std::feof(file.get())) {
            at_end = true;
            break;
        }
        // Reached only before the end of the file: either nothing could be read or the target
        // refused the block.
        if (got == 0 || r != 0) break;
    }
    app.busy = 0;
    file.reset();
    // A faulted call skips this message and goes on to the common ending.
    if (!at_end && !faulted) {
        app.CloseStatus();
        Box("File " + path + ": Read Error.", "File Read Failure", gui::MB_ICONEXCLAMATION);
        return;
    }
    app.CloseStatus();
    if (size_code != 0) app.front_end.ReportToolboxError(size_code, "Debugger Error");
    else ShowAddress(start);
}

void TransferCommands::PutFile() {
    CVantorApp &app = frame_.app;
    if (app.busy) return;
    std::string path;
    uint32_t from = 0, to = 0;
    if (!AskPutFile(path, from, to)) return;
    const std::string failed = "File " + path + ": Write Error.";

    // Written beside the file and renamed over it once complete: a failed
    // transfer leaves the old file (or none) as it was.
    file_save save(path, path + ".tmp");
    // From here each way out must either commit or abandon the save.
    FILE *out = save.open();
    if (!out) {
        Box(failed, "File Write Failure", gui::MB_ICONEXCLAMATION);
        return;
    }
    app.ShowStatus("Putting File . . .", "Put File", false);
    CurrentCallName = "Dbg_ReadBytes";
    app.drivers.QevDriverZeroProgressValues();
    // The three exits below each lower this again, whether the transfer fails or completes.
    app.busy = 1;
    unsigned char buffer[kPutBlock];
    uint32_t current = from;
    while (to > current) {
        // The last block is cut to what remains. From 0x8000 to 0x8210 the reads are 256, 256 and
        // 16 bytes, and the byte at 0x8210 is not read.
        const uint32_t n = std::min<uint32_t>(to - current, kPutBlock);
        int r = 0;
        if (!GuardedCall(app.ui, "Dbg_ReadBytes", __FILE__, __LINE__, [&] { r = memory.read(buffer, current, n); })) {
            save.abandon();
            app.CloseStatus();
            app.busy = 0;
            return;
        }
        if (r != 0) app.front_end.ReportToolboxError(r, "Debugger Error");
        // A failed read is tested first, so a buffer the target did not fill is not written to the
        // file.
        if (r != 0 || std::fwrite(buffer, 1, n, out) < n) {
            app.CloseStatus();
            Box(failed, "File Write Failure", gui::MB_ICONEXCLAMATION);
            save.abandon();
            app.busy = 0;
            return;
        }
        current += n;
    }
    app.busy = 0;
    // The result decides which message appears, so success is announced only once the file has its
    // final name.
    const int committed = save.commit();
    app.CloseStatus();
    if (committed != 0) {
        Box(failed, "File Write Failure", gui::MB_ICONEXCLAMATION);
        return;
    }
    Box("File " + path + ": Written Successfully.", "File Written", gui::MB_ICONINFORMATION);
}

// The connection name is compared without regard to case. "OLDLINK" with big endian gives
// "flashd.bi"; an empty or other name with little endian gives "flash.li".
std::string TransferCommands::FlashProgramName(const std::string &connection, bool big_endian) {
    std::string name = strcasecmp(connection.c_str(), "Oldlink") == 0 ? "flashd" : "flash";
    return name + (big_endian ? ".bi" : ".li");
}

void TransferCommands::FlashDownload() {
    CVantorApp &app = frame_.app;
    if (app.busy) return;
    // The saved arguments are a fallback: those already held by the frame win.
    if (frame_.flash_image.empty()) frame_.flash_image = app.settings.flash_arguments;
    CFlashDownloadDlg dlg(app.ui, frame_.flash_image);
    dlg.help = [&app](unsigned topic) { app.ShowHelp(topic, 1); };
    app.symbols_only = false;
    dlg.OnInit();
    if (app.ui.RunDialog(dlg) != gui::IDOK) return;
    app.ShowStatus("Loading Flash download program...", "Flash Download", false);

    const auto &names = app.settings.drivers;
    const int c = app.settings.connection;
    // A connection index outside the driver list gives an empty name, which selects the plain
    // "flash" program.
    const std::string connection = c >= 0 && size_t(c) < names.size() ? names[size_t(c)] : std::string();
    const std::string program = FlashProgramName(connection, app.settings.endian != 0);
    // The leading space separates the arguments from the program name. Choice 0 sends only "-e"
    // and ignores the typed text.
    const std::string arguments = dlg.arguments_chosen == 0 ? " -e" : " " + dlg.arguments;
    int r = frame_.LoadImageFile(program, arguments, kLoadNoStatus | kLoadNotCurrent);
    // The bare name is tried first, then the program's folder. The two strings are joined
    // directly, so program_directory must end in its own separator.
    if (r != 0) r = frame_.LoadImageFile(app.program_directory + program, arguments, kLoadNoStatus | kLoadNotCurrent);
    if (r != 0) Box("Flash download failed", "Flash download", gui::MB_ICONEXCLAMATION);
    app.CloseStatus();
    // Kept even when the load failed, so the next dialog offers the same text again.
    frame_.flash_image = app.settings.flash_arguments = dlg.arguments;
    if (r != 0) return;
    frame_.last_load_was_flash = 1;
    frame_.Execute(0);
    Box("Flash Download has finished.", "Flash download", gui::MB_ICONINFORMATION);
}

}  // namespace zel::ruk
