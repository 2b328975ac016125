// A note's body as Markdown blocks.
#include "FuzzInput.h"

#include "text/MarkdownBlocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MarkdownBlocks::parse(FuzzInput::text(data, size));
    return 0;
}
