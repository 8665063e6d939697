// SPDX-License-Identifier: MIT
#include "timing/lateness.h"

#include <algorithm>
#include <bit>
#include <cmath>

int LatenessRecord::BucketOf(std::uint64_t nanoseconds) {
  if (nanoseconds < STEPS_PER_OCTAVE)
    return static_cast<int>(nanoseconds);
  const int octave = static_cast<int>(std::bit_width(nanoseconds)) - 1 - STEP_BITS;
  return octave * STEPS_PER_OCTAVE + static_cast<int>(nanoseconds >> octave);
}

std::uint64_t LatenessRecord::TopOf(int bucket) {
  if (bucket < STEPS_PER_OCTAVE)
    return static_cast<std::uint64_t>(bucket);
  const int octave = bucket / STEPS_PER_OCTAVE - 1;
  const auto step = static_cast<std::uint64_t>(bucket % STEPS_PER_OCTAVE + STEPS_PER_OCTAVE);
  return ((step + 1) << octave) - 1;
}

void LatenessRecord::Add(std::chrono::nanoseconds lateness) {
  const auto nanoseconds = static_cast<std::uint64_t>(std::max<std::int64_t>(lateness.count(), 0));
  ++m_buckets[static_cast<std::size_t>(std::min(BucketOf(nanoseconds), BUCKETS - 1))];
  ++m_count;
  if (lateness > LATE_BOUND)
    ++m_overLateBound;
  m_worst = std::max(m_worst, std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds)));
}

std::chrono::nanoseconds LatenessRecord::Percentile(double share) const {
  if (m_count == 0)
    return {};
  const auto wanted =
      std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(share * static_cast<double>(m_count))));
  std::uint64_t seen = 0;
  for (int bucket = 0; bucket < BUCKETS; ++bucket) {
    seen += m_buckets[static_cast<std::size_t>(bucket)];
    if (seen >= wanted)
      return std::min(m_worst, std::chrono::nanoseconds(static_cast<std::int64_t>(TopOf(bucket))));
  }
  return m_worst;
}
