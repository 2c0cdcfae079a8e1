#pragma once

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

// Runs f with writes past limit bytes into any file failing (EFBIG, not SIGXFSZ).
template <class F> void withFileSizeLimit(rlim_t limit, F f)
{
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    f();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
}
