// "card-style.json", which the user (or anything else) may edit.
#include "FuzzInput.h"

#include "notebook/CardStyle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (const auto values = CardStyleValues::fromJson(FuzzInput::bytes(data, size)))
        values->sanitized();
    return 0;
}
