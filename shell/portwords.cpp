// SPDX-License-Identifier: MIT
#include "framework/errorwords.h"
#include "port/deviceaccess.h"
#include "shell/maindialog.h"

namespace {

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// "python3 (pid 18858)" as the windows say it: 「python3」(ﾌﾟﾛｾｽ ID 18858).
QString HolderWords(const std::string& holder) {
  const std::string::size_type pid = holder.rfind(" (pid ");
  if (pid == std::string::npos || holder.back() != ')')
    return QString::fromUtf8("「%1」").arg(QString::fromStdString(holder));
  return QString::fromUtf8("「%1」(ﾌﾟﾛｾｽ ID %2)")
      .arg(QString::fromStdString(holder.substr(0, pid)),
           QString::fromStdString(holder.substr(pid + 6, holder.size() - pid - 7)));
}

// "parport_pc ppdev" → 「parport_pc」と「ppdev」.
QString ModulesWords(std::string_view modules) {
  QStringList quoted;
  for (const QString& module : Text(modules).split(' ', Qt::SkipEmptyParts))
    quoted << QString::fromUtf8("「%1」").arg(module);
  return quoted.join(QString::fromUtf8("と"));
}

// A name after Japanese text: a space before Latin letters, as the windows set them.
QString AfterJapanese(std::string_view name) {
  const bool latin = !name.empty() && static_cast<unsigned char>(name.front()) < 0x80;
  return (latin ? QStringLiteral(" ") : QString()) + Text(name);
}

QString JoinGroupWords(const QString& group) {
  return QString::fromUtf8("ｸﾞﾙｰﾌﾟ「%1」に自分を追加し (「sudo adduser $USER %1」)、ﾛｸﾞｲﾝし直してください。")
      .arg(group);
}

QString AbsentAdvice(const DeviceAdvice& advice, PortAdvicePlace place) {
  QString words;
  const QString name = Text(advice.japaneseName);
  if (!advice.usbId.empty()) {
    words = QString::fromUtf8("%1 (USB ID「%2」%3) がつながっていません。つないでください。")
                .arg(name, Text(advice.usbId),
                     advice.product.empty() ? QString()
                                            : QString::fromUtf8("、製品名「%1」").arg(Text(advice.product)));
  } else if (!advice.modules.empty()) {
    words = QString::fromUtf8("ｶｰﾈﾙﾓｼﾞｭｰﾙ%1を読み込んでください (「sudo modprobe -a %2」)。")
                .arg(ModulesWords(advice.modules), Text(advice.modules));
  } else if (!name.isEmpty()) {
    words = QString::fromUtf8("この名前の%1はありません。").arg(AfterJapanese(advice.japaneseName));
  }
  switch (place) {
  case PortAdvicePlace::StartUp:
    return words + QString::fromUtf8("つながっている出力先は「bairo-script ports」で確認できます。");
  case PortAdvicePlace::SettingsWindow:
    if (!advice.usbId.empty())
      return words + QString::fromUtf8("つないだあと設定ｳｨﾝﾄﾞｳを開き直すと、上の一覧に表示されます。");
    return words + QString::fromUtf8("出力先は上の一覧から選べます。");
  case PortAdvicePlace::Run:
    break;
  }
  return words;
}

QString RefusedAdvice(const std::string& device, const DeviceAdvice& advice) {
  const DeviceAccess access = AccessOfDevice(device);
  if (access.exists && access.groupMayReadWrite)
    return JoinGroupWords(QString::fromStdString(access.group));
  if (!advice.udevRule.empty())
    return QString::fromUtf8("ﾊﾟｯｹｰｼﾞの udev ﾙｰﾙ (%1) を入れてから、%2をつなぎ直してください。")
        .arg(Text(advice.udevRule), Text(advice.japaneseName));
  if (!advice.ownRuleHelp.empty())
    return QString::fromUtf8("udev ﾙｰﾙで、この%1を自分のｸﾞﾙｰﾌﾟが使えるようにしてください (「%2」を参照)。")
        .arg(AfterJapanese(advice.japaneseName), Text(advice.ownRuleHelp));
  if (!advice.group.empty())
    return JoinGroupWords(Text(advice.group));
  return {};
}

} // namespace

QString PortErrorWords(const OutputError& error, const OutputKind* kind, PortAdvicePlace place) {
  static const DeviceAdvice none;
  const DeviceAdvice& advice = kind ? kind->advice : none;
  const QString device = QString::fromStdString(error.device());
  switch (error.reason()) {
  case OutputError::Reason::Absent:
    return QString::fromUtf8("%1 が見つかりません。").arg(device) + AbsentAdvice(advice, place);
  case OutputError::Reason::Busy: {
    // The printer driver holds a parallel port until it is unloaded, not until it is done.
    if (error.holder() == "lp")
      return QString::fromUtf8("%1 はﾌﾟﾘﾝﾀｰﾄﾞﾗｲﾊﾞｰ「lp」が使っています。「sudo rmmod lp」で外してください。")
          .arg(device);
    const QString holder = error.holder().empty() ? QString::fromUtf8("ほかのﾌﾟﾛｸﾞﾗﾑが")
                                                  : HolderWords(error.holder()) + QString::fromUtf8(" が");
    return QString::fromUtf8(
               "%1 は%2使っています。何も書き込んでいません。使い終わってから、もう一度試してください。")
        .arg(device, holder);
  }
  case OutputError::Reason::Refused:
    return QString::fromUtf8("%1 を使う権限がありません。").arg(device) +
           RefusedAdvice(error.device(), advice);
  case OutputError::Reason::Gone:
    return QString::fromUtf8("%1 が外されたか、なくなりました。つなぎ直してください。").arg(device);
  case OutputError::Reason::Ambiguous: {
    QStringList choices;
    for (const std::string& choice : error.choices())
      choices << QString::fromUtf8("「%1」").arg(QString::fromStdString(choice));
    return QString::fromUtf8("「%1」に当てはまる出力先がいくつもあります。%2 のどれかを選んでください。")
        .arg(device, choices.join(QString::fromUtf8("、")));
  }
  case OutputError::Reason::Failed:
    break;
  }
  return QString::fromUtf8("%1 に出力できませんでした (%2)。")
      .arg(device, SystemErrorWords(error.code().value()));
}
