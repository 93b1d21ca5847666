// Packing for "transfer -z": size and speed of the in-process LZMA encoder on
// database-like data, per preset. The receiver's own tool chain used the
// ".lzma" encoder with -lc0 -lp2 and its defaults (8 MiB dictionary, 128 fast
// bytes); compare the ratio reported here with `lzma_alone e -lc0 -lp2`.

#include <benchmark/benchmark.h>

#include <random>

#include "link/lzma_pack.h"

namespace {

std::vector<uint8_t> DatabaseLike(std::size_t n) {
  std::mt19937 rng(7);
  std::vector<uint8_t> v;
  v.reserve(n);
  while (v.size() < n) {
    // A 40-byte service record: ids, pids, a UTF-16 name, then erased space.
    for (int i = 0; i < 8; ++i) v.push_back(static_cast<uint8_t>(rng() % 4));
    const char name[] = "\0D\0a\0s\0 \0E\0r\0s\0t\0e";
    v.insert(v.end(), name, name + sizeof name - 1);
    for (int i = 0; i < 13; ++i) v.push_back(0xFF);
  }
  v.resize(n);
  return v;
}

void BM_PackLzmaAlone(benchmark::State& state) {
  const auto data = DatabaseLike(static_cast<std::size_t>(state.range(0)));
  const auto preset = static_cast<uint32_t>(state.range(1));
  std::size_t packed = 0;
  for (auto _ : state) {
    auto out = velmora::PackLzmaAlone(data, preset);
    packed = out ? out->size() : 0;
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(data.size());
}

BENCHMARK(BM_PackLzmaAlone)
    ->ArgsProduct({{64 * 1024, 512 * 1024}, {1, 6, 9}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
