// SPDX-License-Identifier: MIT
#pragma once

#include "files/fileerror.h"

#include <QString>

class QWidget;

// The message a user sees when a script file cannot be opened, read or written: the
// file's name and what went wrong, in Japanese.
QString FileErrorMessage(const FileError& error);

// Shows FileErrorMessage in a modal message box; the command that raised the error ends
// when it is closed.
void ReportFileError(QWidget* parent, const FileError& error);
