// SPDX-License-Identifier: MIT
#pragma once

// Test support: work that must run in a process of its own (a small full filesystem in a
// mount namespace of its own, a file size limit), run in a child that reports in words.

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// What a child said, or why it could not do its work here.
struct ChildReport {
  std::string said;
  std::optional<std::string> notPossible;
};

namespace child_process_detail {

inline constexpr int NOT_POSSIBLE = 77;

inline void WriteText(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written <= 0 && errno != EINTR)
      return;
    if (written > 0)
      done += static_cast<std::size_t>(written);
  }
}

inline bool WriteFileText(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  WriteText(fd, text);
  return ::close(fd) == 0;
}

// Becomes root of a mount namespace of its own: as root, a namespace alone; otherwise a
// user namespace too, this user mapped to root in it. Returns why not, or nullopt.
inline std::optional<std::string> EnterPrivateMounts() {
  if (::geteuid() != 0) {
    const uid_t user = ::geteuid();
    const gid_t group = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return std::string("no user and mount namespace may be made here: ") + std::strerror(errno);
    if (!WriteFileText("/proc/self/setgroups", "deny") ||
        !WriteFileText("/proc/self/uid_map", "0 " + std::to_string(user) + " 1") ||
        !WriteFileText("/proc/self/gid_map", "0 " + std::to_string(group) + " 1"))
      return std::string("the user namespace's ids cannot be mapped: ") + std::strerror(errno);
  } else if (::unshare(CLONE_NEWNS) != 0) {
    return std::string("no mount namespace may be made here: ") + std::strerror(errno);
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("the mounts cannot be made private: ") + std::strerror(errno);
  return std::nullopt;
}

} // namespace child_process_detail

// Runs work in a child process and gives back what it returned. prepare runs first in the
// child and returns why the work cannot be done here, if it cannot. The child shares
// nothing with the test but its files: it ends with _exit, and QtTest's checks stay in the
// parent.
inline ChildReport RunInChild(const std::function<std::optional<std::string>()>& prepare,
                              const std::function<std::string()>& work) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
    return {{}, std::string("no pipe: ") + std::strerror(errno)};
  const pid_t child = ::fork();
  if (child < 0)
    return {{}, std::string("no child: ") + std::strerror(errno)};
  if (child == 0) {
    ::close(pipeEnds[0]);
    if (const auto why = prepare()) {
      child_process_detail::WriteText(pipeEnds[1], *why);
      ::_exit(child_process_detail::NOT_POSSIBLE);
    }
    child_process_detail::WriteText(pipeEnds[1], work());
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;)
    if (got > 0)
      said.append(buffer, static_cast<std::size_t>(got));
    else if (errno != EINTR)
      break;
  ::close(pipeEnds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == child_process_detail::NOT_POSSIBLE)
    return {{}, said};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {"the child ended with status " + std::to_string(status) + " after saying: " + said, {}};
  return {said, {}};
}

// A preparation for RunInChild: a tmpfs of sizeBytes mounted on folder (which exists), in
// a mount namespace of the child's own, so that nothing outside sees it.
inline std::function<std::optional<std::string>()> SmallFilesystemOn(std::string folder,
                                                                     std::size_t sizeBytes) {
  return [folder = std::move(folder), sizeBytes]() -> std::optional<std::string> {
    if (auto why = child_process_detail::EnterPrivateMounts())
      return why;
    const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0755";
    if (::mount("bairo-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
      return std::string("no tmpfs may be mounted here: ") + std::strerror(errno);
    return std::nullopt;
  };
}

// A preparation for RunInChild: files may grow to at most sizeBytes; a write past it fails
// with EFBIG instead of ending the child.
inline std::function<std::optional<std::string>()> FileSizeLimit(rlim_t sizeBytes) {
  return [sizeBytes]() -> std::optional<std::string> {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{sizeBytes, sizeBytes};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
      return std::string("no file size limit may be set: ") + std::strerror(errno);
    return std::nullopt;
  };
}

// Fills the filesystem that holds folder until a write fails for want of space.
inline void FillFilesystem(const std::string& folder) {
  const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const std::string block(4096, 'f');
  while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
  }
  // The last page may take a few bytes more.
  while (fd >= 0 && ::write(fd, "f", 1) > 0) {
  }
  if (fd >= 0)
    ::close(fd);
}
