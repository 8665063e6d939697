// SPDX-License-Identifier: MIT
#pragma once

#include <QPlainTextEdit>

// The multi-line edit box of a dialog. Paste, a middle click and a drop take text only
// from a source that is there and holds some: Debian's Qt 6.4 crashes when a text box is
// pasted into while nothing owns the X clipboard, as after the program that copied has
// ended.
class CMultiLineEdit final : public QPlainTextEdit {
public:
  using QPlainTextEdit::QPlainTextEdit;

  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
};
