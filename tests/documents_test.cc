// The README's table of messages, the manual's DIAGNOSTICS and the Windows
// manual's list, checked against the lines the dialogue really writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "answers.h"
#include "dialogue.h"
#include "messages.h"
#include "support/in_process_run.h"
#include "support/stand_in_files.h"
#include "support/test_support.h"

namespace junkmill {
namespace {

using testing::FilePtr;

// The lines a failed run writes on standard error, each without its
// opening space and line feed. It writes count lines: the one of its
// failure, after the notice where it waited for the file.
std::vector<std::string> error_lines(std::FILE* in, std::FILE* out,
                                     const FileSystem& files,
                                     std::size_t count = 1) {
  const testing::Transcript t =
      testing::run_in_process({in, out, [] { return std::string(); }}, files);
  EXPECT_EQ(t.status, 1);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < t.err.size();) {
    const std::size_t end = t.err.find('\n', at);
    if (t.err[at] != ' ' || end == std::string::npos) {
      ADD_FAILURE() << "standard error holds \"" << testing::escaped(t.err)
                    << "\", not lines each begun with a space and ended by a "
                       "line feed";
      break;
    }
    lines.push_back(t.err.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  EXPECT_EQ(lines.size(), count)
      << "the run wrote on standard error \"" << testing::escaped(t.err) << '"';
  return lines;
}

// The one line of a failed run.
std::string error_line(std::FILE* in, std::FILE* out, const FileSystem& files) {
  const std::vector<std::string> lines = error_lines(in, out, files);
  return lines.empty() ? std::string() : lines.front();
}

// The system's reason, which the documents write as REASON.
std::string with_any_reason(const std::string& line) {
  return line.substr(0, line.rfind(": ")) + ": REASON";
}

// Runs of the dialogue, each staged for one line on standard error, given
// as the documents write it: the name as NAME, the length limit as LIMIT,
// the system's reason as REASON. Files they need go into dir.

// The line of a run given answers, whose files open every name as opened.
std::string line_for(const std::string& answers,
                     const Opened& opened = Opened::failed(ENOENT)) {
  return error_line(testing::stream_holding(answers).get(),
                    testing::scratch_stream().get(),
                    testing::StandInFiles([=](const char*) { return opened; }));
}

std::string unreadable_input(const testing::TempDir& dir) {
  return with_any_reason(error_line(
      FilePtr(std::fopen((dir / "write-only").c_str(), "ab")).get(),
      testing::scratch_stream().get(),
      testing::StandInFiles([](const char*) { return Opened::failed(0); })));
}

std::string name_too_long() {
  std::string line =
      line_for(std::string(testing::documented_name_limit + 1, 'n'));
  const std::string limit = std::to_string(testing::documented_name_limit);
  return line.replace(line.find(limit), limit.size(), "LIMIT");
}

// The notice of the wait, then the failure of the file once free.
std::vector<std::string> file_held() {
  std::vector<std::string> lines = error_lines(
      testing::stream_holding("NAME\n1\n").get(),
      testing::scratch_stream().get(),
      testing::HeldFiles([](const char*) { return Opened::failed(ENOENT); }),
      2);
  lines.resize(2);
  lines[1] = with_any_reason(lines[1]);
  return lines;
}

FilePtr read_only(const testing::TempDir& dir) {
  testing::write_file(dir / "read-only", "");
  return FilePtr(std::fopen((dir / "read-only").c_str(), "rb"));
}

std::string file_unwritable(const testing::TempDir& dir) {
  return with_any_reason(
      line_for("NAME\n1\n", Opened::made(read_only(dir).release())));
}

std::string output_unwritable(const testing::TempDir& dir) {
  return with_any_reason(error_line(
      testing::stream_holding("NAME\n1\n").get(), read_only(dir).get(),
      testing::StandInFiles([](const char*) { return Opened::failed(0); })));
}

// A value added to Answer or Refusal without its line here fails the build.
#pragma GCC diagnostic error "-Wswitch"

// The lines a run writes after reading answer; nullopt for a number that
// names no answer.
std::optional<std::vector<std::string>> lines_after(
    Answer answer, const testing::TempDir& dir) {
  switch (answer) {
    case Answer::given: {
      // With both answers given, the file can be held or fail to be
      // written, and standard output can fail.
      std::vector<std::string> lines = file_held();
      lines.push_back(file_unwritable(dir));
      lines.push_back(output_unwritable(dir));
      return lines;
    }
    case Answer::input_ended:
      return {{line_for(""), line_for("NAME\n")}};
    case Answer::unreadable:
      return {{unreadable_input(dir)}};
    case Answer::name_has_nul:
      return {{line_for(std::string("a\0b\n1\n", 6))}};
    case Answer::name_too_long:
      return {{name_too_long()}};
    case Answer::not_a_number:
      return {{line_for("NAME\nabc\n")}};
    case Answer::out_of_range:
      return {{line_for("NAME\n40000\n")}};
  }
  return std::nullopt;
}

// The line of a run whose file is not created for refusal; nullopt for a
// number that names no refusal.
std::optional<std::string> line_after(Refusal refusal) {
  switch (refusal) {
    case Refusal::none:  // the system refused it
      return with_any_reason(line_for("NAME\n1\n"));
    case Refusal::standard_output_file:
    case Refusal::standard_error_file:
    case Refusal::standard_input_file:
    case Refusal::name_would_change:
    case Refusal::pipe_busy:
      return line_for("NAME\n1\n", Opened::refused(refusal));
  }
  return std::nullopt;
}

// Every line a run can write on standard error. Answer and Refusal number
// their values from 0, one after another, so the first number that the
// switches above do not name is past the last value.
std::vector<std::string> every_message(const testing::TempDir& dir) {
  std::vector<std::string> messages;
  for (int value = 0;
       const auto lines = lines_after(static_cast<Answer>(value), dir);
       ++value) {
    messages.insert(messages.end(), lines->begin(), lines->end());
  }
  for (int value = 0; const auto line = line_after(static_cast<Refusal>(value));
       ++value) {
    messages.push_back(*line);
  }
  return messages;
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
