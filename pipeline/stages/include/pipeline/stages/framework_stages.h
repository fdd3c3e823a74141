// Registers stages with the processor chain's creation rules:
// - RegisterFrameworkStages: the framework's own stages (the writer, for dump
//   writers and the TIFF output stage, and the performance probe), then the
//   geometric and filtering stages (RegisterGeometryStages) and the live
//   alignment and colour matching stages (RegisterLiveMatchStages) and the
//   live stitching stage (RegisterLiveStitchStage).
// - RegisterGeometryStages: camera delay, odd/even, odd/even interpolation,
//   missing pixels, overlap removal, stitching, scaling, down-scaling, grey,
//   multi-exposure, colour line delay, colour fringe and the denoise filters.
// - RegisterToneStages: linearity, live grey matching, colour space
//   conversion and gamma.
#pragma once

void RegisterFrameworkStages();
void RegisterGeometryStages();
void RegisterToneStages();
