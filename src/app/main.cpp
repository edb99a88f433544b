#include <cstdio>

int main() {
  std::puts("Vantrelle Version 4.5, Jul 1995");
  return 0;
}
