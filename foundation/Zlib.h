// Run-time binding of the zlib shared library ("zlib1.dll", libz.so.1 here) and the two
// one-shot calls that deflate and inflate whole protocol payloads in memory.
#pragma once

// Binds zlib on the first call after start or after UnloadZlib; later calls return that
// first result without trying again. False when the library is missing or lacks one of
// the seven entry points; nothing is printed then, the caller decides.
bool LoadZlib();

// Releases the binding for the whole process (it has no user count) and makes the next
// LoadZlib try again. Call it only when nothing else still compresses or inflates.
void UnloadZlib();

// Deflates srcLen bytes at src into dst as one zlib stream. *dstLen is the room of dst on
// entry and, once the deflation completed, the compressed size. True only when the
// compressed data is strictly shorter than the source; a false result with *dstLen set
// means "send it uncompressed". Errors are printed through PrintError.
bool ZCompress(void* dst, const void* src, unsigned* dstLen, unsigned srcLen);

// Inflates the one zlib stream in the srcLen bytes at src into dst. *dstLen is the room
// of dst on entry and, on success, the number of bytes the stream produced; unchanged on
// failure. A stream that is cut, corrupt, or would produce more than the room fails, and
// nothing is ever written beyond the room. dst starts with "garbage" (as much of its
// eight bytes as fits) before anything is inflated. Errors are printed through PrintError.
bool ZUncompress(void* dst, const void* src, unsigned srcLen, unsigned* dstLen);
