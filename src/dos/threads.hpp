// Threads for background work beside the program: they take no signal, so that a stop
// signal always reaches the thread that runs the program, where it is noted, and never a
// worker while that thread holds the signals back (the write-back of images).
#pragma once
#include <functional>
#include <thread>

namespace kaplore::dos {

std::thread quiet_thread(std::function<void()> work);

}  // namespace kaplore::dos
