// SPDX-License-Identifier: MIT
#include "run.h"

int main(int, char**) { return kasbelo::run(); }
