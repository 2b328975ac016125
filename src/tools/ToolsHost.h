#pragma once

#include "notebook/CardPresentation.h"

class NotebookLog;

// What the secondary windows need of the central model, which implements it.
class ToolsHost
{
public:
    virtual ~ToolsHost() = default;

    // The notebook of the followed call.
    virtual NotebookLog *notebookLog() const = 0;
    // What a card view needs to be drawn for this program.
    virtual CardHost *cardHost() = 0;
    // Opens the setup window at its first step.
    virtual void showSetup() = 0;
};
