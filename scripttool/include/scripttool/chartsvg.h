// SPDX-License-Identifier: MIT
#pragma once

#include "script/envelopedrun.h"
#include "script/scripttrace.h"

#include <string>

struct ChartOptions {
  // One slot per write instead of a time axis in delay units, for scripts whose waits
  // span very different lengths.
  bool oneSlotPerWrite = false;
  // The measured length of a delay unit; 0 leaves out the millisecond axis.
  double secondsPerUnit = 0;
  // The run through the safety envelope, on a delay unit of unitLength: the traces draw
  // what reaches the lines, and each spot where the envelope acts is marked in its lane.
  const EnvelopedRun* enveloped = nullptr;
  std::chrono::nanoseconds unitLength{0};
};

// The eight data lines D0 to D7 over a script's run, as a logic analyser shows them, in
// SVG: a stepped trace per line from the first write to the final 0, each write marked
// on the time axis with its byte, and each out-of-step warning where it happens.
//
// Elements carry what they show, for other programs: the traces are
// <polyline class="trace" data-line="N">, the writes <g class="write" data-time="T"
// data-byte="0xHH" data-x="X">, the warnings <g class="warning" data-line="L"
// data-column="C" data-x="X">, T in delay units (or slots) and X in the picture's
// coordinates; the envelope's spots <g class="envelope" data-line="N" data-rule="max-on"
// data-act="off|held|on" data-x="X">. Beyond 10 000 writes one write group stands for the writes within a pixel
// of the time axis, with data-count="N" of them and the last one's byte. Edges crowded
// within a pixel are drawn as what the pixel can show of them.
std::string ChartSvg(const ScriptTrace& trace, const ChartOptions& options);
