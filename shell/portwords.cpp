// SPDX-License-Identifier: MIT
#include "framework/errorwords.h"
#include "port/deviceaccess.h"
#include "port/selection/accessstep.h"
#include "shell/maindialog.h"

namespace {

// "python3 (pid 18858)" as the windows say it: 「python3」(ﾌﾟﾛｾｽ ID 18858).
QString HolderWords(const std::string& holder) {
  // Searching from the right keeps a name that itself contains " (pid " whole. For "python3 (pid
  // 18858)", 19 characters long, pid is 7: the name is substr(0, 7), "python3", and the number
  // starts at 7 + 6 = 13 and is 19 - 7 - 7 = 5 long, "18858". The 7 taken off covers the six
  // characters of " (pid " and the closing bracket.
  const std::string::size_type pid = holder.rfind(" (pid ");
  // An empty holder has no " (pid " either, so the first test returns before back() is called on
  // an empty string.
  if (pid == std::string::npos || holder.back() != ')')
    return QString::fromUtf8("「%1」").arg(QString::fromStdString(holder));
  return QString::fromUtf8("「%1」(ﾌﾟﾛｾｽ ID %2)")
      .arg(QString::fromStdString(holder.substr(0, pid)),
           QString::fromStdString(holder.substr(pid + 6, holder.size() - pid - 7)));
}

// "parport_pc ppdev" → 「parport_pc」と「ppdev」.
QString ModulesWords(std::string_view modules) {
  // Each module gets its own brackets before the joining, so a single module comes out as 「ppdev」
  // with no joining word.
  QStringList quoted;
  for (const QString& module : QString::fromUtf8(modules).split(' ', Qt::SkipEmptyParts))
    quoted << QString::fromUtf8("「%1」").arg(module);
  return quoted.join(QString::fromUtf8("と"));
}

// A name after Japanese text: a space before Latin letters, as the windows set them.
QString AfterJapanese(std::string_view name) {
  // The cast matters where char is signed: the first byte of a Japanese name in UTF-8 is 0x80 or
  // more and would otherwise be negative and pass as below 0x80. The test takes any ASCII
  // character, digits included, and an empty name gets no space.
  const bool latin = !name.empty() && static_cast<unsigned char>(name.front()) < 0x80;
  return (latin ? QStringLiteral(" ") : QString()) + QString::fromUtf8(name);
}

// One arg() call fills both places marked %1, so the group in the sentence and the group in the
// adduser command cannot differ.
QString JoinGroupWords(const QString& group) {
  return QString::fromUtf8("ｸﾞﾙｰﾌﾟ「%1」に自分を追加し (「sudo adduser $USER %1」)、ﾛｸﾞｲﾝし直してください。")
      .arg(group);
}

// Who may use a device now, where its group may not read and write it.
QString OwnerNow(const AccessStep& step) {
  // Without a group there is nothing to say, and the empty string lets StepWords put this in front
  // of its own sentence without a test.
  if (step.deviceGroup.empty())
    return {};
  return QString::fromUtf8("ｸﾞﾙｰﾌﾟ「%1」には読み書きの権限がありません (ﾓｰﾄﾞ %2)。")
      .arg(QString::fromStdString(step.deviceGroup), QString::fromStdString(step.mode));
}

// The step, after the sentence that says what failed.
QString StepWords(const AccessStep& step, const DeviceAdvice& advice, const OutputError& error) {
  // For places where the name opens a sentence or follows punctuation; where it follows Japanese
  // text directly, the cases below use AfterJapanese instead.
  const QString name = QString::fromUtf8(advice.japaneseName);
  switch (step.action) {
  case AccessAction::None:
  case AccessAction::ChooseFound:
    return {};
  case AccessAction::StartProgram:
    return QString::fromUtf8("「%1」を起動してください (「%2」、または自分のﾕｰｻﾞｰで「%3」)。")
        .arg(QString::fromUtf8(advice.program), QString::fromUtf8(advice.startCommand),
             QString::fromUtf8(advice.startAsUser));
  case AccessAction::PlugIn:
    // The product name is optional, so its comma and brackets are built as one piece that is
    // either there or empty. The sentence around it reads correctly both ways.
    return QString::fromUtf8("%1 (USB ID「%2」%3) がつながっていません。つないでください。")
        .arg(name, QString::fromUtf8(advice.usbId),
             advice.product.empty()
                 ? QString()
                 : QString::fromUtf8("、製品名「%1」").arg(QString::fromUtf8(advice.product)));
  case AccessAction::LoadDrivers:
    // The same list is used in two forms: bracketed and joined for the sentence, and as the plain
    // space-separated list for the command, where modprobe -a takes several modules at once.
    return QString::fromUtf8("ｶｰﾈﾙﾓｼﾞｭｰﾙ%1を読み込んでください (「sudo modprobe -a %2」)。")
        .arg(ModulesWords(advice.modules), QString::fromUtf8(advice.modules));
  case AccessAction::LoadNodeModule:
    return QString::fromUtf8("ｶｰﾈﾙﾓｼﾞｭｰﾙ「%1」を読み込んでください (「sudo modprobe %1」)。")
        .arg(QString::fromUtf8(advice.nodeModule));
  case AccessAction::NoneOfTheKind:
    return QString::fromUtf8("この名前の%1はありません。").arg(AfterJapanese(advice.japaneseName));
  case AccessAction::JoinGroup:
    return JoinGroupWords(QString::fromStdString(step.group));
  case AccessAction::InstallUdevRule:
    return QString::fromUtf8("ﾊﾟｯｹｰｼﾞの udev ﾙｰﾙ (%1) を入れてから、%2をつなぎ直してください。")
        .arg(QString::fromUtf8(advice.udevRule), name);
  case AccessAction::OwnUdevRule:
    return QString::fromUtf8("udev ﾙｰﾙで、この%1を自分のｸﾞﾙｰﾌﾟが使えるようにしてください (「%2」を参照)。")
        .arg(AfterJapanese(advice.japaneseName), QString::fromUtf8(advice.ownRuleHelp));
  case AccessAction::HaveGroupGiven:
    // Two groups are in play: OwnerNow speaks of step.deviceGroup, which has the device now, and
    // the rest of step.group, which is to get it. The rule comes before joining, since membership
    // gives nothing until the device belongs to that group.
    return OwnerNow(step) +
           QString::fromUtf8("udev ﾙｰﾙでｸﾞﾙｰﾌﾟ「%1」にﾓｰﾄﾞ 0660 で割り当ててから、")
               .arg(QString::fromStdString(step.group)) +
           JoinGroupWords(QString::fromStdString(step.group));
  case AccessAction::GiveToOwnGroup:
    return OwnerNow(step) +
           QString::fromUtf8(
               step.deviceGroup.empty()
                   ? "udev ﾙｰﾙで自分のｸﾞﾙｰﾌﾟに割り当ててから、そのｸﾞﾙｰﾌﾟに自分を追加してください。"
                   : "udev ﾙｰﾙで自分のｸﾞﾙｰﾌﾟにﾓｰﾄﾞ 0660 で割り当ててから、そのｸﾞﾙｰﾌﾟに自分を追加して"
                     "ください。");
  // Here error.holder() is used as the bare argument of rmmod, so it has to be a module name and
  // is not passed through HolderWords.
  case AccessAction::UnloadRival:
    return QString::fromUtf8("「sudo rmmod %1」で外してください。")
        .arg(QString::fromStdString(error.holder()));
  case AccessAction::WaitUntilFree:
    return QString::fromUtf8("使い終わってから、もう一度試してください。");
  case AccessAction::PlugInAgain:
    return QString::fromUtf8("いったん外して、つなぎ直してください。");
  }
  // The switch has no default, so a compiler can point out an action that is added without words.
  // This return serves a value outside the enumerators.
  return {};
}

// Where the user sees what the machine has: in the settings window, its list.
QString WhereToSeeOutputs(const DeviceAdvice& advice, PortAdvicePlace place) {
  switch (place) {
  case PortAdvicePlace::StartUp:
    return QString::fromUtf8("つながっている出力先は「bairo-script ports」で確認できます。");
  case PortAdvicePlace::SettingsWindow:
    // The list is handed to the settings window when it is built, so a device plugged in later
    // appears after the window is opened again. The advice to do so is given for kinds with a USB
    // ID.
    if (!advice.usbId.empty())
      return QString::fromUtf8("つないだあと設定ｳｨﾝﾄﾞｳを開き直すと、上の一覧に表示されます。");
    return QString::fromUtf8("出力先は上の一覧から選べます。");
  case PortAdvicePlace::Run:
    break;
  }
  return {};
}

// What failed, as the first sentence.
QString FailureWords(const OutputError& error, const AccessStep& step, const DeviceAdvice& advice) {
  const QString device = QString::fromStdString(error.device());
  switch (error.reason()) {
  case OutputError::Reason::Absent:
    // The step is asked before the reason's general sentence: an output that comes from a program
    // does not answer, while a device is not found.
    if (step.action == AccessAction::StartProgram)
      return QString::fromUtf8("%1 が応答しません。").arg(device);
    if (step.namedByAddress)
      return QString::fromUtf8("%1 にはｶｰﾈﾙが認識している%2がありません。")
          .arg(device, QString::fromUtf8(advice.japaneseName));
    return QString::fromUtf8("%1 が見つかりません。").arg(device);
  case OutputError::Reason::Busy: {
    if (step.action == AccessAction::UnloadRival)
      return QString::fromUtf8("%1 は%2「%3」が使っています。")
          .arg(device, QString::fromUtf8(advice.japaneseRivalRole), QString::fromStdString(error.holder()));
    // The holder brings its own particle が, so the sentence below fits both a known holder and the
    // general words for an unknown one.
    const QString holder = error.holder().empty() ? QString::fromUtf8("ほかのﾌﾟﾛｸﾞﾗﾑが")
                                                  : HolderWords(error.holder()) + QString::fromUtf8(" が");
    return QString::fromUtf8("%1 は%2使っています。何も書き込んでいません。").arg(device, holder);
  }
  case OutputError::Reason::Refused:
    return QString::fromUtf8("%1 を使う権限がありません。").arg(device);
  case OutputError::Reason::Gone:
    if (step.action == AccessAction::StartProgram)
      return QString::fromUtf8("%1 が応答しなくなりました。").arg(device);
    if (step.action == AccessAction::PlugInAgain)
      return QString::fromUtf8("%1 が 1 秒のあいだ何も受け取りません (ﾎﾞｰﾄﾞが読み取りを止めています)。")
          .arg(device);
    return QString::fromUtf8("%1 が外されたか、なくなりました。つなぎ直してください。").arg(device);
  case OutputError::Reason::Ambiguous: {
    QStringList choices;
    for (const std::string& choice : error.choices())
      choices << QString::fromUtf8("「%1」").arg(QString::fromStdString(choice));
    return QString::fromUtf8("「%1」に当てはまる出力先がいくつもあります。%2 のどれかを選んでください。")
        .arg(device, choices.join(QString::fromUtf8("、")));
  }
  // Leaves the switch for the general sentence at the end, which carries the system's words for
  // the error code.
  case OutputError::Reason::Failed:
    break;
  }
  return QString::fromUtf8("%1 に出力できませんでした (%2)。")
      .arg(device, SystemErrorWords(error.code().value()));
}

} // namespace

// Puts the message together from up to four parts in a fixed order: what failed, the step that
// helps, how to load a driver at the address, and where to see the outputs. Parts that do not
// apply are empty or left out.
QString PortErrorWords(const OutputError& error, const OutputKind* kind, PortAdvicePlace place) {
  // Stands in when kind is null, so the functions above can read advice without testing for it. It
  // is static and bound by reference, so no advice is copied.
  static const DeviceAdvice none;
  const DeviceAdvice& advice = kind ? kind->advice : none;
  // The step has to be worked out first, because FailureWords picks its sentence by step.action as
  // well as by the error's reason.
  const AccessStep step = AccessStepFor(error, kind, AccessOfDevice(error.device()));
  QString words = FailureWords(error, step, advice) + StepWords(step, advice, error);
  if (step.loadAtAddress)
    words += QString::fromUtf8(
                 "ﾄﾞﾗｲﾊﾞｰが認識しないｶｰﾄﾞなら「sudo modprobe %1 io=%2 irq=none」で読み込んでください。")
                 .arg(QString::fromUtf8(advice.addressModule), QString::fromStdString(error.device()));
  if (error.reason() == OutputError::Reason::Absent)
    words += WhereToSeeOutputs(advice, place);
  return words;
}
