// SPDX-License-Identifier: MIT
#include "run.h"

int main(int, char**) {
  kasbelo::run();
  return 0;
}
