#pragma once

#include <QString>

// The resource scripts and the agent plugin shipped beside the program, and their link from the home folder.
namespace Scripts {
// <executable folder>/../share/mellowin (or the folder set by setResourcesForTesting).
QString resources();
// resources()/bin: the agent-side scripts.
QString bin();
// resources()/claude-plugin: the agent plugin and its skills.
QString plugin();
// MellowinHome::root()/bin.
QString binLink();
// Makes binLink() a symbolic link to bin(). A real file or folder already there is moved aside, never deleted.
void linkBin();
// bin()/name is an executable file.
bool exists(const QString &name);
// Points resources() at another folder; an empty string restores the default.
void setResourcesForTesting(const QString &folder);
}
