// SPDX-License-Identifier: MIT
#pragma once

#include "port/outputkind.h"
#include "settings/settings.h"
#include "settings/settingsfile.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;

// Why the settings chosen cannot take effect: the setting whose field is marked, or none
// for a fault that is no one field's (the settings file cannot be written).
struct SettingRefusal {
  std::string key;
  QString why;
};

// The settings window of the three programs: the port (what the machine has, the one in
// use marked, and a field for a device or address typed by hand), the delay unit with
// what `out 1,100` then lasts, the repeat count, the invert mask where the programs have
// it, the line names, the lamp panel at start, the safety limits, and where the settings
// file is. A value an option or a variable gives is shown greyed, with where it comes
// from, and is not changed. OK checks every field; a bad value is marked beside its field
// with what is accepted, and nothing is applied; else the changed values are handed to
// apply, which writes and uses them or refuses them.
class CSettingsWindow final : public QDialog {
public:
  using Apply = std::function<std::optional<SettingRefusal>(const std::vector<SettingChange>& changes)>;

  // found: the outputs the machine has; inUse: the facts of the one the program writes to;
  // runsScripts: whether the program plays scripts, whose delay unit and repeat count are
  // asked for only then (zelko's window has neither).
  CSettingsWindow(QWidget* parent, const Settings& inForce, const std::vector<FoundOutput>& found,
                  const OutputFacts& inUse, Apply apply, bool runsScripts = true);

  // The field of a setting that is typed (port, delay-unit, invert, repeat); null for a
  // setting the programs do not have.
  QLineEdit* Field(const std::string& key) const;
  QCheckBox* LampsBox() const { return m_lamps; }
  QListWidget* PortList() const { return m_portList; }
  // The mark beside a setting's field: empty while its value is good.
  QString Mark(const std::string& key) const;
  // Beside a field an option or a variable fills: where its value comes from.
  QString Origin(const std::string& key) const;
  QString DelayExample() const;

  // OK: checks, applies and closes, or marks what is wrong and stays.
  void accept() override;

  // The values in the fields that differ from the settings in force.
  std::vector<SettingChange> Changes() const;

private:
  // A field and what is beside it.
  struct Row {
    QWidget* field = nullptr;
    QLabel* origin = nullptr;
    QLabel* mark = nullptr;
  };
  // The window's parts, top to bottom, each built with its fields' rows.
  QGroupBox* PortGroup(const std::vector<FoundOutput>& found, const OutputFacts& inUse);
  // The port list's rows: automatic, the outputs found, and the simulated port.
  void OfferPorts(const std::vector<FoundOutput>& found, const OutputFacts& inUse);
  QGroupBox* RunGroup();
  QGroupBox* EnvelopeGroup();
  QLabel* SettingsFileLine();
  QDialogButtonBox* OkAndCancel();
  void ShowValuesInForce();
  void ShowPortInForce(const SettingValue& value);

  QString FieldValue(const std::string& key) const;
  // Marks each field whose value its setting does not accept; whether all are accepted.
  bool MarkInvalidValues();
  // Beside the field it names, else in a message box.
  void ShowRefusal(const SettingRefusal& refusal);
  void ShowDelayExample();
  void GrowToFit();
  void AddRow(class QGridLayout& grid, const std::string& key, const QString& label, QWidget* field,
              const QString& hint);

  const Settings& m_inForce;
  Apply m_apply;
  bool m_runsScripts;
  std::map<std::string, Row> m_rows;
  QListWidget* m_portList = nullptr;
  QComboBox* m_delayUnit = nullptr;
  QCheckBox* m_lamps = nullptr;
  QLabel* m_delayExample = nullptr;
};

// Why the port in use is the one it is, where that is not plain: the simulated port, chosen
// or used for want of a parallel port; empty for a port the setting names.
QString WhyThisPort(const OutputFacts& inUse, const std::string& portSetting);

// What `out 1,100` lasts with a delay unit setting: "1 秒", "100 ﾐﾘ秒", or for the spin
// that it follows the processor's speed.
QString OutOneHundredLasts(const std::string& delayUnit);
