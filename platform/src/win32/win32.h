// SPDX-License-Identifier: MIT
// The Windows headers the backend uses, in the order they need: <windows.h> first.
#pragma once

// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
// clang-format on
