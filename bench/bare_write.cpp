// SPDX-License-Identifier: MIT
// The floor for one value put on an output from a shell: a static program that opens a
// device and writes one byte to it, and nothing else.
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const int device = ::open(argc > 1 ? argv[1] : "/dev/null", O_WRONLY | O_CLOEXEC);
  if (device < 0)
    return 1;
  const char byte = 5;
  return ::write(device, &byte, 1) == 1 ? 0 : 1;
}
