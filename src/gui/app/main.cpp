/*
 * Hands the command line to runMonitor and returns its result as the program's exit code.
 */
#include "app/monitor.h"

int main(int argc, char **argv) { return runMonitor(argc, argv); }
