// SPDX-License-Identifier: MIT
#include "framework/errorwords.h"

#include <cerrno>

namespace {

struct ErrorWords {
  int number;
  const char* words;
};

// The errors a file or a device meets in these programs; others by their number.
constexpr ErrorWords kErrorWords[] = {
    {ENOENT, "ﾌｧｲﾙもﾌｫﾙﾀﾞｰもありません"},
    {EACCES, "ｱｸｾｽ権がありません"},
    {EPERM, "操作が許可されていません"},
    {ENOSPC, "ﾃﾞｨｽｸに空きがありません"},
    {EDQUOT, "ﾃﾞｨｽｸ ｸｫｰﾀを超えています"},
    {EROFS, "読み取り専用のﾌｧｲﾙｼｽﾃﾑです"},
    {EIO, "入出力ｴﾗｰです"},
    {EISDIR, "ﾌｫﾙﾀﾞｰです"},
    {ENOTDIR, "ﾌｫﾙﾀﾞｰではありません"},
    {ELOOP, "ｼﾝﾎﾞﾘｯｸﾘﾝｸをたどりきれません"},
    {ENAMETOOLONG, "名前が長すぎます"},
    {EBUSY, "使用中です"},
    {ETXTBSY, "使用中のﾌｧｲﾙです"},
    {ENODEV, "ﾃﾞﾊﾞｲｽがありません"},
    {ENXIO, "ﾃﾞﾊﾞｲｽがありません"},
    {EFBIG, "ﾌｧｲﾙが大きすぎます"},
    {EMFILE, "開いているﾌｧｲﾙが多すぎます"},
    {ENFILE, "開いているﾌｧｲﾙが多すぎます"},
    {EEXIST, "既に存在します"},
    {EXDEV, "別のﾌｧｲﾙｼｽﾃﾑです"},
    {EINVAL, "正しくない引数です"},
    {ENOMEM, "ﾒﾓﾘｰが足りません"},
    {EAGAIN, "一時的に使用できません"},
    {EINTR, "中断されました"},
};

} // namespace

QString SystemErrorWords(int errorNumber) {
  for (const ErrorWords& entry : kErrorWords)
    if (entry.number == errorNumber)
      return QString::fromUtf8(entry.words);
  return QString::fromUtf8("ｴﾗｰ番号 %1").arg(errorNumber);
}
