// Filled in by the entries of this file's family.
