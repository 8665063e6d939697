// SPDX-License-Identifier: MIT
#pragma once

#include "linenames/linenames.h"
#include "pattern/patterntext.h"

#include <QString>
#include <chrono>

// The step editor's words.
inline constexpr const char* PATTERN_WINDOW_CAPTION = "ﾊﾟﾀｰﾝ編集";

// Why a number read in step makes the script read-only: where, and what the run does.
QString UnplainNumberText(const UnplainNumber& number);
// Why an edit was not made: its script would be larger than a script file may be.
QString TooLargeEditText();
// Names a screen reader gives the grid's columns and cells, counted from 1.
QString StepName(int column);
// A line as a row shows it: "D0", or "D0 pump" with the user's name.
QString LineLabel(const LineNames& names, int line);
QString CellName(const QString& line, int column, bool lit);
QString WaitName(int column, std::int32_t wait);
// A wait's length, short enough for a column: "0ms", "250ms", "1.5s".
QString DurationText(std::chrono::nanoseconds length);
