// SPDX-License-Identifier: MIT
#include "timing/delay.h"

#include <algorithm>

namespace {

void SpinFor(std::int32_t iterations) {
  for (std::int32_t count = 0; count < iterations; ++count) {
    // The empty asm claims to change count, so the optimiser can neither fold the loop
    // into a constant nor drop it.
    __asm__ __volatile__("" : "+r"(count));
  }
}

} // namespace

void BusySpin::Wait(std::int32_t iterations) {
  if (!HasStopFlag()) {
    SpinFor(iterations);
    return;
  }
  // One delay unit at a time, looking at the stop flag between them.
  for (std::int32_t left = iterations; left > 0 && !StopRequested(); left -= SPIN_ROUND_ITERATIONS)
    SpinFor(std::min(left, SPIN_ROUND_ITERATIONS));
}
