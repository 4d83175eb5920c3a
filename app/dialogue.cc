#include "dialogue.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "answers.h"
#include "random_source.h"
#include "version.h"

namespace junkmill {
namespace {

// Characters go to the file a block at a time, so memory stays the same
// whatever the count.
constexpr int block_size = 4096;

// The run's buffers are static rather than on the stack, so the program
// starts under a stack limit as small as any C program's.
char name[max_name_length + 1];
char block[block_size];
// The longest line shows a name whose every byte is a control character.
char line[2 * max_name_length + 128];

// Writes all of text, waiting whenever a non-blocking stream is full; false
// with errno set when a write fails.
bool write_all(std::FILE* stream, const char* text, std::size_t length) {
  for (;;) {
    const std::size_t written = std::fwrite(text, 1, length, stream);
    if (written == length) return true;
    const int reason = errno;
    if ((reason != EAGAIN && reason != EWOULDBLOCK) ||
        !wait_until_ready(stream, true)) {
      errno = reason;
      return false;
    }
    std::clearerr(stream);
    text += written;
    length -= written;
  }
}

bool say(const Console& console, const char* text) {
  return write_all(console.out, text, std::strlen(text));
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

// One line on standard error, begun with a space. If that cannot be written
// either, the exit status still tells.
int complain(const Console& console, const char* message,
             const char* object = nullptr, const char* reason = nullptr) {
  char* end = append(line, " ");
  end = append(end, message);
  if (object != nullptr) end = append_visible(append(end, " "), object);
  if (reason != nullptr) end = append(append(end, ": "), reason);
  end = append(end, "\n");
  (void)write_all(console.err, line, static_cast<std::size_t>(end - line));
  return 1;
}

int console_failed(const Console& console) {
  return complain(console, "Cannot write to standard output", nullptr,
                  std::strerror(errno));
}

int refuse(const Console& console, const Input& in, Answer answer,
           bool asking_size) {
  // Ctrl-D leaves the cursor after the prompt; the message gets its own line.
  if (in.ended() && is_terminal(console.out)) (void)say(console, "\n");
  switch (answer) {
    case Answer::given:
      break;
    case Answer::input_ended:
      return complain(
          console, asking_size ? "Input ended before the size was given."
                               : "Input ended before the file name was given.");
    case Answer::unreadable:
      return complain(console, "Cannot read standard input", nullptr,
                      std::strerror(in.error()));
    case Answer::name_has_nul:
      return complain(console, "A file name cannot contain a NUL byte.");
    case Answer::name_too_long: {
      char message[64];
      char* end = append(message, "File name is longer than ");
      *append(append_number(end, max_name_length), " bytes.") = '\0';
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

// " Creating NAME with SIZE bytes...", built whole so that it reaches the
// console in one write, without printf's formatting machinery.
bool announce(const Console& console, int size) {
  char* end = append(line, "\n Creating ");
  end = append_visible(end, name);
  end = append(end, " with ");
  end = append_number(end, size);
  end = append(end, " bytes...\n");
  return write_all(console.out, line, static_cast<std::size_t>(end - line));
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

int cannot_create(const Console& console, int error) {
  return complain(console, "Cannot create", name,
                  error == is_standard_output
                      ? "it is the file standard output goes to"
                      : std::strerror(error));
}

}  // namespace

char* append_visible(char* end, const char* text) {
  for (const auto* at = reinterpret_cast<const unsigned char*>(text);
       *at != '\0'; ++at) {
    if (*at < 0x20 || *at == 0x7F) {
      *end++ = '^';
      *end++ = static_cast<char>(*at ^ 0x40);
    } else if (*at == 0xC2 && at[1] >= 0x80 && at[1] <= 0x9F) {
      // The UTF-8 form of a C1 control, which terminals obey as well.
      end = append(end, "M-^");
      *end++ = static_cast<char>((*++at - 0x80) ^ 0x40);
    } else {
      *end++ = static_cast<char>(*at);
    }
  }
  return end;
}

int run(const Console& console, const FileOpener& open_file) {
  if (!say(console, "\n Junkmill v" JUNKMILL_VERSION " By: O-BRIX\n") ||
      !say(console, "\n File: ")) {
    return console_failed(console);
  }
  Input in(console.in);
  Answer answer = read_name(in, name);
  if (answer != Answer::given) return refuse(console, in, answer, false);

  if (!say(console, " Size: ")) return console_failed(console);
  std::int16_t size = 0;
  answer = read_count(in, size);
  if (answer != Answer::given) return refuse(console, in, answer, true);

  if (!announce(console, size)) return console_failed(console);
  const Opened opened = open_file(name);
  if (opened.file == nullptr) return cannot_create(console, opened.error);
  // The block is the buffer: a second one in the stream would only copy it.
  (void)std::setvbuf(opened.file, nullptr, _IONBF, 0);
  const bool filled = fill(opened.file, size);
  const int fill_error = errno;
  const bool closed = std::fclose(opened.file) == 0;  // a close can fail too
  if (!filled || !closed) {
    return complain(console, "Cannot write", name,
                    std::strerror(filled ? errno : fill_error));
  }

  if (!say(console, " Done.")) return console_failed(console);
  return 0;
}

}  // namespace junkmill
