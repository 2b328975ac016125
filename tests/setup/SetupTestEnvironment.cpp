// The setup tests never ask the user's login shell for its PATH: a slow profile would eat into every
// timing below, and what PATH holds is each test's own choice.
#include "core/ShellPath.h"

#include <gtest/gtest.h>

namespace {

class NoLoginShell : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ShellPath::setLoginShellAskForTesting([] { return QStringList(); });
    }
};

const auto *const registered = ::testing::AddGlobalTestEnvironment(new NoLoginShell);

} // namespace
