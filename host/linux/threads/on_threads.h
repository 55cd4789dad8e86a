// Runs parts of one piece of work side by side, on the host's pool (executor.h).
#pragma once

#include <cstddef>

#include "host/linux/threads/executor.h"

namespace vyr::linuxhost {

// Runs `work(part)` for each part from 0 to `parts` - 1 side by side: part 0 on the caller's
// thread, the others as tasks of the pool; what no thread takes runs on the caller's thread
// too, after it. `work` must not throw.
template <typename Work>
void OnThreads(Executor& executor, std::size_t parts, const Work& work) {
  TaskGroup group(executor, parts > 1 ? static_cast<unsigned>(parts - 1) : 0);
  const auto run = [](void* context, std::size_t part) {
    (*static_cast<const Work*>(context))(part);
  };
  std::size_t part = 1;
  for (; part < parts; ++part) {
    if (!group.Submit({run, const_cast<Work*>(&work), part})) break;
  }
  work(std::size_t{0});
  for (; part < parts; ++part) work(part);
  group.Wait();
}

}  // namespace vyr::linuxhost
