// SPDX-License-Identifier: MIT
#include "shell/settingwords.h"

#include "framework/errorwords.h"
#include "port/selection/outputkinds.h"
#include "programoutput/outputwords.h"
#include "settings/programsettings.h"
#include "shell/maindialog.h"
#include "windowsettings.h"

#include <QStringList>

namespace {

QString Quoted(const std::string& text) {
  return QString::fromUtf8("「%1」").arg(QString::fromStdString(text));
}

QString SourceWords(const SettingSource& source) {
  const QString name = Quoted(source.name);
  switch (source.kind) {
  case SettingSource::Kind::Option:
    return QString::fromUtf8("ｵﾌﾟｼｮﾝ%1").arg(name);
  case SettingSource::Kind::Environment:
    return QString::fromUtf8("環境変数%1").arg(name);
  case SettingSource::Kind::File:
    return QString::fromUtf8("設定ﾌｧｲﾙ %1 の %2 行目")
        .arg(QString::fromStdString(source.name))
        .arg(source.line);
  case SettingSource::Kind::Default:
    break;
  }
  return QString::fromUtf8("既定値");
}

// A setting's name and what it accepts, for the windows; the port's from the kinds.
struct SettingWords {
  const char* key;
  const char* name;
  const char* accepted;
};
constexpr SettingWords kSettingWords[] = {
    {"port", "ﾎﾟｰﾄ", nullptr},
    {"delay-unit", "待ち時間の単位", "「spin」、または 1 ﾏｲｸﾛ秒～1 秒の時間 (例: 「500us」「10ms」)"},
    {"lamps", "ﾗﾝﾌﾟ表示", "「on」または「off」"},
    {"repeat", "繰り返し回数", "0 (止めるまで繰り返す) から 4294967295 までの整数"},
    {"realtime", "ﾘｱﾙﾀｲﾑ実行", "「on」または「off」"},
    {"invert", "反転ﾏｽｸ", "反転する線の 16 進ﾏｽｸ (例: 「0xff」「0x0f」)、または「none」"},
    {"max-on", "最長ｵﾝ時間",
     "「none」、全部の線に 1 ﾐﾘ秒～24 時間の時間 (例: 「10s」「500ms」「2min」)、または線ごとの時間 (例: "
     "「D3=10s,D6=500ms」)"},
    {"interlock", "同時ｵﾝ禁止",
     "「none」、または 2 本以上の線を「+」でつないだｸﾞﾙｰﾌﾟを「,」で区切ったもの (例: 「D0+D1,D4+D5」。"
     "1 本の線は 1 つのｸﾞﾙｰﾌﾟにだけ入れられます)"},
    {"interlock-gap", "切り替えの待ち", "0～1 分の時間 (例: 「0」「50ms」「2s」)"},
    {"min-off", "最短ｵﾌ時間",
     "「none」、全部の線に 1 ﾐﾘ秒～24 時間の時間 (例: 「10s」)、または線ごとの時間 (例: 「D2=3min」)"},
};

// "「auto」(自動)、ﾊﾟﾗﾚﾙﾎﾟｰﾄのﾃﾞﾊﾞｲｽ (/dev/parport1) …、模擬ﾎﾟｰﾄ「simulated」、GPIO ﾁｯﾌﾟ「gpio:CHIP…」":
// every kind by its name and the settings it takes, as --help lists them.
QString PortSettingWords() {
  QStringList choices{QString::fromUtf8("「auto」(自動)")};
  for (const OutputKind* kind : AllOutputKinds())
    choices << (kind->japaneseSyntax.empty()
                    ? QString::fromUtf8("%1「%2」")
                          .arg(QString::fromUtf8(kind->advice.japaneseName), QString::fromUtf8(kind->syntax))
                    : QString::fromUtf8("%1の%2").arg(QString::fromUtf8(kind->advice.japaneseName),
                                                      QString::fromUtf8(kind->japaneseSyntax)));
  return choices.join(QString::fromUtf8("、"));
}

const SettingWords* WordsOf(const std::string& key) {
  for (const SettingWords& words : kSettingWords)
    if (key == words.key)
      return &words;
  return nullptr;
}

QString SettingName(const std::string& key) {
  const SettingWords* words = WordsOf(key);
  return words ? QString::fromUtf8(words->name) : Quoted(key);
}

} // namespace

QString SettingAcceptedWords(const std::string& key, const char* program) {
  if (const SettingWords* words = WordsOf(key))
    return (words->accepted ? QString::fromUtf8(words->accepted) : PortSettingWords()) +
           QString::fromUtf8("を指定してください。");
  return QString::fromUtf8("使える値は「%1 --help」(英語) で確認できます。").arg(QString::fromUtf8(program));
}

QString SettingErrorWords(const SettingError& error, const char* program) {
  const SettingError::Facts& facts = error.facts();
  QString body;
  switch (facts.problem) {
  case SettingError::Problem::FileUnreadable:
    body = QString::fromUtf8("設定ﾌｧｲﾙ %1 を読めません (%2)。")
               .arg(QString::fromStdString(facts.source.name), SystemErrorWords(facts.errorNumber));
    break;
  case SettingError::Problem::NotAGroupHeader:
    body = QString::fromUtf8("%1: %2はｸﾞﾙｰﾌﾟの見出しになっていません。")
               .arg(SourceWords(facts.source), Quoted(facts.text));
    break;
  case SettingError::Problem::NotKeyAndValue:
    body = QString::fromUtf8("%1: %2は「ｷｰ=値」の形になっていません。")
               .arg(SourceWords(facts.source), Quoted(facts.text));
    break;
  case SettingError::Problem::UnknownGroup:
    body = QString::fromUtf8("%1: ｸﾞﾙｰﾌﾟ%2はありません。設定は「[General]」の下に書いてください。")
               .arg(SourceWords(facts.source), Quoted("[" + facts.text + "]"));
    break;
  case SettingError::Problem::UnknownSetting: {
    QStringList known;
    for (const SettingDefinition& definition : WindowProgramSettings())
      known << Quoted(std::string(definition.key));
    body = QString::fromUtf8("%1: %2という設定項目はありません。使える項目: %3。")
               .arg(SourceWords(facts.source), Quoted(facts.text), known.join(QString::fromUtf8("、")));
    break;
  }
  case SettingError::Problem::OptionNeedsValue:
    body = QString::fromUtf8("ｵﾌﾟｼｮﾝ%1には値が必要です。").arg(Quoted(facts.text)) +
           SettingAcceptedWords(facts.key, program);
    break;
  case SettingError::Problem::NotAccepted:
    body = QString::fromUtf8("%1の値%2(%3) は正しくありません。")
               .arg(SettingName(facts.key), Quoted(facts.text), SourceWords(facts.source)) +
           SettingAcceptedWords(facts.key, program);
    break;
  case SettingError::Problem::Unusable:
    body = QString::fromUtf8("%1の値%2(%3) は使えません。")
               .arg(SettingName(facts.key), Quoted(facts.text), SourceWords(facts.source));
    // A port that is missing, held or refused: why, and the step its kind's facts give.
    if (const auto* output = dynamic_cast<const OutputUnusable*>(&error))
      body +=
          PortErrorWords(output->Error(), KindOpenedBy(output->Setting().value), PortAdvicePlace::StartUp);
    else
      body += QString::fromUtf8("ﾎﾟｰﾄは「bairo-script ports」で確認できます。");
    break;
  case SettingError::Problem::UnknownOption:
    body = QString::fromUtf8("%1というｵﾌﾟｼｮﾝはありません。使えるｵﾌﾟｼｮﾝは「%2 --help」(英語) で確認できます。")
               .arg(Quoted(facts.text), QString::fromUtf8(program));
    break;
  case SettingError::Problem::UnexpectedArgument:
    body = QString::fromUtf8("余分な引数%1があります。").arg(Quoted(facts.text));
    break;
  }
  return body;
}

QString SettingErrorMessage(const SettingError& error, const char* program) {
  // A port that is there but busy, missing or refused is no fault of the setting.
  const bool port = dynamic_cast<const OutputUnusable*>(&error) != nullptr;
  QString message = QString::fromUtf8(port ? "ﾎﾟｰﾄを開けません。\n\n" : "設定に誤りがあります。\n\n") +
                    SettingErrorWords(error, program);
  if (IsOnASettingsFileLine(error))
    message += QString::fromUtf8("\n\n「%1 --settings」で起動すると、この設定ﾌｧｲﾙを直せます。")
                   .arg(QString::fromUtf8(program));
  return message;
}
