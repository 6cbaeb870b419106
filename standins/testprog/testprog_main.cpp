// A program for tests of the tool runner. Does what its arguments say, in
// order, flushing after each:
//   -out TEXT   writes TEXT to standard output (\n \r \t \\ are escapes)
//   -err TEXT   the same on standard error
//   -long N     N characters without a line end
//   -cat        copies standard input to standard output
//   -slow       endless numbered lines, a few milliseconds apart
//   -pid        writes "pid N" and a line end (its own process id)
//   -exit N     ends with status N
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <unistd.h>

static std::string unescape(const char *s) {
    std::string out;
    for (; *s; ++s) {
        if (*s != '\\' || !s[1]) {
            out += *s;
            continue;
        }
        switch (*++s) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default: out += *s; break;
        }
    }
    return out;
}

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char *next = i + 1 < argc ? argv[i + 1] : "";
        if (a == "-out" || a == "-err") {
            std::string text = unescape(next);
            FILE *f = a == "-out" ? stdout : stderr;
            fwrite(text.data(), 1, text.size(), f);
            fflush(f);
            ++i;
        } else if (a == "-long") {
            long n = atol(next);
            for (long k = 0; k < n; ++k) putchar('0' + int(k % 10));
            fflush(stdout);
            ++i;
        } else if (a == "-cat") {
            int c;
            while ((c = getchar()) != EOF) putchar(c);
            fflush(stdout);
        } else if (a == "-slow") {
            for (long n = 0;; ++n) {
                if (printf("line %ld\n", n) < 0 || fflush(stdout) != 0) return 1;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        } else if (a == "-pid") {
            printf("pid %ld\n", long(getpid()));
            fflush(stdout);
        } else if (a == "-exit") {
            return atoi(next);
        }
    }
    return 0;
}
