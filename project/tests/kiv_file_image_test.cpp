/*
 * Checks that a project file image survives encoding to bytes and decoding again, and that damaged
 * bytes are refused. Most tests start from sample(), an image with something in every section, and
 * spoil either the image before encoding or the bytes after it. Decoding answers whether the file
 * is readable, can give a reason, and reports a wrong marker through a callback. Records refer to
 * each other by numbers that start at 1, so the order in which sample() adds its entries matters
 * to the tests.
 */
#include "kiv_file_image.h"

#include <gtest/gtest.h>

#include "runtime/byteorder.h"

namespace {

// Fills the fields with values other than zero, so that one lost on the way changes the bytes.
kiv_fvar var(const char *name, const char *value, uint32_t bits = 1) {
    kiv_fvar v;
    v.name = name;
    v.value = value;
    v.flags = 0x06;
    v.variants = bits;
    v.listed = 1;
    v.change_time = 77;
    return v;
}

// A small project with something in every section.
kiv_file_image sample() {
    kiv_file_image im;
    im.level = 2;
    // Four different bytes, so the header test can see their order.
    im.last_build = 0x01020304;
    im.variant_set = 3;
    im.partition_counter = 1;
    im.title = "Title";
    // No text at all, which must come back as such and not as an empty string.
    im.description = std::nullopt;
    auto entry = [&](const char *name, uint8_t kind) {
        kiv_fentry e;
        e.name = name;
        e.kind = kind;
        e.flags = 2;
        e.listed = 1;
        im.entries.push_back(e);
        // Taken after the push, so the first entry is number 1 and 0 is free to mean no entry.
        return uint16_t(im.entries.size());
    };
    // The numbers follow the order of these calls: Debug 1, path$Debug 2, Sources 3, Assemble 4,
    // a.s 5, obj/a.o 6, defs.h 7 and zelasm 8. The damage cases and the entry count in the header
    // test depend on them.
    uint16_t debug = entry("Debug", kiv_fkind_variant), path = entry("path$Debug", kiv_fkind_variable);
    uint16_t src = entry("Sources", kiv_fkind_partition), pat = entry("Assemble", kiv_fkind_pattern);
    uint16_t a_s = entry("a.s", kiv_fkind_file), a_o = entry("obj/a.o", kiv_fkind_file),
             h = entry("defs.h", kiv_fkind_file);
    uint16_t tool = entry("zelasm", kiv_fkind_tool_data);
    im.variants.push_back({debug, path, {var("opt", "-g")}});
    im.partitions.push_back({src, {a_s}, {var("p", "1")}});
    im.project_vars.push_back({path, "Debug/"});
    // A project variable that refers to no entry, which must be readable too.
    im.project_vars.push_back({0, "orphan"});
    kiv_fpattern p;
    p.entry = pat;
    p.outputs.push_back({0, {{std::nullopt, "obj/", 0x40}, {"name", std::nullopt, 0}, {std::nullopt, ".o", 0}}, 1});
    // The link {1} refers to the number given to the output above. A piece without text is the "*"
    // of a pattern.
    p.inputs.push_back({src, {1}, {{"name", {std::nullopt, ".s"}}, {std::nullopt, {"src/"}}}});
    p.flags = 0x0B;
    p.lists.push_back({"list", {{a_s, {{std::nullopt, "a", 0}}}, {0, {}}}});
    p.commands.push_back({1, {{std::nullopt, {{"path$zelasm", std::nullopt, 0}}}, {"out", {{std::nullopt, "x", 0}}}}});
    im.patterns.push_back(p);
    // Output numbers must lie below this count, so with one output numbered 1 there are two slots.
    im.output_spec_slots = 2;
    im.step_slots = 2;
    kiv_ffile f1;
    f1.entry = a_s;
    // Consumer, producer and the step's own number all name the same step 1, seen from its input,
    // its output and itself.
    f1.consumers = {1};
    f1.deps = {{h, 1}};
    f1.packed = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    f1.up_to_date = 1;
    f1.known = 3;
    f1.scope = {var("fv", "x")};
    kiv_ffile f2;
    f2.entry = a_o;
    f2.producer = 1;
    kiv_ffile f3;
    f3.entry = h;
    im.files = {f1, f2, f3};
    kiv_fstep s;
    s.inputs = {a_s};
    s.outputs = {a_o};
    s.depth = 1;
    s.number = 1;
    s.file = a_s;
    s.time = 0xFFFFFFFF;
    s.bindings = {var("name", "a")};
    s.pattern = pat;
    im.steps = {s};
    im.tool_data.push_back({tool, "settings"});
    return im;
}

TEST(KivFileImage, EncodeDecodeEncodeGivesTheSameBytes) {
    std::vector<uint8_t> bytes = kiv_encode_image(sample());
    kiv_file_image back;
    std::string why;
    ASSERT_TRUE(kiv_decode_image(bytes.data(), bytes.size(), back, &why)) << why;
    // Images are compared through their bytes, which shows whatever decoding lost. A field that
    // encoding itself left out would not show, so a few are checked directly below.
    EXPECT_EQ(kiv_encode_image(back), bytes);
    EXPECT_EQ(back.title, "Title");
    EXPECT_FALSE(back.description);
    ASSERT_EQ(back.patterns.size(), 1u);
    EXPECT_FALSE(back.patterns[0].inputs[0].program[0].pieces[0]);  // "*" piece
    EXPECT_EQ(back.files[0].deps.size(), 1u);
    EXPECT_EQ(back.tool_data[0].text, "settings");
}

TEST(KivFileImage, HeaderLayout) {
    std::vector<uint8_t> b = kiv_encode_image(sample());
    // Numbers are stored with the high byte first: 1, 2, 3, 4 is last_build and 0, 0, 0, 3 the
    // variant set. The 6 before the title counts its five letters and the closing zero. After the
    // title, 0, 0 is the missing description and 0, 8 the number of entries.
    const uint8_t head[] = {'K', 'I', 'V', 0, 1, 3, 2, 0, 1,   2,   3,   4,   0,   0, 0, 3, 0, 1,
                            0,   0,   0,   0, 0, 0, 0, 6, 'T', 'i', 't', 'l', 'e', 0, 0, 0, 0, 8};
    // Has to stop the test, as the next line reads that many bytes.
    ASSERT_GT(b.size(), sizeof head);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + sizeof head), std::vector<uint8_t>(head, head + sizeof head));
    // The last u32 is the closing marker and holds its own offset.
    EXPECT_EQ(zel::load_u32_be(b.data() + b.size() - 4), b.size() - 4);
}

TEST(KivFileImage, EveryTruncationIsRefused) {
    std::vector<uint8_t> bytes = kiv_encode_image(sample());
    // Covers each shorter length from 0 up to one byte less than the whole, so even a cut inside
    // the closing marker counts.
    for (size_t n = 0; n < bytes.size(); ++n) {
        kiv_file_image im;
        EXPECT_FALSE(kiv_decode_image(bytes.data(), n, im, nullptr)) << n;
        // A refused file must leave nothing half read in the image.
        EXPECT_TRUE(im.entries.empty());
    }
}

TEST(KivFileImage, BadReferencesAreRefusedOrDropped) {
    struct Case {
        const char *what;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*damage)(kiv_file_image &);
        // True where the decoder drops the bad reference and reads on, false where it refuses the
        // whole file.
        bool readable;
    };
    const Case cases[] = {
        {"variant index beyond the table", [](kiv_file_image &m) { m.variants[0].entry = 99; }, false},
        {"variant index of a file", [](kiv_file_image &m) { m.variants[0].entry = 4; }, false},
        {"partition file of another kind", [](kiv_file_image &m) { m.partitions[0].files[0] = 1; }, false},
        {"second record for one pattern", [](kiv_file_image &m) { m.patterns.push_back(m.patterns[0]); }, false},
        {"pattern output number out of range", [](kiv_file_image &m) { m.patterns[0].outputs[0].number = 2; }, false},
        {"link to an unknown pattern output", [](kiv_file_image &m) { m.patterns[0].inputs[0].links[0] = 5; }, false},
        {"producing step unknown", [](kiv_file_image &m) { m.files[1].producer = 7; }, false},
        {"step number zero", [](kiv_file_image &m) { m.steps[0].number = 0; }, false},
        {"step of no pattern", [](kiv_file_image &m) { m.steps[0].pattern = 0; }, false},
        {"entry of unknown kind", [](kiv_file_image &m) { m.entries[0].kind = 9; }, false},
        {"entry without name", [](kiv_file_image &m) { m.entries[2].name.reset(); }, false},
        {"dependency beyond the table", [](kiv_file_image &m) { m.files[0].deps[0].file = 500; }, true},
        {"binding file beyond the table", [](kiv_file_image &m) { m.patterns[0].lists[0].elements[0].file = 500; },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kiv_file_image im = sample();
        c.damage(im);
        // The encoder writes the bad numbers as they are, so it is the decoder that has to notice
        // them.
        std::vector<uint8_t> bytes = kiv_encode_image(im);
        kiv_file_image back;
        std::string why;
        EXPECT_EQ(kiv_decode_image(bytes.data(), bytes.size(), back, &why), c.readable) << why;
        if (c.readable) {
            // The undamaged sample has one dependency and a binding file of 5, so this holds only
            // if the damaged reference was removed or set to 0.
            EXPECT_TRUE(back.files[0].deps.size() == 0 || back.patterns[0].lists[0].elements[0].file == 0);
        }
    }
}

TEST(KivFileImage, StringsMustEndInTheirZero) {
    std::vector<uint8_t> bytes = kiv_encode_image(sample());
    // The title "Title\0" starts at offset 26.
    bytes[31] = 'x';
    kiv_file_image im;
    EXPECT_FALSE(kiv_decode_image(bytes.data(), bytes.size(), im, nullptr));
    // Put back first, so the second refusal can only come from the zero at offset 28, in place of
    // the "t" inside the title.
    bytes[31] = 0;
    bytes[28] = 0;  // a zero inside
    EXPECT_FALSE(kiv_decode_image(bytes.data(), bytes.size(), im, nullptr));
}

// Outside the test because the callback there captures nothing. -1 means that no marker was
// reported.
long lost_at = -1;

TEST(KivFileImage, WrongMarkerIsReportedAndReadingGoesOn) {
    std::vector<uint8_t> bytes = kiv_encode_image(sample());
    size_t last = bytes.size() - 4;
    // Any value other than the marker's own offset is wrong. The callback gets the offset where
    // the marker stands, and the file is still read.
    zel::store_u32_be(bytes.data() + last, 12345);
    kiv_file_image im;
    lost_at = -1;
    EXPECT_TRUE(kiv_decode_image(bytes.data(), bytes.size(), im, nullptr, [](long at) { lost_at = at; }));
    EXPECT_EQ(lost_at, long(last));
}

TEST(KivFileImage, ToolDataEndOutsideTheFileIsRefused) {
    kiv_file_image im = sample();
    std::vector<uint8_t> bytes = kiv_encode_image(im);
    // Tool data record: after the section count; find it from the end:
    // marker(4) before that the record ending at size - 4.
    size_t record_end = bytes.size() - 4;
    // The record's fields add up to 21 bytes, the last 9 being "settings" with its zero. The first
    // four hold the offset where the record ends, which the next line uses to confirm the spot.
    size_t start = record_end - (4 + 4 + 2 + 2 + 9);
    ASSERT_EQ(zel::load_u32_be(bytes.data() + start), record_end);
    zel::store_u32_be(bytes.data() + start, uint32_t(bytes.size() + 10));
    kiv_file_image back;
    EXPECT_FALSE(kiv_decode_image(bytes.data(), bytes.size(), back, nullptr));
    // Two bytes past the start lies within the record's own first field, so an end there is
    // impossible although it is inside the file.
    zel::store_u32_be(bytes.data() + start, uint32_t(start + 2));  // before its own fields end
    EXPECT_FALSE(kiv_decode_image(bytes.data(), bytes.size(), back, nullptr));
}

}  // namespace

namespace {

TEST(KivFileImage, CountsBeyondTheFormatAreNoFile) {
    kiv_file_image im;
    bool too_big = false;
    kiv_encode_image(im, &too_big);
    EXPECT_FALSE(too_big);
    // One more than a 16-bit count can hold.
    im.project_vars.resize(0x10000);
    kiv_encode_image(im, &too_big);
    EXPECT_TRUE(too_big);
    kiv_file_image text;
    // The length includes the closing zero, so 0xFFFF letters need 0x10000 and are one too many.
    text.title = std::string(0xFFFF, 'x');
    // Cleared so that the last check speaks for the long title alone.
    too_big = false;
    kiv_encode_image(text, &too_big);
    EXPECT_TRUE(too_big);
}

}  // namespace
