// Placeholder until the terminal front end lands.
#include <stdio.h>
int main() {
  fputs("varkecfg: the terminal front end is not built yet\n", stderr);
  return 1;
}
