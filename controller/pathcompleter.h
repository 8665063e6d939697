// SPDX-License-Identifier: MIT
#pragma once

#include <QCompleter>
#include <QFileSystemModel>
#include <QLineEdit>

// Completes folder and file names in the path box as one types, from the file system:
// absolute names, names from the home folder (~/), and names relative to the working
// folder, each given back in the form it was typed in. The file system's model, and the
// list that shows its names, are made when the box is first pressed, typed or dropped
// into: the model starts a thread, watches folders and sorts names by the locale's
// collation, which a window nobody types a name into never needs.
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
  void MakeModel();

  QFileSystemModel* m_model = nullptr;
  QLineEdit* m_box = nullptr;
  QWidget* m_popup = nullptr;
};
