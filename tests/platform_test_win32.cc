// Opening the output on Windows: the file that standard output writes to is
// refused, and a second writer waits for the first.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform.h"
#include "stand_in_files.h"
#include "test_support.h"

namespace junkmill::testing {
namespace {

TEST(CreateOutput, RefusesTheFileStandardOutputWrites) {
  TempDir dir;
  write_file(dir / "log", "transcript");
  const FilePtr out(std::fopen((dir / "log").c_str(), "a"));
  ASSERT_TRUE(out);
  // Another spelling of the same file is the same file.
  for (const std::string& name : {dir / "log", dir.path() + "\\.\\LOG"}) {
    SCOPED_TRACE(name);
    // Asked on a thread of its own: a check made by opening the file for
    // writing would wait for ever on standard output's own handle.
    const auto answer = std::make_shared<std::promise<Opened>>();
    auto opened = answer->get_future();
    std::thread([answer, name, stream = out.get()] {
      answer->set_value(create_output(name.c_str(), {stdin, stream, stderr},
                                      CountedNotice()));
    }).detach();
    ASSERT_EQ(opened.wait_for(std::chrono::seconds(30)),
              std::future_status::ready)
        << "create_output waits on the file standard output writes";
    const Opened refused = opened.get();
    EXPECT_EQ(refused.file, nullptr);
    EXPECT_EQ(refused.error, error_standard_output_file);
  }
  EXPECT_EQ(contents(dir / "log"), "transcript");

  const Opened other = create_output(
      (dir / "other").c_str(), {stdin, out.get(), stderr}, CountedNotice());
  ASSERT_NE(other.file, nullptr) << std::strerror(other.error);
  std::fclose(other.file);
}

TEST(CreateOutput, SecondWriterWaitsForTheFirstThenEmptiesTheFile) {
  TempDir dir;
  const std::string name = dir / "a.txt";
  const Console console{stdin, stdout, stderr};
  const CountedNotice first_notice;
  const Opened first = create_output(name.c_str(), console, first_notice);
  ASSERT_NE(first.file, nullptr) << std::strerror(first.error);
  ASSERT_GE(std::fputs("first", first.file), 0);
  ASSERT_EQ(std::fflush(first.file), 0);

  std::atomic<bool> returned{false};
  Opened second{nullptr, 0};
  const CountedNotice second_notice;
  std::thread waiter([&] {
    second = create_output(name.c_str(), console, second_notice);
    returned = true;
  });
  // However slow the thread, it cannot have got past the first writer.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(returned) << "the second writer did not wait";
  EXPECT_EQ(contents(name), "first");
  std::fclose(first.file);
  waiter.join();

  ASSERT_NE(second.file, nullptr) << std::strerror(second.error);
  EXPECT_EQ(first_notice.told(), 0) << "a free file was said to be waited for";
  EXPECT_EQ(second_notice.told(), 1) << "the wait was not told exactly once";
  EXPECT_EQ(contents(name), "");
  std::fclose(second.file);
}

TEST(CreateOutput, DevicesAreWrittenAsTheyAre) {
  const Opened opened =
      create_output("NUL", {stdin, stdout, stderr}, CountedNotice());
  ASSERT_NE(opened.file, nullptr) << std::strerror(opened.error);
  EXPECT_GE(std::fputs("discarded", opened.file), 0);
  EXPECT_EQ(std::fclose(opened.file), 0);
}

}  // namespace
}  // namespace junkmill::testing
