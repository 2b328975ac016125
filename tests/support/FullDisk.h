#pragma once

#include <sys/resource.h>

#include <csignal>

// A disk that takes only the first `bytes` of any file for the life of the object: past that a write comes back
// short, then fails with EFBIG, as on a nearly full disk. It holds for the whole test process, so files the test
// needs are written before it starts.
class FullDisk
{
public:
    explicit FullDisk(rlim_t bytes);
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

private:
    rlimit m_old {};
    struct sigaction m_oldAction
    {
    };
};
