// SPDX-License-Identifier: MIT
#pragma once

#include <QCompleter>
#include <QFileSystemModel>
#include <QLineEdit>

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
