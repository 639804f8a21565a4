#pragma once

// Runs the whole program in the working directory; returns the exit status.
int run_tarvik();
