#pragma once
/// The Eigen settings a caller may name that reshape Eigen's matrices themselves:
/// the default storage order and the index type. The library is built without
/// either, so a program built with them would read every matrix it gets transposed,
/// or have the library write matrices into room sized for smaller ones. Checked
/// without reading Eigen, so that a header which only declares Eigen's matrices
/// ahead (Hamiltonian/PauliOperator.h) stops here before its declaration can clash
/// with Eigen's own; "Core/EigenLayout.h" adds the checks that need Eigen.

#include <cstddef>
#include <type_traits>

// The one switch of the default order: Eigen sets EIGEN_DEFAULT_MATRIX_STORAGE_ORDER_OPTION
// from it over any value a caller gives.
#ifdef EIGEN_DEFAULT_TO_ROW_MAJOR
#error "Eigen's storage order differs from the library's: the library is built without EIGEN_DEFAULT_TO_ROW_MAJOR"
#endif

// Eigen takes Eigen::Index as named here; naming the library's own type changes nothing.
#ifdef EIGEN_DEFAULT_DENSE_INDEX_TYPE
static_assert(std::is_same_v<EIGEN_DEFAULT_DENSE_INDEX_TYPE, std::ptrdiff_t>,
              "Eigen's index type differs from the library's: the library is built without "
              "EIGEN_DEFAULT_DENSE_INDEX_TYPE (Eigen::Index is std::ptrdiff_t)");
#endif
