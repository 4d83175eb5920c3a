// The README's table of messages, the manual's DIAGNOSTICS and the Windows
// manual's list, checked against the lines the dialogue really writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "answers.h"
#include "dialogue.h"
#include "in_process_run.h"
#include "messages.h"
#include "stand_in_files.h"
#include "test_support.h"

namespace junkmill {
namespace {

using testing::FilePtr;

// The first line a failed run writes on standard error, without its
// opening space and line feed.
std::string first_line(std::FILE* in, std::FILE* out, const FileSystem& files) {
  const testing::Transcript t =
      testing::run_in_process({in, out, [] { return std::string(); }}, files);
  EXPECT_EQ(t.status, 1);
  return t.err.substr(1, t.err.find('\n') - 1);
}

// The system's reason, which the documents write as REASON.
std::string with_any_reason(const std::string& line) {
  return line.substr(0, line.rfind(": ")) + ": REASON";
}

// Tells of a wait for the file, then fails to open it.
class HeldFiles final : public FileSystem {
 public:
  Opened create(const char* /*name*/, const WaitNotice& notice) const override {
    notice.waiting();
    return Opened::failed(ENOENT);
  }
};

// Every line a run can write on standard error, as the documents write
// them: the name as NAME, the length limit as LIMIT, the system's reason as
// REASON.
std::vector<std::string> every_message(const testing::TempDir& dir) {
  testing::write_file(dir / "read-only", "");
  const auto read_only = [&] {
    return FilePtr(std::fopen((dir / "read-only").c_str(), "rb"));
  };
  const auto line_for = [&](const std::string& answers,
                            const Opened& opened = Opened::failed(ENOENT)) {
    return first_line(
        testing::stream_holding(answers).get(), testing::scratch_stream().get(),
        testing::StandInFiles([=](const char*) { return opened; }));
  };
  std::string too_long = line_for(std::string(max_name_length + 1, 'n'));
  too_long.replace(too_long.find(std::to_string(max_name_length)),
                   std::to_string(max_name_length).size(), "LIMIT");

  return {
      line_for(""),
      with_any_reason(first_line(
          FilePtr(std::fopen((dir / "write-only").c_str(), "ab")).get(),
          testing::scratch_stream().get(),
          testing::StandInFiles([](const char*) { return Opened::failed(0); }))),
      line_for(std::string("a\0b\n1\n", 6)),
      too_long,
      line_for("NAME\n"),
      line_for("NAME\nabc\n"),
      line_for("NAME\n40000\n"),
      with_any_reason(line_for("NAME\n1\n")),
      first_line(testing::stream_holding("NAME\n1\n").get(),
                 testing::scratch_stream().get(), HeldFiles()),
      with_any_reason(line_for("NAME\n1\n", Opened::made(read_only().release()))),
      with_any_reason(first_line(
          testing::stream_holding("NAME\n1\n").get(), read_only().get(),
          testing::StandInFiles([](const char*) { return Opened::failed(0); }))),
      line_for("NAME\n1\n", Opened::refused(Refusal::standard_output_file)),
      line_for("NAME\n1\n", Opened::refused(Refusal::standard_error_file)),
      line_for("NAME\n1\n", Opened::refused(Refusal::standard_input_file)),
      line_for("NAME\n1\n", Opened::refused(Refusal::name_would_change)),
      line_for("NAME\n1\n", Opened::refused(Refusal::pipe_busy)),
  };
}

// The document's words, with roff's \- and \& read as the characters they
// show, and every line break or run of spaces as one space.
std::string words_of(const std::string& path) {
  const std::string text = testing::contents(path).value_or("");
  std::string words;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\\' && at + 1 < text.size() &&
        (text[at + 1] == '-' || text[at + 1] == '&')) {
      if (text[++at] == '-') words += '-';
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (words.empty() || words.back() != ' ') words += ' ';
    } else {
      words += c;
    }
  }
  return words;
}

// Whether words hold message, with any number where it says LIMIT, since
// the Windows manual gives Windows' own limit.
bool shows(const std::string& words, const std::string& message) {
  const std::size_t limit = message.find("LIMIT");
  if (limit == std::string::npos)
    return words.find(message) != std::string::npos;
  const std::string before = message.substr(0, limit);
  const std::string after = message.substr(limit + 5);
  for (std::size_t at = words.find(before); at != std::string::npos;
       at = words.find(before, at + 1)) {
    std::size_t end = at + before.size();
    const std::size_t digits = end;
    while (end < words.size() && words[end] >= '0' && words[end] <= '9') ++end;
    if (end > digits && words.compare(end, after.size(), after) == 0) {
      return true;
    }
  }
  return false;
}

TEST(Documents, ListEveryMessage) {
  const testing::TempDir dir;
  const std::vector<std::string> messages = every_message(dir);
  for (const char* opening : text::failure_openings) {
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [&](const std::string& message) {
                              return message.rfind(opening, 0) == 0;
                            }))
        << "no line of this test begins with \"" << opening << '"';
  }
  for (const char* document :
       {"README.md", "doc/junkmill.1.in", "packaging/junkmill-windows.txt"}) {
    const std::string words =
        words_of(std::string(JUNKMILL_SOURCE_DIR) + "/" + document);
    ASSERT_FALSE(words.empty()) << "cannot read " << document;
    for (const std::string& message : messages) {
      EXPECT_TRUE(shows(words, message))
          << document << " does not show \"" << message << '"';
    }
  }
}

}  // namespace
}  // namespace junkmill
