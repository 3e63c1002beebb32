/*
 * Prints to stderr the milliseconds elapsed since a start time from the environment, on the
 * monotonic clock, when both variables are set.
 */
#pragma once
#include <cstdio>
#include <cstdlib>
#include <time.h>
inline void startupPhase(const char* name)
{
    static const char* t0 = std::getenv("WENDREL_STARTUP_T0_NS");
    if (!t0 || !std::getenv("WENDREL_PHASES")) return;
    timespec ts{}; ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const double now = ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    std::fprintf(stderr, "phase %-28s %8.2f\n", name, now - std::atof(t0) / 1e6);
}
