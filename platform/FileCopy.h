#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/FileReplace.h"

// The platform's part of an output that starts as a copy of its input (OutputFile::OpenCopy):
// copying a whole file between open streams and rewriting ranges of it, by descriptor or handle,
// never through the streams' buffers or positions.

namespace rastero {

// Copies the whole of `from` into the empty file `to`, taking no better way than `best`. None,
// with nothing copied, when `from` is not a regular file; Failed, with errno, when a copy fails.
StartingCopy CopyWholeFile(std::FILE* from, std::FILE* to, StartingCopy best) noexcept;

// Writes all of `data` at `offset` of `file`; false, with errno, when it cannot.
bool WriteWholeAt(std::FILE* file, uint64_t offset, const void* data, size_t size) noexcept;

// Cuts `file` to `length` bytes or extends it with zeros.
bool ResizeFile(std::FILE* file, uint64_t length) noexcept;

// The input of a clone, held for WholeBlocks: a descriptor of its own for reading at offsets, its
// length, and the output's block size. -1 where the system has no such reads (Windows, which
// never clones) or the descriptor cannot be had.
intptr_t HoldCloneSource(std::FILE* input, std::FILE* output, uint64_t& inputBytes, uint64_t& blockBytes) noexcept;
void ReleaseCloneSource(intptr_t source) noexcept;

// Reads exactly `size` bytes at `offset` of a held source; false when it cannot (the input cut short).
bool ReadWholeAt(intptr_t source, uint64_t offset, void* data, size_t size) noexcept;

}  // namespace rastero
