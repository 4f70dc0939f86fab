#pragma once
// The sleep of stoppable background threads (std::jthread and its stop token): one that ends
// early the moment a stop is requested, so a thread told to stop never sleeps its time out.
#include <chrono>
#include <stop_token>

// Sleeps ms milliseconds; returns false (early) when stop was requested.
bool SleepFor(std::stop_token stop, int ms);
