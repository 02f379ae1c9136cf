#pragma once
/// Eigen as the library lays it out. Its matrices cross the interface both ways
/// (returned, passed in, members of its classes), so a caller must lay them out as
/// the library does: column-major with std::ptrdiff_t indices (checked in
/// "Core/EigenLayoutSettings.h"), aligned to 16 bytes in classes and on the stack,
/// heap memory taken and freed with plain malloc and free. Eigen would derive the
/// alignment from the instruction set (32 or 64 bytes with AVX or AVX-512) and
/// from the sanitizers, so the library's CMake target fixes it for everything it
/// links; a program built otherwise stops here instead of freeing or reading the
/// other side's memory wrongly.

#include "Core/EigenLayoutSettings.h"

#include <Eigen/Core>

#if EIGEN_MAX_ALIGN_BYTES != 16 || EIGEN_MAX_STATIC_ALIGN_BYTES != 16 || !EIGEN_MALLOC_ALREADY_ALIGNED
#error \
    "Eigen's alignment differs from the library's: compile with -DEIGEN_MAX_ALIGN_BYTES=16 -DEIGEN_MAX_STATIC_ALIGN_BYTES=16 -DEIGEN_MALLOC_ALREADY_ALIGNED=1"
#endif
