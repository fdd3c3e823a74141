// Registers the framework's own stages with the processor chain's creation
// rules: the writer (dump writers and the TIFF output stage) and the
// performance probe.
#pragma once

void RegisterFrameworkStages();
