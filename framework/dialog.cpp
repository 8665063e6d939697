// SPDX-License-Identifier: MIT
#include "framework/dialog.h"

#include "framework/boxtext.h"
#include "framework/errorwords.h"
#include "framework/textbox.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QWindow>
#include <algorithm>
#include <system_error>

CSystemMenu::CSystemMenu(QWidget* owner) : m_menu(owner) {}

void CSystemMenu::AppendSeparator() { m_menu.addSeparator(); }

QAction* CSystemMenu::AppendItem(int commandId, const QString& text) {
  QAction* action = m_menu.addAction(text);
  action->setData(commandId);
  return action;
}

QAction* CSystemMenu::Item(int commandId) const {
  for (QAction* action : m_menu.actions())
    if (!action->isSeparator() && action->data().toInt() == commandId)
      return action;
  return nullptr;
}

std::vector<int> CSystemMenu::CommandIds() const {
  std::vector<int> ids;
  for (const QAction* action : m_menu.actions())
    ids.push_back(action->isSeparator() ? 0 : action->data().toInt());
  return ids;
}

CDialog::CDialog(const DialogTemplate& dialogTemplate, QWidget* parent)
    : QDialog(parent), m_template(dialogTemplate), m_systemMenu(this) {
  m_systemMenu.AppendItem(SC_CLOSE, QStringLiteral("閉じる(&C)\tAlt+F4"));
  connect(&m_systemMenu.Menu(), &QMenu::triggered, this,
          [this](QAction* action) { RunCommand([&] { OnSysCommand(action->data().toInt()); }); });
}

void CDialog::RunCommand(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& error) {
    // A command that fails is reported and ends; the dialog goes on.
    const QString why = FailureWords(error);
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    QString::fromUtf8("処理を続けられませんでした。") +
                        (why.isEmpty() ? QString() : "\n\n" + why),
                    QMessageBox::Ok, this);
    box.exec();
  }
}

QString CDialog::FailureWords(const std::exception& error) const {
  if (const auto* system = dynamic_cast<const std::system_error*>(&error))
    return SystemErrorWords(system->code().value());
  return {};
}

CDialog::~CDialog() = default;

void CDialog::Create() {
  if (m_created)
    return;
  m_created = true;

  setFont(DialogFont());
  m_baseUnits = DialogBaseUnits::ForFont(font());
  setWindowTitle(QString::fromUtf8(m_template.caption));
  // A fixed frame with a title and a close box, no minimise or maximise box. A main
  // dialog is a window of its own, so that it gets its own taskbar entry.
  setWindowFlags((m_template.role == WindowRole::Application ? Qt::Window : Qt::Dialog) |
                 Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(m_baseUnits.ToPixelsX(m_template.cx), m_baseUnits.ToPixelsY(m_template.cy));

  // Shift+F10 and the Menu key open it where the window manager keeps Alt+Space.
  for (const QKeySequence& keys : {QKeySequence(Qt::ALT | Qt::Key_Space),
                                   QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
    auto* shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, this, [this] { OpenSystemMenu(mapToGlobal(QPoint(0, 0))); });
    m_systemMenuKeys.push_back(shortcut);
  }
  auto* altF4 = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), this);
  connect(altF4, &QShortcut::activated, this, [this] { close(); });

  QWidget* previousTabStop = nullptr;
  QWidget* firstTabStop = nullptr;
  for (const ControlTemplate& control : m_template.controls) {
    QWidget* widget = CreateControl(control);
    if (!(control.style & WS_TABSTOP))
      continue;
    if (previousTabStop)
      setTabOrder(previousTabStop, widget);
    else
      firstTabStop = widget;
    previousTabStop = widget;
  }

  if (OnInitDialog() && firstTabStop)
    firstTabStop->setFocus(Qt::OtherFocusReason);
}

QWidget* CDialog::CreateControl(const ControlTemplate& control) {
  const QRect geometry = m_baseUnits.ToPixels(control.x, control.y, control.cx, control.cy);
  QWidget* widget = nullptr;
  switch (control.kind) {
  case ControlKind::PushButton:
  case ControlKind::DefPushButton:
    widget = CreateButton(control);
    break;
  case ControlKind::Edit:
    widget = CreateEdit(control);
    break;
  case ControlKind::Static:
    widget = CreateStatic(control);
    break;
  case ControlKind::GroupBox:
    widget = CreateGroupBox(control);
    break;
  case ControlKind::Icon:
    widget = CreateIcon(control, geometry.topLeft());
    break;
  }
  if (control.kind != ControlKind::Icon)
    widget->setGeometry(geometry);
  widget->setProperty("controlId", control.id);
  if (control.id != IDC_STATIC)
    m_controls[control.id] = widget;
  m_controlsInOrder.push_back(widget);
  return widget;
}

namespace {

// Buttons and boxes take the focus from Tab only where the template makes them tab stops;
// a click always gives it.
void SetTabStop(QWidget* widget, const ControlTemplate& control) {
  widget->setFocusPolicy((control.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
}

} // namespace

QWidget* CDialog::CreateButton(const ControlTemplate& control) {
  auto* button = new QPushButton(QString::fromUtf8(control.text), this);
  button->setAutoDefault(true);
  button->setDefault(control.kind == ControlKind::DefPushButton);
  connect(button, &QPushButton::clicked, this, [this, id = control.id] { OnButtonClicked(id); });
  SetTabStop(button, control);
  return button;
}

QWidget* CDialog::CreateEdit(const ControlTemplate& control) {
  if (!(control.style & ES_MULTILINE)) {
    auto* box = new QLineEdit(this);
    box->setFrame(control.style & WS_BORDER);
    SetTabStop(box, control);
    return box;
  }
  // A multi-line box always scrolls down as the text grows and takes Enter as a line break.
  auto* box = new CMultiLineEdit(this);
  // Tab moves on to the next control, as in any dialog.
  box->setTabChangesFocus(true);
  box->setLineWrapMode((control.style & ES_AUTOHSCROLL) ? QPlainTextEdit::NoWrap
                                                        : QPlainTextEdit::WidgetWidth);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setFrameShape((control.style & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
  SetTabStop(box, control);
  return box;
}

QWidget* CDialog::CreateStatic(const ControlTemplate& control) {
  // Texts are shown as they stand: no markup, and "&" is an ampersand, not a mnemonic.
  auto* label = new QLabel(this);
  label->setTextFormat(Qt::PlainText);
  label->setText(QString::fromUtf8(control.text));
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QWidget* CDialog::CreateGroupBox(const ControlTemplate& control) {
  auto* group = new QGroupBox(QString::fromUtf8(control.text), this);
  group->setAttribute(Qt::WA_TransparentForMouseEvents);
  group->setFocusPolicy(Qt::NoFocus);
  group->lower(); // drawn behind the controls it frames
  return group;
}

QWidget* CDialog::CreateIcon(const ControlTemplate& control, QPoint position) {
  auto* label = new QLabel(this);
  const QPixmap picture = IconForControl(QString::fromUtf8(control.text).toInt());
  label->setPixmap(picture);
  // An icon control takes the size of its icon, whatever the template says.
  const QSize templateSize(m_baseUnits.ToPixelsX(control.cx), m_baseUnits.ToPixelsY(control.cy));
  label->setGeometry(QRect(position, picture.isNull() ? templateSize : picture.size()));
  return label;
}

QPixmap CDialog::IconForControl(int) const { return {}; }

int CDialog::DoModal() {
  Create();
  return exec();
}

void CDialog::EndDialog(int result) { done(result); }

QWidget* CDialog::GetDlgItem(int controlId) const {
  const auto found = m_controls.find(controlId);
  return found == m_controls.end() ? nullptr : found->second;
}

bool CDialog::UpdateData(bool saveAndValidate) {
  CDataExchange exchange(*this, saveAndValidate);
  DoDataExchange(exchange);
  return true;
}

bool CDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void CDialog::DoDataExchange(CDataExchange&) {}

void CDialog::OnOK() {
  if (UpdateData(true))
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

bool CDialog::OnCommand(int) { return false; }

void CDialog::OnSysCommand(int commandId) {
  if ((commandId & 0xFFF0) == SC_CLOSE)
    close(); // a close request, which ends in OnCancel
}

void CDialog::OnButtonClicked(int controlId) {
  RunCommand([&] {
    if (OnCommand(controlId))
      return;
    if (controlId == IDOK)
      OnOK();
    else if (controlId == IDCANCEL)
      OnCancel();
  });
}

void CDialog::accept() {
  RunCommand([this] { OnOK(); });
}
void CDialog::reject() {
  RunCommand([this] { OnCancel(); });
}

void CDialog::contextMenuEvent(QContextMenuEvent* event) {
  if (!OnEditBox(event->pos()))
    OpenSystemMenu(event->globalPos());
}

bool CDialog::OnEditBox(QPoint position) const {
  for (QWidget* under = childAt(position); under && under != this; under = under->parentWidget())
    if (qobject_cast<QLineEdit*>(under) || qobject_cast<QPlainTextEdit*>(under))
      return true;
  return false;
}

bool CDialog::TakeSystemMenuRequest(QObject* receiver, QEvent* event) {
  if (event->type() == QEvent::Shortcut) {
    if (std::find(m_systemMenuKeys.begin(), m_systemMenuKeys.end(), receiver) == m_systemMenuKeys.end())
      return false;
    OpenSystemMenu(mapToGlobal(QPoint(0, 0)));
    return true;
  }
  if (event->type() != QEvent::MouseButtonPress)
    return false;
  const auto* press = static_cast<QMouseEvent*>(event);
  if (press->button() != Qt::RightButton)
    return false;
  // A press reaches the window first, and a widget of it only where it is sent there.
  QPoint position = press->position().toPoint();
  if (auto* widget = qobject_cast<QWidget*>(receiver)) {
    if (widget != this && !isAncestorOf(widget))
      return false;
    position = widget->mapTo(this, position);
  } else if (receiver != windowHandle()) {
    return false;
  }
  if (OnEditBox(position))
    return false;
  OpenSystemMenu(press->globalPosition().toPoint());
  return true;
}

void CDialog::OpenSystemMenu(const QPoint& globalPosition) { m_systemMenu.Menu().popup(globalPosition); }

void DDX_Text(CDataExchange& exchange, int controlId, std::string& member) {
  QWidget* control = exchange.m_dialog.GetDlgItem(controlId);
  if (auto* line = qobject_cast<QLineEdit*>(control)) {
    if (exchange.m_bSaveAndValidate)
      member = BytesFromBoxText(line->text());
    else
      line->setText(BoxTextFromBytes(member));
  } else if (auto* box = qobject_cast<QPlainTextEdit*>(control)) {
    if (exchange.m_bSaveAndValidate)
      member = BytesFromBoxText(box->toPlainText());
    else
      box->setPlainText(BoxTextFromBytes(member));
  }
}
