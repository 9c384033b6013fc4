// libFuzzer target: the placement file's reader on any text, with what must
// hold for every file: a result is all or nothing, and a record the writer
// appends afterwards is what the next start reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/window_placement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    constexpr int32_t kUntouched = 0x5eed;
    int32_t x = kUntouched;
    int32_t y = kUntouched;
    const bool found = parseWindowPlacement(text, x, y);
    if (!found && (x != kUntouched || y != kUntouched)) std::abort();

    // The writer appends as it is, without a line break before its record.
    const int32_t nextX = found ? static_cast<int32_t>(static_cast<uint32_t>(x) + 7) : -3;
    const int32_t nextY = found ? static_cast<int32_t>(static_cast<uint32_t>(y) ^ 0x80000000u) : 11;
    int32_t readX = 0;
    int32_t readY = 0;
    if (!parseWindowPlacement(text + formatWindowPlacementRecord(nextX, nextY), readX, readY)) std::abort();
    if (readX != nextX || readY != nextY) std::abort();
    return 0;
}
