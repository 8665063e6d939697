// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <vector>

class QEvent;
class QObject;
class QWidget;

// Input that acts during the work instead of waiting: true when it took the event.
using InputTakenDuringWork = std::function<bool(QObject* receiver, QEvent* event)>;

// Runs work on a thread of its own while the user-interface thread keeps the windows
// alive: they repaint and answer the window manager, but input (keys, mouse, wheel,
// close requests, shortcuts, context menus) to every window except the exempt ones is
// held, and handed on in the order it came once the work is over. A drag over a window
// is refused meanwhile (the drag is over before the work is). What takeNow takes acts at
// once and is not handed on. An exception from work is thrown again here.
void RunWithInputHeld(const std::function<void()>& work, const std::vector<const QWidget*>& exempt = {},
                      const InputTakenDuringWork& takeNow = {});
