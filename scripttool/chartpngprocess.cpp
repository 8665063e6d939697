// SPDX-License-Identifier: MIT
#include "scripttool/chartpngprocess.h"

#include "files/filedescriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string Reason(const char* what, int code) { return std::string(what) + ": " + std::strerror(code); }

// The picture goes in as a file in memory rather than a pipe, so that neither side can
// wait on the other with a pipe full.
FileDescriptor PictureFile(const std::string& svg, std::string& error) {
  FileDescriptor file(::memfd_create("bairo-chart", MFD_CLOEXEC));
  if (!file.IsOpen()) {
    error = Reason("no file for the picture", errno);
    return file;
  }
  for (std::size_t done = 0; done < svg.size();) {
    const ssize_t written = ::write(file.Get(), svg.data() + done, svg.size() - done);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0) {
      error = Reason("the picture could not be written", errno);
      return FileDescriptor();
    }
    done += static_cast<std::size_t>(written);
  }
  if (::lseek(file.Get(), 0, SEEK_SET) != 0) {
    error = Reason("the picture could not be read back", errno);
    return FileDescriptor();
  }
  return file;
}

} // namespace

std::string RenderPngThroughProgram(const std::string& program, const std::string& svg, std::string& error) {
  FileDescriptor picture = PictureFile(svg, error);
  if (!picture.IsOpen())
    return {};
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    error = Reason("no pipe for the PNG", errno);
    return {};
  }
  FileDescriptor pngIn(pipeEnds[0]);
  FileDescriptor pngOut(pipeEnds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, picture.Get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pngOut.Get(), STDOUT_FILENO);
  std::string name = program;
  char* arguments[] = {name.data(), nullptr};
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    error = Reason(("cannot start " + program).c_str(), spawned);
    return {};
  }
  pngOut = FileDescriptor();

  std::string png;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(pngIn.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    png.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = program + " could not draw the picture (its message is above)";
    return {};
  }
  return png;
}

std::string ChartPngProgramBeside(const std::string& executable) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(executable).parent_path();
  for (const fs::path& candidate :
       {folder / "bairo-chart-png", folder.parent_path() / "libexec" / "bairo" / "bairo-chart-png"}) {
    if (::access(candidate.c_str(), X_OK) == 0)
      return candidate.string();
  }
  return {};
}
