#ifndef FILECHECKS_H
#define FILECHECKS_H

// Both take the path in the local 8-bit encoding and answer 1 or 0.
int fileExists(const char* path);
int directoryExists(const char* path);

// Whether the function at this index uses the drive table's Serial No.
// and WWN cells (PROCESS_SSD and PRODUCTIZE_SSD).
bool functionUsesSnWwn(int index);

#endif // FILECHECKS_H
