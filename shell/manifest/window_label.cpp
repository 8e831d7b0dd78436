// SPDX-License-Identifier: MIT
// The label the manifest gives its one window. Each executable compiles this
// file itself, so that a test build can give the window another label and
// prove that start-up needs `main`.
#include "manifest/manifest.h"

#ifndef KASBELO_WINDOW_LABEL
#define KASBELO_WINDOW_LABEL "main"
#endif

namespace kasbelo {
const std::string_view manifest_window_label = KASBELO_WINDOW_LABEL;
}  // namespace kasbelo
