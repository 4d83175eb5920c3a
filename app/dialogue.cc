#include "dialogue.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "answers.h"
#include "line.h"
#include "messages.h"
#include "random_source.h"
#include "stream.h"
#include "visible.h"

namespace junkmill {
namespace {

// Characters go to the file a block at a time, so memory stays the same
// whatever the count.
constexpr int block_size = 4096;

// The run's buffers are static rather than on the stack, so the program
// starts under a stack limit as small as any C program's.
NameBuffer name;
char block[block_size];
// Room for the longest line: a name whose every byte takes the most room
// visible, beside the longest message and the system's reason.
char line_buffer[max_visible_bytes * max_name_length + 128];

enum class Question { file_name, size };

bool say(const Console& console, const char* text) {
  return write_all(console.out, text, std::strlen(text));
}

bool say(std::FILE* stream, const Line& line) {
  return write_all(stream, line.data(), line.size());
}

// A line on standard error: begun with a space and the message, then, as
// send ends it, a line feed. If it cannot be written, the exit status still
// tells.
Line error_line(const char* message) {
  Line line(line_buffer);
  line.add(' ').add(message);
  return line;
}

void send(const Console& console, Line& line) {
  (void)say(console.err, line.add('\n'));
}

// The message, then the file's name and the reason where there are such.
void complain(const Console& console, const char* message,
              const char* file_name = nullptr, const char* reason = nullptr,
              const char* ending = "") {
  Line line = error_line(message);
  if (file_name != nullptr) append_visible(line.add(' '), file_name);
  if (reason != nullptr) line.add(": ").add(reason);
  send(console, line.add(ending));
}

class WaitingLine final : public WaitNotice {
 public:
  WaitingLine(const Console& console, const char* file_name)
      : console_(console), file_name_(file_name) {}
  void waiting() const override {
    complain(console_, text::waiting_for_file, file_name_, nullptr,
             text::waiting_dots);
  }

 private:
  const Console& console_;
  const char* file_name_;
};

// The report_ functions and refuse write the one line of a failed run and
// return its exit status.
int report_output_failure(const Console& console) {
  complain(console, text::cannot_write_output, nullptr, std::strerror(errno));
  return EXIT_FAILURE;
}

void explain_refusal(const Console& console, const Input& in, Answer answer,
                     Question asked) {
  switch (answer) {
    case Answer::given:
      break;
    case Answer::input_ended:
      complain(console, asked == Question::size
                            ? text::input_ended_before_size
                            : text::input_ended_before_name);
      break;
    case Answer::unreadable:
      complain(console, text::cannot_read_input, nullptr,
               std::strerror(in.error()));
      break;
    case Answer::name_has_nul:
      complain(console, text::name_has_nul);
      break;
    case Answer::name_too_long: {
      Line line = error_line(text::name_longer_than);
      send(console,
           line.add_number(max_name_length).add(text::name_limit_unit));
      break;
    }
    case Answer::not_a_number:
      complain(console, text::size_not_a_number, nullptr, text::size_range);
      break;
    case Answer::out_of_range:
      complain(console, text::size_out_of_range, nullptr, text::size_range);
      break;
  }
}

int refuse(const Console& console, const Input& in, Answer answer,
           Question asked) {
  // Enter typed at a terminal has moved the cursor off the prompt's line;
  // otherwise the message needs a line of its own.
  if (!(in.entered_since_prompt() && is_terminal(console.in)) &&
      is_terminal(console.out)) {
    (void)say(console, "\n");
  }
  explain_refusal(console, in, answer, asked);
  return EXIT_FAILURE;
}

// The announcement, built whole so that it reaches the console in one write,
// without printf's formatting machinery.
bool announce(const Console& console, const char* file_name, int size) {
  Line line(line_buffer);
  append_visible(line.add(text::creating), file_name);
  line.add(text::with).add_number(size).add(text::bytes);
  return say(console.out, line);
}

// Writes count characters; false with errno set when a write fails.
bool fill(std::FILE* file, int count) {
  while (count > 0) {
    const int length = count < block_size ? count : block_size;
    draw_letters(block, static_cast<std::size_t>(length));
    if (!write_all(file, block, static_cast<std::size_t>(length))) {
      return false;
    }
    count -= length;
  }
  return true;
}

const char* reason_not_created(const Opened& opened) {
  switch (opened.refusal) {
    case Refusal::none:
      break;
    case Refusal::standard_output_file:
      return text::file_is_standard_output;
    case Refusal::standard_error_file:
      return text::file_is_standard_error;
    case Refusal::standard_input_file:
      return text::file_is_standard_input;
    case Refusal::name_would_change:
      return text::name_would_change;
    case Refusal::pipe_busy:
      return text::pipe_busy;
  }
  return std::strerror(opened.error);
}

int report_create_failure(const Console& console, const char* file_name,
                          const Opened& opened) {
  complain(console, text::cannot_create, file_name, reason_not_created(opened));
  return EXIT_FAILURE;
}

int report_write_failure(const Console& console, const char* file_name,
                         int error) {
  complain(console, text::cannot_write, file_name, std::strerror(error));
  return EXIT_FAILURE;
}

}  // namespace

int run(const Console& console, const FileSystem& files) {
  if (!say(console, text::banner) || !say(console, text::file_prompt)) {
    return report_output_failure(console);
  }
  Input in(console.in);
  Answer answer = read_name(in, name);
  if (answer != Answer::given) {
    return refuse(console, in, answer, Question::file_name);
  }

  if (!say(console, text::size_prompt)) return report_output_failure(console);
  in.prompt_shown();
  std::int16_t size = 0;
  answer = read_count(in, size);
  if (answer != Answer::given) {
    return refuse(console, in, answer, Question::size);
  }

  if (!announce(console, name, size)) return report_output_failure(console);
  const Opened opened = files.create(name, WaitingLine(console, name));
  if (opened.file == nullptr) {
    return report_create_failure(console, name, opened);
  }
  // The block is the buffer: a second one in the stream would only copy it.
  (void)std::setvbuf(opened.file, nullptr, _IONBF, 0);
  const bool filled = fill(opened.file, size);
  const int fill_error = errno;
  const bool closed = std::fclose(opened.file) == 0;  // a close can fail too
  if (!filled || !closed) {
    return report_write_failure(console, name, filled ? errno : fill_error);
  }

  if (!say(console, text::done)) return report_output_failure(console);
  return EXIT_SUCCESS;
}

}  // namespace junkmill
