// SPDX-License-Identifier: MIT
#include "shell/settingswindow.h"

#include "port/selection/selection.h"
#include "settings/programsettings.h"
#include "shell/maindialog.h"
#include "shell/settingwords.h"
#include "timing/scheduleddelay.h"
#include "windowsettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Keys are compared whole by Find and Definition, so a key spelt differently from its definition
// gives no row in the window.
constexpr std::string_view PORT = "port";
constexpr std::string_view DELAY_UNIT = "delay-unit";
constexpr std::string_view INVERT = "invert";
constexpr std::string_view LAMPS = "lamps";
constexpr std::string_view REPEAT = "repeat";

// Null means that the program has no such setting; AddRow relies on this to leave the row out.
const SettingValue* Find(const Settings& settings, std::string_view key) {
  for (const SettingValue& value : settings.All())
    if (value.key == key)
      return &value;
  return nullptr;
}

const SettingDefinition* Definition(std::string_view key) {
  for (const SettingDefinition& definition : WindowProgramSettings())
    if (definition.key == key)
      return &definition;
  return nullptr;
}

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Where a value the window may not change comes from.
QString OriginInWords(const SettingValue& value) {
  const SettingDefinition* definition = Definition(value.key);
  if (!definition)
    return {};
  switch (value.source.kind) {
  // An option or a variable would still override the file at the next start, so these two sources
  // get words and GivenFromOutside greys their fields. A value from the file or a default can be
  // changed here and needs no explanation.
  case SettingSource::Kind::Option:
    return QString::fromUtf8("ｵﾌﾟｼｮﾝ「%1」で指定 (ここでは変えられません)")
        .arg(Text(OptionName(*definition)));
  case SettingSource::Kind::Environment:
    return QString::fromUtf8("環境変数「%1」で指定 (ここでは変えられません)")
        .arg(Text(VariableName(*definition)));
  case SettingSource::Kind::Default:
  case SettingSource::Kind::File:
    break;
  }
  return {};
}

bool GivenFromOutside(const SettingValue& value) {
  return value.source.kind == SettingSource::Kind::Option ||
         value.source.kind == SettingSource::Kind::Environment;
}

// Whether the facts of a listed output are those of the output in use.
bool IsInUse(const OutputFacts& listed, const OutputFacts& inUse) {
  // A device name settles it where there is one. Outputs without a device, such as a simulated
  // one, are matched by kind and by being simulated.
  if (!listed.device.empty())
    return listed.device == inUse.device;
  return listed.kind == inUse.kind && listed.simulated == inUse.simulated;
}

// A duration for a person: "1 秒", "1.5 秒", "100 ms", "50 µs".
QString DurationText(std::chrono::nanoseconds length) {
  // The unit is the largest that gives at least 1, with microseconds for everything shorter:
  // 1500000000 ns is "1.5 秒", 10000000 ns is "10 ﾐﾘ秒" and 50000 ns is "50 ﾏｲｸﾛ秒". Six significant
  // digits without trailing zeros keep whole numbers whole.
  const double nanoseconds = static_cast<double>(length.count());
  if (nanoseconds >= 1e9)
    return QString::fromUtf8("%1 秒").arg(nanoseconds / 1e9, 0, 'g', 6);
  if (nanoseconds >= 1e6)
    return QString::fromUtf8("%1 ﾐﾘ秒").arg(nanoseconds / 1e6, 0, 'g', 6);
  return QString::fromUtf8("%1 ﾏｲｸﾛ秒").arg(nanoseconds / 1e3, 0, 'g', 6);
}

} // namespace

QString WhyThisPort(const OutputFacts& inUse, const std::string& portSetting) {
  // Empty for a real port; PortGroup then leaves the line out altogether.
  if (!inUse.simulated)
    return {};
  const QString shown = QString::fromUtf8("出力内容は端末に表示されます。");
  if (portSetting == SIMULATED_OUTPUT)
    return QString::fromUtf8("ﾎﾟｰﾄの設定で模擬ﾎﾟｰﾄを選んでいます。") + shown;
  return QString::fromUtf8("0x378 にﾊﾟﾗﾚﾙﾎﾟｰﾄがないため、模擬ﾎﾟｰﾄを使っています。") + shown +
         QString::fromUtf8("ほかのﾎﾟｰﾄは下の一覧から選ぶか、「ﾎﾟｰﾄの指定」に入力してください。");
}

// Works out the example from the text of the unit field: "10ms" gives 100 × 10 ms, shown as "1 秒".
// It is called on every edit, so text that is not a valid unit, such as one half typed, is normal
// here and gives a dash.
QString OutOneHundredLasts(const std::string& delayUnit) {
  const std::optional<DelayUnitSetting> unit = ParseDelayUnitSetting(delayUnit);
  if (!unit)
    return QString::fromUtf8("「out 1,100」の待ち時間: ―");
  // Spinning counts turns and not time, so it is dealt with before the length is read below.
  if (unit->IsSpin())
    return QString::fromUtf8(
        "「out 1,100」の待ち時間: ｽﾋﾟﾝ 100 回分 (ﾊﾟｿｺﾝの速さ次第。最近のﾊﾟｿｺﾝでは 1 ﾐﾘ秒未満)");
  return QString::fromUtf8("「out 1,100」の待ち時間: %1").arg(DurationText(*unit->length * 100));
}

// The groups come first because they fill m_rows through AddRow, and ShowValuesInForce then goes
// through those rows. The last call is needed because setting the field to the text it already has
// sends no signal: the unit box starts on "spin", so with "spin" in force the example would stay
// empty.
CSettingsWindow::CSettingsWindow(QWidget* parent, const Settings& inForce,
                                 const std::vector<FoundOutput>& found, const OutputFacts& inUse, Apply apply,
                                 bool runsScripts)
    : QDialog(parent), m_inForce(inForce), m_apply(std::move(apply)), m_runsScripts(runsScripts) {
  setWindowTitle(QString::fromUtf8("設定"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PortGroup(found, inUse));
  layout->addWidget(RunGroup());
  layout->addWidget(EnvelopeGroup());
  layout->addWidget(SettingsFileLine());
  layout->addWidget(OkAndCancel());
  ShowValuesInForce();
  ShowDelayExample();
}

QGroupBox* CSettingsWindow::PortGroup(const std::vector<FoundOutput>& found, const OutputFacts& inUse) {
  auto* group = new QGroupBox(QString::fromUtf8("ﾎﾟｰﾄ"), this);
  auto* grid = new QGridLayout(group);
  grid->addWidget(new QLabel(QString::fromUtf8("使用中: %1").arg(PortPlaceText(inUse)), group), 0, 0, 1, 3);
  if (const QString why = WhyThisPort(inUse, m_inForce.Value(PORT)); !why.isEmpty()) {
    auto* whyLine = new QLabel(why, group);
    whyLine->setWordWrap(true);
    grid->addWidget(whyLine, grid->rowCount(), 0, 1, 3);
  }
  m_portList = new QListWidget(group);
  // Filled before the signal is connected below, so adding items cannot write into the port field.
  OfferPorts(found, inUse);
  m_portList->setMinimumWidth(420);
  // A few rows show; a machine with many ports scrolls.
  m_portList->setMaximumHeight(m_portList->fontMetrics().height() * 7);
  grid->addWidget(m_portList, grid->rowCount(), 0, 1, 3);
  auto* portField = new QLineEdit(group);
  AddRow(*grid, std::string(PORT), QString::fromUtf8("ﾎﾟｰﾄの指定(&A):"), portField, {});
  // Picking a row copies its setting into the field, and the field is what gets saved; the list is
  // just a way to fill it. The item is null when no row is current, and the field then keeps its
  // text.
  connect(m_portList, &QListWidget::currentItemChanged, this, [portField](QListWidgetItem* item) {
    if (item)
      portField->setText(item->data(Qt::UserRole).toString());
  });
  return group;
}

void CSettingsWindow::OfferPorts(const std::vector<FoundOutput>& found, const OutputFacts& inUse) {
  const auto offer = [this](const QString& text, const std::string& setting) {
    auto* item = new QListWidgetItem(text, m_portList);
    // The row shows a description, while the setting itself travels in the user data. The port
    // field and ShowPortInForce read it from there.
    item->setData(Qt::UserRole, Text(setting));
  };
  offer(QString::fromUtf8("自動 (0x378 のﾎﾟｰﾄ、なければ模擬)    「auto」"), "auto");
  bool simulatedListed = false;
  for (const FoundOutput& output : found) {
    simulatedListed = simulatedListed || output.facts.simulated;
    QString text = PortPlaceText(output.facts) + QString::fromUtf8("    「%1」").arg(Text(output.setting));
    if (!output.mayOpen)
      text += QString::fromUtf8("    (開けません)");
    if (IsInUse(output.facts, inUse))
      text += QString::fromUtf8("    ◀ 使用中");
    offer(text, output.setting);
  }
  // The simulated output can be chosen even if the search did not report it, and it is not listed
  // twice if it did.
  if (!simulatedListed)
    offer(QString::fromUtf8("模擬 (出力内容を端末に表示)    「simulated」") +
              (inUse.simulated ? QString::fromUtf8("    ◀ 使用中") : QString()),
          std::string(SIMULATED_OUTPUT));
}

QGroupBox* CSettingsWindow::RunGroup() {
  auto* group = new QGroupBox(QString::fromUtf8("実行"), this);
  auto* grid = new QGridLayout(group);
  m_delayUnit = new QComboBox(group);
  m_delayUnit->setEditable(true);
  m_delayUnit->addItems({"spin", "100us", "1ms", "10ms", "100ms"});
  // The list offers values; what is typed stays as typed ("10" is not "100us").
  m_delayUnit->setCompleter(nullptr);
  AddRow(*grid, std::string(DELAY_UNIT), QString::fromUtf8("待ち時間の単位(&D):"), m_delayUnit,
         QString::fromUtf8("「spin」または時間 (例: 「10ms」)"));
  m_delayExample = new QLabel(group);
  // AddRow has taken three grid lines by now, so rowCount() puts the example below the unit's
  // origin and mark.
  grid->addWidget(m_delayExample, grid->rowCount(), 1, 1, 2);
  m_delayExample->setVisible(m_runsScripts);
  connect(m_delayUnit, &QComboBox::editTextChanged, this, &CSettingsWindow::ShowDelayExample);
  AddRow(*grid, std::string(REPEAT), QString::fromUtf8("繰り返し回数(&R):"), new QLineEdit(group),
         QString::fromUtf8("0 = 停止するまで繰り返す"));
  // Tested here as well as in AddRow, because the line edit is created before AddRow is called.
  // Without the test, a program that has no such setting would get a field that sits in the group
  // without a place in the grid.
  if (Find(m_inForce, INVERT))
    AddRow(*grid, std::string(INVERT), QString::fromUtf8("反転ﾏｽｸ(&I):"), new QLineEdit(group),
           QString::fromUtf8("「none」または「0xff」など"));
  AddRow(*grid, "line-names", QString::fromUtf8("線の名前(&E):"), new QLineEdit(group),
         QString::fromUtf8("D0 から順に 8 つを「,」で区切る (名前のない線は「-」)"));
  m_lamps = new QCheckBox(QString::fromUtf8("起動時にﾗﾝﾌﾟ表示を開く(&L) (模擬ﾎﾟｰﾄのとき)"), group);
  AddRow(*grid, std::string(LAMPS), {}, m_lamps, {});
  return group;
}

// The safety envelope over every write: what relays switching pumps, heaters and motors
// may be asked for at most.
QGroupBox* CSettingsWindow::EnvelopeGroup() {
  // The fields hold plain text. Their form is checked by each setting's own definition in
  // MarkInvalidValues, so the hints are examples and not the rule.
  auto* group = new QGroupBox(QString::fromUtf8("安全のための制限"), this);
  auto* grid = new QGridLayout(group);
  AddRow(*grid, "max-on", QString::fromUtf8("最長ｵﾝ時間(&M):"), new QLineEdit(group),
         QString::fromUtf8("「none」「10s」「D3=10s,D6=500ms」など"));
  AddRow(*grid, "interlock", QString::fromUtf8("同時ｵﾝ禁止(&N):"), new QLineEdit(group),
         QString::fromUtf8("「none」「D0+D1,D4+D5」など"));
  AddRow(*grid, "interlock-gap", QString::fromUtf8("切り替えの待ち(&G):"), new QLineEdit(group),
         QString::fromUtf8("「0」「200ms」など"));
  AddRow(*grid, "min-off", QString::fromUtf8("最短ｵﾌ時間(&F):"), new QLineEdit(group),
         QString::fromUtf8("「none」「D2=3min」など"));
  return group;
}

QLabel* CSettingsWindow::SettingsFileLine() {
  const QString file = m_inForce.FilePath().empty() ? QString::fromUtf8("(ﾎｰﾑﾌｫﾙﾀﾞｰがないため、なし)")
                                                    : Text(m_inForce.FilePath());
  auto* line = new QLabel(QString::fromUtf8("設定ﾌｧｲﾙ: %1").arg(file), this);
  line->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return line;
}

QDialogButtonBox* CSettingsWindow::OkAndCancel() {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText("OK");
  buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("ｷｬﾝｾﾙ"));
  connect(buttons, &QDialogButtonBox::accepted, this, &CSettingsWindow::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CSettingsWindow::reject);
  return buttons;
}

// The values in force, and the fields an option or a variable fills greyed.
void CSettingsWindow::ShowValuesInForce() {
  for (auto& [key, row] : m_rows) {
    // AddRow keeps a row only if the setting exists, so there is a value for each key here.
    const SettingValue& value = m_inForce.Get(key);
    if (auto* line = qobject_cast<QLineEdit*>(row.field))
      line->setText(Text(value.value));
    else if (auto* box = qobject_cast<QComboBox*>(row.field))
      box->setEditText(Text(value.value));
    else if (auto* check = qobject_cast<QCheckBox*>(row.field))
      check->setChecked(value.value == "on");
    // The origin line is shown for values from an option or a variable, the same ones whose field
    // is greyed below.
    const QString origin = OriginInWords(value);
    row.origin->setText(origin);
    row.origin->setVisible(!origin.isEmpty());
    row.field->setEnabled(!GivenFromOutside(value));
    if (key == PORT)
      ShowPortInForce(value);
  }
}

// The port list follows the port field: greyed with it, on the row of its value.
void CSettingsWindow::ShowPortInForce(const SettingValue& value) {
  m_portList->setEnabled(!GivenFromOutside(value));
  // Making a row current writes its setting into the port field, which is harmless because the
  // texts are equal. A port that is not in the list selects no row, and the field keeps the value
  // as given.
  for (int listed = 0; listed < m_portList->count(); ++listed)
    if (m_portList->item(listed)->data(Qt::UserRole).toString() == Text(value.value))
      m_portList->setCurrentRow(listed);
}

void CSettingsWindow::AddRow(QGridLayout& grid, const std::string& key, const QString& label, QWidget* field,
                             const QString& hint) {
  if (!Find(m_inForce, key))
    return;
  // The field already belongs to the group, so it has to be hidden or it would show without a
  // place in the grid. The unit box still exists, and ShowDelayExample can go on reading it.
  if (!m_runsScripts && (key == DELAY_UNIT || key == REPEAT)) {
    field->hide();
    return;
  }
  const int line = grid.rowCount();
  if (!label.isEmpty()) {
    auto* name = new QLabel(label, grid.parentWidget());
    name->setBuddy(field);
    grid.addWidget(name, line, 0);
  }
  grid.addWidget(field, line, 1);
  if (!hint.isEmpty())
    grid.addWidget(new QLabel(hint, grid.parentWidget()), line, 2);
  Row row{field, new QLabel(grid.parentWidget()), new QLabel(grid.parentWidget())};
  // A disabled label is drawn grey, which sets the origin apart from the red mark. Both start
  // hidden and are shown when there is something to say.
  row.origin->setEnabled(false);
  row.origin->hide();
  grid.addWidget(row.origin, line + 1, 1, 1, 2);
  row.mark->setStyleSheet("color: #c00000");
  row.mark->setWordWrap(true);
  row.mark->hide();
  grid.addWidget(row.mark, line + 2, 1, 1, 2);
  m_rows[key] = row;
}

// A mark wraps to more lines at the window's width than its minimum height allows for: a
// window asks its layout for the height at its width only when told to.
void CSettingsWindow::GrowToFit() {
  // A mark that has just been shown or changed is not yet counted in the layout; activating it
  // first makes the height asked for below include it.
  layout()->activate();
  const int needed = layout()->totalHeightForWidth(width());
  // The window only grows: a user who made it taller keeps that height, and it does not shrink
  // when marks go away.
  if (needed > height())
    resize(width(), needed);
}

// The line edit of an editable box is returned in place of the box itself. Null means that there
// is no such row, or that its field is a check box.
QLineEdit* CSettingsWindow::Field(const std::string& key) const {
  const auto row = m_rows.find(key);
  if (row == m_rows.end())
    return nullptr;
  if (auto* box = qobject_cast<QComboBox*>(row->second.field))
    return box->lineEdit();
  return qobject_cast<QLineEdit*>(row->second.field);
}

QString CSettingsWindow::Mark(const std::string& key) const {
  const auto row = m_rows.find(key);
  // isHidden() tells whether the mark itself was hidden. isVisible() would also be false while the
  // window is not on the screen, and the mark would seem to be missing.
  return row == m_rows.end() || row->second.mark->isHidden() ? QString() : row->second.mark->text();
}

QString CSettingsWindow::Origin(const std::string& key) const {
  const auto row = m_rows.find(key);
  return row == m_rows.end() ? QString() : row->second.origin->text();
}

QString CSettingsWindow::DelayExample() const { return m_delayExample->text(); }

void CSettingsWindow::ShowDelayExample() {
  m_delayExample->setText(OutOneHundredLasts(m_delayUnit->currentText().trimmed().toStdString()));
}

QString CSettingsWindow::FieldValue(const std::string& key) const {
  // The key must have a row, as at() throws otherwise, and the field must be one of the three
  // kinds handled here, since the last cast is used without a test. Texts are trimmed, so stray
  // spaces are neither checked nor saved.
  const QWidget* field = m_rows.at(key).field;
  if (const auto* check = qobject_cast<const QCheckBox*>(field))
    return check->isChecked() ? "on" : "off";
  if (const auto* box = qobject_cast<const QComboBox*>(field))
    return box->currentText().trimmed();
  return qobject_cast<const QLineEdit*>(field)->text().trimmed();
}

std::vector<SettingChange> CSettingsWindow::Changes() const {
  std::vector<SettingChange> changes;
  for (const auto& [key, row] : m_rows) {
    const SettingValue& value = m_inForce.Get(key);
    const std::string chosen = FieldValue(key).toStdString();
    // Greyed values are left out, so what an option or a variable gives is not written into the
    // file. A field with the same text as the value in force is no change: "1ms" over "1ms" adds
    // nothing, "10ms" over "1ms" does.
    if (!GivenFromOutside(value) && chosen != value.value)
      changes.emplace_back(key, chosen);
  }
  return changes;
}

bool CSettingsWindow::MarkInvalidValues() {
  bool allGood = true;
  // Goes through every row without stopping at the first bad one, so the user sees all wrong
  // values at once. It also clears the marks of the last attempt, those set by ShowRefusal
  // included.
  for (auto& [key, row] : m_rows) {
    const SettingDefinition* definition = Definition(key);
    // A disabled field counts as good because it cannot be corrected in this window; otherwise it
    // would block OK for good.
    const bool good =
        !row.field->isEnabled() || !definition || definition->isValid(FieldValue(key).toStdString());
    row.mark->setText(
        good ? QString()
             : QString::fromUtf8("この値は正しくありません。") +
                   SettingAcceptedWords(key, QApplication::applicationName().toUtf8().constData()));
    row.mark->setVisible(!good);
    allGood = allGood && good;
  }
  return allGood;
}

void CSettingsWindow::ShowRefusal(const SettingRefusal& refusal) {
  // A refusal for a field, such as "port", is shown under that field. One about the settings file
  // has an empty key, matches no row, and is shown in a message box.
  const auto row = m_rows.find(refusal.key);
  if (row == m_rows.end()) {
    QMessageBox::warning(this, windowTitle(), refusal.why);
  } else {
    row->second.mark->setText(refusal.why);
    row->second.mark->show();
    GrowToFit();
  }
}

// Values are checked before anything is handed to m_apply, so it gets none that its definition
// refuses. A refusal keeps the window open with the entries in place, and with no changes it
// closes without calling m_apply.
void CSettingsWindow::accept() {
  if (!MarkInvalidValues()) {
    GrowToFit();
    return;
  }
  const std::vector<SettingChange> changes = Changes();
  if (!changes.empty() && m_apply) {
    if (const std::optional<SettingRefusal> refusal = m_apply(changes)) {
      ShowRefusal(*refusal);
      return;
    }
  }
  QDialog::accept();
}
