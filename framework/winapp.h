// SPDX-License-Identifier: MIT
#pragma once

class QWidget;

// A program's application object: Main starts the toolkit and calls InitInstance, which
// runs the program's main dialog. When InitInstance returns false the program ends
// instead of entering a message loop of its own.
class CWinApp {
public:
  virtual ~CWinApp() = default;

  int Main(int argc, char** argv);

  virtual bool InitInstance() = 0;

  QWidget* m_pMainWnd = nullptr;
};
