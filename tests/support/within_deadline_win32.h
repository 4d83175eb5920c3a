// A call made on a thread of its own, for the Windows tests: one that has
// not returned within seconds is stuck in a loop or a wait that nothing
// inside it can stop, and a thread cannot be stopped either, so the test
// process ends there, saying what it was doing. The wait is the system's
// own: under wine on a busy machine, std::future's timed wait now and then
// misses the result that came and waits on to its limit.
#ifndef JUNKMILL_WITHIN_DEADLINE_WIN32_H
#define JUNKMILL_WITHIN_DEADLINE_WIN32_H

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace junkmill::testing {

template <typename Result>
Result within_deadline(const std::string& what,
                       const std::function<Result()>& call, int seconds = 5) {
  struct Job {
    std::function<Result()> call;
    std::optional<Result> result;
  };
  auto job = std::make_unique<Job>(Job{call, std::nullopt});
  const HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* argument) -> DWORD {
        Job& job = *static_cast<Job*>(argument);
        job.result.emplace(job.call());
        return 0;
      },
      job.get(), 0, nullptr);
  if (thread == nullptr) {
    ADD_FAILURE() << "no thread for " << what << ": error " << GetLastError();
    std::abort();
  }
  if (WaitForSingleObject(thread, static_cast<DWORD>(seconds) * 1000) !=
      WAIT_OBJECT_0) {
    ADD_FAILURE() << what << " did not return within " << seconds << " s";
    std::abort();  // the thread still uses what the call was given
  }
  CloseHandle(thread);
  return std::move(*job->result);
}

}  // namespace junkmill::testing

#endif
