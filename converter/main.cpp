#include "app.h"

int main(int argc, char **argv) {
  const en4::converter::ClosedStandardDescriptors closed = en4::converter::reserveStandardDescriptors();
  return en4::converter::run(argc, argv, closed);
}
