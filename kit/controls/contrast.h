#pragma once

#include <QColor>

namespace velmora::controls {

// The contrast ratio of two opaque colours as WCAG 2.1 defines it, from 1 (the same) to 21
// (black on white). Text needs 4.5, large text and control outlines 3.
double contrastRatio(const QColor& first, const QColor& second);

}  // namespace velmora::controls
