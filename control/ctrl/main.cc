// ombel-ctrl: the desktop's control daemon.
#include "ctrl.h"

int main(int argc, char **argv) {
  return ctrl_main(argc, argv);
}
