/* Carries the C side of the test programs' shared precompiled header set. */
typedef int qln_test_pch_unused;
