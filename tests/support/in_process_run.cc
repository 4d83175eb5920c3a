/*
 * Runs the dialogue on a second thread while the caller waits with a limit, then joins the thread
 * and gathers its results into a Transcript. The overload that takes answers makes both streams
 * itself and hands them to the first. A wrapper around the file system notes the requested names.
 */
#include "in_process_run.h"

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>

#include "test_support.h"

namespace junkmill::testing {
namespace {

// Passes each name on to files, and keeps a copy of it.
class Asked final : public FileSystem {
 public:
  explicit Asked(const FileSystem& files) : files_(files) {}
  Opened create(const char* name, const WaitNotice& notice) const override {
    names_.emplace_back(name);
    return files_.create(name, notice);
  }
  const std::vector<std::string>& names() const { return names_; }

 private:
  const FileSystem& files_;
  // Mutable because create is const. It needs no lock: the run's thread fills it, and it is read
  // only after the join.
  mutable std::vector<std::string> names_;
};

}  // namespace

Transcript run_in_process(const Streams& streams, const FileSystem& files) {
  constexpr int limit_ms = 3000;  // within the 5 s ctest gives the test
  const FilePtr err = scratch_stream();
  const Asked asked(files);
  std::packaged_task<int()> task([&] {
    return run({streams.in, streams.out, err.get()}, asked);
  });
  std::future<int> status = task.get_future();
  std::thread running(std::move(task));
  if (status.wait_for(std::chrono::milliseconds(limit_ms)) !=
      std::future_status::ready) {
    std::fprintf(stderr, "the run did not end within %d ms; it showed \"%s\"\n",
                 limit_ms, escaped(streams.shown()).c_str());
    // Returning here would destroy a joinable thread, which calls std::terminate, and locals the
    // run still uses by reference.
    std::_Exit(EXIT_FAILURE);
  }
  running.join();
  // An exception thrown by run is rethrown here by get.
  return {status.get(), streams.shown(), contents(err.get()), asked.names()};
}

Transcript run_in_process(const std::string& answers, const FileSystem& files) {
  const FilePtr in = stream_holding(answers);
  const FilePtr out = scratch_stream();
  return run_in_process(
      {in.get(), out.get(), [&] { return contents(out.get()); }}, files);
}

}  // namespace junkmill::testing
