// SPDX-License-Identifier: MIT
#include "resources/programresources.h"

#include "resources/version.h"

#include <array>

namespace {

#include "icons/controller_16.xpm"
#include "icons/controller_32.xpm"
#include "icons/outputcheck_16.xpm"
#include "icons/outputcheck_32.xpm"

using enum ControlKind;

constexpr std::uint32_t PATH_BOX = WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr std::uint32_t SCRIPT_BOX = WS_TABSTOP | WS_BORDER | ES_MULTILINE | ES_AUTOHSCROLL;

constexpr const char* CONTROLLER_CAPTION = "パラレル制御用ソフト「バイロ」";

// The controller, with the eight test buttons.
constexpr ControlTemplate BAIRO_CONTROLS[] = {
    {DefPushButton, IDOK, "OK", 180, 10, 30, 25, WS_TABSTOP},
    {PushButton, IDC_OPEN_AND_RUN, "ﾌｧｲﾙを開き実行", 80, 10, 60, 25, WS_TABSTOP},
    {PushButton, IDC_SAVE, "保存", 145, 10, 30, 25, WS_TABSTOP},
    {Edit, IDC_PATH, "", 5, 20, 70, 15, PATH_BOX},
    {Edit, IDC_SCRIPT, "", 5, 45, 210, 55, SCRIPT_BOX},
    {Static, IDC_STATIC, PATH_BOX_LABEL, 10, 5, 45, 10, 0},
    {PushButton, IDC_RESET, "ﾘｾｯﾄ", 175, 130, 20, 20, WS_TABSTOP},
    {PushButton, IDC_TEST_1, "1", 10, 130, 15, 20, WS_TABSTOP},
    {PushButton, IDC_TEST_2, "2", 30, 130, 15, 20, WS_TABSTOP},
    {PushButton, IDC_TEST_4, "4", 50, 130, 15, 20, WS_TABSTOP},
    {PushButton, IDC_TEST_8, "8", 70, 130, 15, 20, WS_TABSTOP},
    {PushButton, IDC_TEST_16, "16", 90, 130, 15, 20, WS_TABSTOP},
    {PushButton, IDC_TEST_32, "32", 110, 130, 15, 20, WS_TABSTOP},
    {PushButton, IDC_TEST_64, "64", 130, 130, 15, 20, WS_TABSTOP},
    {PushButton, IDC_TEST_128, "128", 150, 130, 15, 20, WS_TABSTOP},
    {Static, IDC_STATIC, "出力点検ボタン", 10, 110, 45, 10, 0},
    {GroupBox, IDC_STATIC, "出力データ", 5, 120, 195, 35, 0},
};
constexpr DialogTemplate BAIRO_DIALOG{IDD_MAIN, CONTROLLER_CAPTION,      219,
                                      165,      WindowRole::Application, BAIRO_CONTROLS};

// The controller without test buttons: reset moves up beside OK.
constexpr ControlTemplate BAIRO1_CONTROLS[] = {
    {DefPushButton, IDOK, "OK", 210, 10, 25, 25, WS_TABSTOP},
    {PushButton, IDC_OPEN_AND_RUN, "ﾌｧｲﾙを開き実行", 80, 10, 60, 25, WS_TABSTOP},
    {PushButton, IDC_SAVE, "保存", 145, 10, 30, 25, WS_TABSTOP},
    {Edit, IDC_PATH, "", 5, 20, 70, 15, PATH_BOX},
    {Edit, IDC_SCRIPT, "", 5, 45, 230, 55, SCRIPT_BOX},
    {Static, IDC_STATIC, PATH_BOX_LABEL, 10, 5, 45, 10, 0},
    {PushButton, IDC_RESET, "ﾘｾｯﾄ", 180, 10, 25, 25, WS_TABSTOP},
};
constexpr DialogTemplate BAIRO1_DIALOG{IDD_MAIN, CONTROLLER_CAPTION,      239,
                                       109,      WindowRole::Application, BAIRO1_CONTROLS};

constexpr ControlTemplate ZELKO_CONTROLS[] = {
    {DefPushButton, IDOK, "OK", 205, 5, 25, 35, WS_TABSTOP},
    {PushButton, IDCANCEL, "ｷｬﾝｾﾙ", 175, 5, 25, 35, WS_TABSTOP},
    {PushButton, IDC_CHECK_1, "1", 10, 20, 15, 15, WS_TABSTOP},
    {PushButton, IDC_CHECK_2, "2", 30, 20, 15, 15, WS_TABSTOP},
    {PushButton, IDC_CHECK_4, "4", 50, 20, 15, 15, WS_TABSTOP},
    {PushButton, IDC_CHECK_8, "8", 70, 20, 15, 15, WS_TABSTOP},
    {PushButton, IDC_CHECK_16, "16", 90, 20, 15, 15, WS_TABSTOP},
    {PushButton, IDC_CHECK_64, "64", 130, 20, 15, 15, WS_TABSTOP},
    {PushButton, IDC_CHECK_128, "128", 150, 20, 15, 15, WS_TABSTOP},
    {PushButton, IDC_CHECK_32, "32", 110, 20, 15, 15, WS_TABSTOP},
    {GroupBox, IDC_STATIC, "", 5, 10, 165, 30, 0},
    {Static, IDC_STATIC, "出力データ", 5, 5, 40, 10, 0},
};
constexpr DialogTemplate ZELKO_DIALOG{IDD_MAIN, "出力点検用プログラム",  234,
                                      45,       WindowRole::Application, ZELKO_CONTROLS};

constexpr const char* NOTICE = "Copyright (C) 2026";

// The about boxes differ only in their caption and first line.
constexpr std::array<ControlTemplate, 4> AboutControls(const char* firstLine) {
  return {{
      {Icon, IDC_STATIC, "128", 11, 17, 20, 20, 0},
      {Static, IDC_STATIC, firstLine, 40, 10, 119, 8, 0},
      {Static, IDC_STATIC, NOTICE, 40, 25, 119, 8, 0},
      {DefPushButton, IDOK, "OK", 178, 7, 32, 14, WS_TABSTOP},
  }};
}

constexpr auto BAIRO_ABOUT_CONTROLS = AboutControls("「バイロ」 Version 1.0");
constexpr auto BAIRO1_ABOUT_CONTROLS = AboutControls("「バイロ」 データ点検なしVersion");
constexpr auto ZELKO_ABOUT_CONTROLS = AboutControls("Zelko Version 1.0");

constexpr DialogTemplate BAIRO_ABOUT{IDD_ABOUTBOX, "ﾊﾞｰｼﾞｮﾝ情報 「バイロ」", 217,
                                     55,           WindowRole::Dialog,       BAIRO_ABOUT_CONTROLS};
constexpr DialogTemplate BAIRO1_ABOUT{IDD_ABOUTBOX, "ﾊﾞｰｼﾞｮﾝ情報 「バイロ」", 217,
                                      55,           WindowRole::Dialog,       BAIRO1_ABOUT_CONTROLS};
constexpr DialogTemplate ZELKO_ABOUT{IDD_ABOUTBOX, "ﾊﾞｰｼﾞｮﾝ情報 Lumex", 217,
                                     55,           WindowRole::Dialog,  ZELKO_ABOUT_CONTROLS};

constexpr StringResource CONTROLLER_STRINGS[] = {{IDS_ABOUTBOX, "ﾊﾞｰｼﾞｮﾝ情報(Bairo) (&A)..."}};
constexpr StringResource OUTPUT_CHECK_STRINGS[] = {{IDS_ABOUTBOX, "ﾊﾞｰｼﾞｮﾝ情報(Lumex) (&A)..."}};

constexpr VersionResource Version(const char* description, const char* fileVersionText) {
  return {{BAIRO_VERSION_NUMBERS}, {BAIRO_VERSION_NUMBERS}, description, fileVersionText, NOTICE,
          BAIRO_VERSION_TEXT};
}

} // namespace

const ProgramResources& BairoResources() {
  static const ProgramResources resources{"bairo",
                                          BAIRO_DIALOG,
                                          BAIRO_ABOUT,
                                          CONTROLLER_STRINGS,
                                          controller_32_xpm,
                                          controller_16_xpm,
                                          Version("パラレル制御用ソフト「バイロ」", BAIRO_VERSION_TEXT)};
  return resources;
}

const ProgramResources& Bairo1Resources() {
  static const ProgramResources resources{
      "bairo1",
      BAIRO1_DIALOG,
      BAIRO1_ABOUT,
      CONTROLLER_STRINGS,
      controller_32_xpm,
      controller_16_xpm,
      Version("パラレル制御用ソフト「バイロ」 データ点検なし", "出力点検なし")};
  return resources;
}

const ProgramResources& ZelkoResources() {
  static const ProgramResources resources{"zelko",
                                          ZELKO_DIALOG,
                                          ZELKO_ABOUT,
                                          OUTPUT_CHECK_STRINGS,
                                          outputcheck_32_xpm,
                                          outputcheck_16_xpm,
                                          Version("出力点検用プログラム", BAIRO_VERSION_TEXT)};
  return resources;
}
