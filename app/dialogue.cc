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

int fail(const Console& console, const char* message) {
  std::fprintf(console.err, " %s\n", message);
  return 1;
}

int fail_file(const Console& console, const char* action, const char* name,
              int error) {
  std::fprintf(console.err, " Cannot %s %s: %s\n", action, name,
               std::strerror(error));
  return 1;
}

int console_failed(const Console& console) {
  const int error = errno;
  std::fprintf(console.err, " Cannot write to standard output: %s\n",
               std::strerror(error));
  return 1;
}

int refuse(const Console& console, Answer answer, const char* what) {
  switch (answer) {
    case Answer::given:
      break;
    case Answer::input_ended:
      std::fprintf(console.err, " Input ended before the %s was given.\n",
                   what);
      return 1;
    case Answer::unreadable: {
      const int error = errno;
      std::fprintf(console.err, " Cannot read standard input: %s\n",
                   std::strerror(error));
      return 1;
    }
    case Answer::name_has_nul:
      return fail(console, "A file name cannot contain a NUL byte.");
    case Answer::name_too_long:
      std::fprintf(console.err, " File name is longer than %d bytes.\n",
                   max_name_length);
      return 1;
    case Answer::not_a_number:
      return fail(console,
                  "Size is not a number: give a whole number from -32768 to "
                  "32767.");
    case Answer::out_of_range:
      return fail(console,
                  "Size is out of range: give a whole number from -32768 to "
                  "32767.");
  }
  return 1;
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
  if (answer != Answer::given) return refuse(console, answer, "file name");

  if (!say(console, " Size: ")) return console_failed(console);
  std::int16_t size = 0;
  answer = read_count(console.in, size);
  if (answer != Answer::given) return refuse(console, answer, "size");

  if (std::fprintf(console.out, "\n Creating %s with %d bytes...\n", name,
                   size) < 0) {
    return console_failed(console);
  }
  std::FILE* file = open_file(name);
  if (file == nullptr) return fail_file(console, "create", name, errno);
  // The block is the buffer: a second one in the stream would only copy it.
  std::setvbuf(file, nullptr, _IONBF, 0);
  const bool written = fill(file, size);
  const int write_error = errno;
  if (std::fclose(file) != 0 && written) {
    return fail_file(console, "write", name, errno);
  }
  if (!written) return fail_file(console, "write", name, write_error);

  if (!say(console, " Done.")) return console_failed(console);
  return 0;
}

}  // namespace junkmill
