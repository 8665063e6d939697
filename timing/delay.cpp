// SPDX-License-Identifier: MIT
#include "timing/delay.h"

#include <algorithm>

void SpinIterations(std::int32_t iterations) {
  for (std::int32_t count = 0; count < iterations; ++count) {
    // The empty asm claims to change count, so the optimiser can neither fold the loop
    // into a constant nor drop it.
    __asm__ __volatile__("" : "+r"(count));
  }
}

void BusySpin::Wait(std::int32_t iterations) {
  if (!HasStopFlag()) {
    m_spin(iterations);
    return;
  }
  // One delay unit at a time, looking at the stop flag between them.
  for (std::int32_t left = iterations; left > 0 && !StopRequested(); left -= SPIN_ROUND_ITERATIONS)
    m_spin(std::min(left, SPIN_ROUND_ITERATIONS));
}
