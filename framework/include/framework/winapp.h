// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

// A program's application object: Main starts the toolkit and calls InitInstance, which
// runs the program's main dialog. When InitInstance returns false the program ends with
// ExitInstance's status instead of entering a message loop of its own.
class CWinApp {
public:
  virtual ~CWinApp() = default;

  int Main(int argc, char** argv);

  virtual bool InitInstance() = 0;
  virtual int ExitInstance() { return 0; }

protected:
  // Before the toolkit starts (and so without a display): a status to end with at once,
  // for command lines such as --help.
  virtual std::optional<int> EarlyExit(const std::vector<std::string>& arguments);

  // The command line without the program's name and the toolkit's own options.
  std::vector<std::string> m_arguments;
};
