// The document of a file edited in TAV2's own editor or shown through a
// viewer: the file's bytes and how they become text and back, the mirror
// save, the link to the project it was opened from, Save and Save As.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "projman/core/documents.h"
#include "projman/core/project_doc.h"

namespace zel::tav {

// How a file's bytes were read, so that they are written back alike.
struct TextFormat {
    bool utf8 = true;   // valid UTF-8; else one character per byte
    bool crlf = false;  // every line end was CR LF; else LF is written
};

// Bytes to text: line ends become '\n' (a CR LF pair, or a lone LF); a CR
// that ends no line stays a character.
std::u16string DecodeText(std::span<const uint8_t> bytes, TextFormat &format);
std::string EncodeText(const std::u16string &text, const TextFormat &format);
// What a decode and encode gives back for these bytes: the bytes, with the
// CR of each CR LF pair dropped unless every line end was CR LF.
std::string StripLineEnds(std::span<const uint8_t> bytes);

// The largest file the editor opens.
inline constexpr int64_t kTAVMaxSize = 67108863;

// Writes bytes to a temporary file of the target's folder and renames it
// over the target, keeping the target's permission bits (and owner and
// group where allowed); only when no temporary file can be made is the
// target written in place.  "" on success, else the reason; a failure
// leaves the old file as it was.
std::string SaveFileMirrored(const std::string &path, std::string_view bytes);

class CTAVEditView;

class CTAVDoc : public CDocument {
  public:
    // Templates of the viewers' files.
    static bool IsContentsTemplate(int id) { return id == 9 || id == 10 || id == 18; }

    CDocument *owning_project = nullptr;  // checked with IsProjectOpen before use
    kiv_entry *file_entry = nullptr;
    kiv_entry *variant = nullptr;
    FileTime recorded_time;
    bool read_only_flag = false;
    TextFormat format;
    // The text read by the last open, until the view takes it.
    std::u16string loaded_text;

    bool IsTextDocument() const override { return true; }
    bool OnOpenDocument(const std::string &path) override;
    bool SaveModified() override;
    std::string KeepUnsaved(const std::string &target) override { return WriteTo(target); }
    bool RestoreKept(const std::string &kept) override;
    std::string WorkspaceOwner() const override;
    void AttachToProject(CDocument *project, kiv_entry *file, kiv_entry *variant) override;
    std::unique_ptr<CView> CreateView() override;

    CKIVProjectDoc *GetOwningProject() const;
    kiv_entry *GetFileEntry() const { return file_entry; }
    kiv_entry *GetVariant() const { return variant; }
    void SetPathName(const std::string &path);
    void RecordFileTime(const std::string &path = "");
    bool FileChangedOnDisk() const;
    void SetReadOnlyFlag(bool on) { read_only_flag = on; }
    bool IsReadOnly() const;
    void StopWatching();
    CTAVEditView *FirstView() const;

    // Save as a new file (no name: the user chooses) or under a name.
    bool DoSave(const std::string *name, bool replace);
    bool DoFileSave();
    void OnCloseDocument();
    void OnClosing() override { OnCloseDocument(); }

    bool OnCommand(int id) override;
    bool OnUpdate(CmdUI &ui) override;

  private:
    // Writes the first view's text; "" on success, else the reason.
    std::string WriteTo(const std::string &path);
};

// Installs the text and viewer documents on their templates, with the
// outside editor's twins.
void InstallTextDocumentKinds(CTAVApp &app);

}  // namespace zel::tav
