// SPDX-License-Identifier: MIT
#include "framework/textbox.h"

#include <QMimeData>

namespace {

bool HoldsText(const QMimeData* source) { return source && source->hasText() && !source->text().isEmpty(); }

} // namespace

bool CMultiLineEdit::canInsertFromMimeData(const QMimeData* source) const {
  return HoldsText(source) && QPlainTextEdit::canInsertFromMimeData(source);
}

void CMultiLineEdit::insertFromMimeData(const QMimeData* source) {
  if (HoldsText(source))
    QPlainTextEdit::insertFromMimeData(source);
}
