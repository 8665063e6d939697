// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

// How late the writes of a run came against their deadlines: a histogram of fixed size,
// so that a run of any length (or repeated until stopped) costs no memory per write.
// Median and percentiles are read to within 1/64 of their value; the worst and the count
// over LATE_BOUND are exact.
class LatenessRecord {
public:
  // What a user of a lamp or relay would call late.
  static constexpr std::chrono::nanoseconds LATE_BOUND = std::chrono::milliseconds(1);

  // A write at or before its deadline counts as 0.
  void Add(std::chrono::nanoseconds lateness);
  void Clear() { *this = LatenessRecord(); }

  std::uint64_t Count() const { return m_count; }
  // The lateness that share (0 to 1) of the writes do not exceed; 0 with no writes.
  std::chrono::nanoseconds Percentile(double share) const;
  std::chrono::nanoseconds Median() const { return Percentile(0.5); }
  std::chrono::nanoseconds Worst() const { return m_worst; }
  std::uint64_t CountOverLateBound() const { return m_overLateBound; }

private:
  // 64 steps in each power of two of nanoseconds.
  static constexpr int STEPS_PER_OCTAVE = 64;
  static constexpr int STEP_BITS = 6;
  // Enough for every value of 63 bits.
  static constexpr int BUCKETS = STEPS_PER_OCTAVE * 58;

  // Values below 64 ns have a bucket each; above, each power of two is cut into 64 steps.
  static int BucketOf(std::uint64_t nanoseconds);
  // The largest value a bucket holds.
  static std::uint64_t TopOf(int bucket);

  std::array<std::uint64_t, BUCKETS> m_buckets{};
  std::uint64_t m_count = 0;
  std::uint64_t m_overLateBound = 0;
  std::chrono::nanoseconds m_worst{};
};
