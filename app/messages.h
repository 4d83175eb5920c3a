// Every text the program shows, in the order a run can show them: standard
// output's transcript, then the one line a failed run writes on standard
// error, begun with a space and ended by a line feed. The README's and the
// manual's lists of messages are checked against this file.
#ifndef JUNKMILL_MESSAGES_H
#define JUNKMILL_MESSAGES_H

#include "version.h"

namespace junkmill::text {

// One text a line, however long, so that each is found by its whole words.
// clang-format off

// The transcript; the announcement is "\n Creating NAME with SIZE bytes...\n".
inline constexpr char banner[] = "\n Junkmill v" JUNKMILL_VERSION " By: O-BRIX\n";
inline constexpr char file_prompt[] = "\n File: ";
inline constexpr char size_prompt[] = " Size: ";
inline constexpr char creating[] = "\n Creating ";
inline constexpr char with[] = " with ";
inline constexpr char bytes[] = " bytes...\n";
inline constexpr char done[] = " Done.";

// Refused answers. The length limit's message is "File name is longer than
// LIMIT bytes.", and each size message is followed by ": " and the range.
inline constexpr char input_ended_before_name[] = "Input ended before the file name was given.";
inline constexpr char cannot_read_input[] = "Cannot read standard input";
inline constexpr char name_has_nul[] = "A file name cannot contain a NUL byte.";
inline constexpr char name_longer_than[] = "File name is longer than ";
inline constexpr char name_limit_unit[] = " bytes.";
inline constexpr char input_ended_before_size[] = "Input ended before the size was given.";
inline constexpr char size_not_a_number[] = "Size is not a number";
inline constexpr char size_out_of_range[] = "Size is out of range";
inline constexpr char size_range[] = "give a whole number from -32768 to 32767.";

// A notice, not a failure: the run goes on once the other program is done.
inline constexpr char waiting_for_file[] = "Waiting for another program to finish with";
inline constexpr char waiting_dots[] = "...";

// Failures: each is followed by the file's name, then ": " and the reason
// where there is one (the system's, or the one below).
inline constexpr char cannot_create[] = "Cannot create";
inline constexpr char file_is_standard_output[] = "it is the file standard output goes to";
inline constexpr char file_is_standard_error[] = "it is the file standard error goes to";
inline constexpr char file_is_standard_input[] = "it is the file standard input comes from";
inline constexpr char name_would_change[] = "Windows would drop the dots and spaces at the end of a name or folder";
inline constexpr char pipe_busy[] = "all pipe instances are busy";
inline constexpr char cannot_write[] = "Cannot write";
inline constexpr char cannot_write_output[] = "Cannot write to standard output";

// clang-format on

// The words every line of a failed run begins with, after its space.
inline constexpr const char* failure_openings[] = {
    input_ended_before_name, cannot_read_input,       name_has_nul,
    name_longer_than,        input_ended_before_size, size_not_a_number,
    size_out_of_range,       cannot_create,           cannot_write,
    cannot_write_output};

}  // namespace junkmill::text

#endif
