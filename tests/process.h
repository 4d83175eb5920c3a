// Runs the built program as a separate process, the way a shell would.
#ifndef JUNKMILL_PROCESS_H
#define JUNKMILL_PROCESS_H

#include <cstddef>
#include <string>

namespace junkmill::testing {

struct Outcome {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;  // with the console's CR LF line ends read as LF
  std::string err;
  // The child's peak resident memory (POSIX only), which counts the test
  // process's own pages that the child inherited before it started the
  // program.
  long peak_kib = 0;
};

// What the program shows up to each point of a run, with LF line ends.
extern const std::string banner;   // up to the name prompt
extern const std::string prompts;  // up to the size prompt
std::string announced(const std::string& name, int count);

// Runs the program in folder dir with answers on its standard input.
Outcome run_program(const std::string& dir, const std::string& answers);

// The program started with pipes for its standard input and output, for
// tests that answer only once a prompt has shown, as a person would.
class Conversation {
 public:
  explicit Conversation(const std::string& dir);
  ~Conversation();
  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;

  // Reads standard output until it ends with text, whose line feeds stand
  // for the console's line ends; false if it does not within the time.
  bool shows(const std::string& text, int limit_ms = 10000);
  void type(const std::string& text) const;
  // Ends the input and waits for the program; its exit status.
  int finish();

 private:
  bool read_some(int wait_ms);  // false once the program's output has closed

#ifdef _WIN32
  void* process_ = nullptr;
  void* to_child_ = nullptr;
  void* from_child_ = nullptr;
#else
  int pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
#endif
  std::string shown_;
};

#ifndef _WIN32
enum class Output {
  captured,     // a file the test reads afterwards
  closed,       // the descriptor is not open at all
  broken_pipe,  // a pipe whose reader has already gone
  full,         // /dev/full, where every write fails
};

struct Options {
  bool stdin_open = true;
  Output stdout_mode = Output::captured;
  long file_size_limit = -1;  // bytes, for RLIMIT_FSIZE; -1 leaves it unset
  // Bytes of 'n' fed before the answers, made as they are sent so that the
  // test itself never holds them.
  std::size_t token_bytes = 0;
};

// The same with answers piped in, and the faults that options stage.
Outcome run_program(const std::string& dir, const std::string& answers,
                    const Options& options);
#endif

}  // namespace junkmill::testing

#endif
