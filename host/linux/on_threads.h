// Runs parts of one piece of work side by side, on threads started for it.
#pragma once

#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace vyr::linuxhost {

// Runs `work(part)` for each part from 0 to `parts` - 1 side by side, each on a thread of its
// own but the first, which runs on the caller's; what no thread could be started for runs there
// too, after it. `work` must not throw.
template <typename Work>
void OnThreads(std::size_t parts, const Work& work) {
  std::vector<std::thread> workers;
  std::size_t part = 1;
  try {
    workers.reserve(parts > 0 ? parts - 1 : 0);
    for (; part < parts; ++part) workers.emplace_back(work, part);
  } catch (const std::exception&) {
  }
  work(std::size_t{0});
  for (; part < parts; ++part) work(part);
  for (std::thread& w : workers) w.join();
}

}  // namespace vyr::linuxhost
