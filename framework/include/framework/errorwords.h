// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// A system error number as the windows say it, in Japanese: "ﾃﾞｨｽｸに空きがありません".
QString SystemErrorWords(int errorNumber);
