#include "FullDisk.h"

#include <gtest/gtest.h>

FullDisk::FullDisk(rlim_t bytes)
{
    // Past the limit the kernel sends SIGXFSZ, which would end the test program; ignored, the write fails instead.
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    EXPECT_EQ(::sigaction(SIGXFSZ, &ignore, &m_oldAction), 0);
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &m_old), 0);
    rlimit limited = m_old;
    limited.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
}

FullDisk::~FullDisk()
{
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    ::sigaction(SIGXFSZ, &m_oldAction, nullptr);
}
