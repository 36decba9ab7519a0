#pragma once

class QPushButton;

namespace Tarnwick::SchemaCompare::Desktop::Views {

// Pads a button by its own numbers of pixels, horizontally and vertically, with no
// minimum height of its own. An accent button keeps its size when focused: its focus
// ring is one pixel wider than its border, so the padding gives one pixel back.
void PadButton(QPushButton* button, int horizontal, int vertical);

} // namespace Tarnwick::SchemaCompare::Desktop::Views
