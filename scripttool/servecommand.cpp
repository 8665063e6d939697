// SPDX-License-Identifier: MIT
// bairo-script serve.
#include "commands.h"

#include "files/filecontents.h"
#include "files/fileerror.h"
#include "programoutput/outputwords.h"
#include "settings/programsettings.h"
#include "station/station.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <unistd.h>
#include <utility>

namespace {

// The password: the first line of the file the setting names.
std::string ReadPasswordFile(const Settings& settings) {
  // A file that cannot be read, or a first line left empty, is thrown as an error of the setting
  // mqtt-password-file, so the message names the setting to mend.
  const std::string& path = settings.Value("mqtt-password-file");
  constexpr std::uintmax_t limit = 4096;
  std::string text;
  try {
    text = ReadAll(OpenForReading(path, limit), path, limit);
  } catch (const FileError& error) {
    throw settings.Unusable("mqtt-password-file", error.what());
  }
  // Without a line break find gives npos and the whole text is kept. From "abc\r\n" this leaves
  // "abc\r", and the next step drops the "\r", which would otherwise be sent as part of the
  // password.
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r')
    text.pop_back();
  // A file that starts with a line break ends here too, even if a password stands on its second
  // line.
  if (text.empty())
    throw settings.Unusable("mqtt-password-file", "its first line is empty");
  return text;
}

std::string HostStationName() {
  // The array starts as zeros and gethostname is given one byte less than its size, so the last
  // byte stays 0 and a name cut short is still terminated.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return StationNameFromHost(host);
}

StationConfig StationConfigOf(const Settings& settings) {
  StationConfig config;
  // The parsed value is used without a test, so mqtt-broker must hold a text that parses by the
  // time this runs.
  config.broker = *ParseBrokerSetting(settings.Value("mqtt-broker"));
  config.name = settings.Value("mqtt-name").empty() ? HostStationName() : settings.Value("mqtt-name");
  config.user = settings.Value("mqtt-user");
  if (!settings.Value("mqtt-password-file").empty()) {
    // Tested before the file is read: a missing user is reported even when the password file is
    // unreadable as well.
    if (config.user.empty())
      throw settings.Unusable("mqtt-password-file", "a password needs the user it belongs to (mqtt-user)");
    config.password = ReadPasswordFile(settings);
  }
  config.caFile = settings.Value("mqtt-ca-file");
  // Any value but "zero" leaves the byte as it is when the broker is lost.
  config.zeroWhenLost = settings.Value("mqtt-lost") == "zero";
  config.repeat = RepeatCount(settings);
  config.lineNames = LineNamesOf(settings);
  config.scriptsFolder = settings.Value("mqtt-scripts");
  config.envelope = EnvelopeRulesOf(settings);
  return config;
}

} // namespace

int Serve(const std::vector<std::string>&, const Options& options, ScriptToolContext& context) {
  // Built before anything else, so a wrong station setting ends the command before the broker or
  // the port is touched, with --forget too.
  const StationConfig config = StationConfigOf(*options.settings);
  if (options.forget) {
    try {
      CStation::Forget(config);
    } catch (const StationUnusable& error) {
      throw options.settings->Unusable(error.Setting(), error.what());
    } catch (const StationError& error) {
      return Fail(context, 1, error.what());
    }
    context.out << "cleared the station " << config.name << " from " << config.broker.host << ":"
                << config.broker.port << "\n";
    return 0;
  }
  ProgramDelay delay(*options.settings, &context.delay);
  // Declared before the station, like the delay, because the station's log function holds a
  // reference to it: locals are destroyed in reverse order, so both outlive the station.
  std::mutex logMutex;
  // Opened by the station, and again whenever it went away.
  const Settings& settings = *options.settings;
  const auto openOutput = [&context, &settings] {
    // The exchange makes this act once, however often the output is reopened. From then on Fail
    // prints a status 2 message at once instead of passing it to SayOnce. With the file gone, the
    // same words after a restart count as new and are printed without the back-off.
    const auto serving = [&context] {
      // The settings are right: a wrong one after them is said again.
      if (std::exchange(context.sayingOnce, false))
        std::remove(context.saidFile.c_str());
    };
    try {
      CParallelPort port = context.openPort(settings);
      serving();
      return port;
    } catch (const OutputUnusable& error) {
      const OutputError::Reason reason = error.Error().reason();
      // An output that is merely missing says nothing against the settings, so it counts as
      // serving. For another reason sayingOnce stays set, and the Fail with status 2 below goes
      // through SayOnce, which keeps a restarting service from repeating itself.
      if (reason == OutputError::Reason::Absent || reason == OutputError::Reason::Gone)
        serving();
      throw StationOutputMissing(reason, error.what());
    }
  };
  // The lock keeps lines logged from different threads whole, and std::endl flushes each one, so
  // it shows while the station is still running.
  CStation station(openOutput, delay.Delay(), config, [&](const std::string& line) {
    const std::lock_guard lock(logMutex);
    context.err << "bairo-script: " << line << std::endl;
  });
  try {
    // Served until a signal ends the program: the broker then says offline (the last
    // will), and a play in progress writes its 0 first.
    const std::atomic<bool> never{false};
    station.Serve(never);
  } catch (const StationUnusable& error) {
    // Leaves this function as a setting's error, so that it names the setting, unlike the station
    // errors below.
    throw options.settings->Unusable(error.Setting(), error.what());
  } catch (const StationOutputMissing& error) {
    // There, but not to be used: a setting to mend.
    return Fail(context, 2, error.what());
  } catch (const StationError& error) {
    // Status 1 is not held back by SayOnce, so this message is printed at every restart.
    return Fail(context, 1, error.what());
  }
  return 0;
}

// Printed for --help, after an unknown option, and when an operand is given, since serve takes
// none: "serve x" prints it and ends with 2.
const char SERVE_USAGE[] =
    "usage: bairo-script serve [--forget]\n"
    "Serves the port on the MQTT broker of mqtt-broker as the station mqtt-name (the host\n"
    "name unless set), until ended by a signal:\n"
    "  bairo/NAME/set             a byte, 0 to 255 or 0x00 to 0xff, is written\n"
    "  bairo/NAME/line/N/set      ON or OFF for line N (0 to 7)\n"
    "  bairo/NAME/play            a script's text, played as play plays a file\n"
    "  bairo/NAME/stop            ends the play in progress with its 0\n"
    "  bairo/NAME/play-file       with mqtt-scripts: plays the script of that file name\n"
    "  bairo/NAME/script/set      with mqtt-scripts: chooses a script by its file name\n"
    "  bairo/NAME/script/play     with mqtt-scripts: plays the chosen script\n"
    "One script plays at a time: a set, a new play or a stop ends it with its 0 first.\n"
    "After each change the byte is published on bairo/NAME/state and each line's ON or\n"
    "OFF on bairo/NAME/line/N/state, retained; bairo/NAME/available is online while the\n"
    "station runs and offline (the broker's last will) when it ends or dies. A message\n"
    "that is not valid is answered on bairo/NAME/error and nothing is written. Home\n"
    "Assistant finds the eight lines as switches (homeassistant/switch/bairo_NAME_N),\n"
    "named by line-names where it names them.\n"
    "A lost broker is reached again with back-off; mqtt-lost=zero writes 0 when it is\n"
    "lost, keep leaves the byte. Ending the station leaves the byte too, except during\n"
    "a play, which writes its 0. An output missing at start or gone while served makes\n"
    "available offline, with the reason on bairo/NAME/error; it is tried again every\n"
    "0.5 s, and once open again the byte last held is written and online comes back. An\n"
    "output that is there but cannot be used ends the station with status 2. Under\n"
    "systemd with RuntimeDirectory=, a wrong setting is said once across restarts, each\n"
    "repeat waiting longer before its status 2. Needs libmosquitto1.\n"
    "--forget clears what the broker keeps of the station mqtt-name (its discovery,\n"
    "state, availability and the rest) with empty retained messages, and ends; stop the\n"
    "station first, or it publishes them again.\n";
