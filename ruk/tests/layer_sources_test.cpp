// The window-content layer stays below the window toolkit: none of its
// sources includes a Qt header.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "cmake/test_files.h"

namespace {

// Reads the sources as text, so a toolkit header is caught even where the build would accept it.
TEST(LayerSources, IncludeNoWindowToolkitHeader) {
    namespace fs = std::filesystem;
    int files = 0;
    for (const char *folder : {"ruk/layer", "ruk/core"})
        for (const auto &entry : fs::directory_iterator(fs::path(ZEL_SOURCE_DIR) / folder)) {
            const std::string ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".h") continue;
            ++files;
            std::istringstream in(zel_test::read_text(entry.path()));
            std::string line;
            while (std::getline(in, line)) {
                // rfind with position 0 matches only at the start of the line, which makes it a
                // prefix test.
                if (line.rfind("#include", 0) != 0) continue;
                const size_t open = line.find_first_of("<\"");
                ASSERT_NE(open, std::string::npos) << line;
                const std::string header = line.substr(open + 1);
                // An empty header name is harmless here, since indexing a string at its size
                // yields a null character.
                EXPECT_FALSE(header[0] == 'Q' || header.rfind("Qt", 0) == 0 || header.rfind("gui/qt", 0) == 0)
                    << entry.path().filename() << ": " << line;
            }
        }
    // Without a minimum count, a wrong folder holding no sources would let the test pass
    // unnoticed.
    EXPECT_GT(files, 5);
}

}  // namespace
