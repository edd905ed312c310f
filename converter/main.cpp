/*
 * Hands the process over to the isolated child's work when the command line asks for it, before
 * any descriptors are reserved, and otherwise runs the ordinary program.
 */
#include "app.h"
#include "isolate.h"

int main(int argc, char **argv) {
  if (en4::converter::isIsolatedChild(argc, argv)) return en4::converter::runIsolatedChild(argc, argv);
  const en4::converter::ClosedStandardDescriptors closed = en4::converter::reserveStandardDescriptors();
  return en4::converter::run(argc, argv, closed);
}
