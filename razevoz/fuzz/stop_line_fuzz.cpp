// The stop analysis over event lines: each input line is queued and the
// run check interprets them with a stop record; the first byte is the
// session's caught-vector mask.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gateway.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    razevoz_session session;
    session.caught_vectors = data[0];
    session.vector_base = uint32_t(data[0] & 0xF0) << 4;
    razevoz_the_session = &session;
    razevoz_clear_messages();
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        line.resize(std::char_traits<char>::length(line.c_str()));
        uint32_t address;
        razevoz_stop_address(line.c_str(), &address);
        razevoz_queue_message(line.data(), line.size());
        start = end + 1;
    }
    razevoz_stop stop;
    razevoz_check_messages(razevoz_run_table, &stop);
    razevoz_clear_messages();
    razevoz_the_session = nullptr;
    return 0;
}
