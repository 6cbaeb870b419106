// The input sent as configuration data to the fake target: every piece is
// at most 256 bytes, every block is announced before its pieces, and no
// byte is sent that the input does not hold.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbg/target/config_data.h"
#include "dbg/tests/fake_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zeltest::FakeTarget fake;
    DebuggerRoot root;
    root.vector = &fake.vec;
    root.agent_handle = fake.agent_handle;
    if (size && (data[0] & 0x80)) fake.load_config_answer = data[0] & 0x7F;
    FILE *file = fmemopen(const_cast<uint8_t *>(data), size ? size : 1, "rb");
    if (!file) return 0;
    if (!size) std::fseek(file, 1, SEEK_SET);
    int result = Dbg_SendConfigData(&root, file);
    std::fclose(file);

    size_t sent = 0;
    for (const auto &piece : fake.config_pieces) {
        if (piece.size() > 256) std::abort();
        if (sent + piece.size() > size || std::memcmp(piece.data(), data + sent, piece.size()) != 0) std::abort();
        sent += piece.size();
    }
    if (!fake.config_pieces.empty() && fake.log.front().rfind("AddConfig ", 0) != 0) std::abort();
    if (result == 0 && sent != size) std::abort();
    if (result != 0 && result != 4150 && result != 4202 && result != 4203) std::abort();
    return 0;
}
