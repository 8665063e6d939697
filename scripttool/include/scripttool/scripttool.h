// SPDX-License-Identifier: MIT
#pragma once

#include "port/parallelport.h"
#include "port/selection/outputkinds.h"
#include "script/scriptrunner.h"
#include "settings/settings.h"

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// A stream the tool writes its text to, made at its first use when it is one of the
// standard streams: any C++ stream builds the C++ library's locale, a sixth of the
// instructions a one-byte write starts with, and the commands that put a value on a port
// print nothing through it (the port's report goes through the C library).
class LazyStream {
public:
  // Implicit, so that a stream stands for one.
  LazyStream(std::ostream& stream) : m_stream(&stream) {}
  // make gives the stream at the first use; until then a flush flushes file.
  LazyStream(std::ostream& (*make)(), std::FILE* file) : m_make(make), m_file(file) {}

  std::ostream& Get() {
    if (!m_stream)
      m_stream = &m_make();
    return *m_stream;
  }
  operator std::ostream&() { return Get(); }
  template <typename T>
  std::ostream& operator<<(const T& value) {
    return Get() << value;
  }
  // Whether everything written so far has gone out.
  bool Flush() {
    if (m_stream)
      return static_cast<bool>(m_stream->flush());
    return !m_file || std::fflush(m_file) == 0;
  }

private:
  std::ostream* m_stream = nullptr;
  std::ostream& (*m_make)() = nullptr;
  std::FILE* m_file = nullptr;
};

// bairo-script: shows how the controller will read a script, and plays scripts and
// single values on the port without the dialog.
struct ScriptToolContext {
  LazyStream out;
  LazyStream err;
  // Opened only by the commands that write, after their arguments were checked; throws
  // SettingError when the port the settings choose cannot be used.
  std::function<CParallelPort(const Settings&)> openPort;
  // The busy spin: the waits of the default delay unit, and what time measures.
  IDelay& delay;
  // SVG in, PNG bytes out (empty, with a reason, on failure); none in builds without Qt.
  std::function<std::string(const std::string& svg, std::string& error)> renderPng = {};
  // Where the settings come from besides the command line.
  SettingsSources settingsSources = {};
  // The kinds of output `ports` lists.
  OutputKinds kinds = AllOutputKinds();
  // For serve as a service that is restarted after each failure: the file that keeps the
  // wrong setting last said (empty: none). The same one is not said again, and each
  // repeat of it waits longer before its status 2 (2 s, doubled up to 5 min), so that
  // the restarts back off; a station that starts serving forgets it.
  std::string saidFile = {};
  bool sayingOnce = false; // set while serve runs with a saidFile
};

// Runs one command line (without the program name); returns the exit status.
int RunScriptTool(const std::vector<std::string>& arguments, ScriptToolContext& context);

// The program: the real port, the busy spin, standard streams.
int ScriptToolMain(int argc, char** argv,
                   std::function<std::string(const std::string& svg, std::string& error)> renderPng);

// What one spin iteration costs on this machine, from the same spin the run uses: the
// fastest and the slowest of a short sampling, in seconds. It is no one figure: the
// processor's clock changes with load and power state.
struct SpinCost {
  double fastest = 0;
  double slowest = 0;
};
SpinCost MeasureSpinCost(IDelay& spin);
