// SPDX-License-Identifier: MIT
#pragma once

// Has the program end through exit(1) when its display connection breaks, on every Qt
// platform, so that exit hooks (a run's final write) run before it ends.
void EndThroughExitWhenTheDisplayBreaks();
