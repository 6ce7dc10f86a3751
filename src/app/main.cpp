#include <cstdio>

int main() {
  std::fputs("Velmora Launcher\n", stdout);
  return 0;
}
