// SPDX-License-Identifier: MIT
#pragma once

#include "framework/dialogtemplate.h"
#include "framework/dialogunits.h"

#include <QDialog>
#include <QMenu>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

class CDialog;

// One direction of a dialog's data exchange: boxes into members (save and validate) or
// members into boxes.
class CDataExchange {
public:
  CDataExchange(CDialog& dialog, bool saveAndValidate)
      : m_dialog(dialog), m_bSaveAndValidate(saveAndValidate) {}
  CDialog& m_dialog;
  bool m_bSaveAndValidate;
};

// Exchanges an edit box's text with an 8-bit member (see boxtext.h for the encoding).
void DDX_Text(CDataExchange& exchange, int controlId, std::string& member);

// Windows' system-command ids that the dialogs use.
inline constexpr int SC_CLOSE = 0xF060;

// A window's own menu of system commands, opened with Alt+Space, Shift+F10 or the Menu
// key, or a right click anywhere on the dialog outside its edit boxes (which keep their
// own context menu). Choosing an item sends its id to CDialog::OnSysCommand.
class CSystemMenu {
public:
  explicit CSystemMenu(QWidget* owner);

  void AppendSeparator();
  QAction* AppendItem(int commandId, const QString& text);

  QMenu& Menu() { return m_menu; }
  const QMenu& Menu() const { return m_menu; }
  // Command ids in menu order, 0 standing for a separator.
  std::vector<int> CommandIds() const;
  // The item of a command; null when the menu has none.
  QAction* Item(int commandId) const;

private:
  QMenu m_menu;
};

// A command handler bound to a control id, as a dialog's static command map lists them.
// A handler takes no argument, or the id of the control that sent the command.
template <class Dialog> struct CommandEntry {
  int id;
  void (Dialog::*handler)() = nullptr;
  void (Dialog::*idHandler)(int) = nullptr;
};

template <class Dialog>
bool DispatchCommand(Dialog& dialog, std::span<const CommandEntry<Dialog>> map, int id) {
  for (const CommandEntry<Dialog>& entry : map) {
    if (entry.id != id)
      continue;
    if (entry.handler)
      (dialog.*entry.handler)();
    else
      (dialog.*entry.idHandler)(id);
    return true;
  }
  return false;
}

// A modal dialog built from a template: its controls are made, placed in dialog units of
// the dialog font and chained in tab order; push buttons send their ids as commands.
class CDialog : public QDialog {
  Q_OBJECT

public:
  // The template is referred to, not copied: it must outlive the dialog (the programs'
  // templates are static tables), so a temporary is refused.
  explicit CDialog(const DialogTemplate& dialogTemplate, QWidget* parent = nullptr);
  CDialog(const DialogTemplate&& dialogTemplate, QWidget* parent = nullptr) = delete;
  ~CDialog() override;

  // Makes the window and its controls and runs OnInitDialog; done once. DoModal does it
  // first if it has not been done.
  void Create();
  // Runs the dialog until it ends; returns IDOK, IDCANCEL or what EndDialog was given.
  int DoModal();
  void EndDialog(int result);

  QWidget* GetDlgItem(int controlId) const;
  // Every control, with or without an id, in template (tab) order.
  const std::vector<QWidget*>& Controls() const { return m_controlsInOrder; }
  const DialogTemplate& Template() const { return m_template; }
  const DialogBaseUnits& BaseUnits() const { return m_baseUnits; }

  // Copies every box into its member (true) or every member into its box (false).
  bool UpdateData(bool saveAndValidate = true);

  CSystemMenu& GetSystemMenu() { return m_systemMenu; }
  // The dispatch of a system command; the default closes on SC_CLOSE.
  virtual void OnSysCommand(int commandId);
  // Opens the system menu when the event asks for it (one of its keys, a right press
  // outside the edit boxes), for input that is otherwise held; true when it did.
  bool TakeSystemMenuRequest(QObject* receiver, QEvent* event);

protected:
  // Fills the boxes from the members; returning true puts the focus on the first tab stop.
  virtual bool OnInitDialog();
  virtual void DoDataExchange(CDataExchange& exchange);
  // Copies the boxes into the members and ends the dialog with IDOK.
  virtual void OnOK();
  // Ends the dialog with IDCANCEL. Esc, the close box, Alt+F4 and the system menu's
  // close command all come here.
  virtual void OnCancel();
  // A push button's command; true when the dialog's command map has a handler for it.
  virtual bool OnCommand(int controlId);

  // The picture of an icon control, by its resource id.
  virtual QPixmap IconForControl(int resourceId) const;

  // Runs a command; an exception from it is shown in a message box and the dialog goes on.
  void RunCommand(const std::function<void()>& command);
  // What the message box says of why a command failed, in Japanese; empty where nothing
  // can be said beyond that it did. The default words a system error's number.
  virtual QString FailureWords(const std::exception& error) const;

  void accept() override;
  void reject() override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  QWidget* CreateControl(const ControlTemplate& control);
  QWidget* CreateButton(const ControlTemplate& control);
  QWidget* CreateEdit(const ControlTemplate& control);
  QWidget* CreateStatic(const ControlTemplate& control);
  QWidget* CreateGroupBox(const ControlTemplate& control);
  QWidget* CreateIcon(const ControlTemplate& control, QPoint position);
  void OnButtonClicked(int controlId);
  void OpenSystemMenu(const QPoint& globalPosition);
  // Whether a point of the dialog is on an edit box, whose own context menu it opens.
  bool OnEditBox(QPoint position) const;

  const DialogTemplate& m_template;
  DialogBaseUnits m_baseUnits;
  std::map<int, QWidget*> m_controls;
  std::vector<QWidget*> m_controlsInOrder;
  CSystemMenu m_systemMenu;
  std::vector<const QObject*> m_systemMenuKeys;
  bool m_created = false;
};
