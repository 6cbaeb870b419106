// Text documents: bytes and line ends read and written back, the mirror
// save (permissions kept, a write cut short leaves the old file), Save,
// Save As and its proposal, the project link and the size limit.
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>

#include "projman/tests/editor_fixture.h"

namespace zel::tav::test {
namespace {

using namespace gui;

// Temporary files of the mirror save left in a folder.
int StrayMirrors(const std::string &folder) {
    int n = 0;
    // rfind with position 0 can match only at the start, so this is a prefix test. Each matching
    // name adds one.
    for (auto &e : std::filesystem::directory_iterator(folder)) n += e.path().filename().string().rfind("MFC", 0) == 0;
    return n;
}

// A view, not a copy: the string must outlive the span. A temporary argument lasts to the end of
// the full expression, which is enough for a direct DecodeText(Bytes("...")) call.
std::span<const uint8_t> Bytes(const std::string &s) { return {reinterpret_cast<const uint8_t *>(s.data()), s.size()}; }

// One input with the format DecodeText should detect. saved differs from bytes only where the line
// ends are mixed.
struct CodecCase {
    const char *name;
    std::string bytes;
    bool utf8, crlf;
    std::string saved;  // what a save without edits writes
};

TEST(TextCodec, BytesAndLineEndsComeBackAsRead) {
    // A single bare LF makes the whole file LF, so "a\r\nb\nc\r\n" is saved as "a\nb\nc\n". A CR
    // outside a CRLF pair is ordinary text and survives. Overlong, surrogate and cut sequences
    // count as invalid UTF-8 and switch to one character per byte. The binary case gives its
    // length because a plain literal would end at the first NUL; its 8 bytes include the literal's
    // closing NUL.
    const std::vector<CodecCase> cases = {
        {"crlf only", "a\r\nb\r\n", true, true, "a\r\nb\r\n"},
        {"lf only", "a\nb\n", true, false, "a\nb\n"},
        {"mixed: lf wins", "a\r\nb\nc\r\n", true, false, "a\nb\nc\n"},
        {"cr only stays", "a\rb\rc", true, false, "a\rb\rc"},
        {"cr before crlf", "a\r\r\nb\r\n", true, true, "a\r\r\nb\r\n"},
        {"no line end", "abc", true, false, "abc"},
        {"empty", "", true, false, ""},
        {"nul and binary", std::string("x\0y\xff\xfe\x80\n", 8), false, false, std::string("x\0y\xff\xfe\x80\n", 8)},
        {"invalid utf-8", "caf\xe9\r\n", false, true, "caf\xe9\r\n"},
        {"overlong form", "\xc0\xaf\n", false, false, "\xc0\xaf\n"},
        {"surrogate form", "\xed\xa0\x80\n", false, false, "\xed\xa0\x80\n"},
        {"valid utf-8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\n", true, false,
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\n"},
        {"cut sequence", "ab\xe2\x82", false, false, "ab\xe2\x82"},
    };
    for (const CodecCase &c : cases) {
        TextFormat f;
        std::u16string text = DecodeText(Bytes(c.bytes), f);
        EXPECT_EQ(f.utf8, c.utf8) << c.name;
        EXPECT_EQ(f.crlf, c.crlf) << c.name;
        EXPECT_EQ(EncodeText(text, f), c.saved) << c.name;
        // StripLineEnds works on raw bytes without decoding and must agree with a decode and
        // encode round trip.
        EXPECT_EQ(StripLineEnds(Bytes(c.bytes)), c.saved) << c.name;
    }
    // One character per byte when the bytes are no UTF-8; one per code
    // point (two units past the first plane) when they are.
    TextFormat f;
    // E9 opens a three-byte sequence but FF cannot continue it, so both bytes become the
    // characters of the same value. The next line's four bytes are one code point, stored as a
    // surrogate pair, hence size 2.
    EXPECT_EQ(DecodeText(Bytes("\xe9\xff"), f), std::u16string(u"\u00e9\u00ff"));
    EXPECT_EQ(DecodeText(Bytes("\xf0\x9f\x98\x80"), f).size(), 2u);
    EXPECT_EQ(DecodeText(Bytes("a\r\nb"), f), u"a\nb");
}

TEST(TextCodec, NewTextAndCharactersAByteFileCannotHold) {
    TextFormat lf;  // new files: UTF-8, LF
    EXPECT_EQ(EncodeText(u"a\nb", lf), "a\nb");
    // Not UTF-8, with CRLF: the newline grows to two bytes and U+00E9 shrinks to the single byte
    // E9.
    TextFormat bytes{false, true};
    EXPECT_EQ(EncodeText(u"\u00e9\n", bytes), "\xe9\r\n");
    // U+20AC does not fit in one byte, so even a byte file gets its three UTF-8 bytes. The lone
    // surrogate below has no valid encoding and becomes U+FFFD, written EF BF BD.
    EXPECT_EQ(EncodeText(u"\u20ac", bytes), "\xe2\x82\xac");
    EXPECT_EQ(EncodeText(std::u16string(1, char16_t(0xD800)), lf), "\xef\xbf\xbd");
}

class TextDocTest : public EditorTest {
  protected:
    void SetUp() override {
        EditorTest::SetUp();
        StartEditor();
    }
};

TEST_F(TextDocTest, EditedFileSavedWithItsLineEndsAndBytes) {
    std::string path = files + "a.s";
    // The FF byte makes the file invalid as UTF-8, so this covers the byte format and CRLF
    // together. The explicit lengths, 11 here and 12 after one typed character, are the exact byte
    // counts.
    Write(path, std::string("one\r\ntwo\xff\r\n", 11));
    CTAVDoc *d = OpenText(path);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->modified);
    MemoryEditControl &c = ControlOf(*d);
    EXPECT_EQ(c.text, u"one\ntwo\u00ff\n");
    // An empty selection at offset 3, just after "one". Typing there inserts before the line end,
    // which counts as one character in memory.
    c.SetSel(3, 3);
    c.Type(u"!");
    EXPECT_TRUE(d->modified);
    EXPECT_TRUE(app->Command(ID_FILE_SAVE));
    EXPECT_FALSE(d->modified);
    EXPECT_EQ(Read(path), std::string("one!\r\ntwo\xff\r\n", 12));
    EXPECT_EQ(StrayMirrors(files), 0);  // no temporary file stays behind
}

TEST_F(TextDocTest, SaveKeepsThePermissionBits) {
    std::string path = files + "run.sh";
    Write(path, "echo\n");
    // An unusual mode with execute bits, which a freshly created file would not normally have. It
    // shows up if the replacement file does not take over the old mode.
    chmod(path.c_str(), 0751);
    CTAVDoc *d = OpenText(path);
    ASSERT_TRUE(d);
    ControlOf(*d).Type(u"#");
    ASSERT_TRUE(d->DoFileSave());
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask removes the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(Read(path), "#echo\n");
}

TEST_F(TextDocTest, ASaveCutShortByTheFileSizeLimitLeavesTheOldFile) {
    std::string path = files + "big.s";
    std::string old = "old contents\n";
    Write(path, old);
    CTAVDoc *d = OpenText(path);
    ASSERT_TRUE(d);
    // At one byte per character this is far above the 4096 byte limit set below, so the write must
    // fail partway.
    ControlOf(*d).SetText(std::u16string(200000, u'x'));
    ControlOf(*d).Type(u"y");
    // The limit binds the whole process, so the save runs in a child.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The default action of SIGXFSZ kills the process. Ignored, it lets the write fail with an
        // error that the save can report.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        bool saved = d->DoFileSave();
        bool told = ui.last_box().rfind("Failed to save document.", 0) == 0;
        // The child's verdict travels in its exit code, since a failed EXPECT there would not
        // reach the parent. _exit also skips destructors and TearDown, which would otherwise
        // remove the folder the parent still inspects.
        _exit(!saved && told && d->modified ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child worked on the same folder, so the parent sees on disk whatever the failed save
    // left behind.
    EXPECT_EQ(Read(path), old);
    EXPECT_EQ(StrayMirrors(files), 0);
}

TEST_F(TextDocTest, AFileWithoutWritePermissionIsSavedAsANewFile) {
    std::string path = files + "ro.s";
    Write(path, "x\n");
    chmod(path.c_str(), 0444);
    CTAVDoc *d = OpenText(path);
    ASSERT_TRUE(d);
    ControlOf(*d).Type(u"y");
    EXPECT_TRUE(d->IsReadOnly());
    std::string copy = files + "copy.s";
    // Queued beforehand: plain Save on a read-only file turns into a save dialog and picks up this
    // answer. The original keeps its text, and the document moves to the copy's path.
    ui.file_answers.push_back(copy);
    EXPECT_TRUE(d->DoFileSave());
    ASSERT_EQ(ui.file_requests.size(), 1u);
    EXPECT_FALSE(ui.file_requests[0].open);
    EXPECT_EQ(ui.file_requests[0].file_name, "ro.s");
    EXPECT_EQ(Read(path), "x\n");
    EXPECT_EQ(Read(copy), "yx\n");
    EXPECT_EQ(d->path, copy);
}

TEST_F(TextDocTest, SaveAsOfAnUntitledTextProposesTxtInTheDefaultFolder) {
    app->SetDefaultDirectory(files);
    // A null path makes a new untitled document, so Save has no file name and must ask for one.
    CDocument *doc = app->Template(164)->OpenDocumentFile(nullptr, true);
    auto *d = dynamic_cast<CTAVDoc *>(doc);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->title, "text1");
    // With no answer queued the scripted dialog counts as cancelled. The request is still
    // recorded, which lets the proposed name, folder and filters be checked.
    EXPECT_FALSE(d->DoFileSave());  // the dialog is cancelled
    ASSERT_EQ(ui.file_requests.size(), 1u);
    const FileChoice &c = ui.file_requests[0];
    EXPECT_EQ(c.file_name, "text1.txt");
    EXPECT_EQ(c.directory, files);
    ASSERT_EQ(c.filters.size(), 2u);
    EXPECT_EQ(c.filters[0], (std::pair<std::string, std::string>{"Text (*.txt)", "*.txt"}));
    EXPECT_EQ(c.filters[1].first, "All Files (*.*) ");
}

TEST_F(TextDocTest, AFailedSaveAsDeletesNoFileOfTheUser) {
    std::string path = files + "a.s";
    Write(path, "keep\n");
    CTAVDoc *d = OpenText(path);
    ASSERT_TRUE(d);
    std::string other = files + "other.s";
    Write(other, "mine\n");
    chmod(files.c_str(), 0555);  // no temporary file, and (for others than root) no writing
    std::filesystem::create_directory(files + "dir.s");
    // The chosen target is an existing directory, which cannot be written as a file. A failure
    // path that deleted its target would remove this empty directory, and the check below would
    // notice.
    ui.file_answers.push_back(files + "dir.s");
    EXPECT_FALSE(d->DoSave(nullptr, true));
    // Write permission has to come back, or TearDown could not remove the entries of this folder.
    chmod(files.c_str(), 0755);
    EXPECT_TRUE(std::filesystem::is_directory(files + "dir.s"));
    EXPECT_EQ(Read(other), "mine\n");
    EXPECT_EQ(d->path, path);
}

TEST_F(TextDocTest, FilesOverTheLimitAreRefusedWithBothMessages) {
    std::string path = files + "huge.s";
    { std::ofstream(path) << ""; }
    // One byte past the limit, the smallest size that must be refused. Resizing an empty file
    // avoids writing all that data.
    std::filesystem::resize_file(path, uintmax_t(kTAVMaxSize) + 1);
    EXPECT_EQ(app->OpenDocumentFile(path), nullptr);
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0].text, "The file is too large to open.");
    EXPECT_EQ(ui.boxes[1].text, "Filesize is bigger than nTAVMaxSize 67108863.");
    EXPECT_EQ(ui.boxes[1].caption, "Filesize too large");
    EXPECT_TRUE(app->main_frame.children.empty());
}

TEST_F(TextDocTest, ClosingAskedOnceOrSavedWithoutAskingByTheConfirmationFlag) {
    std::string path = files + "a.s";
    Write(path, "a\n");
    CTAVDoc *d = OpenText(path);
    ASSERT_TRUE(d);
    ControlOf(*d).Type(u"b");
    // Cancel must abort the close, so the frame stays and the edit is still pending for the second
    // half of the test.
    ui.box_answers.push_back(IDCANCEL);
    app->Command(ID_FILE_CLOSE);
    EXPECT_EQ(ui.last_box(), "Save changes to " + path + "?");
    EXPECT_EQ(app->main_frame.children.size(), 1u);
    // With this bit set, closing saves without a question: the number of boxes stays the same and
    // the pending "b" reaches the file.
    app->option_word |= 0x8;
    size_t boxes = ui.boxes.size();
    app->Command(ID_FILE_CLOSE);
    EXPECT_EQ(ui.boxes.size(), boxes);
    EXPECT_TRUE(app->main_frame.children.empty());
    EXPECT_EQ(Read(path), "ba\n");
}

// A project with b.s under the Debug variant.
class LinkedDocTest : public EditorTest {
  protected:
    void SetUp() override {
        EditorTest::SetUp();
        StartEditor();
        Write(files + "b.s", "; one\n; two\n; three\n; four\n; five\n; six\n        NOSUCH r1\n        END\n");
        // The pattern turns each source <base>.s into <base>.o, so b.s has a build step with b.o
        // as its output. No other file is listed in the project.
        Open(MakeProject("z",
                         "variant Debug\nvar build_target b.o\n"
                         "pattern assemble\n in Sources <base|*>.s\n out Objects <base>.o\n"
                         " cmd <zelasm> -o <base>.o <base>.s\nend\nfile b.s\n"));
    }
};

TEST_F(LinkedDocTest, CaptionNamesTheProjectAndVariantUntilSaveAsDetaches) {
    ASSERT_TRUE(doc);
    auto *d = dynamic_cast<CTAVDoc *>(doc->OpenLinkedFile(files + "b.s", nullptr, Variant("Debug")));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->GetOwningProject(), doc);
    EXPECT_NE(d->GetFileEntry(), nullptr);
    EXPECT_EQ(app->main_frame.ActiveChild()->window_text, files + "b.s (z.kiv,Debug)");
    EXPECT_EQ(d->WorkspaceOwner(), files + "z.kiv\nDebug");
    // The build step of the file carries its tool and the variant.
    CmdUI step(ID_PROJECT_BUILD_STEP);
    app->UpdateCommand(step);
    // The text is optional and stays unset if no handler fills it in, so it is checked before
    // being dereferenced. The tab separates the label from its shortcut.
    ASSERT_TRUE(step.text);
    EXPECT_EQ(*step.text, "assemble b.s \"Debug\" \tCtrl+F8");
    EXPECT_TRUE(step.enabled);
    // A narrow frame shortens only the path part.
    auto &c = ControlOf(*d);
    // Forty units is less than the full caption needs. The title has to fit while keeping the file
    // name and the project part whole.
    c.caption_width = 40;
    ViewOf(*d).UpdateTitle();
    const std::string &shown = app->main_frame.ActiveChild()->window_text;
    EXPECT_LE(shown.size(), 40u) << shown;
    EXPECT_NE(shown.find("b.s (z.kiv,Debug)"), std::string::npos) << shown;
    // Wide again, so that the caption compared after Save As is not shortened.
    c.caption_width = 1 << 20;
    // Saved under a name the project does not hold: detached.
    ui.file_answers.push_back(files + "c.s");
    app->Command(ID_FILE_SAVE_AS);
    EXPECT_EQ(d->GetOwningProject(), nullptr);
    EXPECT_EQ(d->GetVariant(), nullptr);
    EXPECT_EQ(app->main_frame.ActiveChild()->window_text, files + "c.s");
    EXPECT_EQ(doc->file_links.count(d), 0u);
    // A fresh object, so that the text and state from the earlier update cannot be mistaken for
    // the new answer.
    step = CmdUI(ID_PROJECT_BUILD_STEP);
    app->UpdateCommand(step);
    EXPECT_FALSE(step.enabled);
}

TEST_F(LinkedDocTest, AFileWithoutABuildStepSaysSo) {
    Write(files + "notes.txt", "n\n");
    // No variant is given, which the label shows as "all Variants". The file is not listed in the
    // project, so no pattern applies to it and the command stays disabled.
    auto *d = dynamic_cast<CTAVDoc *>(doc->OpenLinkedFile(files + "notes.txt", nullptr, nullptr));
    ASSERT_TRUE(d);
    CmdUI step(ID_PROJECT_BUILD_STEP);
    app->UpdateCommand(step);
    ASSERT_TRUE(step.text);
    EXPECT_EQ(*step.text, "No build step defined for notes.txt all Variants\tCtrl+F8");
    EXPECT_FALSE(step.enabled);
    CmdUI vars(ID_EDIT_VARIABLES);
    app->UpdateCommand(vars);
    EXPECT_EQ(vars.text.value_or(""), "Edit Variables for notes.txt");
}

TEST_F(LinkedDocTest, NextErrorAfterAZelasmErrorShowsLineSevenOfTheSource) {
    ASSERT_TRUE(doc);
    auto *d = dynamic_cast<CTAVDoc *>(doc->OpenLinkedFile(files + "b.s", nullptr, Variant("Debug")));
    ASSERT_TRUE(d);
    ASSERT_TRUE(frame);
    // Opening the linked file made the editor active. Activating the other frame first means that
    // the later check on the active child proves Next Error switched to the source.
    app->main_frame.ActivateChild(*frame);
    doc->BuildVariant(Variant("Debug"));
    // Navigation must be ready as soon as BuildVariant returns. If it is not, the joined output is
    // printed to explain the failure.
    ASSERT_EQ(doc->error_navigation, 1) << Joined();
    EXPECT_TRUE(app->Command(ID_NEXT_ERROR));
    CChildFrame *active = app->main_frame.ActiveChild();
    ASSERT_TRUE(active);
    ASSERT_EQ(active->document, d);
    EXPECT_EQ(active->window_text, files + "b.s (z.kiv,Debug)");
    int64_t s, e;
    ControlOf(*d).GetSel(s, e);
    const std::u16string &t = ControlOf(*d).text;
    // Lines count from zero here and from one in the display, so index 6 appears as "Ln:7". The
    // selection starts at the line's first character, hence "Col:1".
    EXPECT_EQ(LineFromChar(t, s), 6);
    EXPECT_EQ(s, LineIndex(t, 6));
    EXPECT_EQ(ViewOf(*d).LineColText(), "Ln:7 Col:1");
    EXPECT_NE(ui.status_texts.back().find("Unknown opcode"), std::string::npos) << Statuses();
    // Next Error from the editor itself goes through its project.
    CmdUI next(ID_NEXT_ERROR);
    // The editor is now the active frame, so this update starts from the text document and not
    // from the project's window.
    app->UpdateCommand(next);
    EXPECT_TRUE(next.enabled);
}

}  // namespace
}  // namespace zel::tav::test
