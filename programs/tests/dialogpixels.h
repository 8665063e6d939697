// SPDX-License-Identifier: MIT
#pragma once

// Test support: where a dialog's template puts the dialog and its controls, in pixels,
// as the programs lay them out in the dialog font.

#include "framework/dialogunits.h"
#include "resources/programresources.h"
#include "resources/testing/resourcesbyname.h"

#include <QPoint>
#include <QRect>
#include <QSize>

class DialogPixels {
public:
  // Made once the application is: the font's metrics are its.
  DialogPixels() : m_units(DialogBaseUnits::ForFont(DialogFont())) {}

  QSize SizeOf(const DialogTemplate& dialog) const {
    return {m_units.ToPixelsX(dialog.cx), m_units.ToPixelsY(dialog.cy)};
  }
  QRect RectOf(const DialogTemplate& dialog, int id) const {
    const ControlTemplate& control = ControlWithId(dialog, id);
    return m_units.ToPixels(control.x, control.y, control.cx, control.cy);
  }
  QPoint CentreOf(const DialogTemplate& dialog, int id) const { return RectOf(dialog, id).center(); }

private:
  DialogBaseUnits m_units;
};
