/*
 * Finds the folder of the running library, reads settings files and saves the installation
 * settings beside that library. Saving builds the text in memory, writes it to a temporary file
 * and renames it into place, so readers see the old file or the new one.
 */
#include "tool_install.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

std::string tool_module_directory() {
    Dl_info info;
    // Looking up the function's own address names the library and not the host program.
    if (!dladdr(reinterpret_cast<void *>(&tool_module_directory), &info) || !info.dli_fname) return "";
    char resolved[TOOL_PATH_MAX];
    // Symbolic links are resolved, so the settings lie beside the real file.
    if (!realpath(info.dli_fname, resolved)) return "";
    std::string dir(resolved);
    size_t slash = dir.rfind('/');
    return slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
}

const char *installation_config_path(char *buffer) {
    std::string dir = tool_module_directory();
    if (dir.empty()) return nullptr;
    std::string path = dir + "config/zelasm";
    // A length equal to the limit leaves no room for the null.
    if (path.size() >= TOOL_PATH_MAX) return nullptr;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return buffer;
}

int tool_read_file(const char *path, std::string *contents) {
    FILE *f = std::fopen(path, "rb");
    if (!f) return -1;
    contents->clear();
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) contents->append(buf, n);
    bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) return 1;
    // Lines may end in CR LF.
    size_t w = 0;
    // The text is packed in place; w never passes r. A carriage return without a line feed stays.
    for (size_t r = 0; r < contents->size(); ++r) {
        char c = (*contents)[r];
        if (c == '\r' && r + 1 < contents->size() && (*contents)[r + 1] == '\n') continue;
        (*contents)[w++] = c;
    }
    contents->resize(w);
    return 0;
}

int toolenv_save_installation(toolenv *env) {
    char path[TOOL_PATH_MAX];
    if (!installation_config_path(path)) return 1;
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "?%#.8x", unsigned(uint32_t(std::time(nullptr))));
    toolenv_set(env, ".defaulttime", stamp);

    // The first call only measures, counting the terminating null that is cut off below.
    int size = toolenv_write_changes(env, nullptr, 0);
    std::string text(size_t(size), '\0');
    if (toolenv_write_changes(env, text.data(), size) != size) return 1;
    text.resize(size_t(size) - 1);

    // The folder beside the shared object is made on first use.
    std::string folder(path, std::strrchr(path, '/') - path);
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return 1;
    // A crash or a full disk must never leave half a settings file.
    std::string temp = std::string(path) + ".tmp" + std::to_string(getpid());
    FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f) return 1;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fflush(f) == 0 && ok;
    // The data must reach the disk before the rename makes it the settings file.
    ok = fsync(fileno(f)) == 0 && ok;
    // The call stands before "&& ok", so the file is closed even after an earlier failure.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path) != 0) {
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}
