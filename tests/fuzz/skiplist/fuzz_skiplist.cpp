// The repair's skip list (".repair-skip" in a recording folder of the card),
// as a card may hold it: cut by a power cut, edited by hand, or any bytes.
// Every entry read names one file of that folder (no folder part, no line
// end), and the entries written back as lines read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "leftovers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto entries = quenor::detail::parseSkipList(text);
    std::string again;
    for (const auto& [name, seen] : entries) {
        if (name.empty() || name.find('/') != std::string::npos || name.find('\n') != std::string::npos ||
            name == "." || name == "..")
            std::abort();
        again += std::to_string(seen.size) + " " + std::to_string(seen.mtime) + " " + name + "\n";
    }
    if (quenor::detail::parseSkipList(again) != entries)
        std::abort();
    return 0;
}
