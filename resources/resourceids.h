// SPDX-License-Identifier: MIT
#pragma once

// Resource and control ids shared by the three programs' resources and code.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_MAIN = 102;
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDM_ABOUTBOX = 0x0010;
// System-menu items of our own, above the about item: the port in use (disabled, for
// information) and the lamp panel.
inline constexpr int IDM_PORTINFO = 0x0020;
inline constexpr int IDM_LAMPPANEL = 0x0030;
// The controller's check of how the script box's text is read.
inline constexpr int IDM_CHECKSCRIPT = 0x0040;

// The controller dialog.
inline constexpr int IDC_OPEN_AND_RUN = 1000;
inline constexpr int IDC_SAVE = 1001;
inline constexpr int IDC_PATH = 1002;
inline constexpr int IDC_SCRIPT = 1003;
inline constexpr int IDC_RESET = 1004;
inline constexpr int IDC_TEST_1 = 1005; // 1005 to 1012: the test buttons 1, 2, 4 ... 128
inline constexpr int IDC_TEST_128 = 1012;

// The output-check dialog. 1005 is not used; "32" came last.
inline constexpr int IDC_CHECK_1 = 1000;
inline constexpr int IDC_CHECK_2 = 1001;
inline constexpr int IDC_CHECK_4 = 1002;
inline constexpr int IDC_CHECK_8 = 1003;
inline constexpr int IDC_CHECK_16 = 1004;
inline constexpr int IDC_CHECK_64 = 1006;
inline constexpr int IDC_CHECK_128 = 1007;
inline constexpr int IDC_CHECK_32 = 1008;
