#pragma once
// Stoppable background threads: std::jthread plus sleeps that wake when a stop is requested.
#include <chrono>
#include <stop_token>

// Sleeps ms milliseconds; returns false (early) when stop was requested.
bool SleepFor(std::stop_token stop, int ms);
