// SPDX-License-Identifier: MIT
#pragma once

#include <cerrno>
#include <unistd.h>
#include <utility>

// Owns one open file descriptor and closes it exactly once: when closed, or when the
// owner is destroyed or given another one. Moves hand the descriptor on.
class FileDescriptor {
public:
  FileDescriptor() = default;
  explicit FileDescriptor(int descriptor) noexcept : m_descriptor(descriptor) {}
  FileDescriptor(FileDescriptor&& other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      (void)Close();
      m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { (void)Close(); }

  // -1 when none is held (an open that failed leaves its errno untouched).
  int Get() const noexcept { return m_descriptor; }
  bool IsOpen() const noexcept { return m_descriptor >= 0; }

  // Closes it now. Returns 0, or the errno of a close that failed (the descriptor is
  // gone either way, as on Linux).
  [[nodiscard]] int Close() noexcept {
    if (m_descriptor < 0)
      return 0;
    return ::close(std::exchange(m_descriptor, -1)) == 0 ? 0 : errno;
  }

private:
  int m_descriptor = -1;
};
