// SPDX-License-Identifier: MIT
// The controller's main window: its commands, the run, the script check, the test buttons and
// the application object; loading and saving its script file is in scriptfileedits.cpp.
#include "controller/controllerdialog.h"

#include "fileerror.h"
#include "files/homefolder.h"
#include "pathcompleter.h"
#include "script/envelopedrun.h"
#include "script/scriptfile.h"
#include "script/scripttrace.h"
#include "scriptmarker.h"
#include "settings/programsettings.h"
#include "shell/lamppanel.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QShortcut>
#include <algorithm>
#include <array>

namespace {

using Entry = CommandEntry<CControllerDialog>;

// The three commands of both editions, then one entry per test button, in the order of
// the buttons' table.
constexpr std::size_t SHARED_COMMANDS = 3;
constexpr auto FULL_COMMAND_MAP = [] {
  std::array<Entry, SHARED_COMMANDS + std::size(CONTROLLER_TEST_BUTTONS)> map{{
      {IDC_OPEN_AND_RUN, &CControllerDialog::OnOpenAndRun},
      {IDC_SAVE, &CControllerDialog::OnSave},
      {IDC_RESET, &CControllerDialog::OnReset},
  }};
  for (std::size_t at = 0; at < std::size(CONTROLLER_TEST_BUTTONS); ++at)
    map[SHARED_COMMANDS + at] = {CONTROLLER_TEST_BUTTONS[at].id, nullptr, &CControllerDialog::OnTestValue};
  return map;
}();

// The edition without test buttons has the shared entries only.
constexpr std::span<const Entry> WITHOUT_TEST_BUTTONS_COMMAND_MAP(FULL_COMMAND_MAP.data(), SHARED_COMMANDS);

} // namespace

const ProgramResources& ControllerResources(ControllerEdition edition) {
  return edition == ControllerEdition::Full ? BairoResources() : Bairo1Resources();
}

CControllerDialog::CControllerDialog(ControllerEdition edition, CParallelPort& port, IDelay& delay)
    : CMainDialog(ControllerResources(edition), &port), m_edition(edition), m_port(port),
      m_runner(std::in_place, port, delay) {}

std::span<const CommandEntry<CControllerDialog>> CControllerDialog::CommandMap() const {
  return m_edition == ControllerEdition::Full ? std::span<const Entry>(FULL_COMMAND_MAP)
                                              : WITHOUT_TEST_BUTTONS_COMMAND_MAP;
}

bool CControllerDialog::OnCommand(int controlId) { return DispatchCommand(*this, CommandMap(), controlId); }

QLineEdit* CControllerDialog::PathBox() const { return qobject_cast<QLineEdit*>(GetDlgItem(IDC_PATH)); }

QPlainTextEdit* CControllerDialog::ScriptBox() const {
  return qobject_cast<QPlainTextEdit*>(GetDlgItem(IDC_SCRIPT));
}

void CControllerDialog::DoDataExchange(CDataExchange& exchange) {
  CMainDialog::DoDataExchange(exchange);
  DDX_Text(exchange, IDC_PATH, m_fileName);
  DDX_Text(exchange, IDC_SCRIPT, m_scriptText);
}

bool CControllerDialog::OnInitDialog() {
  const bool focusFirst = CMainDialog::OnInitDialog();
  setAcceptDrops(true);
  QLineEdit* path = PathBox();
  QPlainTextEdit* script = ScriptBox();
  // Drops reach the dialog, a line box itself and a text box's viewport.
  installEventFilter(this);
  path->installEventFilter(this);
  script->viewport()->installEventFilter(this);
  (new CPathCompleter(path))->AttachTo(path);
  new CScriptMarker(script);
  // Screen readers name the path box by the text above it, as a buddy label gives it.
  for (QLabel* label : findChildren<QLabel*>())
    if (label->text() == QString::fromUtf8(PATH_BOX_LABEL))
      label->setBuddy(path);
  path->setAccessibleName(QString::fromUtf8(PATH_BOX_LABEL));
  script->setAccessibleName(QString::fromUtf8(SCRIPT_BOX_NAME));
  auto* open = new QShortcut(QKeySequence::Open, this);
  connect(open, &QShortcut::activated, this, [this] { RunCommand([this] { OnChooseFile(); }); });
  auto* save = new QShortcut(QKeySequence::Save, this);
  connect(save, &QShortcut::activated, this, [this] { RunCommand([this] { OnSave(); }); });
  auto* pattern = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
  connect(pattern, &QShortcut::activated, this, [this] { RunCommand([this] { OpenPatternWindow(); }); });
  m_savedScriptText = m_scriptText;
  return focusFirst;
}

void CControllerDialog::AppendProgramMenuItems(CSystemMenu& menu) {
  menu.AppendItem(IDM_CHECKSCRIPT, QString::fromUtf8("ｽｸﾘﾌﾟﾄの解釈を確認(&K)..."));
  menu.AppendItem(IDM_PATTERN, QString::fromUtf8("ﾊﾟﾀｰﾝ編集(&P)...\tCtrl+P"));
}

void CControllerDialog::OnSysCommand(int commandId) {
  if ((commandId & 0xFFF0) == IDM_CHECKSCRIPT)
    ShowHowTheScriptIsRead();
  else if ((commandId & 0xFFF0) == IDM_PATTERN)
    OpenPatternWindow();
  else
    CMainDialog::OnSysCommand(commandId);
}

void CControllerDialog::OnOK() {
  if (ConfirmUnsavedEdits())
    CMainDialog::OnOK();
}

void CControllerDialog::OnCancel() {
  if (ConfirmUnsavedEdits())
    CMainDialog::OnCancel();
}

void CControllerDialog::OnOpenAndRun() {
  UpdateData(true);
  if (!ConfirmUnsavedEdits())
    return;
  try {
    const std::string path = ExpandHome(m_fileName);
    CScriptFile file(path);
    TakeLoadedText(file.ReadScriptText(), path);
    // The run holds the dialog's input until its final 0 is written; the windows
    // repaint and answer the window manager meanwhile. Its thread reads a copy of its
    // own, which nothing on this thread can change under it.
    RunKeepingWindowsAlive([this, script = m_scriptText](const std::atomic<bool>& stop) {
      m_runner->Run(script, m_repeatCount, &stop);
    });
    if (CLampPanel* panel = LampPanel())
      panel->ShowRunLateness(m_runner->Delay().LastRunLateness());
    file.Close();
  } catch (const FileError& error) {
    ReportFileError(this, error);
  }
}

// Where the safety envelope acts in a run of the script, on the delay unit's length.
QString CControllerDialog::EnvelopeSpotsText(const ScriptTrace& trace) const {
  if (m_envelopeRules.IsEmpty())
    return {};
  if (m_delayUnit.IsSpin())
    return QString::fromUtf8("\n\n待ち時間の単位が「spin」のため、安全のための制限がはたらくところは示せません "
                             "(「bairo-script trace」はこのﾊﾟｿｺﾝで測って示します)。");
  const EnvelopedRun run = EnvelopeSteps(trace.steps, m_envelopeRules, *m_delayUnit.length);
  if (run.spots.empty())
    return QString::fromUtf8("\n\n安全のための制限がはたらくところはありません。");
  QString text = QString::fromUtf8("\n\n安全のための制限がはたらくところ:");
  constexpr std::size_t shown = 10;
  for (std::size_t at = 0; at < std::min(run.spots.size(), shown); ++at) {
    const EnvelopeAct& act = run.spots[at].act;
    const char* what = act.what == EnvelopeAct::What::SwitchedOff ? "%1 ﾐﾘ秒: D%2 を%3でｵﾌにします"
                       : act.what == EnvelopeAct::What::HeldOff   ? "%1 ﾐﾘ秒: D%2 を%3でｵﾌのままにします"
                                                                  : "%1 ﾐﾘ秒: D%2 を%3のあとでｵﾝにします";
    text += "\n" + QString::fromUtf8(what)
                       .arg(std::chrono::duration<double, std::milli>(act.at).count(), 0, 'g', 9)
                       .arg(act.line)
                       .arg(EnvelopeRuleWords(act.rule));
  }
  if (run.spots.size() > shown)
    text += QString::fromUtf8("\nほかに %1 か所あります (bairo-script trace ですべて見られます)。")
                .arg(run.spots.size() - shown);
  return text;
}

void CControllerDialog::ShowHowTheScriptIsRead() {
  UpdateData(true);
  const ScriptTrace trace = TraceScript(m_scriptText);
  QString text;
  if (trace.warnings.empty()) {
    text = QString::fromUtf8("ｽｸﾘﾌﾟﾄは書いたとおりに読まれます。");
  } else {
    text = QString::fromUtf8("ｽｸﾘﾌﾟﾄの読み取り位置がずれるところがあります。\n");
    constexpr std::size_t shown = 10;
    for (std::size_t at = 0; at < std::min(trace.warnings.size(), shown); ++at) {
      text += "\n" + WarningText(trace.warnings[at]) + "\n";
    }
    if (trace.warnings.size() > shown)
      text += QString::fromUtf8("\nほかに %1 か所あります (「bairo-script trace」ですべて確認できます)。")
                  .arg(trace.warnings.size() - shown);
  }
  text += EnvelopeSpotsText(trace);
  QMessageBox box(trace.warnings.empty() ? QMessageBox::Information : QMessageBox::Warning,
                  QCoreApplication::applicationName(), text, QMessageBox::Ok, this);
  box.exec();
}

void CControllerDialog::OnReset() { m_port.Write(0); }

void CControllerDialog::OnTestValue(int controlId) {
  if (const auto value = ValueOfButton(CONTROLLER_TEST_BUTTONS, controlId))
    m_port.Write(*value);
}

CControllerApp::CControllerApp(ControllerEdition edition)
    : CProgramApp(ControllerResources(edition), ProgramOperands::OneFile), m_edition(edition) {}

bool CControllerApp::InitInstance() {
  // No control containers or 3D look to switch on: Qt's style draws the controls.
  if (!StartProgram())
    return false;
  m_delay = std::make_unique<ProgramDelay>(*m_settings);
  CControllerDialog dialog(m_edition, *m_port, m_delay->Delay());
  dialog.SetDelayUnit(m_delay->Unit());
  dialog.SetEnvelopeRules(EnvelopeRulesOf(*m_settings));
  m_dialog = &dialog;
  dialog.SetRepeatCount(RepeatCount(*m_settings));
  OfferSettings(dialog);
  if (!m_operands.empty()) {
    dialog.Create();
    dialog.LoadFile(m_operands.front());
  }
  ShowLampsAtStart(dialog);
  dialog.DoModal();
  m_dialog = nullptr;
  return false;
}

void CControllerApp::OnSettingsApplied() {
  // The new delay is in place before the old one goes.
  auto delay = std::make_unique<ProgramDelay>(*m_settings);
  m_dialog->SetDelay(delay->Delay());
  m_dialog->SetDelayUnit(delay->Unit());
  m_delay = std::move(delay);
  m_dialog->SetRepeatCount(RepeatCount(*m_settings));
  m_dialog->SetEnvelopeRules(EnvelopeRulesOf(*m_settings));
}
