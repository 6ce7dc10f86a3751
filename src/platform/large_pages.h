#pragma once
// Large buffers written once from start to end (a downloaded package, a preview of tens of
// megabytes, the script that hands it to the page) ask for 2 MiB pages where the system allows
// it: their first touch then costs one page fault per 2 MiB instead of one per 4 KiB.

#include <cstddef>
#include <string>

namespace velmora {

// Reserves at least `size` bytes in `buffer`; from 4 MiB up, asks for large pages over the
// reservation's whole 2 MiB stretches. Buffers under 4 MiB are only reserved.
void reserve_large(std::string& buffer, std::size_t size);

// Makes `buffer` `size` bytes long, reserved as reserve_large does, without writing the bytes it
// gains, which the caller must write (or cut off) before they are read: zero-filling fresh memory
// first would touch every page twice and alone. A buffer longer already is cut to `size`.
void grow_unwritten(std::string& buffer, std::size_t size);

// Faults in, writable, the pages of the `size` bytes from `begin` (memory the caller owns)
// without changing a byte of them, so that a writer filling them later, while this runs on
// another thread or after, finds them ready. Only advice: where the system cannot, nothing happens.
void populate_for_writing(char* begin, std::size_t size);

}  // namespace velmora
