/*
 * Keeps variables in scopes, finds them along chains of scopes, and expands token lists into
 * strings and paths. The project doubles as a scope whose variables live in its entry table; other
 * scopes hold a linked list of private entries. Setting a variable can stamp it with the build
 * clock, and a later use passes through note_change, which raises the project's changed_marker if
 * the stamp is not older than the last build. Expansion takes values from the innermost scope that
 * has one and joins root and variant directories to the pieces flagged for them.
 */
#include "kiv_project.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The protection of "$" names and the rules of the "$$" names.
bool depth_value(const char *value, unsigned *depth) {
    // The first character must be a digit, because strtoul would also take blanks and a sign.
    if (!value || !std::isdigit(static_cast<unsigned char>(value[0]))) return false;
    char *end = nullptr;
    // Base 0 accepts octal and hexadecimal, so "010" and "0x8" both give 8, the largest depth
    // allowed.
    unsigned long n = std::strtoul(value, &end, 0);
    if (end == value || n > 8) return false;
    // Blanks may follow the number: "3 " gives 3, while "3a" is refused and leaves *depth
    // untouched.
    for (; *end; ++end)
        if (!kiv_is_blank(*end)) return false;
    *depth = static_cast<unsigned>(n);
    return true;
}

// The project name may be anything, even empty; a "$$" name not listed here is refused whatever
// its value.
bool accepts_special(const char *name, const char *value) {
    if (kiv_name_equal(name, "$$ProjectName")) return true;
    unsigned d;
    if (kiv_name_equal(name, "$$DepthOfDotKIVBelowProjectRoot")) return depth_value(value, &d);
    return false;
}

void note_change(kiv_project *p, const kiv_entry *var) {
    // A change_time of 0 means no recorded change. A stamp equal to the last build time counts as
    // changed.
    if (p && var->change_time && var->change_time >= p->last_build_time) p->changed_marker = 1;
}

// The value of a variable as a view (bindings carry their length).
std::string_view value_of(const kiv_entry *v) {
    if (!v->value.text) return {};
    if (v->flags & KIV_F_BINDING) return std::string_view(v->value.text, v->id);
    return v->value.text;
}

// Frees the name too, so it is meant for entries made by kiv_scope_add, which copies the name.
void free_private(kiv_project *p, kiv_entry *v) {
    kiv_free_text(p, v->name);
    kiv_free_text(p, v->value.text);
    kiv_delete_record(p, v, KIV_TAG_ENTRY);
}

// Drops the last directory of a root ending in the separator; false when
// the root would lose its first component.
bool drop_last_dir(std::string_view &root) {
    // "/a/b/" becomes "/a/" and then "/"; "/" and "a/" are refused and left as they are.
    if (root.empty()) return false;
    std::string_view r(root);
    if (r.back() == '/') r.remove_suffix(1);
    size_t pos = r.rfind('/');
    if (pos == std::string_view::npos) return false;
    root = root.substr(0, pos + 1);
    return true;
}

}  // namespace

// --- scopes ------------------------------------------------------------------

kiv_var_scope *kiv_project_scope(kiv_project *p) { return reinterpret_cast<kiv_var_scope *>(p); }

// The project is recognised by its first pointer-sized word, which holds its own address. The word
// is read, so s must point to a live object.
bool kiv_is_project_scope(const kiv_var_scope *s) {
    return s && *reinterpret_cast<void *const *>(s) == static_cast<const void *>(s);
}

static kiv_project *project_of(kiv_var_scope *s) {
    return kiv_is_project_scope(s) ? reinterpret_cast<kiv_project *>(s) : nullptr;
}

kiv_var_scope *kiv_scope(kiv_entry *e) {
    if (!e || !e->value.record) return nullptr;
    switch (e->kind) {
    case KIV_VARIANT: return &e->value.variant->scope;
    case KIV_PARTITION: return &e->value.partition->scope;
    case KIV_FILE: return &e->value.file->scope;
    default: return nullptr;
    }
}

// The entry goes to the front of the list. The value needs no terminator, as n gives its length;
// without a value the entry exists but is unbound.
kiv_entry *kiv_scope_add(kiv_project *p, kiv_var_scope *s, const char *name, const char *value, size_t n) {
    auto *v = kiv_new<kiv_entry>(p, KIV_TAG_ENTRY);
    v->name = kiv_text_n(p, name, kiv_name_length(name));
    v->value.text = value ? kiv_text_n(p, value, n) : nullptr;
    v->kind = KIV_VARIABLE;
    v->flags = KIV_F_OWNED_NAME | KIV_F_PRIVATE;
    v->listed = 1;
    v->next = s->vars;
    s->vars = v;
    return v;
}

// Unlisted entries count as missing, but a listed one without a value is answered, so callers have
// to check value.text.
kiv_entry *kiv_scope_lookup(kiv_var_scope *s, const char *name) {
    if (!s || !name) return nullptr;
    if (kiv_project *p = project_of(s)) {
        // With KIV_LOOKUP_ONLY a question about an unknown name does not create an entry, unlike
        // the search in kiv_set_var.
        kiv_entry *e = kiv_entry_find(p, name, KIV_VARIABLE | KIV_LOOKUP_ONLY);
        return e && e->listed ? e : nullptr;
    }
    for (kiv_entry *v = s->vars; v; v = v->next)
        if (v->listed && kiv_name_equal(v->name, name)) return v;
    return nullptr;
}

void kiv_free_scope(kiv_project *p, kiv_var_scope *s) {
    while (kiv_entry *v = s->vars) {
        s->vars = v->next;
        free_private(p, v);
    }
}

int kiv_delete_var(kiv_project *p, kiv_var_scope *s, kiv_entry *v) {
    if (!v || v->kind != KIV_VARIABLE) return KIV_ERR_REFUSED;
    if (kiv_is_project_scope(s)) {
        // Names starting with "$" are protected in the project scope only; other scopes can drop
        // theirs.
        if (v->name[0] == '$') return KIV_ERR_REFUSED;
        kiv_free_text(p, v->value.text);
        v->value.text = nullptr;
        v->change_time = 0;
        kiv_entry_unlist(p, v);
        kiv_mark_modified(p);
        return KIV_OK;
    }
    // Walks the links rather than the entries, so removing the first variable needs no special
    // case. An entry that is not in this scope is refused.
    for (kiv_entry **link = &s->vars; *link; link = &(*link)->next) {
        if (*link != v) continue;
        *link = v->next;
        // The entry itself stays (unlisted, without value) until the project
        // is freed, so that an iteration standing on it can go on.
        kiv_free_text(p, v->value.text);
        v->value.text = nullptr;
        v->listed = 0;
        kiv_mark_modified(p);
        return KIV_OK;
    }
    return KIV_ERR_REFUSED;
}

// Without a value the variable is deleted and its unlisted entry answered. A refused "$" name
// still answers its entry, so the result alone does not show that the value was taken.
kiv_entry *kiv_set_var(kiv_project *p, kiv_var_scope *s, uint32_t bits, const char *name, const char *value,
                       int stamp) {
    if (!p || !s || !name) return nullptr;
    bool project = kiv_is_project_scope(s);
    if (!value) {
        kiv_entry *v = kiv_scope_lookup(s, name);
        if (!v || (project && !v->value.text)) return nullptr;
        kiv_delete_var(p, s, v);
        return v;
    }
    bool modified = false;
    kiv_entry *v;
    if (project) {
        v = kiv_entry_find(p, name, KIV_VARIABLE);
        if (name[0] == '$') {
            if (name[1] == '$') {
                if (!accepts_special(name, value)) return v;
            } else if (v->listed && v->value.text) {
                // An ordinary "$" name can be set here once; after that its value stands until it
                // is changed elsewhere, as "$ProjectName" is below.
                return v;
            }
        }
    } else {
        v = kiv_scope_lookup(s, name);
        if (!v) {
            v = kiv_scope_add(p, s, name, nullptr, 0);
            modified = true;
        }
    }
    if (!v->value.text || std::strcmp(v->value.text, value) != 0) {
        kiv_free_text(p, v->value.text);
        v->value.text = kiv_text(p, value);
        // The new text ends at its terminator, so id must no longer be taken for its length.
        v->flags &= static_cast<uint8_t>(~KIV_F_BINDING);
        modified = true;
        // Stamped only when the text differs, so setting the same value again does not count as a
        // change for the next build.
        if (stamp && v->change_time != p->build_clock) v->change_time = p->build_clock;
    }
    if (!v->listed) {
        kiv_entry_list(p, v);
        modified = true;
    }
    if (v->variants != bits) {
        v->variants = bits;
        modified = true;
    }
    // Setting without a stamp also wipes an older one, even when the value is the same.
    if (!stamp && v->change_time) {
        v->change_time = 0;
        modified = true;
    }
    // Comes after the value is stored, because kiv_apply_depth reads it back from the project
    // scope.
    if (project && kiv_name_equal(name, "$$DepthOfDotKIVBelowProjectRoot")) kiv_apply_depth(p);
    if (project && kiv_name_equal(name, "$$ProjectName") && *value) {
        // A set "$$ProjectName" stands for the project's name.
        kiv_entry *pn = kiv_entry_find(p, "$ProjectName", KIV_VARIABLE);
        if (!pn->value.text || std::strcmp(pn->value.text, value) != 0) {
            kiv_free_text(p, pn->value.text);
            pn->value.text = kiv_text(p, value);
            if (stamp) pn->change_time = p->build_clock;
            kiv_entry_list(p, pn);
            modified = true;
        }
    }
    if (modified) kiv_mark_modified(p);
    return v;
}

// Without a valid value p->depth keeps what it had.
void kiv_apply_depth(kiv_project *p) {
    kiv_entry *v = kiv_scope_lookup(kiv_project_scope(p), "$$DepthOfDotKIVBelowProjectRoot");
    unsigned d;
    if (v && depth_value(v->value.text, &d)) p->depth = static_cast<uint8_t>(d);
}

// Deletes the variable at chain[index] and stamps another entry in its place, so that later uses
// of the name still notice the change. The index is not checked against the length of the chain.
int kiv_unset_var(kiv_project *p, kiv_var_scope *const *chain, int index, const char *name) {
    if (!p || !chain || index < 0 || !name) return KIV_ERR_REFUSED;
    kiv_var_scope *s = chain[index];
    kiv_entry *v = kiv_scope_lookup(s, name);
    if (!v || !v->value.text || kiv_delete_var(p, s, v) != KIV_OK) return KIV_ERR_REFUSED;
    // The nearest definition with a value at a smaller index takes the stamp.
    for (int i = index - 1; i >= 0; --i) {
        kiv_entry *d = kiv_scope_lookup(chain[i], name);
        if (d && d->value.text) {
            d->change_time = p->build_clock;
            kiv_mark_modified(p);
            return KIV_OK;
        }
    }
    // With no such definition the project's entry takes the stamp, created and listed without a
    // value if need be. That is enough, since kiv_find_var notes the change before it looks at the
    // value.
    kiv_entry *e = kiv_entry_find(p, name, KIV_VARIABLE);
    kiv_entry_list(p, e);
    e->change_time = p->build_clock;
    kiv_mark_modified(p);
    return KIV_OK;
}

kiv_entry *kiv_first_var(kiv_var_scope *s, kiv_iter *it) {
    if (!s) return nullptr;
    if (kiv_project *p = project_of(s)) return kiv_first(p, KIV_VARIABLE, it);
    static thread_local kiv_entry front;
    front.next = s->vars;
    it->current = &front;
    it->mode = 0;
    return kiv_next(it);
}

kiv_entry *kiv_find_var(kiv_var_scope *s, const char *name) {
    kiv_entry *v = kiv_scope_lookup(s, name);
    if (!v) return nullptr;
    // Done even for an entry without a value, which is how a variable removed by kiv_unset_var
    // gets noticed.
    if (kiv_project *p = project_of(s)) note_change(p, v);
    // An unbound binding has no value.
    return v->value.text ? v : nullptr;
}

// Searches file, partition, variant and project in this order, leaving out those that have no
// scope. An entry without a value does not hide one further out.
kiv_entry *kiv_find_var_for(kiv_project *p, kiv_entry *variant, kiv_entry *file, const char *name) {
    kiv_var_scope *chain[5];
    int n = 0;
    if (kiv_var_scope *s = kiv_scope(file)) chain[n++] = s;
    if (kiv_var_scope *s = kiv_scope(kiv_file_partition(p, file))) chain[n++] = s;
    if (kiv_var_scope *s = kiv_scope(variant)) chain[n++] = s;
    chain[n++] = kiv_project_scope(p);
    for (int i = 0; i < n; ++i)
        if (kiv_entry *v = kiv_find_var(chain[i], name)) return v;
    return nullptr;
}

// --- expansion ---------------------------------------------------------------

namespace {

// Extra arguments gather from every scope rather than the innermost one.
bool gathers(const kiv_token *t) { return !std::strncmp(t->name, "cliarg$", 7); }

// The variable a reference takes its value from: the innermost bound one.
kiv_entry *bound_var(kiv_chain chain, const char *name) {
    // An inner entry without a value is passed over, so it does not hide a bound one further out.
    for (kiv_chain c = chain; *c; ++c) {
        kiv_entry *v = kiv_scope_lookup(*c, name);
        if (v && v->value.text) return v;
    }
    return nullptr;
}

}  // namespace

// Common core of the expansions. With a sink, each piece goes there together with its token and
// the answered string stays empty.
static std::string expand(kiv_project *p, const kiv_token *tokens, kiv_chain chain, bool prefixes,
                          const kiv_token_sink *each = nullptr) {
    std::string out;
    // Each prefix is used once per expansion. With root "/p/" and two root-relative pieces "src/"
    // and "a.c" the result is "/p/src/a.c"; a second root would land in the middle of the path.
    uint8_t allow = KIV_F_ROOT_REL | KIV_F_VARIANT_REL;
    for (const kiv_token *t = tokens; t; t = t->next) {
        std::string text;
        uint8_t flags = t->flags;
        // Without a chain the tokens are written back in their source form, such as "<X>" or
        // "<X|y>", and a sink is not called.
        if (!chain) {
            if (t->name) {
                out += '<';
                out += t->name;
                if (t->text) {
                    out += '|';
                    out += t->text;
                }
                out += '>';
            } else if (t->text) {
                out += t->text;
            }
            continue;
        }
        if (t->name && gathers(t)) {
            // Outermost first.
            std::vector<kiv_entry *> found;
            for (kiv_chain c = chain; *c; ++c) {
                kiv_entry *v = kiv_scope_lookup(*c, t->name);
                if (v && v->value.text) found.push_back(v);
            }
            // Found from the inside outward, so it is read backwards: "-g" in an inner scope and
            // "-O" in the project give "-O -g". Empty values are skipped and leave no double
            // blank.
            for (auto it = found.rbegin(); it != found.rend(); ++it) {
                note_change(p, *it);
                if (value_of(*it).empty()) continue;
                if (!text.empty()) text += ' ';
                text.append(value_of(*it));
            }
        } else if (t->name) {
            kiv_entry *var = bound_var(chain, t->name);
            if (var) note_change(p, var);
            if (var) text = value_of(var);
            // A token with text of its own goes by its own flags; otherwise the variable's path
            // bits are added to them.
            if (!t->text && var) flags |= var->flags & (KIV_F_ROOT_REL | KIV_F_VARIANT_REL);
        } else if (t->text) {
            text = t->text;
        }
        // An empty piece takes no prefix and does not use one up, so the next flagged piece still
        // gets it.
        if (p && prefixes && !text.empty()) {
            std::string_view root, vdir;
            if ((flags & KIV_F_ROOT_REL) && (allow & KIV_F_ROOT_REL)) {
                root = p->root ? p->root : "";
                allow &= static_cast<uint8_t>(~KIV_F_ROOT_REL);
            }
            if ((flags & KIV_F_VARIANT_REL) && (allow & KIV_F_VARIANT_REL)) {
                if (p->current_variant_dir && p->current_variant_dir->value.text)
                    vdir = p->current_variant_dir->value.text;
                // Used up even when no variant directory is set.
                allow &= static_cast<uint8_t>(~KIV_F_VARIANT_REL);
            }
            if (!root.empty() || !vdir.empty()) text = kiv_combine_path(root, vdir, text);
        }
        if (each) (*each)(t, text);
        else out += text;
    }
    return out;
}

std::string kiv_expand_string(kiv_project *p, const kiv_token *tokens, kiv_chain chain) {
    return expand(p, tokens, chain, true);
}

// The sink also receives empty pieces, so it is called once for each token when there is a chain.
void kiv_expand_each(kiv_project *p, const kiv_token *tokens, kiv_chain chain, const kiv_token_sink &each) {
    expand(p, tokens, chain, true, &each);
}

// Names without root and variant directory, as make_step needs them to find files by their stored
// names.
std::string kiv_expand_plain(kiv_project *p, const kiv_token *tokens, kiv_chain chain) {
    return expand(p, tokens, chain, false);
}

// Raises the same change marks as an expansion with this chain would, without building the text.
void kiv_note_uses(kiv_project *p, const kiv_token *tokens, kiv_chain chain) {
    if (!chain) return;
    for (const kiv_token *t = tokens; t; t = t->next) {
        if (!t->name) continue;
        if (!gathers(t)) {
            if (kiv_entry *v = bound_var(chain, t->name)) note_change(p, v);
            continue;
        }
        for (kiv_chain c = chain; *c; ++c) {
            kiv_entry *v = kiv_scope_lookup(*c, t->name);
            if (v && v->value.text) note_change(p, v);
        }
    }
}

// The answer includes the terminator, so "a.o" gives 4. A call without a buffer measures; the
// caller then has to supply at least that many bytes, as the copy is not limited here.
size_t kiv_expand(kiv_project *p, char *buffer, const kiv_token *tokens, kiv_chain chain) {
    std::string s = kiv_expand_string(p, tokens, chain);
    if (buffer) std::memcpy(buffer, s.c_str(), s.size() + 1);
    return s.size() + 1;
}

// The text is a project text like a variable's value and is released with kiv_free_text.
char *kiv_expand_new(kiv_project *p, const kiv_token *tokens, kiv_chain chain) {
    std::string s = kiv_expand_string(p, tokens, chain);
    return kiv_text_n(p, s.data(), s.size());
}

// --- paths -------------------------------------------------------------------

namespace {

// The combined path into out, which has room for all three parts; its length.
size_t combine_path(char *out, std::string_view root, std::string_view vdir, std::string_view text) {
    // Leading parent components climb out of the root.
    while (!root.empty() && text.size() >= 2 && text[0] == '.' && text[1] == '.' &&
           (text.size() == 2 || text[2] == '/')) {
        // Root "/p/q/" with "../x/a.c" becomes "/p/" with "x/a.c". When the root has nothing left
        // to give up, the remaining ".." stays in the text.
        if (!drop_last_dir(root)) break;
        text.remove_prefix(text.size() == 2 ? 2 : 3);
    }
    size_t slash = text.rfind('/');
    std::string_view dir = slash == std::string_view::npos ? std::string_view() : text.substr(0, slash + 1);
    std::string_view rest = slash == std::string_view::npos ? text : text.substr(slash + 1);
    size_t n = 0;
    // The variant directory goes between the directory of the text and its last name: "/p/",
    // "src/a.o" and "dbg/" give "/p/src/dbg/a.o".
    for (std::string_view part : {root, dir, vdir, rest}) {
        if (part.empty()) continue;
        // One separator is dropped where two would meet. Parts are only ever shortened, so the
        // result fits in the sum of the three lengths.
        if (n && out[n - 1] == '/' && part.front() == '/') part.remove_prefix(1);
        std::memcpy(out + n, part.data(), part.size());
        n += part.size();
    }
    return n;
}

}  // namespace

std::string kiv_combine_path(std::string_view root, std::string_view vdir, std::string_view text) {
    std::string out(root.size() + vdir.size() + text.size(), '\0');
    out.resize(combine_path(out.data(), root, vdir, text));
    return out;
}

// Undoes what kiv_combine_path does with a root. With root "/p/q/" and depth 1, "/p/x.c" fails
// against the full root, matches "/p/" and gives "../x.c". A path that matches at no permitted
// level is answered unchanged.
std::string kiv_relative_path(const kiv_project *p, std::string_view path) {
    if (!p->root || !*p->root || path.empty()) return std::string(path);
    std::string_view root = p->root;
    for (unsigned k = 0;; ++k) {
        bool match = path.size() >= root.size();
        // Both sides are folded for the comparison only; the part that is kept retains its own
        // spelling.
        for (size_t i = 0; match && i < root.size(); ++i) match = kiv_fold(path[i]) == kiv_fold(root[i]);
        if (match) {
            std::string out;
            for (unsigned i = 0; i < k; ++i) out += "../";
            out.append(path.substr(root.size()));
            if (out.size() >= KIV_PATH_MAX) break;
            return out;
        }
        // Climbs at most p->depth levels, and stops earlier when the root has no further directory
        // to drop.
        if (k >= p->depth || !drop_last_dir(root)) break;
    }
    return std::string(path);
}

// Without a file this is the root itself; a file not marked root-relative gets an empty string,
// never none.
const char *kiv_root_dir(kiv_project *p, const kiv_entry *file) {
    if (!file || (file->flags & KIV_F_ROOT_REL)) return p->root ? p->root : "";
    return "";
}

// Empty as well for an unlisted variant. Without a file the flag test is skipped and the variant's
// directory is answered.
const char *kiv_variant_dir(const kiv_entry *v, const kiv_entry *file) {
    if (!v || v->kind != KIV_VARIANT || !v->listed) return "";
    if (file && !(file->flags & KIV_F_VARIANT_REL)) return "";
    const char *dir = kiv_value(v);
    return dir ? dir : "";
}

// The answer is either the buffer or the file's own name, so it may not be taken for the buffer.
// None means no file, no buffer where one is needed, or a path that does not fit.
const char *kiv_file_path(kiv_project *p, kiv_entry *variant, kiv_entry *file, char *buffer, size_t size) {
    if (!file) return nullptr;
    const char *vdir = nullptr;
    // A listed variant takes precedence over the current variant directory, even when it has no
    // value itself.
    if (variant && variant->kind == KIV_VARIANT && variant->listed) vdir = kiv_value(variant);
    else if (p->current_variant_dir) vdir = p->current_variant_dir->value.text;
    if (!(file->flags & (KIV_F_ROOT_REL | KIV_F_VARIANT_REL))) return file->name;
    std::string_view root = (file->flags & KIV_F_ROOT_REL) ? p->root : "";
    std::string_view dir = (file->flags & KIV_F_VARIANT_REL) && vdir ? vdir : "";
    std::string_view name = file->name;
    if (!buffer) return nullptr;
    // Made in the buffer when all parts fit, else made apart and measured.
    if (root.size() + dir.size() + name.size() < size) {
        // The test above is strict, which leaves a byte for the terminator.
        buffer[combine_path(buffer, root, dir, name)] = 0;
        return buffer;
    }
    // The sum can be too large although the path fits: "/p/q/" and "../a" add up to 9 characters
    // but give "/p/a", which goes into a buffer of 8.
    std::string path = kiv_combine_path(root, dir, name);
    if (path.size() >= size) return nullptr;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return buffer;
}
