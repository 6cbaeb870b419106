// Moving data between host files and target memory without an image
// load: Get file (a file into memory at an address, in blocks of the
// target's load size), Put file (a memory range into a file, 256 bytes a
// read), and the flash download, which loads and runs the target's
// flash-programming program.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace zel::ruk {

class CMainFrame;

// The toolbox's memory operations as the transfers reach them; tests
// wrap them to see the blocks.  Each answers 0 or a toolbox error.
struct TargetMemory {
    std::function<int(uint32_t address, const void *buffer, uint32_t count)> write;
    std::function<int(void *buffer, uint32_t address, uint32_t count)> read;
    std::function<int(uint32_t code, uint32_t *arg1, uint32_t *arg2)> info;
};

// The largest block the target's load size may ask for.
inline constexpr uint32_t kLargestLoadBlock = 16u << 20;

class TransferCommands {
  public:
    explicit TransferCommands(CMainFrame &frame);

    void GetFile();
    void PutFile();
    void FlashDownload();
    // "flash" or "flashd" (the connection "Oldlink") with ".bi" or ".li".
    static std::string FlashProgramName(const std::string &connection, bool big_endian);

    TargetMemory memory;

  private:
    // The file and the address(es): false when cancelled.
    bool AskGetFile(std::string &path, uint32_t &address);
    bool AskPutFile(std::string &path, uint32_t &from, uint32_t &to);
    // The dialogs' address fields read through the frame's address parser.
    std::function<bool(const std::string &, uint32_t &, bool &)> AddressFields();
    void ShowAddress(uint32_t address);
    void Box(const std::string &text, const std::string &caption, unsigned icon);
    CMainFrame &frame_;
};

}  // namespace zel::ruk
