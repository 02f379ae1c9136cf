#pragma once
// Re-unitarising the matrices the synthesis units take in and make: rounding
// (a user's printed entries, an eigensolver's vectors) leaves a matrix a little
// off unitary, and the exact steps of the synthesis refuse or amplify that.

#include <Eigen/Core>

namespace Korvex3 {

/// The unitary nearest to m, its polar factor W·V† for m = W·Σ·V†, when m is
/// within 1e-6 of unitary (the tolerance at which the synthesisers accept a
/// target); m itself, bit for bit, when it is unitary to rounding (within
/// 1e-13), farther than 1e-6, not square or not finite. The distance is the
/// largest entry of |m†·m − I|, about 2ε when every singular value is within ε of 1.
Eigen::MatrixXcd project_near_unitary(const Eigen::MatrixXcd& m);
/// The same on a 4×4 matrix, without allocating: every two-qubit target passes here.
Eigen::Matrix4cd project_near_unitary(const Eigen::Matrix4cd& m);

} // namespace Korvex3
