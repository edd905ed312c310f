#include "app.h"

int main(int argc, char **argv) { return en4::converter::run(argc, argv); }
