/*
 * Starts the run; its result becomes the process's exit code.
 */
#include "run/run_driver.h"

int main() { return run_tarvik(); }
