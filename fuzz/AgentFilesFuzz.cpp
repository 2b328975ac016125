// The agent's own files: "status.json", "agent.json" and its session transcript lines.
#include "FuzzInput.h"

#include "core/AgentWatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = FuzzInput::bytes(data, size);
    BootState::parse(bytes);
    AgentInfo::parse(bytes);
    AgentLine::last(bytes, 1.7e9);
    for (const QByteArray &line : bytes.split('\n'))
        AgentLine::parse(line, 1.7e9);
    return 0;
}
