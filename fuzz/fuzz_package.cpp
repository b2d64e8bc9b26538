// Whole packages: any bytes as a workbook file.
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto book = gatherly::fuzz::load(std::string(reinterpret_cast<const char*>(data), size));
    if (book)
        gatherly::fuzz::exercise(*book);
    return 0;
}
