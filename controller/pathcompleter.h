// SPDX-License-Identifier: MIT
#pragma once

#include <QCompleter>
#include <QFileSystemModel>
#include <QLineEdit>
#include <string>

// A name typed in the path box as the programs read it: "~" and "~/..." at the start
// mean the home folder; anything else is as typed (a relative name from the working
// folder).
std::string ExpandHome(const std::string& typed);

// Completes folder and file names in the path box as one types, from the file system:
// absolute names, names from the home folder (~/), and names relative to the working
// folder, each given back in the form it was typed in.
class CPathCompleter final : public QCompleter {
public:
  explicit CPathCompleter(QObject* parent);
  // Completes in box from now on.
  void AttachTo(QLineEdit* box);

  QStringList splitPath(const QString& path) const override;
  QString pathFromIndex(const QModelIndex& index) const override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QFileSystemModel* m_model;
  QWidget* m_popup = nullptr;
};
