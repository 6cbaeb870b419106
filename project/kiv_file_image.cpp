#include "kiv_file_image.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "runtime/byteorder.h"

namespace {

struct damaged : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- reading ----

[[noreturn]] __attribute__((noinline, cold)) void fail_at(const char *what, size_t offset) {
    throw damaged(what + std::to_string(offset));
}

// Which of a range of small numbers (entry indexes, pattern output and step
// numbers) were seen; a number out of the range counts as never seen.
class Marks {
  public:
    explicit Marks(size_t range) : seen_(range) {}
    bool has(size_t n) const { return n < seen_.size() && seen_[n]; }
    // False when n was marked before; n must be in the range.
    bool mark(size_t n) {
        if (seen_[n]) return false;
        seen_[n] = 1;
        return true;
    }

  private:
    std::vector<uint8_t> seen_;  // bytes, not bits: tested once per reference
};

class In {
  public:
    In(const uint8_t *d, size_t n, void (*lost)(long)) : d_(d), n_(n), lost_(lost) {}
    size_t pos() const { return pos_; }
    size_t size() const { return n_; }
    size_t left() const { return n_ - pos_; }
    // A list's count; room is made for as many items as the rest of the
    // data can hold at their smallest size.
    template <class T>
    uint16_t count(std::vector<T> &items, size_t smallest) {
        uint16_t n = u16();
        items.reserve(items.size() + std::min<size_t>(n, left() / smallest));
        return n;
    }
    [[gnu::always_inline]] void need(size_t k) const {
        if (k > n_ - pos_) fail_at("truncated at offset ", pos_);
    }
    [[gnu::always_inline]] uint8_t u8() {
        need(1);
        return d_[pos_++];
    }
    [[gnu::always_inline]] uint16_t u16() {
        need(2);
        uint16_t v = zel::load_u16_be(d_ + pos_);
        pos_ += 2;
        return v;
    }
    [[gnu::always_inline]] uint32_t u32() {
        need(4);
        uint32_t v = zel::load_u32_be(d_ + pos_);
        pos_ += 4;
        return v;
    }
    // A string item into its place (none for length 0), without a
    // temporary to move.
    void text(kiv_ftext &to) {
        uint16_t n = u16();
        if (n == 0) return to.reset();
        need(n);
        const char *s = reinterpret_cast<const char *>(d_ + pos_);
        if (s[n - 1] != 0) fail_at("string without its zero at offset ", pos_);
        if (std::memchr(s, 0, n - 1)) fail_at("string with a zero inside at offset ", pos_);
        to.emplace(s, n - 1);
        pos_ += n;
    }
    kiv_ftext text() {
        kiv_ftext t;
        text(t);
        return t;
    }
    void marker() {
        size_t at = pos_;
        if (u32() != at && lost_) lost_(long(at));
    }
    void seek(size_t to) {
        if (to < pos_ || to > n_) fail_at("record end out of range at offset ", pos_);
        pos_ = to;
    }

  private:
    const uint8_t *d_;
    size_t n_;
    size_t pos_ = 0;
    void (*lost_)(long);
};

// Reference checks against the entry table.
class Refs {
  public:
    explicit Refs(const std::vector<kiv_fentry> &e) : e_(e), seen_(e.size() + 1) {}
    bool is(uint16_t index, kiv_fkind kind) const {
        return index >= 1 && index <= e_.size() && e_[index - 1].kind == kind;
    }
    uint16_t need(uint16_t index, kiv_fkind kind, const char *what) const {
        if (!is(index, kind)) bad(what, index);
        return index;
    }
    uint16_t optional(uint16_t index, kiv_fkind kind, const char *what) const {
        return index == 0 ? 0 : need(index, kind, what);
    }
    // Each record of a section belongs to a different entry.
    uint16_t once(uint16_t index, kiv_fkind kind, const char *what) {
        need(index, kind, what);
        if (!seen_.mark(index)) throw damaged(std::string("second record of ") + what + " " + std::to_string(index));
        return index;
    }

  private:
    [[noreturn]] __attribute__((noinline, cold)) static void bad(const char *what, uint16_t index) {
        throw damaged(std::string("bad ") + what + " index " + std::to_string(index));
    }

    const std::vector<kiv_fentry> &e_;
    Marks seen_;
};

std::vector<kiv_fvar> read_vars(In &in) {
    std::vector<kiv_fvar> vars;
    for (uint16_t n = in.count(vars, 20); n; --n) {
        kiv_fvar &v = vars.emplace_back();
        in.text(v.name);
        if (!v.name) throw damaged("variable without a name");
        in.text(v.value);
        v.kind = in.u8();
        v.flags = in.u8();
        v.id = in.u16();
        v.variants = in.u32();
        v.listed = in.u32();
        v.change_time = in.u32();
    }
    return vars;
}

std::vector<kiv_ftoken> read_tokens(In &in) {
    std::vector<kiv_ftoken> tokens;
    for (uint16_t n = in.count(tokens, 5); n; --n) {
        kiv_ftoken &t = tokens.emplace_back();
        in.text(t.name);
        in.text(t.text);
        t.flags = in.u8();
    }
    return tokens;
}

std::vector<uint16_t> read_indexes(In &in, const Refs &refs, kiv_fkind kind, const char *what) {
    std::vector<uint16_t> out;
    for (uint16_t n = in.count(out, 2); n; --n) out.push_back(refs.need(in.u16(), kind, what));
    return out;
}

std::vector<uint16_t> read_numbers(In &in) {
    std::vector<uint16_t> out;
    for (uint16_t n = in.count(out, 2); n; --n) out.push_back(in.u16());
    return out;
}

void read_head(In &in, kiv_file_image &im) {
    if (in.u32() != kiv_file_magic) throw damaged("no project file");
    im.version = in.u8();
    im.revision = in.u8();
    im.level = in.u8();
    in.u8();
    im.last_build = in.u32();
    im.variant_set = in.u32();
    im.partition_counter = in.u16();
    in.u16();
    in.u32();
    im.title = in.text();
    im.description = in.text();

    for (uint16_t n = in.count(im.entries, 18); n; --n) {
        kiv_fentry &e = im.entries.emplace_back();
        in.text(e.name);
        e.kind = in.u8();
        e.flags = in.u8();
        e.id = in.u16();
        e.variants = in.u32();
        e.listed = in.u32();
        e.change_time = in.u32();
        if (!e.name) throw damaged("entry without a name");
        if (e.kind > kiv_fkind_tool_data) throw damaged("entry of unknown kind " + std::to_string(e.kind));
    }
    in.marker();
}

void read_image(In &in, kiv_file_image &im) {
    read_head(in, im);
    Refs variants(im.entries);
    for (uint16_t n = in.count(im.variants, 6); n; --n) {
        kiv_fvariant v;
        v.entry = variants.once(in.u16(), kiv_fkind_variant, "variant");
        v.dir_var = variants.optional(in.u16(), kiv_fkind_variable, "variant directory");
        v.scope = read_vars(in);
        im.variants.push_back(std::move(v));
    }
    in.marker();

    Refs partitions(im.entries);
    Marks partitioned(im.entries.size() + 1);
    for (uint16_t n = in.count(im.partitions, 6); n; --n) {
        kiv_fpartition p;
        p.entry = partitions.once(in.u16(), kiv_fkind_partition, "partition");
        p.files = read_indexes(in, partitions, kiv_fkind_file, "partition file");
        for (uint16_t f : p.files)
            if (!partitioned.mark(f)) throw damaged("file in two partitions");
        p.scope = read_vars(in);
        im.partitions.push_back(std::move(p));
    }
    in.marker();

    Refs vars(im.entries);
    for (uint16_t n = in.count(im.project_vars, 4); n; --n) {
        kiv_fprojvar v;
        uint16_t index = in.u16();
        v.entry = index ? vars.once(index, kiv_fkind_variable, "variable") : 0;
        in.text(v.value);
        im.project_vars.push_back(std::move(v));
    }
    in.marker();

    Refs patterns(im.entries);
    im.output_spec_slots = in.u16();
    Marks output_numbers(im.output_spec_slots);
    for (uint16_t n = in.u16(); n; --n) {
        kiv_fpattern p;
        p.entry = patterns.once(in.u16(), kiv_fkind_pattern, "pattern");
        for (uint16_t k = in.u16(); k; --k) {
            kiv_foutspec o;
            o.partition = patterns.optional(in.u16(), kiv_fkind_partition, "output partition");
            o.tokens = read_tokens(in);
            o.number = in.u16();
            if (o.number == 0 || o.number >= im.output_spec_slots || !output_numbers.mark(o.number))
                throw damaged("bad pattern output number " + std::to_string(o.number));
            p.outputs.push_back(std::move(o));
        }
        for (uint16_t k = in.u16(); k; --k) {
            kiv_finspec s;
            s.partition = patterns.optional(in.u16(), kiv_fkind_partition, "input partition");
            s.links = read_numbers(in);
            for (uint16_t e = in.u16(); e; --e) {
                kiv_felement el;
                el.binding = in.text();
                for (uint16_t q = in.u16(); q; --q) el.pieces.push_back(in.text());
                s.program.push_back(std::move(el));
            }
            p.inputs.push_back(std::move(s));
        }
        p.flags = in.u32();
        p.vars = read_vars(in);
        for (uint16_t k = in.u16(); k; --k) {
            kiv_fbinding_list l;
            l.name = in.text();
            for (uint16_t e = in.u16(); e; --e) {
                kiv_fbinding b;
                uint16_t f = in.u16();
                // A file that is not in the table leaves the element without a file.
                b.file = patterns.is(f, kiv_fkind_file) ? f : 0;
                b.tokens = read_tokens(in);
                l.elements.push_back(std::move(b));
            }
            p.lists.push_back(std::move(l));
        }
        for (uint16_t k = in.u16(); k; --k) {
            kiv_fcommand c;
            c.ignore = in.u32();
            for (uint16_t g = in.u16(); g; --g) {
                kiv_fgroup gr;
                gr.name = in.text();
                gr.tokens = read_tokens(in);
                c.groups.push_back(std::move(gr));
            }
            p.commands.push_back(std::move(c));
        }
        im.patterns.push_back(std::move(p));
    }
    for (const kiv_fpattern &p : im.patterns)
        for (const kiv_finspec &s : p.inputs)
            for (uint16_t l : s.links)
                if (!output_numbers.has(l)) throw damaged("link to unknown pattern output " + std::to_string(l));
    in.marker();

    Refs files(im.entries);
    im.step_slots = in.u16();
    for (uint16_t n = in.count(im.files, 30); n; --n) {
        kiv_ffile &f = im.files.emplace_back();
        f.entry = files.once(in.u16(), kiv_fkind_file, "file");
        f.producer = in.u16();
        f.consumers = read_numbers(in);
        for (uint16_t k = in.u16(); k; --k) {
            kiv_fdependency d;
            d.file = in.u16();
            d.variants = in.u32();
            // A dependency on a file that is not in the table is dropped.
            if (files.is(d.file, kiv_fkind_file) && d.file != f.entry) f.deps.push_back(d);
        }
        in.need(12);
        for (uint8_t &b : f.packed) b = in.u8();
        f.up_to_date = in.u32();
        f.known = in.u32();
        f.scope = read_vars(in);
    }
    in.marker();

    Refs steps(im.entries);
    Marks step_numbers(im.step_slots);
    Marks produced(im.entries.size() + 1);
    for (uint16_t n = in.count(im.steps, 18); n; --n) {
        kiv_fstep &s = im.steps.emplace_back();
        s.inputs = read_indexes(in, steps, kiv_fkind_file, "step input");
        s.outputs = read_indexes(in, steps, kiv_fkind_file, "step output");
        for (uint16_t o : s.outputs)
            if (!produced.mark(o)) throw damaged("file produced by two steps");
        s.depth = in.u16();
        s.number = in.u16();
        if (s.number == 0 || s.number >= im.step_slots || !step_numbers.mark(s.number))
            throw damaged("bad step number " + std::to_string(s.number));
        s.file = steps.optional(in.u16(), kiv_fkind_file, "step file");
        s.time = in.u32();
        s.bindings = read_vars(in);
        s.pattern = steps.need(in.u16(), kiv_fkind_pattern, "step pattern");
    }
    in.marker();
    Marks pattern_entries(im.entries.size() + 1);
    for (const kiv_fpattern &p : im.patterns) pattern_entries.mark(p.entry);
    for (const kiv_fstep &s : im.steps)
        if (!pattern_entries.has(s.pattern)) throw damaged("step of a pattern without record");
    Marks file_entries(im.entries.size() + 1);
    for (const kiv_ffile &f : im.files) file_entries.mark(f.entry);
    for (const kiv_fstep &s : im.steps) {
        for (uint16_t i : s.inputs)
            if (!file_entries.has(i)) throw damaged("step input without file record");
        for (uint16_t o : s.outputs)
            if (!file_entries.has(o)) throw damaged("step output without file record");
        if (s.file && !file_entries.has(s.file)) throw damaged("step made for a file without record");
    }
    for (const kiv_ffile &f : im.files) {
        if (f.producer && !step_numbers.has(f.producer)) throw damaged("unknown producing step");
        for (uint16_t c : f.consumers)
            if (!step_numbers.has(c)) throw damaged("unknown consuming step");
    }
    for (const kiv_fpartition &p : im.partitions)
        for (uint16_t f : p.files)
            if (!file_entries.has(f)) throw damaged("partition file without record");

    Refs tools(im.entries);
    for (uint16_t n = in.u16(); n; --n) {
        size_t start = in.pos();
        uint32_t end = in.u32();
        in.u32();  // the record's own offset
        kiv_ftool_data t;
        t.entry = tools.once(in.u16(), kiv_fkind_tool_data, "tool data");
        in.text(t.text);
        if (end < start) throw damaged("tool data ends before it starts");
        // The tool's own bytes: no tool reads them.
        in.seek(end);
        im.tool_data.push_back(std::move(t));
    }
    in.marker();
}

// ---- writing ----

class Out {
  public:
    std::vector<uint8_t> b;
    bool too_big = false;  // a count or a text that the format cannot hold
    std::string why;       // the first of them
    void limit(bool over, const std::string &what) {
        if (over && !too_big) why = what;
        too_big |= over;
    }
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) { zel::put_u16(b, v, true); }
    void u32(uint32_t v) { zel::put_u32(b, v, true); }
    void text(const kiv_ftext &t) {
        if (!t) return u16(0);
        limit(t->size() >= 0xFFFF, "a text of " + std::to_string(t->size()) + " characters (at most 65534)");
        u16(uint16_t(t->size() + 1));
        b.insert(b.end(), t->begin(), t->end());
        b.push_back(0);
    }
    void marker() { u32(uint32_t(b.size())); }
    template <class T, class F>
    void list(const std::vector<T> &items, F &&each) {
        limit(items.size() > 0xFFFF, "a list of " + std::to_string(items.size()) + " items (at most 65535)");
        u16(uint16_t(items.size()));
        for (const T &i : items) each(i);
    }
    void indexes(const std::vector<uint16_t> &v) {
        list(v, [&](uint16_t i) { u16(i); });
    }
    void vars(const std::vector<kiv_fvar> &v) {
        list(v, [&](const kiv_fvar &x) {
            text(x.name);
            text(x.value);
            u8(x.kind);
            u8(x.flags & ~0x08);
            u16(x.id);
            u32(x.variants);
            u32(x.listed);
            u32(x.change_time);
        });
    }
    void tokens(const std::vector<kiv_ftoken> &v) {
        list(v, [&](const kiv_ftoken &t) {
            text(t.name);
            text(t.text);
            u8(t.flags);
        });
    }
};

}  // namespace

bool kiv_decode_image(const uint8_t *data, size_t size, kiv_file_image &image, std::string *reason,
                      void (*lost_sync)(long)) {
    image = kiv_file_image{};
    In in(data, size, lost_sync);
    try {
        read_image(in, image);
        return true;
    } catch (const damaged &e) {
        if (reason) *reason = e.what();
        image = kiv_file_image{};
        return false;
    }
}

bool kiv_decode_head(const uint8_t *data, size_t size, kiv_file_image &image) {
    image = kiv_file_image{};
    In in(data, size, nullptr);
    try {
        read_head(in, image);
        return true;
    } catch (const damaged &) {
        return false;
    }
}

std::vector<uint8_t> kiv_encode_image(const kiv_file_image &im, bool *too_big, std::string *why) {
    Out o;
    o.u32(kiv_file_magic);
    o.u8(im.version);
    o.u8(im.revision);
    o.u8(im.level);
    o.u8(0);
    o.u32(im.last_build);
    o.u32(im.variant_set);
    o.u16(im.partition_counter);
    o.u16(0);
    o.u32(0);
    o.text(im.title);
    o.text(im.description);
    o.list(im.entries, [&](const kiv_fentry &e) {
        o.text(e.name);
        o.u8(e.kind);
        o.u8(e.flags);
        o.u16(e.id);
        o.u32(e.variants);
        o.u32(e.listed);
        o.u32(e.change_time);
    });
    o.marker();

    o.list(im.variants, [&](const kiv_fvariant &v) {
        o.u16(v.entry);
        o.u16(v.dir_var);
        o.vars(v.scope);
    });
    o.marker();

    o.list(im.partitions, [&](const kiv_fpartition &p) {
        o.u16(p.entry);
        o.indexes(p.files);
        o.vars(p.scope);
    });
    o.marker();

    o.list(im.project_vars, [&](const kiv_fprojvar &v) {
        o.u16(v.entry);
        o.text(v.value);
    });
    o.marker();

    o.u16(im.output_spec_slots);
    o.list(im.patterns, [&](const kiv_fpattern &p) {
        o.u16(p.entry);
        o.list(p.outputs, [&](const kiv_foutspec &s) {
            o.u16(s.partition);
            o.tokens(s.tokens);
            o.u16(s.number);
        });
        o.list(p.inputs, [&](const kiv_finspec &s) {
            o.u16(s.partition);
            o.indexes(s.links);
            o.list(s.program, [&](const kiv_felement &e) {
                o.text(e.binding);
                o.list(e.pieces, [&](const kiv_ftext &piece) { o.text(piece); });
            });
        });
        o.u32(p.flags & 0x0B);
        o.u16(0);  // the pattern's own variables are not kept
        o.list(p.lists, [&](const kiv_fbinding_list &l) {
            o.text(l.name);
            o.list(l.elements, [&](const kiv_fbinding &e) {
                o.u16(e.file);
                o.tokens(e.tokens);
            });
        });
        o.list(p.commands, [&](const kiv_fcommand &c) {
            o.u32(c.ignore);
            o.list(c.groups, [&](const kiv_fgroup &g) {
                o.text(g.name);
                o.tokens(g.tokens);
            });
        });
    });
    o.marker();

    o.u16(im.step_slots);
    o.list(im.files, [&](const kiv_ffile &f) {
        o.u16(f.entry);
        o.u16(f.producer);
        o.indexes(f.consumers);
        o.list(f.deps, [&](const kiv_fdependency &d) {
            o.u16(d.file);
            o.u32(d.variants);
        });
        o.b.insert(o.b.end(), f.packed.begin(), f.packed.end());
        o.u32(f.up_to_date);
        o.u32(f.known);
        o.vars(f.scope);
    });
    o.marker();

    o.list(im.steps, [&](const kiv_fstep &s) {
        o.indexes(s.inputs);
        o.indexes(s.outputs);
        o.u16(s.depth);
        o.u16(s.number);
        o.u16(s.file);
        o.u32(s.time);
        o.vars(s.bindings);
        o.u16(s.pattern);
    });
    o.marker();

    o.list(im.tool_data, [&](const kiv_ftool_data &t) {
        size_t start = o.b.size();
        o.u32(0);  // the end offset, filled in below
        o.u32(uint32_t(start));
        o.u16(t.entry);
        o.text(t.text);
        zel::store_u32_be(o.b.data() + start, uint32_t(o.b.size()));
    });
    o.marker();
    o.limit(o.b.size() > 0xFFFFFFFFu, "more than 4 GiB");
    if (too_big) *too_big = o.too_big;
    if (why) *why = o.why;
    return std::move(o.b);
}
