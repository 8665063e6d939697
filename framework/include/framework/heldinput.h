// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <vector>

class QWidget;

// Runs work on a thread of its own while the user-interface thread keeps the windows
// alive: they repaint and answer the window manager, but input (keys, mouse, close
// requests, shortcuts) to every window except the exempt ones is held, and handed on
// in the order it came once the work is over. An exception from work is thrown again
// here.
void RunWithInputHeld(const std::function<void()>& work, const std::vector<const QWidget*>& exempt = {});
