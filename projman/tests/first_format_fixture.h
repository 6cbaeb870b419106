// Project files of the first format made byte by byte for the tests: the
// framework archive of the first project manager's document, versions
// "0001" to "0004", with dependency lists and custom commands as objects
// numbered by the archive's running index.  Written apart from TAV2's own
// writer, so that each checks the other.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zel::tav::test {

struct OldBytes {
    std::vector<uint8_t> b;
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) {
        u8(uint8_t(v));
        u8(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    void raw(const std::string &s) { b.insert(b.end(), s.begin(), s.end()); }
    void str(const std::string &s) {
        if (s.size() < 255) {
            u8(uint8_t(s.size()));
        } else if (s.size() < 0xFFFE) {
            u8(0xFF);
            u16(uint16_t(s.size()));
        } else {
            u8(0xFF);
            u16(0xFFFF);
            u32(uint32_t(s.size()));
        }
        raw(s);
    }
    void count(uint32_t n) {
        if (n < 0xFFFF) {
            u16(uint16_t(n));
        } else {
            u16(0xFFFF);
            u32(n);
        }
    }
    void list(const std::vector<std::string> &l) {
        count(uint32_t(l.size()));
        for (auto &s : l) str(s);
    }
};

struct OldTool {
    std::string menu, command, arguments, dir;
    uint32_t prompt = 0, redirect = 1, close = 0;
};

struct OldProject {
    std::string version = "0004";
    std::vector<std::string> files;
    std::vector<std::string> options;                             // "0003", "0004"
    std::vector<std::pair<std::string, std::string>> option_map;  // "0001", "0002"
    uint32_t warnings = 0, errors = 0, features = 0;
    std::string compiler_extra, assembler_extra, link_options;
    uint16_t pcc = 0, strict = 0, no_cache = 0, no_escapes = 0, no_warnings = 0, bits32 = 1;
    uint16_t tool_set = 0;   // "0002" on
    uint16_t processor = 0;  // "0003" on, with the next two
    std::string command_line;
    uint16_t full_scan = 1;
    uint16_t little_endian = 1, debug = 1;
    std::string project_type = "ZEL Image Format";
    uint16_t rebuild = 1, default_optimisation = 1, optimisation = 0;
    // "0004" only:
    std::string target_name;
    std::vector<std::vector<std::string>> dependencies;
    // After the lists: further entries of the container that refer to list i.
    std::vector<size_t> dependency_repeats;
    // When not empty: item 27 as these bytes, in place of the lists.
    std::vector<uint8_t> dependencies_raw;
    std::string prebuilt;
    std::vector<OldTool> commands[3];
    // After the third array's own items: entries referring to item j of array a.
    std::vector<std::pair<int, size_t>> command_repeats;
    uint16_t dual_link = 0;
    std::string second_link;
    uint16_t objects_in_source_dirs = 0, external_dependencies = 0;
};

// The archive: classes and objects take indexes in order from 1.
inline std::vector<uint8_t> WriteOldProject(const OldProject &p) {
    OldBytes o;
    uint32_t next = 1, string_list_class = 0, tool_class = 0;
    // An index from 0x7FFF on is the tag 0x7FFF and 32 bits, bit 31 for a class.
    auto tag = [&](uint32_t index, bool is_class) {
        if (index < 0x7FFF) {
            o.u16(uint16_t(index | (is_class ? 0x8000 : 0)));
        } else {
            o.u16(0x7FFF);
            o.u32(index | (is_class ? 0x80000000u : 0));
        }
    };
    auto object = [&](const char *cls, uint32_t &class_index) {
        if (class_index == 0) {
            o.u16(0xFFFF);
            o.u16(0);  // schema
            o.u16(uint16_t(std::string(cls).size()));
            o.raw(cls);
            class_index = next++;
        } else {
            tag(class_index, true);
        }
        return next++;
    };
    const std::string &v = p.version;
    o.str(v);
    o.list(p.files);
    if (v <= "0002") {
        o.count(uint32_t(p.option_map.size()));
        for (auto &[key, value] : p.option_map) {
            o.str(key);
            o.str(value);
        }
    } else {
        o.list(p.options);
    }
    o.u32(p.warnings);
    o.u32(p.errors);
    o.u32(p.features);
    o.str(p.compiler_extra);
    o.str(p.assembler_extra);
    o.str(p.link_options);
    for (uint16_t x : {p.pcc, p.strict, p.no_cache, p.no_escapes, p.no_warnings, p.bits32}) o.u16(x);
    if (v >= "0002") o.u16(p.tool_set);
    if (v >= "0003") {
        o.u16(p.processor);
        o.str(p.command_line);
        o.u16(p.full_scan);
    }
    o.u16(p.little_endian);
    o.u16(p.debug);
    o.str(p.project_type);
    o.u16(p.rebuild);
    o.u16(p.default_optimisation);
    o.u16(p.optimisation);
    if (v < "0004") return o.b;
    o.str(p.target_name);
    if (!p.dependencies_raw.empty()) {
        o.b.insert(o.b.end(), p.dependencies_raw.begin(), p.dependencies_raw.end());
    } else {
        o.count(uint32_t(p.dependencies.size() + p.dependency_repeats.size()));
        std::vector<uint32_t> list_index;
        for (auto &l : p.dependencies) {
            list_index.push_back(object("CStringList", string_list_class));
            o.list(l);
        }
        for (size_t i : p.dependency_repeats) tag(list_index.at(i), false);
    }
    o.str(p.prebuilt);
    std::vector<uint32_t> tool_index[3];
    for (int a = 0; a < 3; ++a) {
        o.count(uint32_t(p.commands[a].size() + (a == 2 ? p.command_repeats.size() : 0)));
        for (const OldTool &t : p.commands[a]) {
            tool_index[a].push_back(object("CToolEntryItem", tool_class));
            o.str(t.arguments);
            o.u32(t.close);
            o.str(t.command);
            o.str(t.dir);
            o.str(t.menu);
            o.u32(t.prompt);
            o.u32(t.redirect);
        }
        if (a == 2)
            for (auto [array, j] : p.command_repeats) tag(tool_index[array].at(j), false);
    }
    o.u16(p.dual_link);
    o.str(p.second_link);
    o.u16(p.objects_in_source_dirs);
    o.u16(p.external_dependencies);
    return o.b;
}

// A project of a C source and an assembler source, in the given version,
// with every item of that version set away from its initial value where
// it can be.
inline OldProject DemoOldProject(const std::string &version) {
    OldProject p;
    p.version = version;
    p.files = {"main.c", "Src\\Start.s", "C:\\ZEL\\LIB\\ansi.32l"};
    if (version <= "0002") p.option_map = {{"MAIN.C", "-DMAIN"}, {"SRC\\START.S", "-PD \"X SETL {TRUE}\""}};
    else p.options = {"-DMAIN", "-PD \"X SETL {TRUE}\"", ""};
    p.warnings = 0x41;
    p.errors = 0x03;
    p.features = 0x80;
    p.compiler_extra = "-zpq262144";
    p.assembler_extra = "-apcs 3/32bit";
    p.link_options = "-first start.o";
    p.pcc = 1;
    p.strict = 1;
    p.no_cache = 1;
    p.no_escapes = 1;
    p.no_warnings = 1;
    p.bits32 = 0;
    p.processor = 1;
    p.command_line = "-v input.txt";
    p.full_scan = 0;
    p.little_endian = 1;
    p.debug = 0;
    p.project_type = "ZEL Image Format";
    p.rebuild = 0;
    p.default_optimisation = 0;
    p.optimisation = 2;
    p.target_name = "demo.pyb";
    p.dependencies = {{"main.o", "C:\\WORK\\MAIN.C", "C:\\WORK\\DEFS.H"}, {"start.o", "C:\\WORK\\SRC\\START.S"}};
    p.prebuilt = " C:\\ZEL\\LIB\\ANSI.32L\n";
    p.commands[0] = {{"Pre", "prep", "-q", "C:\\WORK", 1, 0, 1}};
    p.commands[2] = {{"Post", "post", "$TARGET", "", 0, 1, 0}, {"Sum", "sum", "-x", "D:\\", 0, 0, 0}};
    p.dual_link = 1;
    p.second_link = "-ro-base 0x8000";
    p.objects_in_source_dirs = 1;
    p.external_dependencies = 1;
    return p;
}

}  // namespace zel::tav::test
