// Carries the precompiled standard library headers that the libraries of a
// build with QLN_RELEASE_PCH share (cmake/QlnReleasePch.cmake).
namespace qln_release_pch_unused {}
