// Bytes per second of the character source: the program's draw against the
// straightforward loop of one generator step per call.
#include <benchmark/benchmark.h>

#include <vector>

#include "junkmill.h"
#include "random_source.h"

namespace {

void straightforward(char* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = junkmill::letters[junkmill::rand() % junkmill::letter_count][0];
  }
}

template <void (*fill)(char*, std::size_t)>
void fill_bytes(benchmark::State& state) {
  std::vector<char> buffer(static_cast<std::size_t>(state.range(0)));
  junkmill::srand(1);
  for (auto _ : state) {
    fill(buffer.data(), buffer.size());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK_TEMPLATE(fill_bytes, junkmill::draw_letters)
    ->Name("draw_letters")
    ->Arg(1 << 10)
    ->Arg(32 << 10)
    ->Arg(1 << 20);
BENCHMARK_TEMPLATE(fill_bytes, straightforward)
    ->Name("straightforward")
    ->Arg(1 << 10)
    ->Arg(32 << 10)
    ->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
