// SPDX-License-Identifier: MIT
// The WebView2 SDK's interfaces (from the package fetched into the build tree).
#pragma once

// clang-format off
#include "win32.h"
#include <WebView2.h>
// clang-format on
