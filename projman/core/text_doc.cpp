/*
 * Loads text files into UTF-16 for the edit view and writes them back in the encoding and line
 * ends found on opening. OnOpenDocument reads the bytes, or a viewer's output for contents
 * templates, and DecodeText fills loaded_text and format; on saving, DoSave stops the file
 * watches, then WriteTo encodes the view's text and hands it to SaveFileMirrored. The document
 * also holds a link to an owning project, which is looked up through GetOwningProject because the
 * project may have closed. Attaching, renaming and closing keep that project's file links in step.
 */
#include "projman/core/text_doc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gui/core/helpers.h"
#include "runtime/toolfile.h"
#include "projman/core/app.h"
#include "projman/core/contents_view.h"
#include "projman/core/cw_bridge.h"
#include "projman/core/edit_view.h"

namespace zel::tav {

using namespace gui;

namespace {

const char *const kAppName = "ZEL Project Manager";

// The length of the valid UTF-8 sequence at p, or 0.
size_t utf8_sequence(const uint8_t *p, const uint8_t *end, uint32_t &cp) {
    uint8_t b = p[0];
    size_t n;
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    // The lead byte gives the length and the top bits of the value. Continuation bytes 80 to BF,
    // the leads C0 and C1, which could only begin overlong forms, and F5 and above are refused.
    if (b >= 0xC2 && b <= 0xDF) n = 2, cp = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF) n = 3, cp = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4) n = 4, cp = b & 0x07;
    else return 0;
    // A sequence cut off by the end of the buffer is refused before its missing bytes are read.
    if (size_t(end - p) < n) return 0;
    // Each following byte adds six bits: E2 82 AC starts as 2, becomes 82 and ends as 20AC, all in
    // hexadecimal.
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// One bad sequence fails the whole buffer, and DecodeText then takes every byte as a character of
// its own. An empty buffer is valid.
bool valid_utf8(const uint8_t *p, const uint8_t *end) {
    uint32_t cp;
    while (p < end) {
        // Runs of ASCII eight at a time.
        while (end - p >= 8) {
            uint64_t w;
            // Copying avoids an unaligned read. The mask tests the top bit of all eight bytes at
            // once; a word with one set is left to the sequence check below, after which the fast
            // loop is tried again.
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ull) break;
            p += 8;
        }
        if (p >= end) break;
        size_t n = utf8_sequence(p, end, cp);
        if (!n) return false;
        p += n;
    }
    return true;
}

// Every line end CR LF (and at least one): the file keeps them.
bool all_crlf(const uint8_t *p, size_t n) {
    bool any = false;
    const uint8_t *end = p + n;
    for (const uint8_t *q = p; (q = static_cast<const uint8_t *>(std::memchr(q, '\n', size_t(end - q))));) {
        // The test for the first byte comes first, since q[-1] would otherwise lie before the
        // buffer.
        if (q == p || q[-1] != '\r') return false;
        any = true;
        ++q;
    }
    return any;
}

// Does not check the value; EncodeText passes no surrogates, having joined pairs and replaced lone
// halves beforehand.
void put_utf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// The process's file-creation mask, without changing it (builds create
// files on another thread).
mode_t current_umask() {
    FILE *f = std::fopen("/proc/self/status", "r");
    // This common mask stands when the status file cannot be opened or has no such line.
    unsigned mask = 022;
    if (f) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
        std::fclose(f);
    }
    return mode_t(mask);
}

bool write_all(int fd, std::string_view bytes) {
    const char *p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
        // interrupted call is repeated. On failure errno holds the reason for the caller.
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of nothing sets no errno, so one is supplied for the message.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    return true;
}

}  // namespace

// --- bytes and text -----------------------------------------------------------

std::u16string DecodeText(std::span<const uint8_t> bytes, TextFormat &format) {
    const uint8_t *p = bytes.data(), *end = p + bytes.size();
    format.utf8 = valid_utf8(p, end);
    format.crlf = all_crlf(p, bytes.size());
    std::u16string out;
    // One unit per byte is always enough: a four-byte sequence makes two units, shorter ones make
    // one, and CR LF shrinks to one. The surplus is cut off at the end.
    out.resize(bytes.size());
    char16_t *o = out.data();
    while (p < end) {
        uint8_t b = *p;
        // Only a CR directly before LF is dropped; a lone CR stays in the text.
        if (b == '\r' && p + 1 < end && p[1] == '\n') {
            *o++ = u'\n';
            p += 2;
        } else if (b < 0x80 || !format.utf8) {
            *o++ = char16_t(b);
            ++p;
        } else {
            uint32_t cp;
            // The whole buffer passed valid_utf8 when this branch is reached, so n is not 0 and
            // the loop moves on.
            size_t n = utf8_sequence(p, end, cp);
            p += n;
            if (cp >= 0x10000) {
                // Values past FFFF become a surrogate pair: 1F600 less 10000 is F600, whose upper
                // bits give D83D and lower ten bits DE00.
                cp -= 0x10000;
                *o++ = char16_t(0xD800 + (cp >> 10));
                *o++ = char16_t(0xDC00 + (cp & 0x3FF));
            } else {
                *o++ = char16_t(cp);
            }
        }
    }
    out.resize(size_t(o - out.data()));
    return out;
}

std::string EncodeText(const std::u16string &text, const TextFormat &format) {
    std::string out;
    // Leaves some room for added CRs and longer sequences; it is a guess, and the string still
    // grows when needed.
    out.reserve(text.size() + text.size() / 16 + 16);
    const char16_t *p = text.data(), *end = p + text.size();
    while (p < end) {
        char16_t c = *p++;
        if (c == u'\n') {
            // The text holds bare line feeds, so the CR is put back only for a file whose line
            // ends were all CR LF.
            if (format.crlf) out += '\r';
            out += '\n';
        } else if (c < 0x80 || (!format.utf8 && c < 0x100)) {
            out += char(c);
        } else if (c >= 0xD800 && c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
            // A high half followed by a low half is joined into one code point, and p steps past
            // the second. D83D DE00 gives 10000 + F400 + 200 = 1F600.
            put_utf8(out, 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(*p++) - 0xDC00));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            put_utf8(out, 0xFFFD);  // half a pair: no character to keep
        } else {
            // A character a byte file cannot hold is written as UTF-8.
            put_utf8(out, c);
        }
    }
    return out;
}

std::string StripLineEnds(std::span<const uint8_t> bytes) {
    std::string out(bytes.begin(), bytes.end());
    // Bytes whose line ends are all CR LF are returned unchanged. With mixed ends each CR before
    // LF is removed, so "a\r\nb\n" becomes "a\nb\n".
    if (all_crlf(bytes.data(), bytes.size())) return out;
    std::string stripped;
    stripped.reserve(out.size());
    for (size_t i = 0; i < out.size(); ++i)
        if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) stripped += out[i];
    return stripped;
}

// --- the mirror save ----------------------------------------------------------

std::string SaveFileMirrored(const std::string &given, std::string_view bytes) {
    std::string path = given;
    struct stat st;
    bool exists = lstat(path.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        // The link stays; the file it names is saved.
        char *real = realpath(path.c_str(), nullptr);
        if (real) {
            path = real;
            free(real);
        }
        exists = stat(path.c_str(), &st) == 0;
    }
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
    std::string mirror = folder + "MFCXXXXXX";
    // mkstemp writes the real name into mirror. The file lies in the target's own folder because
    // rename cannot cross file systems.
    int fd = mkstemp(mirror.data());
    if (fd < 0) {
        // No temporary file here: the target is written in place.
        int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (out < 0) return std::strerror(errno);
        bool ok = write_all(out, bytes);
        // Kept at once, since close may overwrite errno; the first failure is the one reported.
        int err = errno;
        if (::close(out) != 0 && ok) {
            ok = false;
            err = errno;
        }
        return ok ? "" : std::strerror(err);
    }
    // The data is flushed to disk before the rename, so that the name does not come to stand for a
    // file whose contents were never written.
    bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
    int err = errno;
    if (ok) {
        // mkstemp makes a file only its owner can use, so the mode is set here: the old file's, or
        // for a new one what a plain create would give, such as 0644 under a mask of 022.
        mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~current_umask());
        if (::fchmod(fd, mode) != 0) {
            ok = false;
            err = errno;
        }
        if (ok && exists && (::fchown(fd, st.st_uid, st.st_gid) != 0))
            (void)::fchown(fd, uid_t(-1), st.st_gid);  // the group alone, where the owner cannot be given
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // rename swaps the file in one step, so a reader finds either the old contents or the new, not
    // half of each.
    if (ok && std::rename(mirror.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(mirror.c_str());
        return std::strerror(err);
    }
    return "";
}

// --- the document ---------------------------------------------------------------

std::unique_ptr<CView> CTAVDoc::CreateView() {
    // A document on a contents template gets a view that FirstView finds only if it is also a
    // CTAVEditView.
    if (tmpl && IsContentsTemplate(tmpl->id)) return std::make_unique<CTAVContentsView>(*this);
    return std::make_unique<CTAVEditView>(*this);
}

bool CTAVDoc::OnOpenDocument(const std::string &p) {
    CTAVApp *a = app();
    struct stat st;
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    // Opening a folder for reading can succeed, so it is refused by its type. The descriptor is
    // closed on this path too.
    if (fd < 0 || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        if (a) a->ui.MessageBox("Failed to open document.", kAppName, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    int64_t length = int64_t(st.st_size);
    if (length > kTAVMaxSize) {
        ::close(fd);
        if (a) {
            a->ui.MessageBox("The file is too large to open.", kAppName, MB_OK | MB_ICONEXCLAMATION);
            char text[80];
            std::snprintf(text, sizeof text, "Filesize is bigger than nTAVMaxSize %ld.", long(kTAVMaxSize));
            a->ui.MessageBox(text, "Filesize too large", MB_OK | MB_ICONEXCLAMATION);
        }
        return false;
    }
    std::vector<uint8_t> bytes;
    if (tmpl && IsContentsTemplate(tmpl->id)) {
        ::close(fd);
        // The viewer's output is shown, read-only.
        std::optional<std::string> shown = a ? CTAVContentsView::RunViewer(*a, p) : std::nullopt;
        // Without output the document fails to open, with no message from here.
        if (!shown) return false;
        bytes.assign(shown->begin(), shown->end());
        read_only_flag = true;
    } else {
        // The size from fstat is only a first estimate: the loop takes short reads, and stops
        // early if the file has shrunk.
        bytes.resize(size_t(length));
        size_t got = 0;
        while (got < bytes.size()) {
            ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        // A file that grew meanwhile is read to its end.
        uint8_t more[65536];
        for (ssize_t n; int64_t(got) <= kTAVMaxSize && (n = ::read(fd, more, sizeof more)) > 0; got += size_t(n))
            bytes.insert(bytes.end(), more, more + n);
        ::close(fd);
        // Drops the zero bytes left over when fewer were read than the size promised.
        bytes.resize(got);
        // The limit is tested again because the file may have grown past it after the first check.
        if (int64_t(got) > kTAVMaxSize) {
            if (a) a->ui.MessageBox("The file is too large to open.", kAppName, MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
    }
    loaded_text = DecodeText(bytes, format);
    path = p;
    modified = false;
    return true;
}

// Walks the main frame's children in order and answers the first edit view on this document, or
// null when there is none.
CTAVEditView *CTAVDoc::FirstView() const {
    CTAVApp *a = app();
    if (!a) return nullptr;
    for (auto &f : a->main_frame.children)
        if (f->document == this)
            if (auto *v = dynamic_cast<CTAVEditView *>(f->view.get())) return v;
    return nullptr;
}

CKIVProjectDoc *CTAVDoc::GetOwningProject() const {
    CTAVApp *a = app();
    // The stored pointer can outlive its project, so it is compared with the open ones before
    // anything is read through it.
    if (!a || !owning_project || !a->IsProjectOpen(owning_project)) return nullptr;
    return dynamic_cast<CKIVProjectDoc *>(owning_project);
}

std::string CTAVDoc::WorkspaceOwner() const {
    CKIVProjectDoc *p = GetOwningProject();
    if (!p) return "";
    std::string owner = p->path;
    // The line feed separates path and variant name; without a variant the path stands alone.
    if (variant) owner += std::string("\n") + kiv_name(variant);
    return owner;
}

void CTAVDoc::AttachToProject(CDocument *project, kiv_entry *file, kiv_entry *v) {
    CKIVProjectDoc *old = GetOwningProject();
    // The former project is unlinked while owning_project still names it; attaching to the same
    // project again keeps the link.
    if (old && old != project) old->UnlinkDocument(*this);
    owning_project = project;
    auto *p = GetOwningProject();
    // A file not given is looked up by path in the new project. A null v keeps the present
    // variant, but without a file entry the variant is cleared as well.
    file_entry = file ? file : p ? p->FindFileEntry(path) : nullptr;
    if (v) variant = v;
    if (!file_entry) variant = nullptr;
    if (p) p->file_links[this] = {file_entry, variant};
    if (CTAVEditView *view = FirstView()) view->UpdateTitle();
}

void CTAVDoc::SetPathName(const std::string &p) {
    path = p;
    title = GetFileNameAndExt(p);
    CKIVProjectDoc *project = GetOwningProject();
    if (!project) return;
    // A new path that the project also lists keeps the link, now to that entry. Otherwise the
    // document leaves the project.
    if (kiv_entry *e = project->FindFileEntry(p)) {
        project->LinkDocument(*this, e, variant);
        return;
    }
    variant = nullptr;
    file_entry = nullptr;
    project->UnlinkDocument(*this);
    owning_project = nullptr;
}

void CTAVDoc::RecordFileTime(const std::string &p) { recorded_time = FileModificationTime(p.empty() ? path : p); }

bool CTAVDoc::FileChangedOnDisk() const {
    if (path.empty()) return false;
    FileTime now = FileModificationTime(path);
    // A file whose time cannot be read, such as a deleted one, does not count as changed.
    return now.valid && !(now == recorded_time);
}

bool CTAVDoc::IsReadOnly() const {
    if (read_only_flag) return true;
    struct stat st;
    // A document without a path, or whose file cannot be examined, counts as writable.
    if (path.empty() || stat(path.c_str(), &st) != 0) return false;
    // No write permission for anyone counts even for a user whom
    // permissions do not stop.
    return (st.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0;
}

void CTAVDoc::StopWatching() {
    CTAVApp *a = app();
    if (!a) return;
    // Goes through all edit views on the document, unlike FirstView, since each may have a watch.
    for (auto &f : a->main_frame.children)
        if (f->document == this)
            if (auto *v = dynamic_cast<CTAVEditView *>(f->view.get())) v->RemoveWatch();
}

std::string CTAVDoc::WriteTo(const std::string &target) {
    CTAVEditView *view = FirstView();
    if (!view) return "";
    return SaveFileMirrored(target, EncodeText(view->Text(), format));
}

// Without a name the user is asked for one. With replace the document takes over the chosen path
// and counts as unmodified; otherwise its path and modified flag stay as they are.
bool CTAVDoc::DoSave(const std::string *name, bool replace) {
    CTAVApp *a = app();
    if (!a) return false;
    std::string chosen;
    if (name) {
        chosen = *name;
    } else {
        const DocStrings &s = tmpl ? tmpl->strings : DocStrings{};
        // Only the first extension is used: ".c;.h" gives ".c", and the default extension below
        // loses its dot and becomes "c".
        std::string ext = s.filterExt.substr(0, s.filterExt.find(';'));
        FileChoice choice;
        choice.open = false;
        choice.caption = "Save As";
        if (!s.filterName.empty() && !ext.empty()) AppendFilterEntry(choice, s.filterName, ext, nullptr);
        AppendFilterEntry(choice, "All Files (*.*) ", "*.*", nullptr);
        std::string proposal = path;
        if (replace && proposal.empty()) {
            proposal = title + ext;
            a->ResolveDefaultDirectory(proposal);
        }
        choice.directory = GetDriveAndDirectory(proposal);
        choice.file_name = GetFileNameAndExt(proposal);
        choice.default_ext = ext.empty() ? "" : ext.substr(1);
        std::optional<std::string> got = a->ui.ChooseFile(choice);
        if (!got) return false;
        chosen = *got;
    }
    a->ui.SetWaitCursor(true);
    // Watches are removed before writing, so that this save does not reach them as a change from
    // outside.
    StopWatching();
    std::string error = WriteTo(chosen);
    a->ui.SetWaitCursor(false);
    CTAVEditView *view = FirstView();
    if (!error.empty()) {
        // The file the user had stays as it was; the watch comes back.
        a->ui.MessageBox("Failed to save document.\n" + chosen + ": " + error, kAppName, MB_OK | MB_ICONEXCLAMATION);
        if (view) view->UpdateTitle();
        return false;
    }
    if (replace) {
        modified = false;
        // Saving under the present name leaves the project link and the recent files alone; a name
        // picked in the dialog updates both, even if it is the same.
        if (!name || chosen != path) {
            SetPathName(chosen);
            a->AddToRecentFileList(chosen);
        }
    }
    if (view) view->UpdateTitle();
    return true;
}

bool CTAVDoc::DoFileSave() {
    // A read-only or unnamed document goes to the Save As dialog instead of failing on its own
    // path.
    if (IsReadOnly() || path.empty()) return DoSave(nullptr, true);
    std::string p = path;
    return DoSave(&p, true);
}

bool CTAVDoc::SaveModified() {
    if (!modified) return true;
    CTAVApp *a = app();
    if (!a) return true;
    // With this bit set no question is asked, though DoFileSave may still open the Save As dialog.
    if (a->option_word & 0x8) return DoFileSave();
    int answer = a->ui.MessageBox("Save changes to " + (path.empty() ? title : path) + "?", kAppName,
                                  MB_YESNOCANCEL | MB_ICONEXCLAMATION);
    if (answer == IDCANCEL) return false;
    // No lets the caller go on without saving; after Yes the answer is that of the save, so a
    // cancelled or failed one stops the caller.
    return answer != IDYES || DoFileSave();
}

bool CTAVDoc::RestoreKept(const std::string &kept) {
    CTAVEditView *view = FirstView();
    std::vector<uint8_t> bytes;
    // Everything is checked before the text is touched, so a failed restore leaves the document as
    // it was.
    if (!view || read_only_flag || read_regular_file(kept.c_str(), bytes, size_t(kTAVMaxSize)) != file_read_ok)
        return false;
    loaded_text = DecodeText(bytes, format);
    view->LoadText();
    // The restored text differs from what was last saved under the path, so it is marked modified
    // and closing will offer to save it.
    modified = true;
    view->UpdateTitle();
    return true;
}

void CTAVDoc::OnCloseDocument() {
    // The project must be told first, as GetOwningProject finds nothing once the pointer is
    // cleared.
    if (CKIVProjectDoc *p = GetOwningProject()) p->UnlinkDocument(*this);
    owning_project = nullptr;
    file_entry = variant = nullptr;
    if (CTAVApp *a = app()) a->ui.SetStatusText("");
    StopWatching();
}

bool CTAVDoc::OnUpdate(CmdUI &ui) {
    switch (ui.id) {
    case ID_FILE_SAVE_AS: ui.Enable(true); return true;
    }
    return CDocument::OnUpdate(ui);
}

bool CTAVDoc::OnCommand(int id) {
    switch (id) {
    // The command counts as handled even when the save fails or is cancelled.
    case ID_FILE_SAVE: DoFileSave(); return true;
    case ID_FILE_SAVE_AS: DoSave(nullptr, true); return true;
    }
    return CDocument::OnCommand(id);
}

void InstallTextDocumentKinds(CTAVApp &app) {
    for (auto &t : app.templates) {
        switch (t->id) {
        case 4:
        case 5:
        case 16:
        case 17:
        case 164:
            // These five kinds depend on the template: one marked as an invisible twin makes a
            // CTAVCWDoc, any other shares the plain text document below. Templates with ids not
            // listed keep the factory they have.
            if (t->invisible_twin) {
                t->factory = [](CDocTemplate &) { return std::make_unique<CTAVCWDoc>(); };
                break;
            }
            [[fallthrough]];
        case 165:
        case 9:
        case 10:
        case 18: t->factory = [](CDocTemplate &) { return std::make_unique<CTAVDoc>(); }; break;
        }
    }
}

}  // namespace zel::tav
