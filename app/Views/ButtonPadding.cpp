#include "app/Views/ButtonPadding.h"

#include <QPushButton>

#include <algorithm>

namespace Tarnwick::SchemaCompare::Desktop::Views {

void PadButton(QPushButton* button, int horizontal, int vertical)
{
    button->setMinimumHeight(0);
    button->setStyleSheet(QStringLiteral("QPushButton { padding: %1px %2px; min-height: 0px; }\n"
                                         "QPushButton[class~=\"accent\"]:focus { padding: %3px %4px; }")
                              .arg(vertical)
                              .arg(horizontal)
                              .arg(std::max(vertical - 1, 0))
                              .arg(std::max(horizontal - 1, 0)));
}

} // namespace Tarnwick::SchemaCompare::Desktop::Views
