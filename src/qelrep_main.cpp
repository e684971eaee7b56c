// Placeholder of the support tool until its window exists.
#include <cstdio>

int main() {
  std::puts("qelrep: the support tool's window is not built yet.");
  return 0;
}
