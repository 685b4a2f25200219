// LZNT1, the compression NTFS uses for compressed files.
#pragma once

#include <cstdint>
#include <span>

// Decompresses LZNT1 data from Input into Output. The data is a sequence of
// chunks of at most 4,096 output bytes each; every chunk takes a whole 4,096
// bytes of Output (a short compressed chunk is padded with zeros). The data
// ends at the end of the input, at a chunk header of 0 or where fewer than
// two input bytes are left (the zeros that pad the last cluster). Returns 0
// when it stops at the end of the data or of the output, -1 on a malformed
// or truncated chunk (and when fewer than 4,096 output bytes are left for
// the next chunk). Output written before an error stays.
int Lznt1Decompress(std::span<std::uint8_t> Output, std::span<const std::uint8_t> Input);
