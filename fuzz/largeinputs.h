// SPDX-License-Identifier: MIT
#pragma once

// Now and then an input as large as a script file may be: a run of one piece of the
// input, or of one kind of character, repeated to a random size up to the file limit, so
// that work which grows faster than the text shows as a timeout. Otherwise libFuzzer's
// own mutations on inputs of a few KiB. Needs -max_len of the file limit. Included by
// the one source of each fuzzer that uses it.

#include "script/scriptfile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string_view>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
  constexpr std::size_t SMALL = 4096;
  std::minstd_rand random(seed);
  if (random() % 8192 != 0 || maxSize <= SMALL)
    return LLVMFuzzerMutate(data, size, std::min(maxSize, std::max(size, SMALL)));

  const std::size_t target = std::min(maxSize, MAX_SCRIPT_FILE_SIZE) / 2 +
                             random() % (std::min(maxSize, MAX_SCRIPT_FILE_SIZE) / 2 + 1);
  // The piece: some bytes of the input, or a character the walk reads in long runs.
  constexpr std::string_view RUNS[] = {" ", "\t", "\n", "\r\n", "9", ",", "-", "1,0,", "0 "};
  std::uint8_t piece[16];
  std::size_t pieceSize = 0;
  if (size > 0 && random() % 2 == 0) {
    pieceSize = 1 + random() % std::min<std::size_t>(size, sizeof piece);
    std::memcpy(piece, data + random() % (size - pieceSize + 1), pieceSize);
  } else {
    const std::string_view run = RUNS[random() % std::size(RUNS)];
    pieceSize = run.size();
    std::memcpy(piece, run.data(), pieceSize);
  }
  // The input's start stays: the keyword, and what comes before the run.
  std::size_t at = std::min(size, static_cast<std::size_t>(random() % 16));
  for (; at < target; ++at)
    data[at] = piece[at % pieceSize];
  return target;
}
