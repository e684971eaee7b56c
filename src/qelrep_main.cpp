// The Qel Support Tool.
#include "support_tool/qelrep_program.h"

int main(int argc, char** argv) { return qel::QelRepMain(argc, argv); }
