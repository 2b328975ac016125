#pragma once

#include "text/StyledText.h"

#include <QString>

namespace InlineMarkdown {
// Styles emphasis, strong, code spans, links and strikethrough; images become their alt text. Block
// syntax is not interpreted and the text's line breaks and spaces are kept as they are.
StyledText style(const QString &text);
}
