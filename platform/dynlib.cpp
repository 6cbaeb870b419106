/*
 * Finds shared objects by a Windows-style name and loads them through the dynamic loader.
 * dl_resolve turns the name into a path, dl_load opens that path and keeps the reason of a failure
 * for dl_error, and dl_symbol and dl_free work on the handle it returned.
 */
#include "dynlib.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace zel {

namespace {

bool is_regular_file(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Maps the Windows library name onto the shared-object name.
std::string shared_object_name(const std::string &name) {
    size_t slash = name.rfind('/');
    size_t leaf = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = name.rfind('.');
    // A dot inside a directory part is no extension: "a.b/x" becomes "a.b/x.so". "lib/X.DLL"
    // becomes "lib/X.so", and "x.dat" stays as it is.
    if (dot == std::string::npos || dot < leaf) return name + ".so";
    if (strcasecmp(name.c_str() + dot, ".dll") == 0) return name.substr(0, dot) + ".so";
    return name;
}

std::string in_directory(const std::string &dir, const std::string &leaf) {
    // An empty entry in PATH stands for the current directory.
    if (dir.empty()) return "./" + leaf;
    return dir.back() == '/' ? dir + leaf : dir + "/" + leaf;
}

}  // namespace

std::string program_directory() {
    char buf[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string path(buf, size_t(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string dl_resolve(const char *name) {
    if (!name || !*name) return "";
    std::string file = shared_object_name(name);
    // A name with a slash is taken as a path and is not searched for elsewhere.
    if (file.find('/') != std::string::npos) return is_regular_file(file) ? file : "";

    std::string own = program_directory();
    if (!own.empty() && is_regular_file(own + file)) return own + file;
    if (is_regular_file("./" + file)) return "./" + file;
    if (const char *path = getenv("PATH")) {
        const char *p = path;
        for (;;) {
            const char *end = strchr(p, ':');
            // Empty parts are kept: "/a::/b" yields "/a", "" and "/b".
            std::string dir = end ? std::string(p, size_t(end - p)) : std::string(p);
            std::string candidate = in_directory(dir, file);
            if (is_regular_file(candidate)) return candidate;
            if (!end) break;
            p = end + 1;
        }
    }
    return "";
}

namespace {
// Each thread sees only its own failure. A successful dl_load does not clear the text, so dl_error
// tells something only right after a failed load.
thread_local std::string last_load_error;
}  // namespace

void *dl_load(const char *name) {
    std::string file = dl_resolve(name);
    if (file.empty()) {
        // What the dynamic loader says of a file it cannot find.
        last_load_error = std::string(name ? name : "") + ": cannot open shared object file: No such file or directory";
        return nullptr;
    }
    // Always a path with a slash, so the dynamic loader does no search of its own.
    void *module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char *text = dlerror();
        last_load_error = text ? text : file + ": cannot be loaded";
    }
    return module;
}

std::string dl_error() { return last_load_error; }

// The null check matters: glibc takes a null handle as a search through the global symbols, which
// could find an unrelated function.
void *dl_symbol(void *module, const char *symbol) { return module ? dlsym(module, symbol) : nullptr; }

// Freeing a null module counts as success.
bool dl_free(void *module) { return !module || dlclose(module) == 0; }

}  // namespace zel
