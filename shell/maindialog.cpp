// SPDX-License-Identifier: MIT
#include "shell/maindialog.h"

#include "framework/dialogunits.h"
#include "framework/errorwords.h"
#include "framework/heldinput.h"
#include "resources/version.h"
#include "shell/lamppanel.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QTranslator>

// Gives a main dialog its system menu, its lamp panel and a way to run scripts with the windows
// alive, and sets up the application's name, icon, font and language. OnInitDialog makes the
// panel, attaches it to the port and then builds the menu, whose commands come back through
// OnSysCommand. The menu's stop and the panel's button share one flag, which
// RunKeepingWindowsAlive clears before a run and hands to it.
CAboutBox::CAboutBox(const ProgramResources& resources, QWidget* parent)
    : CDialog(resources.aboutBox, parent), m_resources(resources) {}

// Any other icon id gets a null pixmap.
QPixmap CAboutBox::IconForControl(int resourceId) const {
  return resourceId == IDR_MAINFRAME ? QPixmap(m_resources.icon32) : QPixmap();
}

// The port is not owned and must outlive the dialog, whose destructor still uses it.
CMainDialog::CMainDialog(const ProgramResources& resources, CParallelPort* port)
    : CDialog(resources.mainDialog), m_resources(resources), m_icon(ProgramIcon(resources)), m_port(port) {}

// The panel is a child widget, deleted later by the base class, while the port lives on: still
// attached, the port would call a panel that is gone.
CMainDialog::~CMainDialog() {
  if (m_port && m_lampPanel)
    m_port->SetObserver(nullptr);
}

namespace {

// Hexadecimal without padding: 888 gives 0x378.
QString AddressText(unsigned long address) { return QStringLiteral("0x%1").arg(address, 0, 16); }

// While a run lasts, the system menu's items are greyed but for those that act during it;
// afterwards each is as it was.
class MenuDuringRun {
public:
  // Each state is recorded before it is changed. The stop item, greyed while idle, becomes active
  // here and is greyed again by the destructor.
  explicit MenuDuringRun(CSystemMenu& menu) {
    for (QAction* action : menu.Menu().actions()) {
      if (action->isSeparator())
        continue;
      const int command = action->data().toInt();
      m_before.emplace_back(action, action->isEnabled());
      action->setEnabled(command == IDM_STOP || command == IDM_LAMPPANEL);
    }
  }
  ~MenuDuringRun() {
    for (const auto& [action, enabled] : m_before)
      action->setEnabled(enabled);
  }
  MenuDuringRun(const MenuDuringRun&) = delete;
  MenuDuringRun& operator=(const MenuDuringRun&) = delete;

private:
  std::vector<std::pair<QAction*, bool>> m_before;
};

} // namespace

// The order of the cases decides: a simulated output is named as such whatever else its facts
// hold, and the identity is used only where there is no address.
QString PortPlaceText(const OutputFacts& facts) {
  const QString device = QString::fromStdString(facts.device);
  QString where;
  if (facts.simulated)
    where = QString::fromUtf8("模擬 (ﾊﾟﾗﾚﾙﾎﾟｰﾄなし)");
  else if (facts.standsIn)
    where = QString::fromUtf8("直接入出力 (%1)").arg(AddressText(facts.address.value_or(0)));
  else if (device.isEmpty())
    where = QString::fromUtf8("不明");
  else if (facts.address)
    where = QStringLiteral("%1 (%2)").arg(device, AddressText(*facts.address));
  else if (!facts.identity.empty())
    where = QStringLiteral("%1 (%2)").arg(device, QString::fromStdString(facts.identity));
  else
    where = device;
  return where;
}

QString PortMenuLine(const OutputFacts& facts) { return QString::fromUtf8("ﾎﾟｰﾄ: ") + PortPlaceText(facts); }

// Only an OutputError gets the port's words; without a port they are made without knowing the kind
// of output.
QString CMainDialog::FailureWords(const std::exception& error) const {
  if (const auto* output = dynamic_cast<const OutputError*>(&error))
    return PortErrorWords(*output, m_port ? m_port->Facts().kind : nullptr);
  return CDialog::FailureWords(error);
}

bool CMainDialog::OnInitDialog() {
  CDialog::OnInitDialog();

  if (m_port) {
    // Made now and never destroyed before the dialog, so that it sees every write.
    m_lampPanel = new CLampPanel(this, HasRuns() ? std::function<void()>([this] { m_stopRequested = true; })
                                                 : std::function<void()>());
    m_lampPanel->SetLineNames(m_lineNames);
    ObserveThePort();
  }
  CSystemMenu& systemMenu = GetSystemMenu();
  // Counted before the separator, to tell below whether anything followed it: with 6 entries the
  // separator makes 7, and a count still at 7 means the group is empty and the separator goes.
  const std::size_t windowItems = systemMenu.CommandIds().size();
  systemMenu.AppendSeparator();
  if (m_port) {
    // Greyed because it only informs; PortReopened finds it again by its id.
    systemMenu.AppendItem(IDM_PORTINFO, PortMenuLine(m_port->Facts()))->setEnabled(false);
    systemMenu.AppendItem(IDM_LAMPPANEL, QString::fromUtf8("ﾗﾝﾌﾟ表示(&L)..."));
  }
  if (m_openSettings)
    systemMenu.AppendItem(IDM_SETTINGS, QString::fromUtf8("設定(&S)..."));
  // Greyed until MenuDuringRun enables it for the length of a run.
  if (HasRuns())
    systemMenu.AppendItem(IDM_STOP, QString::fromUtf8("停止(&T)"))->setEnabled(false);
  AppendProgramMenuItems(systemMenu);
  // A separator only between groups: none for a group left empty.
  if (systemMenu.CommandIds().size() == windowItems + 1)
    systemMenu.Menu().removeAction(systemMenu.Menu().actions().last());
  // Without an about text, or with an empty one, neither the item nor its separator is added.
  const auto aboutText = FindString(m_resources.strings, IDS_ABOUTBOX);
  if (aboutText && !aboutText->empty()) {
    systemMenu.AppendSeparator();
    systemMenu.AppendItem(IDM_ABOUTBOX,
                          QString::fromUtf8(aboutText->data(), static_cast<qsizetype>(aboutText->size())));
  }
  setWindowIcon(m_icon);
  return true;
}

void CMainDialog::AppendProgramMenuItems(CSystemMenu&) {}

// Also called after the port is opened anew. Where the output does not tell what it shows, the
// lamps keep their last state.
void CMainDialog::ObserveThePort() {
  m_port->SetObserver(m_lampPanel);
  // A relay board tells what its relays show: the lamps start from it, not from dark.
  if (const auto shown = m_port->Facts().shownAtOpen)
    m_lampPanel->OnWrite(*shown);
}

void CMainDialog::SetLineNames(const LineNames& names) {
  m_lineNames = names;
  if (m_lampPanel)
    m_lampPanel->SetLineNames(names);
}

// Before the dialog is created there is no panel to attach; OnInitDialog does that then.
void CMainDialog::PortReopened() {
  if (!m_port)
    return;
  if (m_lampPanel)
    ObserveThePort();
  if (QAction* line = GetSystemMenu().Item(IDM_PORTINFO))
    line->setText(PortMenuLine(m_port->Facts()));
}

void CMainDialog::RunKeepingWindowsAlive(const std::function<void(const std::atomic<bool>& stop)>& run,
                                         const std::vector<const QWidget*>& alsoTaking) {
  // Cleared first, else a stop asked for in an earlier run would end this one at its start.
  m_stopRequested = false;
  // Restores the menu when the scope is left, by return or by exception.
  const MenuDuringRun menu(GetSystemMenu());
  std::vector<const QWidget*> exempt{&GetSystemMenu().Menu()};
  exempt.insert(exempt.end(), alsoTaking.begin(), alsoTaking.end());
  if (m_lampPanel) {
    exempt.push_back(m_lampPanel);
    m_lampPanel->BeginRun();
  }
  // EndRun must follow BeginRun on failure too, or the panel's stop button would stay active with
  // nothing running.
  try {
    RunWithInputHeld(
        [&] { run(m_stopRequested); }, exempt,
        [this](QObject* receiver, QEvent* event) { return TakeSystemMenuRequest(receiver, event); });
  } catch (...) {
    if (m_lampPanel)
      m_lampPanel->EndRun();
    throw;
  }
  if (m_lampPanel)
    m_lampPanel->EndRun();
}

// The low four bits are masked off, as is usual for system commands, so the ids compared here must
// have them clear to match. A lamp panel or settings command without its panel or callback goes on
// to the base class.
void CMainDialog::OnSysCommand(int commandId) {
  if ((commandId & 0xFFF0) == IDM_LAMPPANEL && m_lampPanel) {
    m_lampPanel->ShowBesideOwner();
    return;
  }
  if ((commandId & 0xFFF0) == IDM_SETTINGS && m_openSettings) {
    m_openSettings();
    return;
  }
  if ((commandId & 0xFFF0) == IDM_STOP) {
    // Only sets the flag; the run ends when it looks at it.
    m_stopRequested = true;
    return;
  }
  if ((commandId & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutBox about(m_resources, this);
    about.DoModal();
    return;
  }
  CDialog::OnSysCommand(commandId);
}

void CMainDialog::paintEvent(QPaintEvent* event) {
  if (!isMinimized()) {
    CDialog::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  const QSize iconSize(32, 32);
  painter.drawPixmap(MinimisedIconPosition(size(), iconSize), m_icon.pixmap(iconSize));
}

QIcon ProgramIcon(const ProgramResources& resources) {
  QIcon icon;
  icon.addPixmap(QPixmap(resources.icon32));
  icon.addPixmap(QPixmap(resources.icon16));
  return icon;
}

// The + 1 rounds an odd remainder up: a client of 37 and an icon of 32 give 6 / 2 = 3.
QPoint MinimisedIconPosition(QSize client, QSize icon) {
  return {(client.width() - icon.width() + 1) / 2, (client.height() - icon.height() + 1) / 2};
}

// The QApplication must exist already: the font is set on it and the translator becomes its child.
void PrepareApplication(const ProgramResources& resources) {
  QApplication::setApplicationName(QString::fromUtf8(resources.programName));
  QApplication::setApplicationVersion(QString::fromUtf8(BAIRO_VERSION_DOTTED));
  QApplication::setWindowIcon(ProgramIcon(resources));
  // The programs are Japanese whatever the user's locale: so are Qt's own buttons, menus
  // and file chooser, drawn by Qt itself rather than by the desktop's, which would follow
  // the locale.
  const QLocale japanese(QLocale::Japanese, QLocale::Japan);
  QLocale::setDefault(japanese);
  QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  // One font in every window, the message boxes, the settings window and the lamp panel
  // as the main dialog: the system's default Japanese font may be a fixed-width one.
  QApplication::setFont(DialogFont());
  // Must live as long as its texts are used, so the application owns it; if no translation file
  // loads, it is deleted and Qt's texts stay untranslated.
  auto* translator = new QTranslator(qApp);
  if (translator->load(japanese, QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(translator);
  else
    delete translator;
}
