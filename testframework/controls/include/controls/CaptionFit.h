// Captions of dialogs laid out in dialog units: the font the suite's
// dialogs ask for is not on every station, and the one that stands in may be
// wider, so that a caption would be clipped ("StepForwar", "Bottor"). A
// control whose caption does not fit the room its place gives the text is
// given a smaller size of its font, down to a readable least, so the text
// fits without moving any control.
#pragma once

class QWidget;

namespace qln::controls {

// The least point size a caption is made smaller to.
inline constexpr double kLeastCaptionPointSize = 6.0;

// Fits the caption of a push button, check box, radio button, label or group
// box (any other control is left alone): at the font its parent gives when
// it fits, else at the largest smaller size that fits (half points, not
// below the least). Call again after the text or the geometry changed.
void FitCaption(QWidget& control);

// FitCaption for every control of a window.
void FitCaptions(QWidget& window);

}  // namespace qln::controls
