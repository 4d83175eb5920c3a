// Every text the program shows, in the order a run can show them: standard
// output's transcript, then the one line a failed run writes on standard
// error, begun with a space and ended by a line feed. The README's and the
// manual's lists of messages are checked against this file.
#ifndef JUNKMILL_MESSAGES_H
#define JUNKMILL_MESSAGES_H

#include <array>
#include <cstddef>

#include "version.h"

namespace junkmill::text {

// Each text stays on one line, however long, so that a search for its words
// finds it.
// clang-format off

// The transcript; the announcement is "\n Creating NAME with SIZE bytes...\n".
inline constexpr char banner[] = "\n Junkmill v" JUNKMILL_VERSION " By: O-BRIX\n";
inline constexpr char file_prompt[] = "\n File: ";
inline constexpr char size_prompt[] = " Size: ";
inline constexpr char creating[] = "\n Creating ";
inline constexpr char with[] = " with ";
inline constexpr char bytes[] = " bytes...\n";
inline constexpr char done[] = " Done.";

// What a run can fail at. Every line a failed run writes begins with the
// opening of one.
enum class Failure {
  input_ended_before_name,
  cannot_read_input,
  name_has_nul,
  name_longer_than,
  input_ended_before_size,
  size_not_a_number,
  size_out_of_range,
  cannot_create,
  cannot_write,
  cannot_write_output,
};

// The words that begin a failure's line, after its space. The refused
// answers come first. The length limit's line reads "File name is longer
// than LIMIT bytes.", and each size line goes on with ": " and size_range.
// The failures of the file and of standard output follow. Each of those
// goes on with the file's name, if there is one, then ": " and the reason.
// A failure without its text here would show as nothing, so a missing case
// fails the build.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
constexpr const char* opening(Failure failure) {
  switch (failure) {
    case Failure::input_ended_before_name: return "Input ended before the file name was given.";
    case Failure::cannot_read_input: return "Cannot read standard input";
    case Failure::name_has_nul: return "A file name cannot contain a NUL byte.";
    case Failure::name_longer_than: return "File name is longer than ";
    case Failure::input_ended_before_size: return "Input ended before the size was given.";
    case Failure::size_not_a_number: return "Size is not a number";
    case Failure::size_out_of_range: return "Size is out of range";
    case Failure::cannot_create: return "Cannot create";
    case Failure::cannot_write: return "Cannot write";
    case Failure::cannot_write_output: return "Cannot write to standard output";
  }
  return nullptr;  // the number names no failure
}
#pragma GCC diagnostic pop

inline constexpr char name_limit_unit[] = " bytes.";
inline constexpr char size_range[] = "give a whole number from -32768 to 32767.";

// A notice, not a failure: the run goes on once the other program is done.
inline constexpr char waiting_for_file[] = "Waiting for another program to finish with";
inline constexpr char waiting_dots[] = "...";

// The run's own reasons for not creating a file, after its name and ": ".
inline constexpr char file_is_standard_output[] = "it is the file standard output goes to";
inline constexpr char file_is_standard_error[] = "it is the file standard error goes to";
inline constexpr char file_is_standard_input[] = "it is the file standard input comes from";
inline constexpr char name_would_change[] = "Windows would drop the dots and spaces at the end of a name or folder";
inline constexpr char pipe_busy[] = "all pipe instances are busy";
inline constexpr char name_not_in_code_page[] = "it is not UTF-8, and Windows would change it in the ANSI code page";

// clang-format on

// The most bytes a reason takes, so that a line can keep room for it. The
// run's own reasons are held to it when the program is built. The system's
// are strerror's descriptions in the C locale, since the program sets no
// other; every one is shorter in the C libraries the program is built with,
// as a test checks for each number errno can take. A longer one, from some
// other library, would be cut where the line's room ends, never written
// past it.
inline constexpr std::size_t max_reason_bytes = 128;

// The number of failures. Failure numbers them from 0, one after another,
// so the first number that opening does not name is the count.
constexpr std::size_t failure_count() {
  std::size_t count = 0;
  while (opening(static_cast<Failure>(count)) != nullptr) ++count;
  return count;
}

constexpr std::array<const char*, failure_count()> openings_in_order() {
  std::array<const char*, failure_count()> openings{};
  for (std::size_t at = 0; at < openings.size(); ++at) {
    openings[at] = opening(static_cast<Failure>(at));
  }
  return openings;
}

// Every failure's opening, in the order of Failure.
inline constexpr auto failure_openings = openings_in_order();

}  // namespace junkmill::text

#endif
