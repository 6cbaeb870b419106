// zelsd's option parser over word lists (one word per line of the input)
// with a target table of a current and an older library, both with name
// lists: fatal messages come back to the caller, nothing exits or prints.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/toolconf.h"
#include "zelsd/zelsd.h"

namespace {

// Splits the input into words, parses them against a hand-made table and, unless parsing ended
// early, chooses a target. The traps check that the returned index stays within the word list and
// that a choice without a fatal names a real table entry. The table and the store are built anew
// for each input, so runs do not affect one another through them.
const char *const kDrivers[] = {"SIM", "PROBE"};
const char *const kProcessors[] = {"ZEL7", "ZEL9"};
const QEVNameList kDriverList{2, kDrivers};
const QEVNameList kProcessorList{2, kProcessors};

const QEVNameList *drivers(QEVHandle) { return &kDriverList; }
const QEVNameList *processors() { return &kProcessorList; }

QEVProcVec current() {
    QEVProcVec v{};
    // Eight letters and the terminator; the older vector's seven letters take 8.
    std::memcpy(v.name, "ZELULATE", 9);
    v.DriverNames = drivers;
    return v;
}

QEV10ProcVec older() {
    QEV10ProcVec v{};
    std::memcpy(v.name, "FARLINK", 8);
    v.processor_names = processors;
    return v;
}

const QEVProcVec kCurrent = current();
const QEV10ProcVec kOlder = older();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> words{"zelsd"};
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            words.push_back(word);
            // Zero bytes are skipped, as they would end a word early for the parser.
            word.clear();
        } else if (data[i]) {
            word += char(data[i]);
        }
    }
    if (!word.empty()) words.push_back(word);
    std::vector<char *> argv;
    // The pointers borrow from words, which must not change from here on.
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    ZelsdTargetTable table;
    table.entries[0].driver = {nullptr, &kCurrent, QevDriver_QEV15};
    // The cast only fits the field's type; the QevDriver_QEV10 tag tells readers the real layout.
    table.entries[1].driver = {nullptr, reinterpret_cast<const QEVProcVec *>(&kOlder), QevDriver_QEV10};
    zel::toolconf_table *store = zel::toolconf_new(-1);
    ZelsdOptions options;
    int next = zelsd_parse_options(1, int(words.size()), argv.data(), store, &table, &options);
    if (next < 1 || next > int(words.size())) __builtin_trap();
    if (!options.has_fatal && !options.help && !options.version_only) {
        zelsd_choose_target(&table, store, &options);
        if (!options.has_fatal && (options.chosen < 0 || options.chosen >= kZelsdTargetCount)) __builtin_trap();
    }
    zel::toolconf_free(store);
    return 0;
}
