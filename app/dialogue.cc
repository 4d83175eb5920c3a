#include "dialogue.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "answers.h"
#include "random_source.h"

namespace junkmill {
namespace {

// Characters go to the file a block at a time, so memory stays the same
// whatever the count.
constexpr int block_size = 4096;

bool say(const Console& console, const char* text) {
  return std::fputs(text, console.out) >= 0;
}

// One line on standard error. If that cannot be written either, the exit
// status still tells.
int complain(const Console& console, const char* message) {
  (void)std::fprintf(console.err, " %s\n", message);
  return 1;
}

int complain(const Console& console, const char* action, const char* object,
             int error) {
  (void)std::fprintf(console.err, " %s %s: %s\n", action, object,
                     std::strerror(error));
  return 1;
}

int console_failed(const Console& console) {
  return complain(console, "Cannot write to", "standard output", errno);
}

int refuse(const Console& console, Answer answer, bool asking_size) {
  switch (answer) {
    case Answer::given:
      break;
    case Answer::input_ended:
      return complain(
          console, asking_size ? "Input ended before the size was given."
                               : "Input ended before the file name was given.");
    case Answer::unreadable:
      return complain(console, "Cannot read", "standard input", errno);
    case Answer::name_has_nul:
      return complain(console, "A file name cannot contain a NUL byte.");
    case Answer::name_too_long: {
      char message[64];
      (void)std::snprintf(message, sizeof message,
                          "File name is longer than %d bytes.",
                          max_name_length);
      return complain(console, message);
    }
    case Answer::not_a_number:
      return complain(console,
                      "Size is not a number: give a whole number from -32768 "
                      "to 32767.");
    case Answer::out_of_range:
      return complain(console,
                      "Size is out of range: give a whole number from -32768 "
                      "to 32767.");
  }
  return 1;
}

char* append(char* at, const char* text) {
  while (*text != '\0') *at++ = *text++;
  return at;
}

char* append_number(char* at, int number) {
  if (number < 0) *at++ = '-';
  unsigned magnitude = number < 0 ? 0U - static_cast<unsigned>(number)
                                  : static_cast<unsigned>(number);
  char digits[8];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) *at++ = digits[--count];
  return at;
}

// " Creating NAME with SIZE bytes...", built whole so that it reaches the
// console in one write, without printf's formatting machinery.
bool announce(const Console& console, const char* name, int size) {
  char line[max_name_length + 64];
  char* end = append(line, "\n Creating ");
  end = append(end, name);
  end = append(end, " with ");
  end = append_number(end, size);
  end = append(end, " bytes...\n");
  const auto length = static_cast<std::size_t>(end - line);
  return std::fwrite(line, 1, length, console.out) == length;
}

// Writes count characters; false with errno set when a write fails.
bool fill(std::FILE* file, int count) {
  char block[block_size];
  while (count > 0) {
    const int length = count < block_size ? count : block_size;
    draw_letters(block, static_cast<std::size_t>(length));
    if (std::fwrite(block, 1, static_cast<std::size_t>(length), file) !=
        static_cast<std::size_t>(length)) {
      return false;
    }
    count -= length;
  }
  return true;
}

}  // namespace

int run(const Console& console, FileOpener open_file) {
  if (!say(console, "\n Junkmill v" JUNKMILL_VERSION " By: O-BRIX\n") ||
      !say(console, "\n File: ")) {
    return console_failed(console);
  }
  char name[max_name_length + 1];
  Answer answer = read_name(console.in, name);
  if (answer != Answer::given) return refuse(console, answer, false);

  if (!say(console, " Size: ")) return console_failed(console);
  std::int16_t size = 0;
  answer = read_count(console.in, size);
  if (answer != Answer::given) return refuse(console, answer, true);

  if (!announce(console, name, size)) return console_failed(console);
  std::FILE* file = open_file(name);
  if (file == nullptr) return complain(console, "Cannot create", name, errno);
  // The block is the buffer: a second one in the stream would only copy it.
  (void)std::setvbuf(file, nullptr, _IONBF, 0);
  const bool filled = fill(file, size);
  const int fill_error = errno;
  const bool closed = std::fclose(file) == 0;  // a close can fail a write too
  if (!filled || !closed) {
    return complain(console, "Cannot write", name, filled ? errno : fill_error);
  }

  if (!say(console, " Done.")) return console_failed(console);
  return 0;
}

}  // namespace junkmill
