// Carries the precompiled GoogleTest header that the test programs share
// (see qln_add_test in QlnWarnings.cmake); it has no code of its own.
