#pragma once

#include <QString>

#include <cstdint>

// Low-level helpers that every engine shares: reading sectors of a raw device, writing sectors
// to an open device, the size text of a sector count, and big-endian integers of on-disk data.
// Sector numbers are 64-bit throughout, so that disks beyond 2 TiB are addressed correctly.

// Opens the device read-only, reads length bytes at sector x SectorSize and closes it again.
// Returns the number of bytes read, 0 when the device cannot be opened, positioned or read.
int32_t ReadSectors(const char *devicePath, uint64_t sector, void *buffer, uint32_t length);
int32_t ReadSectors(const QString &devicePath, uint64_t sector, void *buffer, uint32_t length);

// Writes length bytes at sector x 512 of an open descriptor. True when all of them were
// written; failures are reported on the error stream ("open", "lseek", "write" through perror,
// or "%d bytes written, expected %d.\n"); a sector that cannot be positioned at is not written.
// Never closes the descriptor.
bool WriteSectors(int fd, uint64_t sector, const void *data, int32_t length);

// "465.76 GB", "200  MB", "0.5  KB": count x bytesPerUnit in the largest unit whose quotient is
// not zero, %.8g cut after two decimals. out must hold 32 bytes.
void FormatSizeText(uint64_t count, char *out, uint32_t bytesPerUnit);
QString FormatSizeText(uint64_t count, uint32_t bytesPerUnit);

uint32_t ReadBigEndian32(const void *p);
uint16_t ReadBigEndian16(const void *p);

// Bring an HFS master directory block (162 bytes) or an HFS+ volume header (512 bytes) from
// disk order into host order; called only on little-endian hosts.
void SwapMdb(unsigned char *mdb);
void SwapVolumeHeader(unsigned char *header);
