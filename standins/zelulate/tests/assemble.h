// Code from the project's own assembler, run in process: a source becomes
// the bytes of its first area, in the byte order asked for.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "asm/run/asm_run.h"
#include "asm/tests/tev_reader.h"

namespace zelulate_test {

struct Assembly {
    std::vector<uint8_t> code;
    std::string messages;
    bool ok = false;
};

inline int collect_messages(int, const asm_message *m, void *user) {
    if (m && m->text) *static_cast<std::string *>(user) += std::string(m->text) + "\n";
    return 0;
}

// Assembles a source (it brings its own AREA and END) into an object file.
inline bool assemble_to(const std::string &source, const std::string &object, bool big_endian, std::string *messages) {
    const std::string src = object + ".s";
    std::ofstream(src) << source;
    std::vector<std::string> words = {"zelasm", "-cpu", "XENOPS", big_endian ? "-bi" : "-li", src, object};
    std::vector<char *> argv;
    for (auto &w : words) argv.push_back(w.data());
    const int rc = asm_run_arguments(int(argv.size()), argv.data(), collect_messages, messages);
    return rc == 0 && std::filesystem::exists(object);
}

// The bytes of the source's first area.
inline Assembly assemble_source(const std::string &source, bool big_endian = false) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("zelulate_asm_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string obj = (dir / "t.o").string();
    Assembly out;
    if (assemble_to(source, obj, big_endian, &out.messages)) {
        auto object = tev_test::read_tev(tev_test::read_file(obj));
        if (!object.areas.empty()) out.code = object.areas[0].contents;
        out.ok = true;
    }
    fs::remove_all(dir);
    return out;
}

// Lines of Zel (or, with quill, Quill) instructions in one code area.
inline Assembly assemble_lines(const std::string &lines, bool quill = false, bool big_endian = false) {
    return assemble_source(
        "        AREA code, CODE\n" + std::string(quill ? "        CODE16\n" : "") + lines + "\n        END\n",
        big_endian);
}

}  // namespace zelulate_test
