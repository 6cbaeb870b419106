/*
 * Decodes the big-endian project format into a kiv_file_view, flat arrays whose texts are offsets
 * into the caller's bytes, copies such a view into a kiv_file_image that owns its strings, and
 * encodes an image back into bytes. Reader takes the sections in fixed order through the cursor
 * In, while Refs and Marks check indexes against the entry table, so the header with that table
 * has to be read first. A failed check throws damaged, which the decoding functions turn into
 * false. Encoding does not stop at an oversized text or list: Out records it, and the caller has
 * to look at too_big.
 */
#include "kiv_file_image.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "runtime/byteorder.h"

namespace {

// Thrown when the content of the bytes is refused. The decoding functions catch just this type, so
// an allocation failure passes through to their caller.
struct damaged : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- reading ----

[[noreturn]] __attribute__((noinline, cold)) void fail_at(const char *what, size_t offset) {
    // The number is joined straight to the text, so callers end it with a space.
    throw damaged(what + std::to_string(offset));
}

// Which of a range of small numbers (entry indexes, pattern output and step
// numbers) were seen; a number out of the range counts as never seen.
class Marks {
  public:
    // The range is one past the largest number: Refs passes the entry count plus one, because
    // entry indexes start at 1.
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

// Cursor over bytes it does not own. pos_ never exceeds n_, which keeps the subtraction in left()
// and need() from wrapping.
class In {
  public:
    In(const uint8_t *d, size_t n, void (*lost)(long)) : d_(d), n_(n), lost_(lost) {}
    size_t pos() const { return pos_; }
    size_t size() const { return n_; }
    size_t left() const { return n_ - pos_; }
    // A section's count; room is made for as many records as the rest of
    // the data can hold at their smallest size.
    template <class T>
    uint16_t count(kiv_vvector<T> &items, size_t smallest) {
        // The count comes from the data and may be far too high, so it does not decide the
        // reservation alone: a count of 65535 with 180 bytes left and records of at least 18 bytes
        // reserves room for 10.
        uint16_t n = u16();
        room(items, n, smallest);
        return n;
    }
    // Room for n more items of a list as far as the rest of the data can
    // hold them at their smallest size.
    template <class T>
    void room(kiv_vvector<T> &items, size_t n, size_t smallest) const {
        // This is a capacity hint and adds no items. The smallest size is a divisor and must not
        // be zero.
        items.reserve(items.size() + std::min<size_t>(n, left() / smallest));
    }
    // Compares with the remainder instead of adding k to pos_, so a huge k cannot overflow the
    // test.
    [[gnu::always_inline]] void need(size_t k) const {
        if (k > n_ - pos_) fail_at("truncated at offset ", pos_);
    }
    // Unchecked reads are for bytes a caller has made sure of.
    template <bool checked = true>
    [[gnu::always_inline]] uint8_t u8() {
        if (checked) need(1);
        return d_[pos_++];
    }
    template <bool checked = true>
    [[gnu::always_inline]] uint16_t u16() {
        if (checked) need(2);
        uint16_t v = zel::load_u16_be(d_ + pos_);
        pos_ += 2;
        return v;
    }
    template <bool checked = true>
    [[gnu::always_inline]] uint32_t u32() {
        if (checked) need(4);
        uint32_t v = zel::load_u32_be(d_ + pos_);
        pos_ += 4;
        return v;
    }
    // A string item where the data holds it (none for length 0).
    kiv_vtext text() {
        // The stored length counts the closing zero: "abc" is length 4 and yields size 3. Length 1
        // is an empty text.
        uint16_t n = u16();
        if (n == 0) return {};
        need(n);
        const char *s = reinterpret_cast<const char *>(d_ + pos_);
        // With the zero required at the end and refused before it, the text has the same length
        // whether taken by its size or as a C string.
        if (s[n - 1] != 0) fail_at("string without its zero at offset ", pos_);
        if (std::memchr(s, 0, n - 1)) fail_at("string with a zero inside at offset ", pos_);
        kiv_vtext t;
        t.at = pos_;
        t.size = n - 1u;
        pos_ += n;
        return t;
    }
    // A marker holds its own offset. A different value is not an error: the callback, if there is
    // one, gets the offset and reading goes on from the same place. A marker cut off by the end of
    // the data is still refused.
    void marker() {
        size_t at = pos_;
        if (u32() != at && lost_) lost_(long(at));
    }
    // Moves forward only; staying in place and going exactly to the end are both allowed.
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
    // Keeps a reference to the entry table, so the table must outlive this object and be complete
    // by now: seen_ is sized from it here.
    explicit Refs(const kiv_vvector<kiv_ventry> &e) : e_(e), seen_(e.size() + 1) {}
    bool is(uint16_t index, kiv_fkind kind) const {
        // Indexes are 1-based, with 0 for no entry, and the entry must also be of the expected
        // kind.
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
        // This check has to come first, because mark() does not test the range itself.
        need(index, kind, what);
        if (!seen_.mark(index)) throw damaged(std::string("second record of ") + what + " " + std::to_string(index));
        return index;
    }

  private:
    [[noreturn]] __attribute__((noinline, cold)) static void bad(const char *what, uint16_t index) {
        throw damaged(std::string("bad ") + what + " index " + std::to_string(index));
    }

    const kiv_vvector<kiv_ventry> &e_;
    Marks seen_;
};

// The reader of the sections into the view: every list goes to the end of
// the array for its items.
class Reader {
  public:
    Reader(In &in, kiv_file_view &v) : in(in), v(v) {}

    void head();
    void image();

  private:
    In &in;
    kiv_file_view &v;

    // Describes what was appended since first. It holds only if nothing else went into the same
    // array meanwhile.
    template <class T>
    static kiv_vrun<T> run_from(const kiv_vvector<T> &items, size_t first) {
        return {uint32_t(first), uint32_t(items.size() - first)};
    }

    kiv_vrun<kiv_vvar> vars() {
        // A variable must have a name, while its value may be absent.
        return list(v.vars, [&] {
            kiv_vvar x;
            x.name = in.text();
            if (!x.name) throw damaged("variable without a name");
            x.value = in.text();
            fields(x);
            return x;
        });
    }

    // The numbers after the texts of a variable or an entry: read under one
    // check when the data holds them all, else one by one (a truncation is
    // reported where it is).
    template <class R>
    void fields(R &x) {
        // 16 is the sum of the fields below: 1 + 1 + 2 + 4 + 4 + 4. A field added there changes
        // this number and the smallest entry size in head().
        if (in.left() >= 16) fields_as<false>(x);
        else fields_as<true>(x);
    }
    template <bool checked, class R>
    [[gnu::always_inline]] void fields_as(R &x) {
        x.kind = in.u8<checked>();
        x.flags = in.u8<checked>();
        x.id = in.u16<checked>();
        x.variants = in.u32<checked>();
        x.listed = in.u32<checked>();
        x.change_time = in.u32<checked>();
    }

    // A counted list whose items read() reads: they go to the end of items
    // once read, after whatever lists of other types they hold.
    template <class T, class F>
    kiv_vrun<T> list(kiv_vvector<T> &items, F read) {
        // Taken before the items are read: with 5 items present and a count of 3, the run is start
        // 5, count 3. read() must not append to this same array, or foreign items would fall
        // inside the run.
        size_t first = items.size();
        // Nothing is reserved for the count. The items take at least two bytes each, so a count
        // beyond the data ends as a truncation instead of a large allocation.
        for (uint16_t n = in.u16(); n; --n) items.push_back(read());
        return run_from(items, first);
    }

    kiv_vrun<kiv_vtoken> tokens() {
        return list(v.tokens, [&] {
            kiv_vtoken t;
            t.name = in.text();
            t.text = in.text();
            t.flags = in.u8();
            return t;
        });
    }

    kiv_vrun<uint16_t> indexes(const Refs &refs, kiv_fkind kind, const char *what) {
        return list(v.numbers, [&] { return refs.need(in.u16(), kind, what); });
    }

    // Read without checks, for links and consumers: they name pattern outputs and steps that may
    // come later in the data, so image() checks them once those are known.
    kiv_vrun<uint16_t> numbers() {
        return list(v.numbers, [&] { return in.u16(); });
    }

    void pattern(Refs &patterns, Marks &output_numbers);
};

// Reads the header and the entry table. It also runs alone for kiv_decode_head(), so it must not
// depend on later sections.
void Reader::head() {
    if (in.u32() != kiv_file_magic) throw damaged("no project file");
    v.version = in.u8();
    v.revision = in.u8();
    v.level = in.u8();
    // This byte, and the two numbers after the partition counter, are read over; the writer puts
    // zeros there.
    in.u8();
    v.last_build = in.u32();
    v.variant_set = in.u32();
    v.partition_counter = in.u16();
    in.u16();
    in.u32();
    v.title = in.text();
    v.description = in.text();

    // 18 is the 2-byte length of the name plus the 16 bytes that fields() reads.
    for (uint16_t n = in.count(v.entries, 18); n; --n) {
        kiv_ventry &e = v.entries.emplace_back();
        e.name = in.text();
        fields(e);
        if (!e.name) throw damaged("entry without a name");
        // A kind numbered above this one is refused, so a new kind placed after it needs the bound
        // raised.
        if (e.kind > kiv_fkind_tool_data) throw damaged("entry of unknown kind " + std::to_string(e.kind));
    }
    in.marker();
}

// Reads one pattern record, its inner lists going to arrays of their own before the record is
// added. Both arguments are shared by all patterns of the file, which is how duplicates across
// patterns are found.
void Reader::pattern(Refs &patterns, Marks &output_numbers) {
    kiv_vpattern p;
    p.entry = patterns.once(in.u16(), kiv_fkind_pattern, "pattern");
    p.outputs = list(v.outputs, [&] {
        kiv_voutspec o;
        o.partition = patterns.optional(in.u16(), kiv_fkind_partition, "output partition");
        o.tokens = tokens();
        o.number = in.u16();
        // Numbers run from 1 to output_spec_slots - 1, so 5 slots allow 1 to 4, and a number is
        // used once in the whole file. The range tests must stay ahead of mark(), which indexes
        // unchecked.
        if (o.number == 0 || o.number >= v.output_spec_slots || !output_numbers.mark(o.number))
            throw damaged("bad pattern output number " + std::to_string(o.number));
        return o;
    });
    p.inputs = list(v.inputs, [&] {
        kiv_vinspec s;
        s.partition = patterns.optional(in.u16(), kiv_fkind_partition, "input partition");
        // A link may name an output of a later pattern, so it is checked only after the last
        // pattern.
        s.links = numbers();
        s.program = list(v.elements, [&] {
            kiv_velement el;
            el.binding = in.text();
            el.pieces = list(v.texts, [&] { return in.text(); });
            return el;
        });
        return s;
    });
    p.flags = in.u32();
    p.vars = vars();
    p.lists = list(v.lists, [&] {
        kiv_vbinding_list l;
        l.name = in.text();
        l.elements = list(v.bindings, [&] {
            kiv_vbinding b;
            uint16_t f = in.u16();
            // A file that is not in the table leaves the element without a file.
            b.file = patterns.is(f, kiv_fkind_file) ? f : 0;
            b.tokens = tokens();
            return b;
        });
        return l;
    });
    p.commands = list(v.commands, [&] {
        kiv_vcommand c;
        c.ignore = in.u32();
        c.groups = list(v.groups, [&] {
            kiv_vgroup g;
            g.name = in.text();
            g.tokens = tokens();
            return g;
        });
        return c;
    });
    v.patterns.push_back(p);
}

// Reads all sections in file order. References to the entry table are checked on the spot; those
// between records wait until both sides have been read.
void Reader::image() {
    head();
    // A new Refs for this section lets an entry have one record here without counting what other
    // sections hold for it.
    Refs variants(v.entries);
    for (uint16_t n = in.count(v.variants, 6); n; --n) {
        kiv_vvariant x;
        x.entry = variants.once(in.u16(), kiv_fkind_variant, "variant");
        x.dir_var = variants.optional(in.u16(), kiv_fkind_variable, "variant directory");
        x.scope = vars();
        v.variants.push_back(x);
    }
    in.marker();

    Refs partitions(v.entries);
    // Lives across the whole loop, so a file is refused both when listed twice in one partition
    // and when listed in two.
    Marks partitioned(v.entries.size() + 1);
    for (uint16_t n = in.count(v.partitions, 6); n; --n) {
        kiv_vpartition p;
        p.entry = partitions.once(in.u16(), kiv_fkind_partition, "partition");
        p.files = indexes(partitions, kiv_fkind_file, "partition file");
        for (uint16_t f : v[p.files])
            if (!partitioned.mark(f)) throw damaged("file in two partitions");
        p.scope = vars();
        v.partitions.push_back(p);
    }
    in.marker();

    Refs project_vars(v.entries);
    for (uint16_t n = in.count(v.project_vars, 4); n; --n) {
        kiv_vprojvar x;
        uint16_t index = in.u16();
        // Index 0 bypasses once(), so several records may come without an entry.
        x.entry = index ? project_vars.once(index, kiv_fkind_variable, "variable") : 0;
        x.value = in.text();
        v.project_vars.push_back(x);
    }
    in.marker();

    Refs patterns(v.entries);
    // One past the highest output number. It comes before the patterns because the marks are sized
    // from it.
    v.output_spec_slots = in.u16();
    Marks output_numbers(v.output_spec_slots);
    for (uint16_t n = in.u16(); n; --n) pattern(patterns, output_numbers);
    // has() is false for a number outside the range and for 0, which no output can carry, so this
    // one test also refuses those links.
    for (const kiv_vinspec &s : v.inputs)
        for (uint16_t l : v[s.links])
            if (!output_numbers.has(l)) throw damaged("link to unknown pattern output " + std::to_string(l));
    in.marker();

    Refs files(v.entries);
    // Bounds the step numbers, which are separate from entry indexes. It is stored ahead of the
    // files but first used for the steps.
    v.step_slots = in.u16();
    // 30 is the smallest file record: four 2-byte numbers (entry, producer, consumer count,
    // dependency count), 12 packed bytes, two 4-byte masks and the 2-byte count of the scope.
    uint16_t n = in.count(v.files, 30);
    // Files are mostly taken by a step.
    in.room(v.numbers, n, 30);
    for (; n; --n) {
        kiv_vfile &f = v.files.emplace_back();
        f.entry = files.once(in.u16(), kiv_fkind_file, "file");
        // A step number, with 0 for no producer; it is checked after the steps have been read.
        f.producer = in.u16();
        f.consumers = numbers();
        // Read by hand because list() keeps what it reads. The run is measured from the array, so
        // 3 stored dependencies with one dropped give a count of 2. A dependency of a file on
        // itself is dropped too.
        size_t deps = v.deps.size();
        for (uint16_t k = in.u16(); k; --k) {
            kiv_vdependency d;
            d.file = in.u16();
            d.variants = in.u32();
            // A dependency on a file that is not in the table is dropped.
            if (files.is(d.file, kiv_fkind_file) && d.file != f.entry) v.deps.push_back(d);
        }
        f.deps = run_from(v.deps, deps);
        // The loop below reads unchecked and relies on this test, so 12 has to match the size of
        // packed.
        in.need(12);
        for (uint8_t &b : f.packed) b = in.u8<false>();
        f.up_to_date = in.u32();
        f.known = in.u32();
        f.scope = vars();
    }
    in.marker();

    // Used for kind checks only: a step is identified by its number, so uniqueness is kept by
    // step_numbers instead of once().
    Refs steps(v.entries);
    Marks step_numbers(v.step_slots);
    // Indexed by file entry and shared by all steps, so a file is the output of at most one step
    // and is listed there once.
    Marks produced(v.entries.size() + 1);
    n = in.count(v.steps, 18);
    // Steps mostly have an input, an output and a binding.
    in.room(v.numbers, 2 * size_t(n), 18);
    in.room(v.vars, n, 18);
    for (; n; --n) {
        kiv_vstep &s = v.steps.emplace_back();
        s.inputs = indexes(steps, kiv_fkind_file, "step input");
        s.outputs = indexes(steps, kiv_fkind_file, "step output");
        for (uint16_t o : v[s.outputs])
            if (!produced.mark(o)) throw damaged("file produced by two steps");
        s.depth = in.u16();
        s.number = in.u16();
        // Same rule as for pattern outputs: 1 to step_slots - 1, used once, with the range tested
        // before mark().
        if (s.number == 0 || s.number >= v.step_slots || !step_numbers.mark(s.number))
            throw damaged("bad step number " + std::to_string(s.number));
        s.file = steps.optional(in.u16(), kiv_fkind_file, "step file");
        s.time = in.u32();
        s.bindings = vars();
        s.pattern = steps.need(in.u16(), kiv_fkind_pattern, "step pattern");
    }
    in.marker();
    // An entry of the right kind may still have no record. From here on the checks make sure that
    // the patterns and files used by steps and partitions have one.
    Marks pattern_entries(v.entries.size() + 1);
    for (const kiv_vpattern &p : v.patterns) pattern_entries.mark(p.entry);
    for (const kiv_vstep &s : v.steps)
        if (!pattern_entries.has(s.pattern)) throw damaged("step of a pattern without record");
    Marks file_entries(v.entries.size() + 1);
    for (const kiv_vfile &f : v.files) file_entries.mark(f.entry);
    for (const kiv_vstep &s : v.steps) {
        for (uint16_t i : v[s.inputs])
            if (!file_entries.has(i)) throw damaged("step input without file record");
        for (uint16_t o : v[s.outputs])
            if (!file_entries.has(o)) throw damaged("step output without file record");
        if (s.file && !file_entries.has(s.file)) throw damaged("step made for a file without record");
    }
    for (const kiv_vfile &f : v.files) {
        // Steps come after files in the data, so their numbers can be checked only now. A producer
        // of 0 means none, but a consumer of 0 is refused, since no step has that number.
        if (f.producer && !step_numbers.has(f.producer)) throw damaged("unknown producing step");
        for (uint16_t c : v[f.consumers])
            if (!step_numbers.has(c)) throw damaged("unknown consuming step");
    }
    for (const kiv_vpartition &p : v.partitions)
        for (uint16_t f : v[p.files])
            if (!file_entries.has(f)) throw damaged("partition file without record");

    Refs tools(v.entries);
    for (uint16_t n = in.u16(); n; --n) {
        size_t start = in.pos();
        // An absolute offset, not a length. A record at 1000 with end 1040 whose text stops at
        // 1020 has its last 20 bytes skipped.
        uint32_t end = in.u32();
        in.u32();  // the record's own offset
        kiv_vtool_data t;
        t.entry = tools.once(in.u16(), kiv_fkind_tool_data, "tool data");
        t.text = in.text();
        if (end < start) throw damaged("tool data ends before it starts");
        // The tool's own bytes: no tool reads them.
        in.seek(end);
        v.tool_data.push_back(t);
    }
    in.marker();
}

// ---- the view as the editable image ----

struct Image {
    // The view has passed its checks, so copying repeats none of them. The strings are copied as
    // well, and the image no longer needs the bytes.
    const kiv_file_view &v;
    kiv_file_image &im;

    kiv_ftext text(kiv_vtext t) const { return t ? kiv_ftext(std::in_place, v.text(t), size_t(t.size)) : std::nullopt; }

    template <class T, class F>
    auto list(kiv_vrun<T> r, F each) const {
        // The element type follows from what the lambda returns, so the lambdas name the image's
        // record type explicitly.
        std::vector<decltype(each(std::declval<const T &>()))> out;
        out.reserve(r.count);
        for (const T &x : v[r]) out.push_back(each(x));
        return out;
    }

    std::vector<kiv_fvar> vars(kiv_vrun<kiv_vvar> r) const {
        return list(r, [&](const kiv_vvar &x) {
            // Filled by position: the order must match the declaration of kiv_fvar, and two
            // swapped fields of the same width would compile unnoticed.
            return kiv_fvar{text(x.name), text(x.value), x.kind, x.flags, x.id, x.variants, x.listed, x.change_time};
        });
    }

    std::vector<kiv_ftoken> tokens(kiv_vrun<kiv_vtoken> r) const {
        return list(r, [&](const kiv_vtoken &t) { return kiv_ftoken{text(t.name), text(t.text), t.flags}; });
    }

    std::vector<uint16_t> numbers(kiv_vrun<uint16_t> r) const {
        auto s = v[r];
        return std::vector<uint16_t>(s.begin(), s.end());
    }

    void head() {
        im.version = v.version;
        im.revision = v.revision;
        im.level = v.level;
        im.last_build = v.last_build;
        im.variant_set = v.variant_set;
        im.partition_counter = v.partition_counter;
        im.title = text(v.title);
        im.description = text(v.description);
        im.entries.reserve(v.entries.size());
        for (const kiv_ventry &e : v.entries)
            im.entries.push_back({text(e.name), e.kind, e.flags, e.id, e.variants, e.listed, e.change_time});
    }

    // Appends to the image's lists and therefore expects an empty image, which the calling
    // function provides.
    void all() {
        head();
        for (const kiv_vvariant &x : v.variants) im.variants.push_back({x.entry, x.dir_var, vars(x.scope)});
        for (const kiv_vpartition &x : v.partitions)
            im.partitions.push_back({x.entry, numbers(x.files), vars(x.scope)});
        for (const kiv_vprojvar &x : v.project_vars) im.project_vars.push_back({x.entry, text(x.value)});
        im.output_spec_slots = v.output_spec_slots;
        for (const kiv_vpattern &x : v.patterns) {
            kiv_fpattern p;
            p.entry = x.entry;
            p.outputs = list(x.outputs, [&](const kiv_voutspec &o) {
                return kiv_foutspec{o.partition, tokens(o.tokens), o.number};
            });
            p.inputs = list(x.inputs, [&](const kiv_vinspec &s) {
                return kiv_finspec{
                    s.partition, numbers(s.links), list(s.program, [&](const kiv_velement &e) {
                        return kiv_felement{text(e.binding), list(e.pieces, [&](kiv_vtext t) { return text(t); })};
                    })};
            });
            p.flags = x.flags;
            p.vars = vars(x.vars);
            p.lists = list(x.lists, [&](const kiv_vbinding_list &l) {
                return kiv_fbinding_list{text(l.name), list(l.elements, [&](const kiv_vbinding &b) {
                                             return kiv_fbinding{b.file, tokens(b.tokens)};
                                         })};
            });
            p.commands = list(x.commands, [&](const kiv_vcommand &c) {
                return kiv_fcommand{c.ignore, list(c.groups, [&](const kiv_vgroup &g) {
                                        return kiv_fgroup{text(g.name), tokens(g.tokens)};
                                    })};
            });
            im.patterns.push_back(std::move(p));
        }
        im.step_slots = v.step_slots;
        im.files.reserve(v.files.size());
        for (const kiv_vfile &x : v.files)
            im.files.push_back({x.entry, x.producer, numbers(x.consumers),
                                list(x.deps,
                                     [](const kiv_vdependency &d) {
                                         return kiv_fdependency{d.file, d.variants};
                                     }),
                                x.packed, x.up_to_date, x.known, vars(x.scope)});
        im.steps.reserve(v.steps.size());
        for (const kiv_vstep &x : v.steps)
            im.steps.push_back({numbers(x.inputs), numbers(x.outputs), x.depth, x.number, x.file, x.time,
                                vars(x.bindings), x.pattern});
        for (const kiv_vtool_data &x : v.tool_data) im.tool_data.push_back({x.entry, text(x.text)});
    }
};

// ---- writing ----

class Out {
  public:
    // The format must begin at index 0 of this buffer, because markers and tool data offsets are
    // taken from its size.
    std::vector<uint8_t> b;
    bool too_big = false;  // a count or a text that the format cannot hold
    std::string why;       // the first of them
    // Keeps the first reason and lets writing continue, so once too_big is set the bytes are not a
    // usable file.
    void limit(bool over, const std::string &what) {
        if (over && !too_big) why = what;
        too_big |= over;
    }
    void u8(uint8_t v) { b.push_back(v); }
    // The flag has to select the big-endian order that In reads; the same goes for u32().
    void u16(uint16_t v) { zel::put_u16(b, v, true); }
    void u32(uint32_t v) { zel::put_u32(b, v, true); }
    void text(const kiv_ftext &t) {
        // An absent text is length 0, while an empty one is length 1 followed by its zero, so the
        // two stay distinct in the file.
        if (!t) return u16(0);
        // The stored length includes the zero: 65534 characters give 65535, which just fits, while
        // one more would wrap to 0.
        limit(t->size() >= 0xFFFF, "a text of " + std::to_string(t->size()) + " characters (at most 65534)");
        u16(uint16_t(t->size() + 1));
        b.insert(b.end(), t->begin(), t->end());
        b.push_back(0);
    }
    void marker() { u32(uint32_t(b.size())); }
    template <class T, class F>
    void list(const std::vector<T> &items, F &&each) {
        // With 65536 items the count below would wrap to 0 while the items still followed it.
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
            // Bit 0x08 of a variable's flags is not saved: 0x0C goes out as 0x04. The flags of
            // entries are written unchanged.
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

// The view points into data, so the bytes must stay in place as long as the view is used. reason
// is written only on failure.
bool kiv_decode_view(const uint8_t *data, size_t size, kiv_file_view &view, std::string *reason,
                     void (*lost_sync)(long)) {
    view = kiv_file_view{};
    view.bytes = data;
    In in(data, size, lost_sync);
    try {
        Reader(in, view).image();
        return true;
    } catch (const damaged &e) {
        if (reason) *reason = e.what();
        // Drops what was read before the failure, along with the pointer to the bytes.
        view = kiv_file_view{};
        return false;
    }
}

bool kiv_decode_image(const uint8_t *data, size_t size, kiv_file_image &image, std::string *reason,
                      void (*lost_sync)(long)) {
    // Cleared before decoding, so a refused file leaves an empty image.
    image = kiv_file_image{};
    kiv_file_view view;
    if (!kiv_decode_view(data, size, view, reason, lost_sync)) return false;
    Image{view, image}.all();
    return true;
}

// The data may stop after the entry table and its marker, as nothing behind them is read. A marker
// with a wrong value is ignored here, since no callback is passed.
bool kiv_decode_head(const uint8_t *data, size_t size, kiv_file_image &image) {
    image = kiv_file_image{};
    kiv_file_view view;
    view.bytes = data;
    In in(data, size, nullptr);
    bool ok = true;
    try {
        Reader(in, view).head();
    } catch (const damaged &) {
        // An entry joins the table before its fields are read, so a truncation inside the third
        // entry leaves three, the last one incomplete.
        ok = false;
    }
    // A refused head leaves what was read of it, as it was read.
    Image{view, image}.head();
    return ok;
}

// Mirrors Reader field by field, so a change to the layout has to be made in both. Only sizes are
// checked here; indexes and numbers go out as they stand.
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

    // Must be above the largest output number used below, or Reader refuses the file.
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
        // Keeps bits 0x01, 0x02 and 0x08, so flags of 0x0F are saved as 0x0B.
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
        // Written without a count, since Reader expects exactly 12 bytes.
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
        // Kept as an offset, not a pointer, because the appends below may move the buffer.
        size_t start = o.b.size();
        o.u32(0);  // the end offset, filled in below
        o.u32(uint32_t(start));
        o.u16(t.entry);
        o.text(t.text);
        // The record ends right after its text, with no bytes of the tool's own. Starting at 500
        // with an absent text, it takes 4 + 4 + 2 + 2 bytes and the end is 512.
        zel::store_u32_be(o.b.data() + start, uint32_t(o.b.size()));
    });
    o.marker();
    // Offsets are stored in 32 bits, so beyond this size the markers would have wrapped.
    o.limit(o.b.size() > 0xFFFFFFFFu, "more than 4 GiB");
    if (too_big) *too_big = o.too_big;
    if (why) *why = o.why;
    // A member of a local object is not moved implicitly on return; without the move the whole
    // buffer would be copied.
    return std::move(o.b);
}
