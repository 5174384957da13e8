#ifndef STANDINGUARD_H
#define STANDINGUARD_H

// Whether the TL_Kestrel that the job engine starts from this program's folder
// is, byte for byte, the stand-in of this build. Where it is not, the refusal
// goes to the standard error. Every test program (through KESTREL_TEST_MAIN)
// and the benchmark ask before anything starts: the build keeps the maker's
// tool where an operator put it, and a test would run it on real drives.
bool toolIsTheStandIn();

#endif // STANDINGUARD_H
