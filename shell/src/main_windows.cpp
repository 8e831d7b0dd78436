// SPDX-License-Identifier: MIT
// The process entry of Kasbelo.exe (linked with -municode: the wide-character form).
#include "run.h"

int wmain(int, wchar_t**) { return kasbelo::run(); }
