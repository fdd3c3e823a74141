/* Loaded by the module tests through its absolute path. */
int qln_test_answer(int x) { return x * 2 + 1; }
