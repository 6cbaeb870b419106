// The layer's own list of source search directories, handed to every
// image that is loaded, and the paths window that shows it.
#include <algorithm>

#include "dbg/image/images.h"
#include "dbg/image/source_files.h"
#include "ruk/layer/vnt_code.h"

namespace vnt {
namespace {

// The toolbox keeps directories in host form with a final '/': a text
// with or without one names the same directory.
bool same_directory(const std::string &a, const char *b) {
    // At most one final '/' is dropped from either text, and a lone "/" is kept so that the root
    // does not turn into an empty text. "/src/" equals "/src", but "/src//" does not.
    std::string x = a, y = b;
    if (x.size() > 1 && x.back() == '/') x.pop_back();
    if (y.size() > 1 && y.back() == '/') y.pop_back();
    return x == y;
}

std::vector<std::string>::iterator find_directory(std::vector<std::string> &paths, const char *directory) {
    return std::find_if(paths.begin(), paths.end(), [&](const std::string &p) { return same_directory(p, directory); });
}

// The toolbox's list of the current image, or null without one.
SearchPathList *image_paths(Session &s) {
    ImageRecord *image = Dbg_CurrentImage(s.toolbox);
    return image ? &image->directories : nullptr;
}

// Every paths window takes the list's length.
void paths_follow(Session &s) {
    CodeState &cs = code_state(s);
    // The loop runs over a copy, so a change to path_contents made while a length is set cannot
    // upset it. content_known is asked for each window just before its pointer is used.
    for (VntContent *c : std::vector<VntContent *>(cs.path_contents))
        if (content_known(s, c)) set_content_length(c, int32_t(cs.paths.size()));
}

// Toolbox changes made by the layer itself are not heard back.
template <typename F>
int guarded_change(Session &s, F &&change) {
    CodeState &cs = code_state(s);
    // The old value is put back rather than false, so a guarded change inside another leaves the
    // outer one guarded. Without the guard, path_changed would store a directory that add_path
    // then stores again.
    const bool was = cs.path_guard;
    cs.path_guard = true;
    int r;
    try {
        r = change();
    } catch (...) {
        cs.path_guard = was;
        throw;
    }
    cs.path_guard = was;
    return r;
}

int add_path(Session &s, const std::string &directory) {
    CodeState &cs = code_state(s);
    // The toolbox is asked first, so a directory it refuses does not enter the layer's list.
    // Without a current image the directory waits there until hand_paths_to_image passes it on.
    if (SearchPathList *list = image_paths(s)) {
        const int r = guarded_change(s, [&] { return Dbg_AddSearchPath(s.toolbox, list, directory.c_str()); });
        if (r) {
            record(translate(r));
            return 0;
        }
    }
    cs.paths.push_back(directory);
    paths_follow(s);
    return 0;
}

// Removes the n-th directory (1-based).
int remove_path(Session &s, size_t n) {
    CodeState &cs = code_state(s);
    if (n < 1 || n > cs.paths.size()) return WErrMess_NoSuchLine;
    if (SearchPathList *list = image_paths(s)) {
        // This reference points into cs.paths, which does not change during the call because the
        // guard keeps path_changed out. A refusal returns before the erase, so the layer's list
        // stays as it was.
        const std::string &directory = cs.paths[n - 1];
        if (int r = guarded_change(s, [&] { return Dbg_RemoveSearchPath(s.toolbox, list, directory.c_str()); }))
            return translate(r);
    }
    // The window lengths are left to the caller: paths_delete sets them afterwards, while
    // paths_update first puts a directory back in the same place.
    cs.paths.erase(cs.paths.begin() + std::ptrdiff_t(n - 1));
    return 0;
}

int paths_create(VntContent *content, int32_t, const char *) {
    Session &s = *session();
    CodeState &cs = code_state(s);
    content->line_count = int32_t(cs.paths.size());
    cs.path_contents.push_back(content);
    return 0;
}

int paths_destroy(VntContent *content) {
    // The pointer must leave path_contents, or paths_follow would go on using it. With no session
    // or code state there is no list to take it from.
    if (Session *s = session(); s && s->code) std::erase(s->code->path_contents, content);
    content->data.reset();
    return 0;
}

int fill_path_line(VntContent *, int32_t line, void *, FillSpan &, FillSpan &value) {
    CodeState &cs = code_state(*session());
    if (line < 1 || size_t(line) > cs.paths.size()) return WErrMess_NoSuchLine;
    put(value, cs.paths[size_t(line - 1)]);
    return 0;
}

int paths_fill(VntView *view, int32_t first, int32_t *count) {
    return generic_fill(view, first, count, fill_path_line, nullptr);
}

int paths_delete(VntView *view, int32_t line) {
    Session &s = *session();
    const int32_t n = view->first_line + line - 1;
    if (line < 1 || n < 1) return WErrMess_NoSuchLine;
    if (int r = remove_path(s, size_t(n))) return r;
    paths_follow(s);
    return 0;
}

int paths_update(VntView *view, int32_t line, const char *text, size_t length, int32_t mode) {
    Session &s = *session();
    const int32_t n = view->first_line + line - 1;
    if (line < 1 || n < 1) return WErrMess_NoSuchLine;
    CodeState &cs = code_state(s);
    // Copied before remove_path erases it, as it is needed again if the toolbox refuses the new
    // text. For an n past the end it is empty, and remove_path then returns the error.
    const std::string old = size_t(n) <= cs.paths.size() ? cs.paths[size_t(n - 1)] : std::string();
    if (int r = remove_path(s, size_t(n))) return r;
    const std::string directory(text ? text : "", text ? length : 0);
    // In the layer's list the new text takes the old one's place; the
    // toolbox adds it at the end of its own.
    if (SearchPathList *list = image_paths(s)) {
        if (int r = guarded_change(s, [&] { return Dbg_AddSearchPath(s.toolbox, list, directory.c_str()); })) {
            // Refused: the old directory comes back, or the counts follow its loss.
            if (guarded_change(s, [&] { return Dbg_AddSearchPath(s.toolbox, list, old.c_str()); }) == 0)
                cs.paths.insert(cs.paths.begin() + std::ptrdiff_t(n - 1), old);
            else paths_follow(s);
            return translate(r);
        }
    }
    cs.paths.insert(cs.paths.begin() + std::ptrdiff_t(n - 1), directory);
    // One directory went and one came, so the length is the same as before and modes other than 2
    // skip setting it.
    if (mode == 2) paths_follow(s);
    return 0;
}


}  // namespace

const VntWindowKind *paths_kind() {
    static const VntWindowOps ops = [] {
        // Operations not replaced here keep their defaults. Both objects are static because kind
        // points to ops and the caller receives a pointer to kind.
        VntWindowOps o = Vnt_DefaultOps;
        o.UpdateObject = paths_update;
        o.FillLines = paths_fill;
        o.DeleteLine = paths_delete;
        return o;
    }();
    static const VntWindowKind kind{"Paths",      paths_create, paths_destroy, Vnt_StateNothing, length_refused,
                                    item_refused, item_refused, 1,             &ops};
    return &kind;
}

void hand_paths_to_image(Session &s, ImageRecord *image) {
    if (!image) return;
    CodeState &cs = code_state(s);
    SearchPathList *list = &image->directories;
    // The clear and the additions share one guard: if the clear were heard back, it would empty
    // cs.paths just before the loop reads it. Adding from the front keeps the layer's order.
    guarded_change(s, [&] {
        Dbg_ClearSearchPaths(s.toolbox, list);
        for (const std::string &directory : cs.paths) Dbg_AddSearchPath(s.toolbox, list, directory.c_str());
        return 0;
    });
}

void path_changed(ProcessorState *, void *, SearchPathList *, const char *directory, int change) {
    Session *s = session();
    if (!s || !s->code || s->code->path_guard) return;
    CodeState &cs = *s->code;
    switch (change) {
    case PathChange_Cleared: cs.paths.clear(); break;
    case PathChange_Added:
        // The final '/' does not count here, so a report of "/src/" adds nothing when "/src" is
        // listed.
        if (directory && find_directory(cs.paths, directory) == cs.paths.end()) cs.paths.push_back(directory);
        break;
    case PathChange_Removed:
        if (directory) {
            auto it = find_directory(cs.paths, directory);
            if (it == cs.paths.end()) return;
            cs.paths.erase(it);
        }
        break;
    default: return;
    }
    paths_follow(*s);
}

}  // namespace vnt

using namespace vnt;

int Vnt_AddPath(const char *directory) {
    return guarded([&](Session &s) {
        if (!directory) return int(WErrMess_OutOfHeap);
        return add_path(s, directory);
    });
}

const char *Vnt_GetPath(int32_t n) {
    Session *s = session();
    if (!s || !s->code || n < 1 || size_t(n) > s->code->paths.size()) return nullptr;
    // The text belongs to the list and holds until the list changes. The null past the end lets a
    // caller walk from 1 without knowing the length.
    return s->code->paths[size_t(n - 1)].c_str();
}

int Vnt_ClearPaths() {
    return guarded([&](Session &s) {
        if (SearchPathList *list = image_paths(s))
            if (int r = guarded_change(s, [&] { return Dbg_ClearSearchPaths(s.toolbox, list); })) return translate(r);
        code_state(s).paths.clear();
        paths_follow(s);
        return 0;
    });
}
