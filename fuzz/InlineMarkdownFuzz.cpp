// Inline styling of a note's text.
#include "FuzzInput.h"

#include "text/InlineMarkdown.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    InlineMarkdown::style(FuzzInput::text(data, size));
    return 0;
}
