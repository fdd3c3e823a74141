/* Carries the C side of the libraries' shared precompiled header set. */
typedef int qln_release_pch_unused;
